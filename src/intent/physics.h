#pragma once
// Simulates a `do` block without running it: how many targets it can touch
// and which domain actions it performs, following calls of `define`d
// functions into their bodies.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "ast/item.h"
#include "ast/stmt.h"
#include "intent/physics_violation.h"
#include "intent/policy.h"
#include "intent/registry.h"

namespace qorv::intent {

// What a block that passed does.
struct BlockSummary {
  std::vector<std::string> actions;
  std::uint64_t radius = 0;
};

// "firewall.block": the module word, ".", the verb as written.
std::string action_name(const ast::DomainAction& action);

// The program's `define`d functions by name; a later definition of a name
// replaces an earlier one, as calls resolve.
using Definitions = std::unordered_map<std::string, const ast::FunctionDef*, TextHash, std::equal_to<>>;
Definitions definitions_of(const ast::Program& program);

// Calls f with every call in the expressions a statement itself evaluates
// (not those of the statement lists nested in it).
void for_each_call(const ast::Statement& stmt, const std::function<void(const ast::FunctionCall&)>& f);

// The targets an action names where the source shows them (the rule of
// intent/targets.h on its literal arguments), and one when it shows none.
// `on_word` sees each word of a text literal with its count.
using TargetWordFn = std::function<void(std::string_view word, std::uint64_t count)>;
// What a reading of the source knows of one argument of an action that the
// source does not write out (a name, a call): false when nothing; else it
// gives each target with its count to `on_word`, as the guard will count.
using KnownTargetsFn = std::function<bool(const ast::Expr& arg, const TargetWordFn& on_word)>;
std::uint64_t written_targets(const ast::DomainAction& action, const TargetWordFn& on_word = {},
                              const KnownTargetsFn* known = nullptr);

using FunctionSet = std::unordered_set<const ast::FunctionDef*>;
// The functions from which no `marked` statement can be reached through the
// calls they make outside such statements.
FunctionSet functions_not_reaching(const Definitions& definitions,
                                   const std::function<bool(const ast::Statement&)>& marked);
// The functions whose calls add nothing to a count or to the actions of a
// block: neither they nor what they call hold an action or an `each`.
FunctionSet inert_functions(const Definitions& definitions);

class PhysicsEngine {
 public:
  PhysicsEngine() = default;
  // Calls of these functions are followed into their bodies; arguments the
  // source does not write out are counted by `known` where it knows them.
  // Calls of `inert` functions (inert_functions()) are not followed.
  explicit PhysicsEngine(const Definitions& definitions, const KnownTargetsFn* known = nullptr,
                         const FunctionSet* inert = nullptr)
      : definitions_(&definitions), known_(known), inert_(inert) {}

  // Stops at the first violation: undeclared intent, blast radius,
  // prohibited actions, then allowed actions. `radius`: the estimate is
  // judged against the limits (else only a range wider than them is).
  std::expected<BlockSummary, PhysicsViolation> validate_block(const CheckLimits& limits,
                                                               const std::vector<ast::Statement>& block,
                                                               bool radius = true) const;
  // The count of a whole check as the guard makes it at run time: every
  // `do` block it runs, each turn of a loop around one and each call of a
  // function that holds one, a target named again once. Nothing when the
  // limits bound no count.
  std::optional<PhysicsViolation> judge_check(const CheckLimits& limits, const std::vector<ast::Statement>& body) const;
  // Saturates at the largest 64-bit value instead of wrapping to a small one.
  std::uint64_t simulate_blast_radius(const std::vector<ast::Statement>& body) const;

 private:
  struct Walk;
  const Definitions* definitions_ = nullptr;
  const KnownTargetsFn* known_ = nullptr;
  const FunctionSet* inert_ = nullptr;
};

}  // namespace qorv::intent
