#pragma once
// Whole files in and out, and the qorv binary, for the tests that build
// generated Rust.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "rustgen/rustgen.h"

namespace qorv::rustgen {

inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void spit(const std::filesystem::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

// Runs the qorv binary in `dir`: its standard output, and its status.
inline std::pair<std::string, int> run_qorv(const std::string& args, const std::filesystem::path& dir) {
  const std::filesystem::path bin = std::filesystem::path(QORV_BINARY_DIR) / "src/cli/qorv";
  const std::string cmd = "cd '" + dir.string() + "' && '" + bin.string() + "' " + args + " 2>/dev/null";
  std::string out;
  FILE* pipe = popen(cmd.c_str(), "r");
  if (!pipe) return {"", -1};
  char buf[4096];
  for (std::size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
  return {out, pclose(pipe)};
}

// What every file starts with: the head, the prelude and the gate.
inline std::string file_head() { return Writer(false, false).finish().text; }

// A row of the call-template table as templates.tsv writes it; `count` is
// the N of "N" and "N+", 0 for "any" and "other".
struct TsvRow {
  std::string family, name, args, text;
  std::size_t count = 0;
};

inline std::vector<TsvRow> template_tsv() {
  std::vector<TsvRow> rows;
  std::istringstream in(slurp(std::filesystem::path(QORV_SOURCE_DIR) / "src/rustgen/templates.tsv"));
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> cells(1);
    for (char c : line) {
      if (c == '\t') cells.emplace_back();
      else cells.back().push_back(c);
    }
    if (cells.size() != 4) continue;
    TsvRow r{cells[0], cells[1], cells[2], {}};
    for (std::size_t i = 0; i < cells[3].size(); ++i) {
      const char c = cells[3][i];
      if (c == '\\' && i + 1 < cells[3].size()) {
        const char e = cells[3][++i];
        r.text.push_back(e == 'n' ? '\n' : e);
      } else {
        r.text.push_back(c);
      }
    }
    if (!r.args.empty() && r.args[0] >= '0' && r.args[0] <= '9') r.count = std::stoul(r.args);
    rows.push_back(std::move(r));
  }
  return rows;
}

}  // namespace qorv::rustgen
