#pragma once
// One line of a tab-separated table, split into its cells (an empty line is
// one empty cell). The build-time generators read their tables with it.
#include <string>
#include <string_view>
#include <vector>

namespace qorv::support {

inline std::vector<std::string> split_tabs(std::string_view line) {
  std::vector<std::string> cells;
  for (std::size_t start = 0;;) {
    const std::size_t tab = line.find('\t', start);
    cells.emplace_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
    if (tab == std::string_view::npos) return cells;
    start = tab + 1;
  }
}

}  // namespace qorv::support
