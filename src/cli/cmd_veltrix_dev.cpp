// `qorv veltrix-dev`: the in-memory blockchain simulator for local work.
#include <fmt/format.h>

#include "cli/commands.h"
#include "cli/term.h"
#include "net/server.h"
#include "veltrix/simulator.h"

namespace qorv::cli {

static_assert(veltrix::kLedgerCeiling == std::size_t{512} << 20);  // as `--help` states it

Result<> cmd_veltrix_dev(const Context& ctx, const VeltrixDevCmd& cmd) {
  if (!net::is_ip_address(cmd.host)) return fail(::fmt::format("veltrix-dev error: '{}' is not an IP address", cmd.host));
  out("{} Veltrix simulator on port {} (http://{}:{})\n", ctx.colors.paint("Starting", Tint::Green, true), cmd.port,
      net::browse_host(cmd.host), cmd.port);
  std::fflush(stdout);
  veltrix::DevServerOptions opts;
  opts.host = cmd.host;
  opts.port = cmd.port;
  // The notice is what scripts wait for: it leaves at once.
  auto done = veltrix::run_dev_server(opts, [](std::string_view line) {
    write_out(line);
    std::fflush(stdout);
  });
  if (!done) return fail(::fmt::format("veltrix-dev error: {}", done.error()));
  return {};
}

}  // namespace qorv::cli
