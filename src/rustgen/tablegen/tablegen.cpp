// Build-time generator: turns templates.tsv into a sorted constexpr table and
// prelude.rs into a string constant, so nothing is parsed when qorv starts.
// Usage: rustgen_tablegen TEMPLATES.tsv PRELUDE.rs OUT_TABLE.inc OUT_PRELUDE.inc
// Any malformed row, an unknown argument rule, a slot the rule cannot fill or
// two rows of one name for the same argument count fail the build.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "support/stable_sort.h"
#include "support/tsv.h"

namespace {

using qorv::support::split_tabs;

struct Row {
  std::string family, name, rule;
  int count = 0;
  std::string text;  // with the file's escapes (\n, \\) still in place
  int line = 0;
};

[[noreturn]] void die(const std::string& what, int line = 0) {
  std::cerr << "rustgen_tablegen: " << (line ? "line " + std::to_string(line) + ": " : "") << what << "\n";
  std::exit(1);
}

// Highest slot number used by the text, -1 for none.
int max_slot(const std::string& t) {
  int best = -1;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i] != '{') continue;
    std::size_t j = i + 1;
    int n = 0;
    while (j < t.size() && t[j] >= '0' && t[j] <= '9') n = n * 10 + (t[j++] - '0');
    if (j > i + 1 && j < t.size() && t[j] == '}') best = std::max(best, n);
  }
  return best;
}

bool covers(const Row& r, int k) {
  if (r.rule == "exact") return k == r.count;
  if (r.rule == "min") return k >= r.count;
  return r.rule == "any";
}

std::string read_all(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) die(std::string("cannot read ") + path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) die("usage: rustgen_tablegen TEMPLATES.tsv PRELUDE.rs OUT_TABLE.inc OUT_PRELUDE.inc");
  std::istringstream tsv(read_all(argv[1]));
  std::vector<Row> rows;
  std::vector<std::string> families;
  std::string line;
  for (int no = 1; std::getline(tsv, line); ++no) {
    if (line.empty() || line[0] == '#') continue;
    auto cells = split_tabs(line);
    if (cells.size() != 4) die("expected 4 tab-separated cells", no);
    Row r{cells[0], cells[1], "", 0, cells[3], no};
    const std::string& arg = cells[2];
    if (arg == "any") {
      r.rule = "any";
    } else if (arg == "other") {
      r.rule = "other";
    } else {
      bool min = !arg.empty() && arg.back() == '+';
      std::string digits = min ? arg.substr(0, arg.size() - 1) : arg;
      if (digits.empty() || digits.size() > 2 || digits.find_first_not_of("0123456789") != std::string::npos)
        die("bad argument rule '" + arg + "'", no);
      r.rule = min ? "min" : "exact";
      r.count = std::stoi(digits);
    }
    if (r.name.empty() || r.name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") != std::string::npos)
      die("bad call name '" + r.name + "'", no);
    for (std::size_t i = 0; i < r.text.size(); ++i) {
      if (r.text[i] == '"' ) continue;
      if (r.text[i] == '\\') {
        if (i + 1 >= r.text.size() || (r.text[i + 1] != 'n' && r.text[i + 1] != '\\')) die("bad escape", no);
        ++i;
      }
    }
    int slot = max_slot(r.text);
    if ((r.rule == "any" || r.rule == "other") && slot >= 0) die("a row for any count cannot use slots", no);
    if ((r.rule == "exact" || r.rule == "min") && slot >= r.count) die("slot beyond the argument count", no);
    if (std::find(families.begin(), families.end(), r.family) == families.end()) families.push_back(r.family);
    rows.push_back(std::move(r));
  }
  // Per name: rows agree on the family, no two rows cover one count, at most
  // one row for the other counts.
  std::map<std::string, std::vector<const Row*>> by_name;
  for (const auto& r : rows) by_name[r.name].push_back(&r);
  for (const auto& [name, list] : by_name) {
    int others = 0;
    for (const Row* r : list) {
      if (r->family != list.front()->family) die("name '" + name + "' in two families", r->line);
      others += r->rule == "other";
    }
    if (others > 1) die("name '" + name + "' has two rows for other counts", list.back()->line);
    for (int k = 0; k < 64; ++k) {
      int n = 0;
      for (const Row* r : list) n += covers(*r, k);
      if (n > 1) die("name '" + name + "' has two rows for " + std::to_string(k) + " arguments", list.back()->line);
    }
  }
  qorv::support::stable_sort(rows, [](const Row& a, const Row& b) { return a.name < b.name; });

  std::ofstream table(argv[3], std::ios::binary);
  table << "// Generated from templates.tsv by rustgen_tablegen; do not edit.\n";
  table << "inline constexpr std::array<std::string_view, " << families.size() << "> kFamilies = {";
  for (std::size_t i = 0; i < families.size(); ++i) table << (i ? ", " : "") << '"' << families[i] << '"';
  table << "};\n";
  table << "inline constexpr std::array<TemplateRow, " << rows.size() << "> kRows = {{\n";
  for (const auto& r : rows) {
    std::size_t fam = std::find(families.begin(), families.end(), r.family) - families.begin();
    std::string text;
    for (char c : r.text) {
      if (c == '"') text += '\\';
      text += c;
    }
    const char* rule = r.rule == "exact" ? "ArgRule::Exact" : r.rule == "min" ? "ArgRule::AtLeast"
                       : r.rule == "any" ? "ArgRule::Any" : "ArgRule::Other";
    table << "    {\"" << r.name << "\", " << rule << ", " << r.count << ", " << fam << ", \"" << text << "\"},\n";
  }
  table << "}};\n";
  if (!table) die("cannot write the table");

  std::string prelude = read_all(argv[2]);
  const std::string delim = "qorv_prelude";
  if (prelude.find(")" + delim + "\"") != std::string::npos) die("prelude holds the raw-string delimiter");
  std::ofstream pre(argv[4], std::ios::binary);
  pre << "// Generated from prelude.rs by rustgen_tablegen; do not edit.\n";
  pre << "inline constexpr std::string_view kPrelude = R\"" << delim << "(" << prelude << ")" << delim << "\";\n";
  if (!pre) die("cannot write the prelude");
  return 0;
}
