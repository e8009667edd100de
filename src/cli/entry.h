#pragma once
// The process entry, as a function of the argument list so that it can be
// called from tests and benchmarks as well as from main().
#include <span>
#include <string>

namespace qorv::cli {

// Parses, applies colour and .qorv.env, starts the runtime, dispatches and
// prints the final report; returns the exit status (0, 1 or 2).
int run_main(std::span<const std::string> argv);

}  // namespace qorv::cli
