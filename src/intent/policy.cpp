#include "intent/policy.h"

#include "support/text_fold.h"

namespace qorv::intent {

std::string fold_case(std::string_view text) { return support::fold_case(text); }

bool same_word(std::string_view a, std::string_view b) { return a == b || fold_case(a) == fold_case(b); }

std::string action_name(std::string_view module, std::string_view verb) {
  std::string s(module);
  s += '.';
  s += verb;
  return s;
}

ActionRules::ActionRules(std::span<const std::string> allowed, std::span<const std::string> prohibited) {
  auto sort_into = [](const std::string& entry, TextSet& verbs, TextSet& actions) {
    (entry.find('.') == std::string::npos ? verbs : actions).insert(fold_case(entry));
  };
  for (const auto& e : allowed) sort_into(e, allowed_verbs_, allowed_actions_);
  for (const auto& e : prohibited) sort_into(e, prohibited_verbs_, prohibited_actions_);
  allow_all_ = allowed.empty();
}

ActionRules::Verdict ActionRules::judge(std::string_view module, std::string_view verb) const {
  if (!restricts()) return Verdict::Allowed;
  const std::string v = fold_case(verb);
  const std::string a = fold_case(action_name(module, verb));
  if (prohibited_verbs_.contains(v) || prohibited_actions_.contains(a)) return Verdict::Prohibited;
  if (allow_all_ || allowed_verbs_.contains(v) || allowed_actions_.contains(a)) return Verdict::Allowed;
  return Verdict::NotAllowed;
}

CheckLimits CheckLimits::make(std::optional<std::string> intent, bool declared,
                              std::optional<std::uint64_t> max_targets, std::vector<std::string> allowed,
                              std::span<const std::string> prohibited, std::uint64_t max_blast_radius) {
  CheckLimits l;
  l.rules = ActionRules(allowed, prohibited);
  l.intent = std::move(intent);
  l.declared = declared;
  l.max_targets = max_targets;
  l.allowed_entries = std::move(allowed);
  l.max_blast_radius = max_blast_radius;
  return l;
}

std::optional<PhysicsViolation> CheckLimits::judge_action(std::string_view module, std::string_view verb) const {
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
  if (max_targets && radius > *max_targets) return PhysicsViolation{BlastRadius{radius, *max_targets}};
  if (max_blast_radius != 0 && radius > max_blast_radius)
    return PhysicsViolation{BlastRadius{radius, max_blast_radius, true}};
  return std::nullopt;
}

std::optional<PhysicsViolation> CheckLimits::judge_range(std::string_view range, std::uint64_t size) const {
  auto v = judge_radius(size);
  if (v) std::get<BlastRadius>(v->kind).range = range;
  return v;
}

}  // namespace qorv::intent
