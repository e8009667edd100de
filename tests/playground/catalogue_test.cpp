// The foundation catalogue as served: its table body read back from the
// HTML (category rows and command rows, in order), checked against the
// category counts of the catalogue and the phrase lists in catalogue/*.tsv.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "playground/pages.h"

namespace qorv::playground {
namespace {

// One table row of the served page. A category row has a single cell with its name; a command row
// has four, the first being the phrase.
struct Row {
  bool category = false;
  std::vector<std::string> cells;  // text, entities decoded
};

// Decodes the five entities listed here; another name fails the test and adds nothing to the
// output. For "&lt;b" the semicolon is at 3, the name is "lt", and k moves to 3 so that the loop
// continues with "b".
std::string unescape(std::string_view s) {
  std::string out;
  for (std::size_t k = 0; k < s.size(); ++k) {
    if (s[k] != '&') {
      out += s[k];
      continue;
    }
    const auto semi = s.find(';', k);
    const auto name = s.substr(k + 1, semi - k - 1);
    if (name == "amp") out += '&';
    else if (name == "lt") out += '<';
    else if (name == "gt") out += '>';
    else if (name == "quot") out += '"';
    else if (name == "#39") out += '\'';
    else ADD_FAILURE() << "unknown entity &" << name << ';';
    k = semi;
  }
  return out;
}

// Strips tags from a cell's inner HTML.
std::string text_of(std::string_view html) {
  std::string out;
  bool tag = false;
  for (char c : html) {
    if (c == '<') tag = true;
    else if (c == '>') tag = false;
    else if (!tag) out += c;
  }
  // Entities are decoded only after the tags are gone. Done the other way round, a decoded "<"
  // from the text would be taken for the start of a tag.
  return unescape(out);
}

// Finds rows and cells by plain text search, not with an HTML parser, so it relies on the closing
// tags being written out. The cells are copies, so the rows stay valid when the page passed in is
// a temporary.
std::vector<Row> body_rows(const std::string& page) {
  std::vector<Row> rows;
  const auto open = page.find("<tbody>");
  const auto close = page.find("</tbody>");
  // A page without a table body gives no rows, which the tests notice by their checks on the row
  // count.
  if (open == std::string::npos || close == std::string::npos) return rows;
  std::string_view body(page.data() + open, close - open);
  for (auto at = body.find("<tr"); at != std::string_view::npos; at = body.find("<tr", at + 1)) {
    const auto end = body.find("</tr>", at);
    std::string_view tr = body.substr(at, end - at);
    Row row;
    // The class attribute must follow directly after the tag name; otherwise a category row would
    // be counted as a command.
    row.category = tr.starts_with("<tr class=\"cat\"");
    for (auto td = tr.find("<td"); td != std::string_view::npos; td = tr.find("<td", td + 1)) {
      // Skips to the end of the opening tag, so attributes on the cell do not end up in its text.
      const auto inner = tr.find('>', td) + 1;
      const auto stop = tr.find("</td>", inner);
      row.cells.push_back(text_of(tr.substr(inner, stop - inner)));
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

struct TsvRow {
  std::string category, phrase;
};
// Reads the category and the phrase from the first two tab-separated columns; later columns are
// ignored, as are empty lines and lines starting with #.
std::vector<TsvRow> tsv_rows() {
  std::vector<TsvRow> rows;
  // The files are joined in this order, and the order matters because the rows are compared with
  // the page one by one.
  for (const char* table : {"commands-1.tsv", "commands-2.tsv", "commands-3.tsv"}) {
    std::ifstream in(std::string(QORV_SOURCE_DIR) + "/src/playground/catalogue/" + table);
    // A missing file does not stop the reading, but it is named here and contributes no rows.
    EXPECT_TRUE(in) << table;
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream cells(line);
      TsvRow r;
      std::getline(cells, r.category, '\t');
      std::getline(cells, r.phrase, '\t');
      rows.push_back(r);
    }
  }
  return rows;
}

// Categories in page order, each with the number of command rows below it. The 49 entries add up
// to 1643, the total checked in the next test, so adding a command changes both numbers.
const std::vector<std::pair<std::string, int>> kCategories{
    {"CORE LANGUAGE", 29},
    {"VARIABLES AND VALUES", 20},
    {"MODULES AND STRUCTURE", 14},
    {"TYPES", 25},
    {"LISTS", 31},
    {"MAPS", 13},
    {"SETS", 9},
    {"ITERATION", 34},
    {"MATH", 44},
    {"STATS", 16},
    {"TIME", 23},
    {"RANDOM AND IDS", 11},
    {"MEMORY AND POINTERS", 26},
    {"DIAGNOSTICS AND COMPILER TOOLS", 17},
    {"FILES AND PATHS", 52},
    {"PERMISSIONS", 12},
    {"STREAMS AND IO", 16},
    {"ENCODING AND DATA", 68},
    {"CONFIG", 11},
    {"THREADS, TASKS, CHANNELS", 53},
    {"PROCESS, SHELL, HOST", 49},
    {"OS AND SYSTEM", 42},
    {"NETWORKING", 26},
    {"WEB AND HTTP", 37},
    {"WEBSOCKETS, EVENTS, REALTIME", 17},
    {"DNS, TLS, SSH, FTP", 49},
    {"EMAIL AND MESSAGING", 25},
    {"BROWSER, HTML, DOM", 35},
    {"SERVERS", 21},
    {"TEMPLATES AND DOCS", 9},
    {"GUI AND WINDOW", 49},
    {"TERMINAL", 16},
    {"INPUT AND EVENTS", 23},
    {"CLIPBOARD AND DRAG DROP", 9},
    {"DRAWING, SVG, CHARTS, ANIMATION, 3D", 99},
    {"GPU", 15},
    {"GAME AND PHYSICS", 41},
    {"IMAGES, VIDEO, AUDIO", 97},
    {"SPEECH", 7},
    {"PDF, DOCS, SHEETS", 37},
    {"SCAN, OCR, BARCODE", 10},
    {"NOTIFY, LOCALE, ACCESSIBILITY, LOCATION, POWER", 34},
    {"DATABASE, CACHE, SEARCH", 38},
    {"CLOUD, REMOTE, CONTAINERS", 30},
    {"SECRETS, AUTH, CRYPTO", 48},
    {"AI AND VISION", 20},
    {"AUTOMATION, GIT, BUILD, TEST, DEBUG", 104},
    {"RECOVERY, BACKUP, PLUGINS, FFI, RUST", 47},
    {"BLOCKCHAIN AND SECURITY-NATIVE QORV", 85},
};

TEST(Catalogue, RowsAndCategoriesAsServed) {
  const auto rows = body_rows(std::string(serve_foundation().body));
  ASSERT_FALSE(rows.empty());
  // The first category's row stands twice, directly one after the other.
  ASSERT_GE(rows.size(), 2u);
  EXPECT_TRUE(rows[0].category && rows[1].category);
  ASSERT_EQ(rows[0].cells.size(), 1u);
  EXPECT_EQ(rows[0].cells, rows[1].cells);
  EXPECT_EQ(rows[0].cells[0], "CORE LANGUAGE");

  std::vector<std::pair<std::string, int>> seen;
  int commands = 0, categories = 0;
  // Starts at 1 to pass over the first of the two equal category rows. Counting both would put an
  // extra CORE LANGUAGE entry with 0 commands at the front.
  for (std::size_t k = 1; k < rows.size(); ++k) {
    const auto& r = rows[k];
    if (r.category) {
      ASSERT_EQ(r.cells.size(), 1u) << k;
      seen.emplace_back(r.cells[0], 0);
      continue;
    }
    ASSERT_EQ(r.cells.size(), 4u) << k;
    // A command row needs a category before it, since the next line adds to the last one seen.
    ASSERT_FALSE(seen.empty());
    ++seen.back().second;
    ++commands;
  }
  // Adds back the row skipped above: 49 + 1 gives the 50 category rows on the page.
  categories = static_cast<int>(seen.size()) + 1;
  EXPECT_EQ(commands, 1643);
  EXPECT_EQ(categories, 50);
  EXPECT_EQ(seen, kCategories);
}

// Compares page and tables position by position, so a moved, missing or renamed phrase shows up
// with its index.
TEST(Catalogue, PhrasesInTheOrderOfTheTables) {
  const auto rows = body_rows(std::string(serve_foundation().body));
  const auto tsv = tsv_rows();
  std::vector<TsvRow> served;
  std::string category;
  std::set<std::string> distinct;
  for (const auto& r : rows) {
    // The doubled first category needs no special handling here; it just sets the same name twice.
    if (r.category) {
      category = r.cells.at(0);
      continue;
    }
    served.push_back({category, r.cells.at(0)});
    distinct.insert(r.cells.at(0));
  }
  // The loop below indexes both lists with one counter, so a difference in length has to end the
  // test first.
  ASSERT_EQ(served.size(), tsv.size());
  for (std::size_t k = 0; k < tsv.size(); ++k) {
    EXPECT_EQ(served[k].category, tsv[k].category) << k;
    EXPECT_EQ(served[k].phrase, tsv[k].phrase) << k;
  }
  // Fewer than the 1643 command rows: 9 rows repeat a phrase that already stands elsewhere in the
  // catalogue.
  EXPECT_EQ(distinct.size(), 1634u);
  // A few phrases where the catalogue puts them.
  auto at = [&](std::string_view phrase) {
    // The first match wins, so a repeated phrase reports its earliest category. An absent phrase
    // gives an empty string, which equals none of the expected names.
    for (const auto& r : served)
      if (r.phrase == phrase) return r.category;
    return std::string();
  };
  EXPECT_EQ(served.front().phrase, "define function");
  EXPECT_EQ(at("make list"), "LISTS");
  EXPECT_EQ(at("add to list"), "LISTS");
  EXPECT_EQ(at("chain balance"), "BLOCKCHAIN AND SECURITY-NATIVE QORV");
}

}  // namespace
}  // namespace qorv::playground
