// Identifier cleaning, keyword escaping and the phrase-argument search.
#include <algorithm>
#include <array>
#include <cstdint>

#include "rustgen/rustgen.h"

namespace qorv::rustgen {
namespace {

bool is_white_space(std::uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Decodes one UTF-8 sequence at `i`; a malformed byte is taken alone and
// reported as U+FFFD (it is dropped like any other character).
std::uint32_t next_code_point(std::string_view s, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  std::size_t len = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || i + len > s.size()) {
    ++i;
    return 0xFFFD;
  }
  std::uint32_t c = len == 1 ? b0 : b0 & (0x7F >> len);
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    c = (c << 6) | (b & 0x3F);
  }
  i += len;
  return c;
}

// Strict, reserved and edition keywords: all of them need the raw form.
constexpr std::array<std::string_view, 52> kKeywords = {
    "abstract", "as",     "async",    "await",  "become",  "box",   "break", "const",  "continue",
    "crate",    "do",     "dyn",      "else",   "enum",    "extern", "false", "final", "fn",
    "for",      "gen",    "if",       "impl",   "in",      "let",   "loop",  "macro",  "match",
    "mod",      "move",   "mut",      "override", "priv",  "pub",   "ref",   "return", "self",
    "Self",     "static", "struct",   "super",  "trait",   "true",  "try",   "type",   "typeof",
    "unsafe",   "unsized", "use",     "virtual", "where",  "while", "yield"};
// A raw identifier cannot be one of these.
constexpr std::array<std::string_view, 4> kNotRaw = {"crate", "self", "Self", "super"};

}  // namespace

std::string sanitize_ident(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size();) {
    const std::uint32_t c = next_code_point(name, i);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')
      out += static_cast<char>(c);
    else if (is_white_space(c))
      out += '_';
  }
  if (out.empty()) out = "unnamed";
  return out;
}

std::string rust_ident(std::string_view name) {
  std::string id = sanitize_ident(name);
  if (std::ranges::find(kNotRaw, id) != kNotRaw.end()) return id + "_";
  if (std::ranges::find(kKeywords, id) != kKeywords.end()) return "r#" + id;
  return id;
}

void append_escaped(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      // Rust refuses a bare carriage return or NUL inside a string literal.
      case '\r': out += "\\r"; break;
      case '\0': out += "\\0"; break;
      default: out += c;
    }
  }
}

}  // namespace qorv::rustgen
