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
#include "cli/project.h"
#include "cli/term.h"
#include "codegen/codegen.h"
#include "nerith/ioc.h"
#include "nerith/runtime.h"
#include "parser/parser.h"
#include "vm/guard.h"

namespace qorv::cli {

namespace {

namespace n = qorv::nerith;
using n::NerithError;

template <class... F>
struct Overload : F... {
  using F::operator()...;
};

std::string safe(std::string_view text) {
  std::string out;
  append_terminal_safe(out, text);
  return out;
}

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

std::expected<n::PlaybookRun, NerithError> run_proposed_playbook(const Context& ctx,
                                                                 const std::optional<LoadedConfig>& config,
                                                                 std::string_view name, std::string_view source,
                                                                 int* interrupted) {
  auto program = parser::parse_source(source);
  if (!program) {
    if (const auto* lex = std::get_if<lexer::LexError>(&program.error().error))
      return std::unexpected(stage_error(fmt::format("lex: {}", lex->message())));
    return std::unexpected(stage_error(fmt::format("parse: {}", program.error().message())));
  }
  const SafetySettings safety = config ? config->safety() : SafetySettings{};
  if (auto r = check_semantics(*program, safety.strict_taint); !r) return std::unexpected(stage_error(r.error().message));
  if (auto r = check_intents(*program, safety.max_blast_radius); !r) return std::unexpected(stage_error(r.error().message));
  auto module = codegen::compile(*program);
  if (!module) return std::unexpected(stage_error(fmt::format("codegen: {}", module.error().message())));

  // SIGINT and SIGTERM stop the guard, so what it recorded is saved.
  InterruptScope interrupts;
  vm::GuardOptions options;
  options.interrupt = &InterruptScope::flag();
  options.hand_over = true;
  options.builtins.protected_paths = guard_rail_paths(ctx.project_root);
  // Outside input: no file, process or environment changes, and no endless loop.
  options.builtins.files = options.builtins.processes = options.builtins.environment = false;
  options.instruction_budget = kProposedPlaybookBudget;
  options.memory_limit = std::size_t{256} << 20;  // a proposed playbook is outside code
  vm::Guard guard = config ? vm::Guard::with_config(config->guard_config(), std::move(options))
                           : vm::Guard(std::move(options));
  auto result = guard.execute_module(*module, ctx.yield);
  vm::VmOutput output = result ? std::move(*result) : guard.take_output();
  auto saved = save_evidence(fmt::format("nerith:{}", name), output);
  int sig = InterruptScope::flag().load();
  if (!result && result.error().kind == vm::VmError::Kind::Interrupted) sig = static_cast<int>(result.error().depth);
  if (sig != 0 && interrupted) *interrupted = sig;
  if (!result) return std::unexpected(stage_error(fmt::format("vm: {}", result.error().message())));
  if (sig != 0) return std::unexpected(stage_error(fmt::format("vm: {}", vm::VmError::interrupted(sig).message())));
  // A cache that could not be written fails the run, as for `run`.
  if (!saved) return std::unexpected(stage_error(fmt::format("evidence: {}", saved.error().message)));
  return n::PlaybookRun{std::move(output.actions), output.evidence.size()};
}

namespace {

std::string action_line(const Palette& c, const n::NerithAction& action) {
  return std::visit(
      Overload{
          [&](const n::ExecutePlaybook& p) {
            return fmt::format("  Action     : {} execute playbook '{}'", c.paint("\u2192", Tint::Green, true),
                               safe(p.name));
          },
          [&](const n::AlertOnly& a) {
            return fmt::format("  Action     : {} alert \u2014 {}", c.paint("\u26a0", Tint::Yellow), safe(a.message));
          },
          [&](const n::Investigate& i) {
            std::string targets;
            for (std::size_t k = 0; k < i.targets.size(); ++k) {
              if (k > 0) targets += ", ";
              append_terminal_safe(targets, i.targets[k]);
            }
            return fmt::format("  Action     : {} investigate {} target(s): {}", c.paint("\U0001F50D", Tint::Cyan),
                               i.targets.size(), targets);
          },
          [&](const n::Escalate& e) {
            return fmt::format("  Action     : {} escalate [{}] \u2014 {}", c.paint("\U0001F6A8", Tint::Red),
                               safe(e.urgency), safe(e.reason));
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
  std::string text = fmt::format("{} {} IOC(s):\n", ctx.colors.paint("IOCs", Tint::Cyan, true), iocs.size());
  for (const auto& ioc : iocs) {
    fmt::format_to(std::back_inserter(text), "  [{}] ", n::ioc_type_name(ioc.ioc_type));
    append_terminal_safe(text, ioc.value);
    text += '\n';
  }
  write_out(text);
  return {};
}

Result<> mock_query(const NerithMockQuery& cmd) {
  auto runtime = n::NerithRuntime::new_mock();
  auto decision = runtime.analyze(n::NerithContext{"mock-query", cmd.prompt, "medium", "", {}});
  if (!decision) return fail(fmt::format("mock query failed: {}", decision.error().message()));
  out("{}\n", n::decision_json(*decision));
  return {};
}

Result<> analyze(const Context& ctx, const NerithAnalyze& cmd) {
  const Palette& c = ctx.colors;
  auto runtime = n::NerithRuntime::new_mock();
  auto decision = runtime.analyze(n::NerithContext{cmd.id, cmd.text, cmd.severity, cmd.text, {}});
  if (!decision) return fail(fmt::format("NERITH analysis failed: {}", decision.error().message()));

  const std::string nerith = c.paint("NERITH", Tint::Cyan, true);
  out("{} NERITH Decision\n  Confidence : {:.0f}%\n  Reasoning  : {}\n{}\n", nerith, decision->confidence * 100,
      safe(decision->reasoning), action_line(c, decision->action));
  if (!cmd.execute) return {};

  // Settings that do not load stop a playbook before it runs: without them
  // no exclusion holds. Nothing is written into the project.
  std::optional<LoadedConfig> config;
  if (std::holds_alternative<n::ExecutePlaybook>(decision->action)) {
    auto loaded = project_config(ctx.project_root, ctx.env_error, false);
    if (!loaded) return std::unexpected(loaded.error());
    config = std::move(*loaded);
  }
  int interrupted = 0;
  auto done = runtime.execute_decision(*decision, [&](std::string_view name, std::string_view source) {
    return run_proposed_playbook(ctx, config, name, source, &interrupted);
  });
  if (!done) return fail(fmt::format("NERITH execution failed: {}", done.error().message()));

  const n::ExecutionResult& r = done->result;
  std::string text = fmt::format("\n{} Execution complete\n", nerith);
  if (r.output) text += fmt::format("  Output     : {}\n", safe_lines(*r.output));
  const std::string action = c.paint("ACTION", Tint::Cyan);
  for (const auto& a : r.actions) text += fmt::format("  {} {}\n", action, safe(a));
  write_out(text);
  if (done->failure) {
    Report report = Report::msg(fmt::format("NERITH execution failed: {}", done->failure->message()));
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
