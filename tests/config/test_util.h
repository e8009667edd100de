#pragma once
// Helpers shared by the settings tests.
#include <fstream>
#include <iterator>
#include <string>

#include "config/settings_reader.h"

namespace qorv::config::testing {

// "L:C path: message" from the rendered error (its first line gives L and C).
inline std::string brief(const SettingsReadError& e) {
  const std::string r = e.render();
  std::string where = "-";
  const std::string head = "TOML parse error at line ";
  if (r.starts_with(head)) {
    const auto comma = r.find(", column ");
    where = r.substr(head.size(), comma - head.size()) + ":" +
            r.substr(comma + 9, r.find('\n') - comma - 9);
  }
  std::string path;
  for (const auto& k : e.key_path) path += (path.empty() ? "" : ".") + k;
  return where + " " + path + ": " + e.message;
}

template <class R>
std::string brief_error(std::string_view text) {
  auto r = read_record_text<R>(text);
  return r ? std::string("ok") : brief(r.error());
}

inline std::string fixture(const std::string& name) {
  std::ifstream in(std::string(QORV_SOURCE_DIR) + "/tests/config/fixtures/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace qorv::config::testing
