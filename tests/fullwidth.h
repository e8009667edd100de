#pragma once
// Property tests that a text reads as its spelling with some printable
// characters (not the space) in their fullwidth forms, which NFKC makes the
// ASCII ones again.
#include <random>
#include <string>
#include <string_view>

namespace qorv::fixtures {

// `text` with about a third of its printable ASCII characters in their
// fullwidth forms (U+FF01..U+FF5E), chosen by `random`.
inline std::string some_fullwidth(std::string_view text, std::mt19937& random) {
  std::string wide;
  for (const char c : text) {
    if (c > 0x20 && c < 0x7F && random() % 3 == 0) {
      const auto cp = static_cast<unsigned>(0xFF01 + (c - 0x21));
      wide += static_cast<char>(0xE0 | (cp >> 12));
      wide += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      wide += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      wide += c;
    }
  }
  return wide;
}

}  // namespace qorv::fixtures
