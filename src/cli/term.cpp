#include "cli/term.h"

#include <cstdio>

namespace qorv::cli {

// stdio, like the guard's own print lines, so the two keep their order.
void write_out(std::string_view text) {
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) std::clearerr(stdout);
}

void write_err(std::string_view text) {
  std::fflush(stdout);  // what the run printed so far comes first on a shared terminal
  if (std::fwrite(text.data(), 1, text.size(), stderr) != text.size()) std::clearerr(stderr);
}

}  // namespace qorv::cli
