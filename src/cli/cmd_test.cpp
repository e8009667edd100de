// `test`: runs every check block alone, under a fresh guard, and reports each.
#include <algorithm>
#include <optional>
#include <unordered_set>

#include <fmt/format.h>

#include "cli/commands.h"
#include "cli/pipeline.h"
#include "cli/term.h"
#include "ast/walk.h"
#include "intent/physics.h"
#include "frontend/frontend.h"
#include "run/run.h"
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
  mini.forms = module.forms;
  mini.procedures = module.procedures;
  mini.intents = module.intents;
  return mini;
}

namespace {

// What `run` would refuse about one check, with the text `run` gives: the
// first analysis finding in the check or in a function it calls, else the
// first of its intent, else the first protected target or guard-rail file
// the source shows it reaching. Such a check does not run.
struct CheckFindings {
  std::optional<std::string> analysis;
  std::optional<std::string> intents;
  std::optional<std::string> exclusions;
  // A target found in a function the check calls, which another check may
  // call with it: whether this check leads there is to be read apart.
  bool exclusions_in_functions = false;
};

bool inside(const ast::Span& at, const ast::Span& item) { return at.line != 0 && at.start >= item.start && at.start < item.end; }

CheckFindings findings_of(const frontend::Output& front, const ast::CheckBlock& check, const intent::Definitions& defs) {
  // The spans the check answers for: its own, those of the functions it
  // reaches, and its intent's declarations.
  std::vector<ast::Span> reached{check.span};
  std::vector<ast::Span> intent_spans;
  std::unordered_set<const ast::FunctionDef*> walked;
  std::vector<const std::vector<ast::Statement>*> todo{&check.body};
  while (!todo.empty()) {
    const auto* body = todo.back();
    todo.pop_back();
    for (const auto& stmt : *body) {
      intent::for_each_call(stmt, [&](const ast::FunctionCall& c) {
        auto it = defs.find(c.name);
        if (it == defs.end() || !walked.insert(it->second).second) return;
        reached.push_back(it->second->span);
        todo.push_back(&it->second->body);
      });
      ast::for_each_nested_body(stmt, [&](const std::vector<ast::Statement>& b) { todo.push_back(&b); });
    }
  }
  intent_spans = reached;
  if (check.intent)
    for (const auto& item : front.program->items)
      if (const auto* decl = std::get_if<ast::IntentDecl>(&item); decl && decl->name == *check.intent)
        intent_spans.push_back(decl->span);

  CheckFindings f;
  const auto any_inside = [](const ast::Span& at, const std::vector<ast::Span>& spans) {
    return std::ranges::any_of(spans, [&](const ast::Span& s) { return inside(at, s); });
  };
  for (const auto& finding : front.findings) {
    if (!finding.error) continue;
    // A finding judged for one check is that check's, wherever it is labelled
    // (a helper it shares with other checks).
    const bool ours = finding.check.line != 0 ? finding.check == check.span : any_inside(finding.span, intent_spans);
    if (finding.stage == frontend::Stage::Intents && !f.intents && ours) f.intents = finding.message;
    if (finding.stage == frontend::Stage::Analysis && !f.analysis && any_inside(finding.span, reached))
      f.analysis = finding.message;
    // What the guard would refuse at an action of the check, found in the source.
    if (finding.stage == frontend::Stage::Exclusions && !f.exclusions && any_inside(finding.span, reached)) {
      if (inside(finding.span, check.span))
        f.exclusions = finding.message;
      else
        f.exclusions_in_functions = true;
    }
  }
  return f;
}

// The first target refused on the ways this check takes alone: the program
// read again with no other check, as the check then runs.
std::optional<std::string> own_exclusion(const ast::Program& program, const ast::CheckBlock& check,
                                         std::string_view name, const frontend::Rules& rules) {
  ast::Program alone;
  alone.span = program.span;
  for (const auto& item : program.items) {
    const auto* c = std::get_if<ast::CheckBlock>(&item);
    if (!c || c == &check) alone.items.push_back(item);
  }
  const frontend::Output front = frontend::run_stages(std::move(alone), name, rules);
  for (const auto& finding : front.findings)
    if (finding.error && finding.stage == frontend::Stage::Exclusions) return finding.message;
  return std::nullopt;
}

}  // namespace

Result<> cmd_test(const Context& ctx, const TestCmd& cmd) {
  const Palette& c = ctx.colors;
  if (auto r = require_qor_extension(cmd.file); !r) return r;
  // Inside a project the checks run under its settings, as `run` would run
  // them; settings that do not load stop the command before any check runs.
  auto config = frontend::project_config(ctx.project, true);
  if (!config) return fail(config.error());
  frontend::Rules rules = frontend::project_rules(*config, ctx.project.root);
  rules.compile = frontend::Rules::Compile::Always;  // each check is judged on its own
  // In simulation: judged as `run` judges, but nothing outside the process
  // changes. File-changing builtins and the fs module answer as refused
  // without acting, processes are not started, and no record is kept in
  // the project (no journal, no cache).
  rules.guard.builtins.files = rules.guard.builtins.processes = false;
  rules.evidence_cache = false;
  const std::string name = path_text(cmd.file);
  out("{} {}\n", c.paint("Testing", Tint::Cyan, true), name);

  auto source = read_source(cmd.file);
  if (!source) return std::unexpected(source.error());
  frontend::Output front = frontend::run_stages(*source, name, rules);
  if (!front.module) return fail(frontend::report(*frontend::refusal(front)));
  const ir::IRModule* module = &*front.module;
  const intent::Definitions defs = intent::definitions_of(*front.program);
  std::vector<const ast::CheckBlock*> checks;
  for (const auto& item : front.program->items)
    if (const auto* check = std::get_if<ast::CheckBlock>(&item)) checks.push_back(check);

  if (module->functions.empty()) {
    out("  No check blocks found in {}\n", name);
    return {};
  }
  const bool filtering = cmd.filter && !cmd.filter->empty();
  std::size_t passed = 0, failed = 0, skipped = 0;
  for (std::size_t i = 0; i < module->functions.size(); ++i) {
    const ir::IRFunction& fn = module->functions[i];
    if (filtering && fn.name.find(*cmd.filter) == std::string::npos) {
      ++skipped;
      continue;
    }
    // One function per check block, in source order.
    CheckFindings found = findings_of(front, *checks.at(i), defs);
    if (!found.exclusions && found.exclusions_in_functions && !found.analysis && !found.intents)
      found.exclusions = own_exclusion(*front.program, *checks.at(i), name, rules);
    std::optional<std::string> failure = found.analysis ? found.analysis : found.intents ? found.intents : found.exclusions;
    if (!failure) {
      const ir::IRModule mini = build_mini_module(*module, fn);
      const run::Result ran = run::execute(mini, run::Road{rules, nullptr, ctx.yield});
      if (!ran.ok()) failure = ran.error_text();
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
    return fail(::fmt::format("{} check(s) failed", failed));
  }
  out("{} {}/{} checks passed\n", c.paint("\u2705", Tint::Green), passed, total);
  return {};
}

}  // namespace qorv::cli
