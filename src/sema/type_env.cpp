#include "sema/type_env.h"

namespace qorv::sema {

void TypeEnv::pop_bindings() {
  if (scope_starts_.empty()) return;
  const std::size_t start = scope_starts_.back();
  for (std::size_t i = start; i < pushed_.size(); ++i) names_.at(pushed_[i]).pop_back();
  pushed_.resize(start);
  scope_starts_.pop_back();
  // Nothing bound: the names of the items read so far need not be kept.
  if (pushed_.empty() && names_.size() > kForgetPast) names_ = {};
}

void TypeEnv::define(std::string_view name, const ast::QorvType& type, bool constant) {
  if (scope_starts_.empty()) return;
  const std::uint32_t at = names_.intern(name);
  auto& stack = names_.at(at);
  const Binding b{&type, constant};
  if (!stack.empty() && stack.back().depth == depth()) {
    stack.back().binding = b;
    return;
  }
  stack.push_back(Entry{depth(), b});
  pushed_.push_back(at);
}

std::optional<Binding> TypeEnv::lookup(std::string_view name) const {
  const auto* stack = names_.get(name);
  if (!stack || stack->empty()) return std::nullopt;
  return stack->back().binding;
}

}  // namespace qorv::sema
