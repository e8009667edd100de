// The intent of the running check, held against every domain action it
// performs: in its own `do` blocks, in the functions it calls, in loops.
#include <functional>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "intent/targets.h"
#include "vm/guard.h"
#include "vm/values/exclusion.h"

namespace qorv::vm {
void Guard::prepare_limits(const ir::IRModule& module) {
  const std::uint64_t bound = config_ ? config_->max_blast_radius : 0;
  limits_.clear();
  limits_.reserve(module.intents.size());
  for (const auto& i : module.intents)
    limits_.push_back(intent::CheckLimits::make(i.name, i.declared, i.max_targets, i.allowed_actions,
                                                i.prohibited_actions, bound));
  if (bound != 0) bound_only_ = intent::CheckLimits::make(std::nullopt, true, std::nullopt, {}, {}, bound);
}

void Guard::begin_check(const ir::IRFunction& fn) {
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
  } else if (config_ && config_->max_blast_radius != 0) {
    // Run without begin_module: the project's bound still holds.
    bound_only_ = intent::CheckLimits::make(std::nullopt, true, std::nullopt, {}, {}, config_->max_blast_radius);
    active_ = &*bound_only_;
  }
}

std::optional<VmError> Guard::intent_refusal(std::string_view module, std::string_view action,
                                             std::span<const Value> args) {
  const intent::CheckLimits& limits = *active_;
  const std::string name = intent::action_name(module, action);
  if (auto v = limits.judge_action(module, action)) return VmError::capability_violation(name, v->message());
  if (!limits.bounded()) return std::nullopt;
  // Counted aside first: a refused action adds nothing to the check's count.
  std::unordered_map<std::string, std::uint64_t> now;
  std::uint64_t total = target_total_;
  std::optional<intent::PhysicsViolation> wide;
  for_each_value_target(args, [&](std::string_view target, std::uint64_t count) {
    if (count > 1 && !wide) wide = limits.judge_range(target, count);
    std::string key(target);
    if (targets_.contains(key) || now.contains(key)) return;
    total = intent::add_targets(total, count);
    now.emplace(std::move(key), count);
  });
  if (wide) return VmError::capability_violation(name, wide->message());
  if (auto v = limits.judge_radius(total)) return VmError::capability_violation(name, v->message());
  targets_.merge(now);
  target_total_ = total;
  return std::nullopt;
}

}  // namespace qorv::vm
