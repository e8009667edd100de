#pragma once
// What the build-time generators share: reading an input whole, and one
// line of a tab-separated table split into its cells.
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace qorv::support {

// A generator's input file, whole; one that cannot be read fails the build
// with "TOOL: cannot read PATH".
inline std::string read_input(std::string_view tool, const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::cerr << tool << ": cannot read " << path << "\n";
    std::exit(1);
  }
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// One line's cells (an empty line is one empty cell).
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
