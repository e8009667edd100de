#pragma once
// Writing to the process's standard streams. A closed or failing stream never
// ends the process: SIGPIPE is ignored at start-up and write errors are
// dropped here.
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace qorv::cli {

void write_out(std::string_view text);
void write_err(std::string_view text);

// Appends text that came from a playbook to a line of our own with its
// control characters escaped (\n, \r, \t, else \u{hex}; C1 controls too),
// so it cannot break the line, move the cursor or send escape sequences.
void append_terminal_safe(std::string& out, std::string_view text);

template <class... A>
void out(fmt::format_string<A...> f, A&&... a) {
  write_out(fmt::vformat(f, fmt::make_format_args(a...)));
}
template <class... A>
void err(fmt::format_string<A...> f, A&&... a) {
  write_err(fmt::vformat(f, fmt::make_format_args(a...)));
}

}  // namespace qorv::cli
