#pragma once
// What an intent lets a check do, in the one form both the static validation
// and the guard of the machine judge actions by. Nothing here reads the
// syntax tree, so the machine can use it on what it runs.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "intent/physics_violation.h"
#include "intent/text_set.h"

namespace qorv::intent {

// The allowed and prohibited entries of an intent. An entry without a "."
// names a verb on every module; "module.verb" names that action only, the
// module by its one name or an alias ("https.post" is http.post). Entries
// and actions are compared as the facts table folds verbs and names (NFKC
// and case folding: "Kill" with a Kelvin sign is kill, fullwidth ｂｌｏｃｋ
// is block).
// Prohibited wins over allowed; no allowed entry at all allows every action.
class ActionRules {
 public:
  enum class Verdict : std::uint8_t { Allowed, Prohibited, NotAllowed };

  ActionRules() = default;
  ActionRules(std::span<const std::string> allowed, std::span<const std::string> prohibited);

  Verdict judge(std::string_view module, std::string_view verb) const;
  bool restricts() const { return !allow_all_ || !prohibited_verbs_.empty() || !prohibited_actions_.empty(); }

 private:
  TextSet allowed_verbs_, allowed_actions_, prohibited_verbs_, prohibited_actions_;
  bool allow_all_ = true;
};

// The limits one check runs under: its intent (when it names one) and the
// project's bound on every check.
// Whether `radius` targets stay within `bound` (0: no bound); equal passes.
constexpr bool within_bound(std::uint64_t radius, std::uint64_t bound) { return bound == 0 || radius <= bound; }

struct CheckLimits {
  std::optional<std::string> intent;  // the name the check gives
  bool declared = true;               // whether the program declares it
  std::optional<std::uint64_t> max_targets;
  std::vector<std::string> allowed_entries;  // as written, for the refusal text
  ActionRules rules;
  std::uint64_t max_blast_radius = 0;  // the project's bound; 0: none

  // The limits of a check under `intent` (declared or not) with these
  // constraints, bounded by the project's `max_blast_radius` (0: none).
  static CheckLimits make(std::optional<std::string> intent, bool declared, std::optional<std::uint64_t> max_targets,
                          std::vector<std::string> allowed, std::span<const std::string> prohibited,
                          std::uint64_t max_blast_radius);

  bool bounded() const { return max_targets || max_blast_radius != 0; }
  bool any() const { return intent || max_blast_radius != 0; }

  // The first violation of an action of `module` with `verb`: an undeclared
  // intent, then prohibited, then not allowed.
  std::optional<PhysicsViolation> judge_action(std::string_view module, std::string_view verb) const;
  // Whether `radius` targets stay within the intent's max_targets and the
  // project's bound (equal passes).
  std::optional<PhysicsViolation> judge_radius(std::uint64_t radius) const;
  // Whether one address range of `size` addresses fits the same bounds.
  std::optional<PhysicsViolation> judge_range(std::string_view range, std::uint64_t size) const;
};

// "module.verb", as actions are named in intents and refusals.
std::string action_name(std::string_view module, std::string_view verb);

}  // namespace qorv::intent
