/*
 * Turns the inputs the shell has kept into one source text and tells where the newest input begins
 * in it. entry_start repeats the separators and the block header that build_source writes, so the
 * two must change together.
 */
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
      // Only a line ended by a newline loses its carriage return; a last line without one keeps
      // it.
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

std::size_t ReplState::entry_start(bool statement) const {
  if (!statement) {
    if (definitions.empty()) return 0;
    std::size_t at = 0;
    for (std::size_t i = 0; i + 1 < definitions.size(); ++i) at += definitions[i].size() + 2;
    return at;
  }
  // Measures the text without the last statement, so the result is where that statement's indent
  // starts. With the definition "ab" and a single statement it is 2 + 2 + 6 + 6 + 1 = 17.
  ReplState before;
  before.definitions = definitions;
  before.statements.assign(statements.begin(), statements.end() - (statements.empty() ? 0 : 1));
  const std::string text = before.build_source();
  if (!before.statements.empty()) return text.size() - std::string_view("end\n").size();
  return (text.empty() ? 0 : text.size() + 2) + std::string_view("check ").size() + std::string_view(kReplBlock).size() + 1;
}

}  // namespace qorv::shell
