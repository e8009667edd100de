/*
 * Decides whether an action or a target count stays within the limits of a check. Entries are
 * folded once into hashed keys when ActionRules is built, and judge() folds each action the same
 * way, so a lookup compares like with like. CheckLimits puts the intent and the project's bound
 * around those rules and turns a failed test into the violation to report.
 */
#include "intent/policy.h"

#include "facts/facts.h"

namespace qorv::intent {

namespace {

// An entry as the rules hold it, folded as verbs and names are: the verb
// alone, or the module's one name (an alias read as its module), "." and
// the verb. `action` says which.
std::string rule_key(std::string_view entry, bool& action) {
  const std::string folded = facts::fold_verb(entry);
  // The last dot splits the entry, and the verb part keeps it: "https.post" splits at 5, "https"
  // becomes "http", and appending ".post" gives "http.post".
  const auto dot = folded.rfind('.');
  action = dot != std::string::npos;
  if (!action) return folded;
  std::string key = facts::canonical_module(std::string_view(folded).substr(0, dot));
  key += std::string_view(folded).substr(dot);
  return key;
}

}  // namespace

std::string action_name(std::string_view module, std::string_view verb) {
  std::string s(module);
  s += '.';
  s += verb;
  return s;
}

ActionRules::ActionRules(std::span<const std::string> allowed, std::span<const std::string> prohibited) {
  auto sort_into = [](const std::string& entry, TextSet& verbs, TextSet& actions) {
    bool action = false;
    std::string key = rule_key(entry, action);
    (action ? actions : verbs).insert(std::move(key));
  };
  for (const auto& e : allowed) sort_into(e, allowed_verbs_, allowed_actions_);
  for (const auto& e : prohibited) sort_into(e, prohibited_verbs_, prohibited_actions_);
  allow_all_ = allowed.empty();
}

ActionRules::Verdict ActionRules::judge(std::string_view module, std::string_view verb) const {
  // With no rules to apply, this returns before any folding or string building.
  if (!restricts()) return Verdict::Allowed;
  const std::string v = facts::fold_verb(verb);
  const std::string a = action_name(facts::canonical_module(module), v);
  if (prohibited_verbs_.contains(v) || prohibited_actions_.contains(a)) return Verdict::Prohibited;
  if (allow_all_ || allowed_verbs_.contains(v) || allowed_actions_.contains(a)) return Verdict::Allowed;
  return Verdict::NotAllowed;
}

CheckLimits CheckLimits::make(std::optional<std::string> intent, bool declared,
                              std::optional<std::uint64_t> max_targets, std::vector<std::string> allowed,
                              std::span<const std::string> prohibited, std::uint64_t max_blast_radius) {
  CheckLimits l;
  // Built before `allowed` is moved from below: an emptied list would read as allowing every
  // action.
  l.rules = ActionRules(allowed, prohibited);
  l.intent = std::move(intent);
  l.declared = declared;
  l.max_targets = max_targets;
  l.allowed_entries = std::move(allowed);
  l.max_blast_radius = max_blast_radius;
  return l;
}

std::optional<PhysicsViolation> CheckLimits::judge_action(std::string_view module, std::string_view verb) const {
  // Must come before the rules: an undeclared intent can arrive with no entries, which the rules
  // would allow.
  if (intent && !declared) return PhysicsViolation{UndeclaredIntent{*intent}};
  switch (rules.judge(module, verb)) {
    case ActionRules::Verdict::Allowed: return std::nullopt;
    case ActionRules::Verdict::Prohibited:
      return PhysicsViolation{Prohibited{action_name(module, verb), intent.value_or("")}};
    case ActionRules::Verdict::NotAllowed: break;
  }
  return PhysicsViolation{NotAllowed{action_name(module, verb), allowed_entries}};
}

std::optional<PhysicsViolation> CheckLimits::judge_radius(std::uint64_t radius) const {
  // The intent's limit is tested first, so it is the one reported when both are exceeded: 12
  // targets against 5 and a bound of 10 report 5. A max_targets of 0 refuses any target, while a
  // bound of 0 means none.
  if (max_targets && radius > *max_targets) return PhysicsViolation{BlastRadius{radius, *max_targets, false, {}}};
  if (!within_bound(radius, max_blast_radius))
    return PhysicsViolation{BlastRadius{radius, max_blast_radius, true, {}}};
  return std::nullopt;
}

std::optional<PhysicsViolation> CheckLimits::judge_range(std::string_view range, std::uint64_t size) const {
  auto v = judge_radius(size);
  // The get cannot throw, since judge_radius() yields no other alternative.
  if (v) std::get<BlastRadius>(v->kind).range = range;
  return v;
}

}  // namespace qorv::intent
