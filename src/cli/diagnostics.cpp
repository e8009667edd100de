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

std::vector<Line> split_lines(std::string_view src) {
  std::vector<Line> lines;
  std::size_t start = 0, number = 1;
  while (start <= src.size()) {
    auto nl = src.find('\n', start);
    std::size_t end = nl == std::string_view::npos ? src.size() : nl;
    std::string_view text = src.substr(start, end - start);
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    lines.push_back({number++, text, start});
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return lines;
}

}  // namespace

std::string render_diag(const QorvDiag& d, const Palette& c) {
  const auto lines = split_lines(d.src);
  // The line holding the span's start.
  std::size_t li = 0;
  while (li + 1 < lines.size() && lines[li + 1].start <= d.span.offset) ++li;
  const Line& at = lines[li];
  const std::size_t col_bytes = std::min(d.span.offset - at.start, at.text.size());
  const std::size_t col = columns(at.text.substr(0, col_bytes)) + 1;
  const std::size_t span_end = std::min(d.span.offset + d.span.length, at.start + at.text.size());
  const std::size_t width =
      d.span.length == 0 ? 0 : std::max<std::size_t>(1, columns(d.src.substr(d.span.offset, span_end - d.span.offset)));

  const std::size_t first = li == 0 ? 0 : li - 1;
  const std::size_t last = std::min(lines.size() - 1, li + 1);
  const std::size_t gutter = fmt::formatted_size("{}", lines[last].number);
  const std::string pad(gutter, ' ');

  std::string out;
  out += c.paint(kDiagCode, Tint::Red) + "\n\n";
  out += fmt::format("  {} {}\n", c.paint("\u00d7", Tint::Red), d.msg);
  out += fmt::format("{} \u256d\u2500[{}:{}:{}]\n", pad, c.bold(d.src_name), at.number, col);
  for (std::size_t i = first; i <= last; ++i) {
    out += fmt::format("{:>{}} \u2502 {}\n", lines[i].number, gutter, lines[i].text);
    if (i != li) continue;
    const std::string lead(col - 1, ' ');
    std::string mark, hook;
    if (width == 0) {
      mark = "\u25b2";  // a point, not a range
    } else {
      std::size_t left = (width - 1) / 2;
      for (std::size_t k = 0; k < width; ++k) mark += k == left ? "\u252c" : "\u2500";
    }
    hook = std::string(width == 0 ? 0 : (width - 1) / 2, ' ') + "\u2570\u2500\u2500 " + std::string(kDiagLabel);
    out += fmt::format("{} \u00b7 {}{}\n", pad, lead, c.paint(mark, Tint::Cyan));
    out += fmt::format("{} \u00b7 {}{}\n", pad, lead, c.paint(hook, Tint::Cyan));
  }
  out += fmt::format("{} \u2570\u2500\u2500\u2500\u2500\n", pad);
  out += fmt::format("  {} {}\n", c.paint("help:", Tint::Cyan), d.help);
  return out;
}

std::string render_report_message(std::string_view message) { return std::string(message); }

}  // namespace qorv::cli
