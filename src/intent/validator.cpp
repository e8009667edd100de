#include "intent/validator.h"

#include <functional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>

#include "ast/walk.h"
#include "intent/physics.h"
#include "intent/policy.h"
#include "intent/registry.h"

namespace qorv::intent {
namespace {

// The `do` blocks a check runs: its own, and those of the functions it calls
// outside them, each function once. A call inside a `do` block is part of
// that block's simulation.
using PlacedBodies = std::vector<std::pair<const std::vector<ast::Statement>*, ast::Span>>;

// The functions from which no `do` block can be reached by the calls
// reach_do_bodies() follows: walking one of them for a check finds nothing,
// so a call chain is not walked again at every check that calls it.
FunctionSet functions_without_do(const Definitions& defs) {
  return functions_not_reaching(
      defs, [](const ast::Statement& stmt) { return std::holds_alternative<ast::DoBlock>(stmt.kind); });
}

void reach_do_bodies(const std::vector<ast::Statement>& body, const Definitions& defs, const FunctionSet& without_do,
                     FunctionSet& walked, PlacedBodies& out) {
  for (const auto& stmt : body) {
    if (const auto* d = std::get_if<ast::DoBlock>(&stmt.kind)) {
      out.emplace_back(&d->body, stmt.span);
      continue;
    }
    for_each_call(stmt, [&](const ast::FunctionCall& c) {
      auto it = defs.find(c.name);
      if (it != defs.end() && !without_do.contains(it->second) && walked.insert(it->second).second)
        reach_do_bodies(it->second->body, defs, without_do, walked, out);
    });
    ast::for_each_nested_body(stmt, [&](const std::vector<ast::Statement>& b) {
      reach_do_bodies(b, defs, without_do, walked, out);
    });
  }
}

// The first domain action named `name`, in the order the engine lists them.
const ast::Statement* find_action(const std::vector<ast::Statement>& body, std::string_view name) {
  for (const auto& stmt : body) {
    if (const auto* a = std::get_if<ast::DomainAction>(&stmt.kind); a && action_name(*a) == name) return &stmt;
    const ast::Statement* found = nullptr;
    ast::for_each_nested_body(stmt, [&](const std::vector<ast::Statement>& b) {
      if (!found) found = find_action(b, name);
    });
    if (found) return found;
  }
  return nullptr;
}

// What a violation is about: the offending action where it names one, else
// the `do` block as a whole.
ast::Span violation_span(const std::vector<ast::Statement>& body, const ast::Span& do_span,
                         const PhysicsViolation& v) {
  const std::string* action = nullptr;
  if (const auto* p = std::get_if<Prohibited>(&v.kind)) action = &p->action;
  if (const auto* n = std::get_if<NotAllowed>(&v.kind)) action = &n->action;
  if (action)
    if (const ast::Statement* s = find_action(body, *action)) return s->span;
  return do_span;
}

IntentRegistry registry_of(const ast::Program& program) {
  IntentRegistry registry;
  for (const auto& item : program.items)
    if (const auto* decl = std::get_if<ast::IntentDecl>(&item)) registry.register_intent(*decl);
  return registry;
}

CheckLimits limits_of(const ast::CheckBlock& check, const IntentRegistry& registry, const ProjectLimits& project) {
  if (!check.intent) return CheckLimits::make(std::nullopt, true, std::nullopt, {}, {}, project.max_blast_radius);
  const RegisteredIntent* entry = registry.find(*check.intent);
  if (!entry) return CheckLimits::make(*check.intent, false, std::nullopt, {}, {}, project.max_blast_radius);
  const auto& c = entry->constraints;
  return CheckLimits::make(*check.intent, true, c.max_targets, c.allowed_actions, c.prohibited_actions,
                           project.max_blast_radius);
}

void check_findings(const ast::CheckBlock& check, const IntentRegistry& registry, const Definitions& defs,
                    const CallFacts& calls, const ProjectLimits& project, std::vector<IntentError>& errors) {
  // Without an intent, and with the project's bound counted by the reading,
  // the blocks can find nothing: they are not walked (a call chain per check
  // would be walked again at every check).
  if (!check.intent && project.check_targets) {
    if (project.max_blast_radius == 0) return;
    if (auto e = project_bound_finding(project.check_targets(check), check.span, project.max_blast_radius))
      errors.push_back(std::move(*e));
    return;
  }
  const CheckLimits limits = limits_of(check, registry, project);
  if (!limits.any()) return;
  PlacedBodies blocks;
  std::unordered_set<const ast::FunctionDef*> walked;
  reach_do_bodies(check.body, defs, calls.without_do, walked, blocks);
  // A check under an intent the program does not declare runs under no
  // limits at all: that is a finding even without a `do` block.
  if (limits.intent && !limits.declared && blocks.empty()) {
    errors.push_back(IntentError{PhysicsViolation{UndeclaredIntent{*limits.intent}}, check.span});
    return;
  }
  const PhysicsEngine engine(defs, &project.known_targets, &calls.inert);
  // With a reading of the targets, the intent's max_targets and the project's
  // bound are both judged by its one count of standard forms, as the guard
  // counts at run time: the estimate, which counts spellings and guesses the
  // turns of a loop, would refuse what the run does within bounds. A count
  // the reading could not make (run-time turns) is the run's to judge.
  const bool by_reading = static_cast<bool>(project.check_targets);
  CheckLimits estimated = limits;
  if (by_reading) estimated.max_blast_radius = 0;  // a range is judged against the intent's own limit here
  bool counted = false;  // a block's own count already refused
  for (const auto& [block, at] : blocks) {
    auto result = engine.validate_block(estimated, *block, !by_reading);
    if (!result) {
      counted |= std::holds_alternative<BlastRadius>(result.error().kind);
      const ast::Span span = violation_span(*block, at, result.error());
      errors.push_back(IntentError{std::move(result.error()), span});
    }
  }
  if (counted) return;
  if (by_reading) {
    if (auto n = project.check_targets(check))
      if (auto v = limits.judge_radius(*n)) errors.push_back(IntentError{std::move(*v), check.span});
    return;
  }
  // The guard counts per check, not per block: blocks that each pass may
  // still name more targets together.
  if (!blocks.empty())
    if (auto v = engine.judge_check(limits, check.body)) errors.push_back(IntentError{std::move(*v), check.span});
}

}  // namespace

std::expected<void, std::vector<IntentError>> IntentValidator::validate(const ast::Program& program,
                                                                        ProjectLimits project) const {
  std::vector<IntentError> errors;
  for (const auto& item : program.items)
    if (const auto* decl = std::get_if<ast::IntentDecl>(&item))
      for (const auto& key : decl->unknown_keys)
        errors.push_back(IntentError{UnknownKey{key.name, decl->name}, key.span});

  const IntentRegistry registry = registry_of(program);
  const Definitions defs = definitions_of(program);
  const CallFacts calls{functions_without_do(defs), inert_functions(defs)};
  for (const auto& item : program.items)
    if (const auto* check = std::get_if<ast::CheckBlock>(&item))
      check_findings(*check, registry, defs, calls, project, errors);
  if (errors.empty()) return {};
  return std::unexpected(std::move(errors));
}

ProgramIntents::ProgramIntents(const ast::Program& program) {
  for (const auto& item : program.items) {
    if (const auto* decl = std::get_if<ast::IntentDecl>(&item)) add(*decl);
    if (const auto* f = std::get_if<ast::FunctionDef>(&item)) add(*f);
  }
}

// A later declaration or definition of a name replaces the earlier one, as
// for the whole program.
void ProgramIntents::add(const ast::IntentDecl& decl) {
  registry.register_intent(decl);
  for (const auto& key : decl.unknown_keys) unknown_keys[decl.name].push_back(key);
}

void ProgramIntents::add(const ast::FunctionDef& function) {
  definitions.insert_or_assign(function.name, &function);
  calls.reset();
}

const CallFacts& ProgramIntents::call_facts() const {
  if (!calls) calls = CallFacts{functions_without_do(definitions), inert_functions(definitions)};
  return *calls;
}

bool has_limits(const ast::CheckBlock& check, ProjectLimits project) {
  return check.intent || project.max_blast_radius != 0;
}

std::optional<IntentError> project_bound_finding(std::optional<std::uint64_t> count, ast::Span at,
                                                 std::uint64_t max_blast_radius) {
  // Most checks pass: no limits are built for them.
  if (!count || within_bound(*count, max_blast_radius)) return std::nullopt;
  CheckLimits limits;  // no intent: the project's bound alone
  limits.max_blast_radius = max_blast_radius;
  if (auto v = limits.judge_radius(*count)) return IntentError{std::move(*v), at};
  return std::nullopt;
}

std::vector<IntentError> IntentValidator::validate_check(const ProgramIntents& program, const ast::CheckBlock& check,
                                                         ProjectLimits project) const {
  std::vector<IntentError> errors;
  // The declaration a check names must hold every limit it was written with.
  if (check.intent)
    if (auto it = program.unknown_keys.find(*check.intent); it != program.unknown_keys.end())
      for (const auto& key : it->second) errors.push_back(IntentError{UnknownKey{key.name, *check.intent}, key.span});
  check_findings(check, program.registry, program.definitions, program.call_facts(), project, errors);
  return errors;
}

std::vector<IntentError> IntentValidator::limit_findings(const ProgramIntents& program, const ast::CheckBlock& check,
                                                         ProjectLimits project) const {
  std::vector<IntentError> errors;
  check_findings(check, program.registry, program.definitions, program.call_facts(), project, errors);
  return errors;
}

std::expected<void, std::vector<IntentError>> validate(const ast::Program& program, ProjectLimits project) {
  return IntentValidator{}.validate(program, project);
}

}  // namespace qorv::intent
