#include "support/terminal_safe.h"

#include <cstdint>
#include <cstring>

#include "support/ascii.h"
#include "support/utf8.h"

namespace qorv::support {

namespace {

std::string hex_escape(unsigned code) {
  std::string s = "\\u{";
  if (code >= 16) s.push_back(kHexLower[code >> 4]);
  s.push_back(kHexLower[code & 0xf]);
  s.push_back('}');
  return s;
}

// Whether eight bytes are all printable ASCII (0x20 to 0x7E): most of an
// alert's text, passed over a word at a time.
inline bool word_printable(std::uint64_t w) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  const std::uint64_t del = w ^ (kOnes * 0x7F);
  return (w & kHighs) == 0 && (((w - kOnes * 0x20) | (del - kOnes)) & kHighs) == 0;
}

}  // namespace

void append_terminal_safe(std::string& out, std::string_view text) {
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    while (text.size() - i >= 8) {
      std::uint64_t w;
      std::memcpy(&w, text.data() + i, 8);
      if (!word_printable(w)) break;
      i += 8;
    }
    if (i >= text.size()) break;
    const auto c = static_cast<unsigned char>(text[i]);
    // C0, DEL, and C1 (U+0080 to U+009F, written C2 80 to C2 9F).
    const bool c1 = c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(text[i + 1]) <= 0x9F;
    if (c >= 0x80 && !c1) {
      // A byte outside well-formed UTF-8 is escaped too: a lone 0x9b is a
      // control sequence introducer on a terminal that reads 8-bit C1.
      const auto d = decode_utf8(text, i);
      if (d.valid) {
        i += d.length - 1;
        continue;
      }
      out.append(text.data() + run, i - run);
      out += "\\x";
      out.push_back(kHexLower[c >> 4]);
      out.push_back(kHexLower[c & 0xf]);
      run = i + 1;
      continue;
    }
    if (c >= 0x20 && c != 0x7F && !c1) continue;
    out.append(text.data() + run, i - run);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      const unsigned code = c1 ? static_cast<unsigned char>(text[++i]) : c;
      out += hex_escape(code);
    }
    run = i + 1;
  }
  out.append(text.data() + run, text.size() - run);
}

}  // namespace qorv::support
