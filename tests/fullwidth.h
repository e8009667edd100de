#pragma once
// Property tests that a text reads as its spelling with some printable
// characters (not the space) in their fullwidth forms, which NFKC makes the
// ASCII ones again.
#include <random>
#include <string>
#include <string_view>

namespace qorv::fixtures {

// The fullwidth form (U+FF01..U+FF5E) of a printable ASCII character
// other than the space, in UTF-8.
inline void append_fullwidth(std::string& out, char c) {
  const auto cp = static_cast<unsigned>(0xFF01 + (c - 0x21));
  out += static_cast<char>(0xE0 | (cp >> 12));
  out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out += static_cast<char>(0x80 | (cp & 0x3F));
}

// `text` with about a third of its printable ASCII characters in their
// fullwidth forms, chosen by `random`.
inline std::string some_fullwidth(std::string_view text, std::mt19937& random) {
  std::string wide;
  for (const char c : text) {
    if (c > 0x20 && c < 0x7F && random() % 3 == 0)
      append_fullwidth(wide, c);
    else
      wide += c;
  }
  return wide;
}

}  // namespace qorv::fixtures
