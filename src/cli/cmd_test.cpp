// `test`: runs every check block alone, under a fresh guard, and reports each.
#include <optional>
#include <unordered_set>

#include <fmt/format.h>

#include "cli/commands.h"
#include "cli/pipeline.h"
#include "cli/project.h"
#include "cli/term.h"
#include "ast/walk.h"
#include "intent/physics.h"
#include "intent/validator.h"
#include "sema/pass2_kinetic.h"
#include "sema/pass3_taint.h"
#include "support/debug_writer.h"
#include "vm/guard.h"

namespace qorv::cli {

// One check in a module of its own; the full name tables keep its global and
// verb indexes valid, the procedures keep its calls of `define`s working and
// the intents keep it under its own.
ir::IRModule build_mini_module(const ir::IRModule& module, const ir::IRFunction& fn) {
  ir::IRModule mini;
  mini.name = fn.name;
  mini.functions.push_back(fn);
  mini.globals = module.globals;
  mini.verbs = module.verbs;
  mini.procedures = module.procedures;
  mini.intents = module.intents;
  return mini;
}

namespace {

// What `run` would refuse about one check before running anything, in the
// order it reports: actions outside `do` (in the check and the functions it
// calls), tainted values under strict taint tracking, then its intent.
struct StaticFindings {
  std::optional<std::string> before_run;  // the check is not run
  std::optional<std::string> after_run;   // fails a check that ran cleanly
};

StaticFindings static_findings(const intent::ProgramIntents& program, const ast::CheckBlock& check,
                               const SafetySettings& safety) {
  StaticFindings f;
  const intent::Definitions& defs = program.definitions;
  auto intents = intent::IntentValidator{}.validate_check(program, check, {safety.max_blast_radius});
  if (!intents.empty()) f.before_run = intents.front().message();

  sema::KineticSafetyChecker kinetic;
  kinetic.check_body(check.body);
  std::unordered_set<const ast::FunctionDef*> walked;
  std::vector<const std::vector<ast::Statement>*> todo{&check.body};
  while (!todo.empty()) {
    const auto* body = todo.back();
    todo.pop_back();
    for (const auto& stmt : *body) {
      intent::for_each_call(stmt, [&](const ast::FunctionCall& c) {
        auto it = defs.find(c.name);
        if (it == defs.end() || !walked.insert(it->second).second) return;
        kinetic.in_do = false;
        kinetic.check_body(it->second->body);
        todo.push_back(&it->second->body);
      });
      ast::for_each_nested_body(stmt, [&](const std::vector<ast::Statement>& b) { todo.push_back(&b); });
    }
  }
  if (!kinetic.errors.empty()) {
    f.after_run = kinetic.errors.front().message();
  } else if (safety.strict_taint) {
    sema::TaintTracker taint;
    taint.check_body(check.body);
    if (!taint.warnings.empty()) f.after_run = taint.warnings.front().message();
  }
  return f;
}

}  // namespace

Result<> cmd_test(const Context& ctx, const TestCmd& cmd) {
  const Palette& c = ctx.colors;
  if (auto r = require_qor_extension(cmd.file); !r) return r;
  // Inside a project the checks run under its settings, as `run` would run
  // them; settings that do not load stop the command before any check runs.
  auto config = project_config(ctx.project_root, ctx.env_error, true);
  if (!config) return std::unexpected(config.error());
  vm::GuardOptions options;
  options.builtins.protected_paths = guard_rail_paths(ctx.project_root);
  const std::string name = path_text(cmd.file);
  out("{} {}\n", c.paint("Testing", Tint::Cyan, true), name);

  auto source = read_source(cmd.file);
  if (!source) return std::unexpected(source.error());
  auto program = lex_and_parse(*source);
  if (!program) return std::unexpected(program.error());
  auto module = compile_program(*program);
  if (!module) return std::unexpected(module.error());

  // The project's safety settings hold here as in `run`.
  const SafetySettings safety = *config ? (*config)->safety() : SafetySettings{};
  const intent::ProgramIntents gathered(*program);
  std::vector<const ast::CheckBlock*> checks;
  for (const auto& item : program->items)
    if (const auto* check = std::get_if<ast::CheckBlock>(&item)) checks.push_back(check);

  if (module->functions.empty()) {
    out("  No check blocks found in {}\n", name);
    return {};
  }
  const bool filtering = cmd.filter && !cmd.filter->empty();
  std::size_t passed = 0, failed = 0, skipped = 0;
  const vm::GuardConfig guard_config = *config ? (*config)->guard_config() : vm::GuardConfig{};
  options.memory_limit = RunBounds{safety.time_limit_secs, safety.memory_limit_mib, 0}.memory_bytes();
  options.time_limit = RunBounds{safety.time_limit_secs, safety.memory_limit_mib, 0}.time();
  for (std::size_t i = 0; i < module->functions.size(); ++i) {
    const ir::IRFunction& fn = module->functions[i];
    if (filtering && fn.name.find(*cmd.filter) == std::string::npos) {
      ++skipped;
      continue;
    }
    // One function per check block, in source order.
    const StaticFindings found = static_findings(gathered, *checks.at(i), safety);
    std::optional<std::string> failure = found.before_run;
    if (!failure) {
      const ir::IRModule mini = build_mini_module(*module, fn);
      vm::Guard guard = vm::Guard::with_config(guard_config, options);
      auto result = guard.execute_module(mini, ctx.yield);
      failure = result ? found.after_run : result.error().message();
    }
    if (!failure) {
      out("  {} {}\n", c.paint("PASS", Tint::Green, true), fn.name);
      ++passed;
    } else {
      out("  {} {} \u2014 {}\n", c.paint("FAIL", Tint::Red, true), fn.name, *failure);
      ++failed;
    }
  }
  out("\n");
  if (skipped > 0)
    out("  {} {} check(s) skipped (filter: {})\n", c.paint("\u2139", Tint::Cyan), skipped,
        support::quoted_text(*cmd.filter));
  const std::size_t total = passed + failed;
  if (failed > 0) {
    out("{} {}/{} checks failed\n", c.paint("\u274c", Tint::Red), failed, total);
    return fail(fmt::format("{} check(s) failed", failed));
  }
  out("{} {}/{} checks passed\n", c.paint("\u2705", Tint::Green), passed, total);
  return {};
}

}  // namespace qorv::cli
