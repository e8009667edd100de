// `qorv playground`: the browser playground's server.
#include <fmt/format.h>

#include "cli/commands.h"
#include "cli/term.h"
#include "frontend/frontend.h"
#include "net/server.h"
#include "playground/server.h"

namespace qorv::cli {

// The ceilings `--help` states for the servers (grammar_table.cpp).
static_assert(net::kRunCeiling == std::size_t{1024} << 20 && net::kBufferCeiling == std::size_t{256} << 20 &&
              net::kOtherCeiling == std::size_t{256} << 20 && net::kIdleCeiling == std::size_t{256} << 20);
static_assert(net::kStopWithin.count() <= 600);

Result<> cmd_playground(const Context& ctx, const PlaygroundCmd& cmd) {
  if (!net::is_ip_address(cmd.host)) return fail(::fmt::format("playground error: '{}' is not an IP address", cmd.host));
  // Posted playbooks are held to the project's analysis, intent and
  // exclusion rules, as `run` holds them; the sandbox keeps them from its
  // files and environment, and nothing is written into it.
  auto config = frontend::project_config(ctx.project, false);
  if (!config) return fail(config.error());
  playground::ServerOptions opts;
  opts.host = cmd.host;
  opts.port = cmd.port;
  opts.limits.rules = frontend::project_rules(*config, ctx.project.root);
  opts.limits.time = frontend::time_bound(cmd.bounds.time_limit);
  opts.limits.memory_bytes = frontend::memory_bound(cmd.bounds.memory_limit);
  opts.limits.instructions = cmd.bounds.budget;
  opts.max_runs = cmd.bounds.max_runs;
  // The notices name the address and port really bound (the port picked
  // for -p 0); a bind that fails still shows them, with what was asked,
  // above the error.
  bool announced = false;
  auto announce = [&](const std::string& address, std::uint16_t port) {
    // Only the IPv4 loopback reads as localhost: every resolver gives it
    // that name, while ::1 may not answer to it.
    const std::string host = address == "127.0.0.1"                    ? "localhost"
                             : address.find(':') != std::string::npos ? "[" + address + "]"
                                                                      : address;
    out("{} Qorv Playground on http://{}:{}\n", ctx.colors.paint("Starting", Tint::Green, true), host, port);
    out("  {} Press Ctrl+C to stop\n", ctx.colors.paint("\u2139", Tint::Cyan, false));
    std::fflush(stdout);
    announced = true;
  };
  opts.listening = announce;
  auto done = playground::run_server(opts);
  if (!done && !announced) announce(cmd.host, cmd.port);
  if (!done) return fail(::fmt::format("playground error: {}", done.error()));
  return {};
}

}  // namespace qorv::cli
