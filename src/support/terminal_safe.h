#pragma once
// Text that came from a playbook, put into a line of the system's own.
#include <string>
#include <string_view>

namespace qorv::support {

// Appends `text` with its control characters escaped (\n, \r, \t, else
// \u{hex}; DEL and the C1 controls too), so it cannot break the line, move
// the cursor or send escape sequences to a terminal.
void append_terminal_safe(std::string& out, std::string_view text);

inline std::string terminal_safe(std::string_view text) {
  std::string out;
  append_terminal_safe(out, text);
  return out;
}

}  // namespace qorv::support
