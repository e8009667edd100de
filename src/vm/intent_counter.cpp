/*
 * Turns a module's intents into limits and judges the running check's actions against them.
 * prepare() builds the limits, begin_check() points active_ at one of them and empties the count,
 * and refusal() judges an action and, if it passes, adds its new targets to that count. prepare()
 * refills the vector active_ may point into, so begin_check() must come between it and the next
 * refusal().
 */
#include "vm/intent_counter.h"

#include <functional>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "intent/targets.h"
#include "values/argument_judge.h"

namespace qorv::vm {

void IntentCounter::prepare(const ir::IRModule& module, std::uint64_t bound) {
  limits_.clear();
  limits_.reserve(module.intents.size());
  for (const auto& i : module.intents)
    limits_.push_back(intent::CheckLimits::make(i.name, i.declared, i.max_targets, i.allowed_actions,
                                                i.prohibited_actions, bound));
  if (bound != 0) bound_only_ = intent::CheckLimits::make(std::nullopt, true, std::nullopt, {}, {}, bound);
}

void IntentCounter::begin_check(const ir::IRFunction& fn, std::uint64_t bound) {
  targets_.clear();
  target_total_ = 0;
  active_ = nullptr;
  if (fn.intent) {
    if (*fn.intent < limits_.size()) {
      active_ = &limits_[*fn.intent];
    } else {
      // An intent the guard was not given: nothing it may do is known.
      unlisted_ = intent::CheckLimits::make(fmt::format("intent_{}", *fn.intent), false, std::nullopt, {}, {}, 0);
      active_ = &*unlisted_;
    }
  } else if (bound_only_) {
    active_ = &*bound_only_;
  } else if (bound != 0) {
    // Run without prepare(): the project's bound still holds.
    bound_only_ = intent::CheckLimits::make(std::nullopt, true, std::nullopt, {}, {}, bound);
    active_ = &*bound_only_;
  }
}

std::optional<VmError> IntentCounter::refusal(std::string_view module, std::string_view action,
                                              std::span<const Value> args) {
  const intent::CheckLimits& limits = *active_;
  const std::string name = intent::action_name(module, action);
  if (auto v = limits.judge_action(module, action)) return VmError::capability_violation(name, v->message());
  // Without a bound no target is gathered, so the check's count stays as it was.
  if (!limits.bounded()) return std::nullopt;
  // Counted aside first: a refused action adds nothing to the check's count.
  std::unordered_map<std::string, std::uint64_t> now;
  std::uint64_t total = target_total_;
  std::optional<intent::PhysicsViolation> wide;
  for_each_value_target(args, [&](std::string_view target, std::uint64_t count) {
    // Judged before the repeat test below; only the first violation is kept, so the error names
    // the first range too wide.
    if (count > 1 && !wide) wide = limits.judge_range(target, count);
    std::string key(target);
    // A target costs once per check: with `a` already counted and arguments a, b, b, only the
    // first b adds to the total.
    if (targets_.contains(key) || now.contains(key)) return;
    total = intent::add_targets(total, count);
    now.emplace(std::move(key), count);
  });
  if (wide) return VmError::capability_violation(name, wide->message());
  if (auto v = limits.judge_radius(total)) return VmError::capability_violation(name, v->message());
  // Nothing can refuse any more. The keys in `now` are absent from targets_, so the merge takes
  // them all and agrees with the total.
  targets_.merge(now);
  target_total_ = total;
  return std::nullopt;
}

}  // namespace qorv::vm
