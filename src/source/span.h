#pragma once
// A stretch of source text: byte offsets plus the 1-based line and column
// (in characters) of its first character. Offsets are 32-bit: sources are
// limited to 4 GiB, and every token and tree node carries a span.
// It sits below both the lexer and the tree, so the lexer knows no tree.
#include <cstddef>
#include <cstdint>

namespace qorv::source {

struct Span {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  std::uint32_t line = 0;
  std::uint32_t col = 0;

  // Covering range; the position is the one on the smaller line (the first
  // span's on a tie, even when the second's column is smaller).
  static constexpr Span merge(const Span& a, const Span& b) {
    Span s;
    s.start = a.start < b.start ? a.start : b.start;
    s.end = a.end > b.end ? a.end : b.end;
    if (b.line < a.line) {
      s.line = b.line;
      s.col = b.col;
    } else {
      s.line = a.line;
      s.col = a.col;
    }
    return s;
  }

  friend constexpr bool operator==(const Span&, const Span&) = default;
};

}  // namespace qorv::source
