// Lex and parse arbitrary bytes: every input must give a program or an
// error, a program must render (its tree is walkable), and the parse that
// reads tokens as it goes must answer exactly as the one over the whole list.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ast/debug.h"
#include "lexer/lexer.h"
#include "parser/parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view source(reinterpret_cast<const char*>(data), size);
  auto program = qorv::parser::parse_source(source);
  auto tokens = qorv::lexer::lex(source);
  if (program) {
    (void)qorv::ast::debug_pretty(*program);
    if (!tokens) std::abort();
    auto listed = qorv::parser::parse(std::move(*tokens));
    if (!listed || !(*listed == *program)) std::abort();
  } else {
    const std::string message = program.error().message();
    const std::string listed = tokens ? [&] {
      auto p = qorv::parser::parse(std::move(*tokens));
      return p ? std::string("ok") : p.error().message();
    }()
                                      : qorv::parser::ParseError{tokens.error()}.message();
    if (listed != message) std::abort();
  }
  return 0;
}
