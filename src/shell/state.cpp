#include "shell/state.h"

#include <string_view>

namespace qorv::shell {

std::string ReplState::build_source() const {
  std::size_t size = 32;
  for (const auto& d : definitions) size += d.size() + 2;
  for (const auto& s : statements) size += s.size() + 8;
  std::string out;
  out.reserve(size);
  for (const auto& d : definitions) {
    if (!out.empty()) out += "\n\n";
    out += d;
  }
  if (statements.empty()) return out;
  if (!out.empty()) out += "\n\n";
  out += "check ";
  out += kReplBlock;
  out += '\n';
  for (const std::string& s : statements) {
    std::string_view rest = s;
    while (!rest.empty()) {
      const std::size_t nl = rest.find('\n');
      std::string_view line = rest.substr(0, nl);
      if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
      out += "  ";
      out += line;
      out += '\n';
      rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
    }
  }
  out += "end\n";
  return out;
}

}  // namespace qorv::shell
