// `qorv playground`: the browser playground's server.
#include <fmt/format.h>

#include "cli/commands.h"
#include "cli/term.h"
#include "net/server.h"
#include "playground/server.h"

namespace qorv::cli {

Result<> cmd_playground(const Context& ctx, const PlaygroundCmd& cmd) {
  if (!net::is_ip_address(cmd.host)) return fail(fmt::format("playground error: '{}' is not an IP address", cmd.host));
  // The only place the start notices are written: before the bind, so a
  // port in use still shows them above the error.
  out("{} Qorv Playground on http://{}:{}\n", ctx.colors.paint("Starting", Tint::Green, true), net::browse_host(cmd.host),
      cmd.port);
  out("  {} Press Ctrl+C to stop\n", ctx.colors.paint("\u2139", Tint::Cyan, false));
  std::fflush(stdout);
  playground::ServerOptions opts;
  opts.host = cmd.host;
  opts.port = cmd.port;
  opts.limits.time = cmd.bounds.time();
  opts.limits.memory_bytes = cmd.bounds.memory_bytes();
  opts.limits.instructions = cmd.bounds.budget;
  auto done = playground::run_server(opts);
  if (!done) return fail(fmt::format("playground error: {}", done.error()));
  return {};
}

}  // namespace qorv::cli
