// The simulator's server alone, started as `qorv veltrix-dev` starts it
// (same run_dev_server, same notice), for load runs from a build of these
// few libraries: `serve [-p PORT]`.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "veltrix/simulator.h"

int main(int argc, char** argv) {
  qorv::veltrix::DevServerOptions opts;
  for (int k = 1; k + 1 < argc; ++k)
    if (std::string_view(argv[k]) == "-p") opts.port = static_cast<std::uint16_t>(std::atoi(argv[k + 1]));
  auto done = qorv::veltrix::run_dev_server(opts, [](std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
  });
  if (!done) {
    std::fprintf(stderr, "Error: veltrix-dev error: %s\n", done.error().c_str());
    return 1;
  }
  return 0;
}
