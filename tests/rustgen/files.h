#pragma once
// Whole files in and out, and the qorv binary, for the tests that build
// generated Rust.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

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

}  // namespace qorv::rustgen
