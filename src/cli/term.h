#pragma once
// Writing to the process's standard streams. A closed or failing stream never
// ends the process: SIGPIPE is ignored at start-up and write errors are
// dropped here.
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "support/terminal_safe.h"

namespace qorv::cli {

void write_out(std::string_view text);
void write_err(std::string_view text);

using support::append_terminal_safe;
using support::terminal_safe;

template <class... A>
void out(fmt::format_string<A...> f, A&&... a) {
  write_out(fmt::vformat(f, fmt::make_format_args(a...)));
}
template <class... A>
void err(fmt::format_string<A...> f, A&&... a) {
  write_err(fmt::vformat(f, fmt::make_format_args(a...)));
}

}  // namespace qorv::cli
