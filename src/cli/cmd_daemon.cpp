// `qorv daemon`: runs the matching response playbooks for every security
// event posted to it, under the guard and the project's settings.
#include <cstdlib>

#include <fmt/format.h>

#include "cli/commands.h"
#include "cli/pipeline.h"
#include "frontend/frontend.h"
#include "cli/term.h"
#include "daemon/daemon.h"

namespace qorv::cli {

static_assert(daemon::kResponseBytesCap == std::size_t{64} << 20);  // as `--help` states it

namespace {

// The daemon's rules: the project's, and every playbook run bounded as the
// flags say (0: no bound).
frontend::Rules daemon_rules(const std::optional<frontend::LoadedConfig>& config, const std::optional<Path>& root,
                             const RunBounds& bounds) {
  frontend::Rules rules = frontend::project_rules(config, root);
  const frontend::Rules bounded = daemon::default_rules();
  rules.guard.bounds.instruction_budget = bounds.budget ? std::optional(bounds.budget) : std::nullopt;
  rules.guard.bounds.memory_limit = frontend::memory_bound(bounds.memory_limit);
  rules.guard.bounds.time_limit = frontend::time_bound(bounds.time_limit);
  rules.guard.bounds.output_limit = bounded.guard.bounds.output_limit;
  rules.guard.yield_after = bounded.guard.yield_after;
  rules.guard.hand_over = bounded.guard.hand_over;
  return rules;
}

// Where the record of handled events is kept: the project root's, else
// the playbook directory's.
std::filesystem::path record_dir(const std::optional<std::filesystem::path>& root, const std::filesystem::path& playbooks) {
  std::error_code ec;
  if (root) return std::filesystem::absolute(*root, ec) / frontend::kEventRecordName;
  const std::filesystem::path dir = std::filesystem::canonical(playbooks, ec);
  return (ec ? playbooks : dir) / frontend::kEventRecordName;
}

}  // namespace

Result<> cmd_daemon(const Context& ctx, const DaemonCmd& cmd) {
  std::optional<std::string> token;
  if (const char* t = std::getenv("QORV_DAEMON_TOKEN"); t && *t) token = t;
  if (auto refusal = daemon::bind_refusal(cmd.host, token)) return fail(::fmt::format("daemon error: {}", *refusal));

  // Playbooks run as `qorv run` runs them here: the project's safety
  // settings, exclusions and protected files hold for every event. Settings
  // that do not load keep the daemon from starting.
  auto config = frontend::project_config(ctx.project, true);
  if (!config) return fail(config.error());

  out("{} Ostrel daemon on port {} (playbooks: {})\n", ctx.colors.paint("Starting", Tint::Green, true), cmd.port,
      path_text(cmd.playbooks_dir));
  std::fflush(stdout);

  daemon::DaemonOptions opts;
  opts.host = cmd.host;
  opts.port = cmd.port;
  opts.playbooks_dir = cmd.playbooks_dir;
  opts.reload_interval = cmd.reload_interval;
  opts.token = std::move(token);
  opts.max_runs = cmd.bounds.max_runs;
  opts.client_runs = cmd.client_runs;
  opts.engine.rules = daemon_rules(*config, ctx.project.root, cmd.bounds);
  // Every event's claim is on record before its playbooks act, and read
  // back at the next start. The record lives with the project, whatever
  // directory the daemon starts in; outside a project, with its playbooks.
  // Without a playbook directory nothing can ever act: no record is needed.
  if (std::error_code ec; std::filesystem::is_directory(cmd.playbooks_dir, ec))
    opts.record_dir = record_dir(ctx.project.root, cmd.playbooks_dir);
  // At each reload the settings are read again (the secrets file was applied
  // once, at start, while no other thread ran).
  if (ctx.project.root)
    opts.engine.reload_rules = [root = ctx.project.root, bounds = cmd.bounds]() -> std::expected<frontend::Rules, std::string> {
      auto config = frontend::project_config(frontend::Project{root, std::nullopt, std::nullopt}, true);
      if (!config) return std::unexpected(config.error());
      return daemon_rules(*config, root, bounds);
    };
  auto done = daemon::run_daemon(std::move(opts));
  if (!done) return fail(::fmt::format("daemon error: {}", done.error()));
  return {};
}

}  // namespace qorv::cli
