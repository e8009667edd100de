// Entry point of the qorv executable.
#include <string>
#include <vector>

#include "cli/entry.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  return qorv::cli::run_main(args);
}
