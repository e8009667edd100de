// Any byte sequence lexes to tokens or an error; spans stay inside the text
// and never go backwards.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "lexer/lexer.h"
#include "support/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view src(reinterpret_cast<const char*>(data), size);
  const auto toks = qorv::lexer::tokenize(src);
  if (!toks) {
    const auto& e = toks.error();
    if (e.line == 0 || e.col == 0) std::abort();
    // Error texts go to JSON later: they must be valid UTF-8.
    const std::string msg = e.message();
    for (std::size_t i = 0; i < msg.size();) {
      const auto d = qorv::support::decode_utf8(msg, i);
      if (!d.valid) std::abort();
      i += d.length;
    }
    return 0;
  }
  if (toks->empty() || toks->back().kind != qorv::lexer::TokenKind::Eof) std::abort();
  std::size_t prev_end = 0, prev_line = 1;
  for (const auto& t : *toks) {
    const auto& s = t.span;
    if (s.start > s.end || s.end > size || s.start < prev_end) std::abort();
    if (s.line < prev_line || s.col == 0) std::abort();
    if (t.kind != qorv::lexer::TokenKind::Eof && s.start == s.end) std::abort();
    for (std::size_t i = 0; i < t.text.size();) {
      const auto d = qorv::support::decode_utf8(t.text, i);
      if (!d.valid) std::abort();
      i += d.length;
    }
    prev_end = s.end;
    prev_line = s.line;
  }
  const auto plain = qorv::lexer::lex(src);
  if (!plain) std::abort();
  return 0;
}
