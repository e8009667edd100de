/*
 * Draws one finding as a boxed source excerpt. The span's byte offsets are clamped to the source
 * and to the line holding its start, then turned into character columns. That line is shown with
 * its neighbours, and the marker and label rows are placed under it from those columns.
 */
#include "cli/diagnostics.h"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "support/utf8.h"

namespace qorv::cli {

namespace {

struct Line {
  std::size_t number;  // 1-based
  std::string_view text;
  std::size_t start;  // byte offset of the line
};

// Characters of s[0, n) (columns count characters, not bytes).
std::size_t columns(std::string_view s) { return support::utf8_length(s); }

// The line that starts at `start`, without its line break.
Line line_at(std::string_view src, std::size_t start, std::size_t number) {
  const std::size_t nl = src.find('\n', start);
  std::string_view text = src.substr(start, (nl == std::string_view::npos ? src.size() : nl) - start);
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  return {number, text, start};
}

}  // namespace

// Only the lines around the span are looked at, so drawing every finding of
// a large playbook stays linear.
std::string render_diag(const QorvDiag& d, const Palette& c) {
  const std::string_view src = d.src;
  const std::size_t offset = std::min(d.span.offset, src.size());
  // The search begins one byte before the offset, so an offset on a line break belongs to the line
  // it ends. In "ab\ncd", offset 4 finds the break at 2 and the line starts at 3.
  const std::size_t start = offset == 0 ? 0 : src.rfind('\n', offset - 1) + 1;  // npos + 1 is 0
  const std::size_t number =
      d.line != 0 ? d.line : 1 + static_cast<std::size_t>(std::count(src.begin(), src.begin() + start, '\n'));
  const Line at = line_at(src, start, number);
  std::vector<Line> shown;
  // The byte at start - 1 is the break that ends the previous line, so the search for that line's
  // own start begins at start - 2; a start of 1 would underflow there and means an empty first
  // line at 0.
  if (start > 0) shown.push_back(line_at(src, start < 2 ? 0 : src.rfind('\n', start - 2) + 1, number - 1));
  shown.push_back(at);
  if (const std::size_t nl = src.find('\n', start); nl != std::string_view::npos)
    shown.push_back(line_at(src, nl + 1, number + 1));

  const std::size_t col_bytes = std::min(offset - at.start, at.text.size());
  const std::size_t col = columns(at.text.substr(0, col_bytes)) + 1;
  // A span running over several lines is marked only up to the end of its first. The end can then
  // fall before the offset, when that sits on the line break, hence the check before subtracting
  // below.
  const std::size_t span_end = std::min(offset + d.span.length, at.start + at.text.size());
  const std::size_t width =
      d.span.length == 0
          ? 0
          : std::max<std::size_t>(1, columns(src.substr(offset, span_end > offset ? span_end - offset : 0)));

  // The last line shown has the largest number, so its digits set the width: 9 followed by 10
  // gives 2.
  const std::size_t gutter = ::fmt::formatted_size("{}", shown.back().number);
  const std::string pad(gutter, ' ');

  std::string out;
  out += c.paint(kDiagCode, Tint::Red) + "\n\n";
  out += ::fmt::format("  {} {}\n", c.paint("\u00d7", Tint::Red), d.msg);
  out += ::fmt::format("{} \u256d\u2500[{}:{}:{}]\n", pad, c.bold(d.src_name), at.number, col);
  for (const Line& line : shown) {
    out += ::fmt::format("{:>{}} \u2502 {}\n", line.number, gutter, line.text);
    if (line.start != at.start) continue;
    const std::string lead(col - 1, ' ');
    std::string mark, hook;
    if (width == 0) {
      mark = "\u25b2";  // a point, not a range
    } else {
      // The tee sits at the middle, left of it for even widths: width 5 gives 2, width 4 gives 1.
      // The hook below is indented by the same amount to hang from it.
      std::size_t left = (width - 1) / 2;
      for (std::size_t k = 0; k < width; ++k) mark += k == left ? "\u252c" : "\u2500";
    }
    hook = std::string(width == 0 ? 0 : (width - 1) / 2, ' ') + "\u2570\u2500\u2500 " + std::string(kDiagLabel);
    out += ::fmt::format("{} \u00b7 {}{}\n", pad, lead, c.paint(mark, Tint::Cyan));
    out += ::fmt::format("{} \u00b7 {}{}\n", pad, lead, c.paint(hook, Tint::Cyan));
  }
  out += ::fmt::format("{} \u2570\u2500\u2500\u2500\u2500\n", pad);
  out += ::fmt::format("  {} {}\n", c.paint("help:", Tint::Cyan), d.help);
  return out;
}

}  // namespace qorv::cli
