// The intent of the running check, held against every domain action it
// performs: in its own `do` blocks, in the functions it calls, in loops.
#include <set>
#include <utility>

#include <fmt/format.h>

#include "vm/guard.h"

namespace qorv::vm {
namespace {

// Every non-null argument is a target, the elements of a list one by one
// (nested lists too); a list shared at several places is read once, since
// its targets are the same.
void targets_of(std::span<const Value> args, std::unordered_set<std::string>& out) {
  std::vector<const Value*> todo;
  std::set<std::pair<const Value*, std::size_t>> lists;
  for (auto it = args.rbegin(); it != args.rend(); ++it) todo.push_back(&*it);
  while (!todo.empty()) {
    const Value* v = todo.back();
    todo.pop_back();
    if (v->kind() == Kind::Null) continue;
    if (const auto* l = v->get_if<List>()) {
      const auto items = l->items();
      if (!lists.emplace(items.data(), items.size()).second) continue;
      for (auto it = items.rbegin(); it != items.rend(); ++it) todo.push_back(&*it);
      continue;
    }
    out.insert(display(*v));
  }
}

}  // namespace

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
  std::unordered_set<std::string> now;
  targets_of(args, now);
  std::size_t added = 0;
  for (const auto& t : now) added += targets_.contains(t) ? 0 : 1;
  if (auto v = limits.judge_radius(targets_.size() + added)) return VmError::capability_violation(name, v->message());
  targets_.merge(now);
  return std::nullopt;
}

}  // namespace qorv::vm
