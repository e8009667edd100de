// No command: the interactive shell, under the same project rules and guard
// as `run`.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "cli/commands.h"
#include "cli/evidence_cache.h"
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

// The shell's record, kept as `run` keeps one: the directory's recorder
// taken before the first input that runs, every piece journaled before its
// act, the inputs' records one chain, sealed into the cache at the end.
class ShellRecord final : public shell::SessionRecord {
 public:
  ~ShellRecord() override { (void)close(); }

  std::optional<std::string> claim() override {
    if (journal_) return std::nullopt;
    // Asked again at each input: a run that held the directory may have ended.
    auto started = RunJournal::start("<shell>", RunJournal::Empty::Keep);
    if (!started) return started.error().message;
    journal_ = std::move(*started);
    return std::nullopt;
  }
  evidence::Journal* journal() override { return journal_ ? journal_->journal() : nullptr; }
  // Each input shows its record when it ends: written by then.
  bool journal_is_record() const override { return true; }
  std::expected<void, std::string> seal(const run::Result& r) override {
    vm::VmOutput& all = kept_.output;
    const vm::VmOutput& o = r.output;
    all.evidence.append(o.evidence);
    all.link_hashes.insert(all.link_hashes.end(), o.link_hashes.begin(), o.link_hashes.end());
    for (const auto& [module, acts] : o.actions) {
      auto& list = all.actions[module];
      list.insert(list.end(), acts.begin(), acts.end());
    }
    all.chain_len = all.evidence.size();
    return {};
  }
  std::uint64_t links() const override { return kept_.output.link_hashes.size(); }
  evidence::Digest head() const override {
    return kept_.output.link_hashes.empty() ? evidence::Digest{} : kept_.output.link_hashes.back();
  }
  // The end of the session: the cache sealed from the whole record.
  std::expected<void, std::string> close() {
    if (!journal_) return {};
    auto sealed = journal_->seal(kept_);
    journal_.reset();
    return sealed;
  }

 private:
  std::unique_ptr<RunJournal> journal_;
  run::Result kept_;
};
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
  ShellRecord record;
  rules.record = &record;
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
  if (auto sealed = record.close(); !sealed) {
    if (!status || *status != 0) err("warning: {}\n", sealed.error());
    else return fail(sealed.error());
  }
  if (!status) return fail(status.error());
  if (*status != 0) {
    Report r = Report::msg(vm::VmError::interrupted(*status - 128).message());
    r.status = *status;
    return std::unexpected(std::move(r));
  }
  return {};
}

}  // namespace qorv::cli
