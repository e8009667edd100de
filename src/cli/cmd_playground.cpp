// `qorv playground`: the browser playground's server.
#include <fmt/format.h>

#include "cli/commands.h"
#include "cli/term.h"
#include "frontend/frontend.h"
#include "net/server.h"
#include "playground/server.h"

namespace qorv::cli {

Result<> cmd_playground(const Context& ctx, const PlaygroundCmd& cmd) {
  if (!net::is_ip_address(cmd.host)) return fail(fmt::format("playground error: '{}' is not an IP address", cmd.host));
  // Posted playbooks are held to the project's analysis, intent and
  // exclusion rules, as `run` holds them; the sandbox keeps them from its
  // files and environment, and nothing is written into it.
  auto config = frontend::project_config(ctx.project, false);
  if (!config) return fail(config.error());
  // The only place the start notices are written: before the bind, so a
  // port in use still shows them above the error.
  // It names the address it listens on; only a loopback one reads as localhost.
  const bool loopback = cmd.host == "127.0.0.1" || cmd.host == "::1";
  const bool v6 = cmd.host.find(':') != std::string::npos;
  const std::string host = loopback ? "localhost" : v6 ? "[" + cmd.host + "]" : cmd.host;
  out("{} Qorv Playground on http://{}:{}\n", ctx.colors.paint("Starting", Tint::Green, true), host, cmd.port);
  out("  {} Press Ctrl+C to stop\n", ctx.colors.paint("\u2139", Tint::Cyan, false));
  std::fflush(stdout);
  playground::ServerOptions opts;
  opts.host = cmd.host;
  opts.port = cmd.port;
  opts.limits.rules = frontend::project_rules(*config, ctx.project.root);
  opts.limits.time = frontend::time_bound(cmd.bounds.time_limit);
  opts.limits.memory_bytes = frontend::memory_bound(cmd.bounds.memory_limit);
  opts.limits.instructions = cmd.bounds.budget;
  opts.max_runs = cmd.bounds.max_runs;
  auto done = playground::run_server(opts);
  if (!done) return fail(fmt::format("playground error: {}", done.error()));
  return {};
}

}  // namespace qorv::cli
