#pragma once
// Minimal UTF-8 decoding and encoding used by every stage that walks text.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace qorv::support {

inline constexpr char32_t kReplacementChar = 0xFFFD;

struct Decoded {
  char32_t cp;       // the scalar value, or kReplacementChar when invalid
  unsigned length;   // bytes consumed (1 for an invalid byte)
  bool valid;
};

// Decodes the scalar value starting at s[i] (i < s.size()). Overlong forms,
// surrogates, values above U+10FFFF and truncated sequences are invalid.
inline Decoded decode_utf8(std::string_view s, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return {b0, 1, true};
  auto cont = [&](std::size_t k) -> int {
    if (i + k >= s.size()) return -1;
    const auto b = static_cast<unsigned char>(s[i + k]);
    return (b & 0xC0) == 0x80 ? (b & 0x3F) : -1;
  };
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    int c1 = cont(1);
    if (c1 < 0) return {kReplacementChar, 1, false};
    return {static_cast<char32_t>(((b0 & 0x1F) << 6) | c1), 2, true};
  }
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    int c1 = cont(1), c2 = c1 < 0 ? -1 : cont(2);
    if (c1 < 0 || c2 < 0) return {kReplacementChar, 1, false};
    char32_t cp = ((b0 & 0x0F) << 12) | (c1 << 6) | c2;
    if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) return {kReplacementChar, 1, false};
    return {cp, 3, true};
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    int c1 = cont(1), c2 = c1 < 0 ? -1 : cont(2), c3 = c2 < 0 ? -1 : cont(3);
    if (c1 < 0 || c2 < 0 || c3 < 0) return {kReplacementChar, 1, false};
    char32_t cp = ((b0 & 0x07) << 18) | (c1 << 12) | (c2 << 6) | c3;
    if (cp < 0x10000 || cp > 0x10FFFF) return {kReplacementChar, 1, false};
    return {cp, 4, true};
  }
  return {kReplacementChar, 1, false};
}

// The start of the character byte i belongs to: i stepped back over
// continuation bytes, at most three (no character is longer, so a run of
// stray ones costs nothing) and never below `floor`.
constexpr std::size_t utf8_char_start(std::string_view s, std::size_t i, std::size_t floor = 0) {
  const std::size_t stop = i >= floor + 3 ? i - 3 : floor;
  while (i > stop && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
  return i;
}

// Writes the UTF-8 of a code point to `out` (room for four bytes); the
// number of bytes written.
inline std::size_t encode_utf8(char32_t cp, char* out) {
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (cp >> 18));
  out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

inline void append_utf8(std::string& out, char32_t cp) {
  char b[4];
  out.append(b, encode_utf8(cp, b));
}

// The length of the well-formed prefix of a sequence at s[i] that is not
// ASCII: the sequence's length when whole, else the bytes of its maximal
// ill-formed prefix (at least one).
inline std::size_t utf8_valid_run(std::string_view s, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  unsigned char lo = 0x80, hi = 0xBF;  // the second byte's range
  std::size_t n;
  if (b0 >= 0xC2 && b0 <= 0xDF) n = 2;
  else if (b0 >= 0xE0 && b0 <= 0xEF) n = 3, lo = b0 == 0xE0 ? 0xA0 : 0x80, hi = b0 == 0xED ? 0x9F : 0xBF;
  else if (b0 >= 0xF0 && b0 <= 0xF4) n = 4, lo = b0 == 0xF0 ? 0x90 : 0x80, hi = b0 == 0xF4 ? 0x8F : 0xBF;
  else return 1;
  for (std::size_t k = 1; k < n; ++k) {
    if (i + k >= s.size()) return k;
    const auto b = static_cast<unsigned char>(s[i + k]);
    if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) return k;
  }
  return n;
}

// Whether the whole text is well-formed UTF-8 (the rules of decode_utf8).
bool is_valid_utf8(std::string_view s);

// The text with each maximal ill-formed subsequence replaced by one U+FFFD
// (Unicode's recommended practice, which JSON writers and lossy decoders
// follow): a cut-short sequence is one replacement, a byte that cannot
// start one is one each. The evidence cache's bytes depend on this rule.
inline std::string lossy_utf8(std::string_view s) {
  if (is_valid_utf8(s)) return std::string(s);
  std::string out;
  out.reserve(s.size() + 8);
  for (std::size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      out.push_back(s[i++]);
      continue;
    }
    const std::size_t run = utf8_valid_run(s, i);
    const auto d = decode_utf8(s, i);
    if (d.valid && d.length == run) out.append(s.substr(i, run));
    else append_utf8(out, kReplacementChar);
    i += run;
  }
  return out;
}

// Number of scalar values (invalid bytes count one each).
inline std::size_t utf8_length(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); ++n) i += decode_utf8(s, i).length;
  return n;
}

}  // namespace qorv::support
