/*
 * Cuts text into line views and cuts those at commas into owned strings, so rows from csv_read
 * outlive the input while the views from split_lines do not.
 */
#include "stdlib/data_formats.h"

namespace qorv::stdlib {

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    if (nl == std::string_view::npos) {
      // A "\r" at the end of this tail stays, because only one before a "\n" is dropped.
      out.push_back(text.substr(pos));
      break;
    }
    std::string_view line = text.substr(pos, nl - pos);
    if (line.ends_with('\r')) line.remove_suffix(1);
    out.push_back(line);
    pos = nl + 1;
  }
  return out;
}

std::vector<std::vector<std::string>> csv_read(std::string_view text) {
  std::vector<std::vector<std::string>> rows;
  for (std::string_view line : split_lines(text)) {
    std::vector<std::string> cells;
    std::size_t pos = 0;
    for (;;) {
      std::size_t comma = line.find(',', pos);
      if (comma == std::string_view::npos) {
        // An empty line still gives one empty cell, and "a," gives "a" and "".
        cells.emplace_back(line.substr(pos));
        break;
      }
      cells.emplace_back(line.substr(pos, comma - pos));
      pos = comma + 1;
    }
    rows.push_back(std::move(cells));
  }
  return rows;
}

}  // namespace qorv::stdlib
