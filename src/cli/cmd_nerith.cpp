// `nerith`: the AI security agent at the terminal. `analyze` prints the
// agent's decision for an incident and, with --execute, carries it out; a
// proposed playbook then goes through the same checks, project settings,
// guard and evidence cache as `run`. `extract-iocs` lists indicators and
// `mock-query` prints the mock model's raw decision.
#include <cmath>

#include <fmt/format.h>

#include "cli/commands.h"
#include "cli/evidence_cache.h"
#include "cli/interrupt.h"
#include "cli/nerith_run.h"
#include "cli/pipeline.h"
#include "cli/term.h"
#include "run/run.h"
#include "nerith/ioc.h"
#include "nerith/runtime.h"
#include "vm/guard.h"
#include "support/overload.h"

namespace qorv::cli {

namespace {

namespace n = qorv::nerith;
using n::NerithError;

using support::Overload;

// Each line of a possibly multi-line text made terminal-safe on its own.
std::string safe_lines(std::string_view text) {
  std::string out;
  for (std::size_t at = 0;;) {
    const auto nl = text.find('\n', at);
    append_terminal_safe(out, text.substr(at, nl == std::string_view::npos ? nl : nl - at));
    if (nl == std::string_view::npos) return out;
    out += '\n';
    at = nl + 1;
  }
}

NerithError stage_error(std::string text) {
  return NerithError::of(NerithError::Kind::PlaybookValidation, std::move(text));
}

}  // namespace

frontend::Rules agent_rules(const Context& ctx, const std::optional<frontend::LoadedConfig>& config) {
  frontend::Rules rules = frontend::project_rules(config, ctx.project.root);
  rules.guard.interrupt = &InterruptScope::flag();
  rules.guard.hand_over = true;
  // Outside input: no file, process or environment changes, and no endless loop.
  rules.guard.builtins.files = rules.guard.builtins.processes = rules.guard.builtins.environment = false;
  rules.guard.bounds.instruction_budget = kProposedPlaybookBudget;
  rules.guard.bounds.memory_limit = std::size_t{256} << 20;  // a proposed playbook is outside code
  rules.evidence_cache = true;
  return rules;
}

std::expected<n::PlaybookRun, NerithError> run_proposed_playbook(const Context& ctx, const frontend::Rules& rules,
                                                                 std::string_view name, std::string_view source,
                                                                 int* interrupted) {
  frontend::Output front = frontend::run_stages(source, ::fmt::format("nerith:{}", name), rules);
  if (auto refused = frontend::refusal(front)) return std::unexpected(n::playbook_refusal(*refused));

  // SIGINT, SIGTERM and SIGHUP stop the guard, so what it recorded is saved;
  // each piece is journaled before its act, as for `run`. A run that
  // records nothing leaves the project's evidence as it was.
  InterruptScope interrupts;
  std::unique_ptr<RunJournal> journal;
  if (rules.evidence_cache) {
    auto started = RunJournal::start(front.file_name, RunJournal::Empty::Keep);
    if (!started) return std::unexpected(stage_error(::fmt::format("evidence: {}", started.error().message)));
    journal = std::move(*started);
  }
  run::Result ran = run::execute(*front.module, run::Road{rules, journal.get(), ctx.yield});
  if (ran.signal != 0 && interrupted) *interrupted = ran.signal;
  // A run that failed after it began reports what it did before the error.
  n::PlaybookRun result{std::move(ran.output.actions), ran.output.evidence.size(), std::nullopt};
  if (ran.error || ran.signal != 0) result.failure = stage_error(::fmt::format("vm: {}", ran.error_text()));
  // A cache that could not be written fails the run, as for `run`.
  else if (ran.record_error) result.failure = stage_error(::fmt::format("evidence: {}", *ran.record_error));
  return result;
}

namespace {

std::string action_line(const Palette& c, const n::NerithAction& action) {
  return std::visit(
      Overload{
          [&](const n::ExecutePlaybook& p) {
            return ::fmt::format("  Action     : {} execute playbook '{}'", c.paint("\u2192", Tint::Green, true),
                               terminal_safe(p.name));
          },
          [&](const n::AlertOnly& a) {
            return ::fmt::format("  Action     : {} alert \u2014 {}", c.paint("\u26a0", Tint::Yellow), terminal_safe(a.message));
          },
          [&](const n::Investigate& i) {
            std::string targets;
            for (std::size_t k = 0; k < i.targets.size(); ++k) {
              if (k > 0) targets += ", ";
              append_terminal_safe(targets, i.targets[k]);
            }
            return ::fmt::format("  Action     : {} investigate {} target(s): {}", c.paint("\U0001F50D", Tint::Cyan),
                               i.targets.size(), targets);
          },
          [&](const n::Escalate& e) {
            return ::fmt::format("  Action     : {} escalate [{}] \u2014 {}", c.paint("\U0001F6A8", Tint::Red),
                               terminal_safe(e.urgency), terminal_safe(e.reason));
          },
          [&](const n::NoAction&) { return std::string("  Action     : no action"); },
      },
      action);
}

Result<> extract(const Context& ctx, const NerithExtractIocs& cmd) {
  const auto iocs = n::extract_iocs(cmd.text);
  if (iocs.empty()) {
    out("No IOCs found.\n");
    return {};
  }
  std::string text = ::fmt::format("{} {} IOC(s):\n", ctx.colors.paint("IOCs", Tint::Cyan, true), iocs.size());
  for (const auto& ioc : iocs) {
    ::fmt::format_to(std::back_inserter(text), "  [{}] ", n::ioc_type_name(ioc.ioc_type));
    append_terminal_safe(text, ioc.value);
    text += '\n';
  }
  write_out(text);
  return {};
}

Result<> mock_query(const NerithMockQuery& cmd) {
  auto runtime = n::NerithRuntime::new_mock();
  auto decision = runtime.analyze(n::NerithContext{"mock-query", cmd.prompt, "medium", "", {}});
  if (!decision) return fail(::fmt::format("mock query failed: {}", decision.error().message()));
  out("{}\n", n::decision_json(*decision));
  return {};
}

Result<> analyze(const Context& ctx, const NerithAnalyze& cmd) {
  const Palette& c = ctx.colors;
  auto runtime = n::NerithRuntime::new_mock();
  // A playbook the agent proposes is checked, and with --execute run, under
  // the project's rules. Settings that do not load stop an execution before
  // anything runs: without them no exclusion holds. Nothing is written into
  // the project.
  if (cmd.execute) {
    auto config = frontend::project_config(ctx.project, false);
    if (!config) return fail(config.error());
    runtime.set_rules(agent_rules(ctx, *config));
  }
  auto decision = runtime.analyze(n::NerithContext{cmd.id, cmd.text, cmd.severity, cmd.text, {}});
  if (!decision) return fail(::fmt::format("NERITH analysis failed: {}", decision.error().message()));

  const std::string nerith = c.paint("NERITH", Tint::Cyan, true);
  out("{} NERITH Decision\n  Confidence : {:.0f}%\n  Reasoning  : {}\n{}\n", nerith, decision->confidence * 100,
      terminal_safe(decision->reasoning), action_line(c, decision->action));
  if (!cmd.execute) return {};

  int interrupted = 0;
  auto done = runtime.execute_decision(*decision, [&](std::string_view name, std::string_view source) {
    return run_proposed_playbook(ctx, runtime.rules(), name, source, &interrupted);
  });
  if (!done) return fail(::fmt::format("NERITH execution failed: {}", done.error().message()));

  const n::ExecutionResult& r = done->result;
  // A run that failed says so: what it did before the error is still listed.
  std::string text = done->failure ? ::fmt::format("\n{} Execution failed\n", nerith)
                                   : ::fmt::format("\n{} Execution complete\n", nerith);
  if (r.output) text += ::fmt::format("  Output     : {}\n", safe_lines(*r.output));
  const std::string action = c.paint("ACTION", Tint::Cyan);
  for (const auto& a : r.actions) text += ::fmt::format("  {} {}\n", action, terminal_safe(a));
  write_out(text);
  if (done->failure) {
    Report report = Report::msg(::fmt::format("NERITH execution failed: {}", done->failure->message()));
    if (interrupted != 0) report.status = 128 + interrupted;
    return std::unexpected(std::move(report));
  }
  return {};
}

}  // namespace

Result<> cmd_nerith(const Context& ctx, const NerithCmd& cmd) {
  return std::visit(Overload{
                        [&](const NerithAnalyze& a) { return analyze(ctx, a); },
                        [&](const NerithExtractIocs& e) { return extract(ctx, e); },
                        [&](const NerithMockQuery& m) { return mock_query(m); },
                    },
                    cmd.action);
}

}  // namespace qorv::cli
