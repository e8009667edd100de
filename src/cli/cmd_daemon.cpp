// `qorv daemon`: runs the matching response playbooks for every security
// event posted to it, under the guard and the project's settings.
#include <cstdlib>

#include <fmt/format.h>

#include "cli/commands.h"
#include "cli/pipeline.h"
#include "cli/project.h"
#include "cli/term.h"
#include "daemon/daemon.h"

namespace qorv::cli {

Result<> cmd_daemon(const Context& ctx, const DaemonCmd& cmd) {
  std::optional<std::string> token;
  if (const char* t = std::getenv("QORV_DAEMON_TOKEN"); t && *t) token = t;
  if (auto refusal = daemon::bind_refusal(cmd.host, token)) return fail(fmt::format("daemon error: {}", *refusal));

  // Playbooks run as `qorv run` runs them here: the project's safety
  // settings, exclusions and protected files hold for every event.
  auto config = project_config(ctx.project_root, ctx.env_error, true);
  if (!config) return std::unexpected(config.error());

  out("{} Ostrel daemon on port {} (playbooks: {})\n", ctx.colors.paint("Starting", Tint::Green, true), cmd.port,
      path_text(cmd.playbooks_dir));
  std::fflush(stdout);

  daemon::DaemonOptions opts;
  opts.host = cmd.host;
  opts.port = cmd.port;
  opts.playbooks_dir = cmd.playbooks_dir;
  opts.reload_interval = cmd.reload_interval;
  opts.token = std::move(token);
  if (*config) {
    const SafetySettings safety = (*config)->safety();
    opts.engine.strict_taint = safety.strict_taint;
    opts.engine.max_blast_radius = safety.max_blast_radius;
    opts.engine.guard_config = (*config)->guard_config();
  }
  opts.engine.protected_paths = guard_rail_paths(ctx.project_root);
  opts.engine.time_limit = cmd.bounds.time();
  opts.engine.memory_limit = cmd.bounds.memory_bytes();
  opts.engine.instruction_budget = cmd.bounds.instructions();
  auto done = daemon::run_daemon(std::move(opts));
  if (!done) return fail(fmt::format("daemon error: {}", done.error()));
  return {};
}

}  // namespace qorv::cli
