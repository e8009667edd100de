#pragma once
// Checks every check block against the intent it names and the project's
// bound on every check.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <vector>

#include "ast/item.h"
#include "intent/error.h"
#include "intent/physics.h"
#include "intent/registry.h"

namespace qorv::intent {

// What the project's settings add to every check.
struct ProjectLimits {
  std::uint64_t max_blast_radius = 0;  // 0: no bound
  // Targets of arguments the source does not write out, where a reading of
  // the source knows them; empty: counted only at run time.
  KnownTargetsFn known_targets{};
  // The distinct targets a check names, counted as the guard counts them,
  // where a reading of the source knows every one (never fewer than the run
  // counts). When set, the project's bound is judged by this alone and an
  // intent's max_targets by this as well as by its estimate.
  std::function<std::optional<std::uint64_t>(const ast::CheckBlock&)> check_targets{};
};

// Functions whose calls a check's walks need not follow: from `without_do`
// no `do` block can be reached; `inert` ones add no target and no action.
struct CallFacts {
  FunctionSet without_do;
  FunctionSet inert;
};

// What validating the checks of a program one at a time needs of it,
// gathered once: from the whole program, or item by item in source order
// (each function is held by address, so it must outlive every use).
struct ProgramIntents {
  ProgramIntents() = default;
  explicit ProgramIntents(const ast::Program& program);
  void add(const ast::IntentDecl& decl);
  void add(const ast::FunctionDef& function);
  IntentRegistry registry;
  Definitions definitions;
  // Unknown keys by intent name, from every declaration of that name.
  std::unordered_map<std::string, std::vector<ast::IntentKey>, TextHash, std::equal_to<>> unknown_keys;
  // What the calls of each check may reach, found once for the definitions
  // as they stand (add() of a function forgets it).
  const CallFacts& call_facts() const;

 private:
  mutable std::optional<CallFacts> calls;
};

// Whether a check is judged at all: it names an intent, or the project
// bounds every check. Any other check has no finding.
bool has_limits(const ast::CheckBlock& check, ProjectLimits project);

// The finding of a check without an intent under the project's bound, by
// the count of its targets a reading of the source made (nullopt: not
// counted, so nothing is found here).
std::optional<IntentError> project_bound_finding(std::optional<std::uint64_t> count, ast::Span at,
                                                 std::uint64_t max_blast_radius);

class IntentValidator {
 public:
  // All findings: unknown keys of the declarations, then at most one per
  // `do` block of each check (the `do` blocks of the functions a check calls
  // outside its own `do` blocks count as its own); nothing when it passes.
  std::expected<void, std::vector<IntentError>> validate(const ast::Program& program,
                                                         ProjectLimits project = {}) const;
  // The findings about the `do` blocks of one check (or its undeclared
  // intent), as validate() gives them check after check.
  std::vector<IntentError> limit_findings(const ProgramIntents& program, const ast::CheckBlock& check,
                                          ProjectLimits project = {}) const;
  // The findings about one check of the program.
  std::vector<IntentError> validate_check(const ProgramIntents& program, const ast::CheckBlock& check,
                                          ProjectLimits project = {}) const;
};

std::expected<void, std::vector<IntentError>> validate(const ast::Program& program, ProjectLimits project = {});

}  // namespace qorv::intent
