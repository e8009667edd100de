// No command: the interactive shell, under the same project rules and guard
// as `run`.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "cli/commands.h"
#include "cli/grammar.h"
#include "cli/interrupt.h"
#include "cli/pipeline.h"
#include "frontend/frontend.h"
#include "cli/term.h"
#include "shell/shell.h"
#include "support/heap.h"
#include "support/utf8.h"

namespace qorv::cli {

namespace {
constexpr std::size_t kShellHeap = std::size_t{16} << 20;
}  // namespace

Result<> cmd_shell(const Context& ctx) {
  // Settings that do not load keep the shell from starting, as they stop a
  // run: without them no exclusion holds.
  auto config = frontend::project_config(ctx.project, true);
  if (!config) return fail(config.error());

  // Every input rebuilds and drops the whole program's tokens, tree and
  // module: memory kept in the arena is not faulted in again each time.
  support::prepare_heap(kShellHeap);

  shell::Settings settings;
  settings.color = ctx.colors.on();
  const char* plain = std::getenv("QORV_PLAIN_BANNER");
  settings.plain_banner = plain && support::is_valid_utf8(plain);
  settings.version_line = std::string(kVersionText);
  settings.home = shell::home_dir();
  // The shell's rules: the project's, as `run` applies them.
  shell::RunRules& rules = settings.rules;
  rules.front = frontend::project_rules(*config, ctx.project.root);
  // Ctrl+C during an evaluation stops the guard, not the shell.
  rules.front.guard.interrupt = &InterruptScope::flag();
  rules.around_run = [](const std::function<void()>& run) {
    InterruptScope scope;
    run();
  };
  rules.yield = ctx.yield;

  // Ctrl+C never ends the shell: the read and the run each catch it, and in
  // the moments between them it is ignored.
  struct sigaction ignore {}, before {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &before);
  const shell::Io io{[](std::string_view t) { write_out(t); }, [](std::string_view t) { write_err(t); },
                     [] { std::fflush(stdout); }};
  auto status = shell::run_repl(std::move(settings), io, []() -> shell::ReaderFactory::result_type {
    if (::isatty(STDIN_FILENO) == 1) return shell::terminal_reader();
    return shell::plain_reader(STDIN_FILENO);
  });
  sigaction(SIGINT, &before, nullptr);
  if (!status) return fail(status.error());
  if (*status != 0) {
    Report r = Report::msg(vm::VmError::interrupted(*status - 128).message());
    r.status = *status;
    return std::unexpected(std::move(r));
  }
  return {};
}

}  // namespace qorv::cli
