// Every sample line of the playground's foundation catalogue is a playbook
// line: inside a check block it parses.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "parser/parser.h"

namespace qorv::parser {
namespace {

// Reads three tab-separated tables from the source tree, skips blank and # lines, requires five
// filled cells in each other row, and parses the fifth cell as the body of a check block. The row
// count at the end notices rows that vanish or are added.
TEST(CatalogueSamples, EveryRowHasCellsAndItsSampleParses) {
  std::size_t rows = 0;
  for (const char* table : {"commands-1.tsv", "commands-2.tsv", "commands-3.tsv"}) {
    const std::string path = std::string(QORV_SOURCE_DIR) + "/src/playground/catalogue/" + table;
    std::ifstream in(path);
    ASSERT_TRUE(in) << path;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
      ++number;
      if (line.empty() || line.starts_with('#')) continue;
      SCOPED_TRACE(std::string(table) + ":" + std::to_string(number));
      std::vector<std::string> cells;
      std::stringstream fields(line);
      for (std::string cell; std::getline(fields, cell, '\t');) cells.push_back(cell);
      // cells[4] below needs all five; a failed ASSERT leaves the whole test, not just this row.
      ASSERT_EQ(cells.size(), 5u) << line;
      for (const std::string& c : cells) EXPECT_FALSE(c.empty()) << line;
      auto program = parse_source("check T\n  " + cells[4] + "\nend\n");
      EXPECT_TRUE(program) << cells[4] << ": " << program.error().message();
      ++rows;
    }
  }
  EXPECT_EQ(rows, 1643u);
}

}  // namespace
}  // namespace qorv::parser
