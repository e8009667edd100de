#include "sema/type_env.h"

namespace qorv::sema {

void TypeEnv::pop_scope() {
  if (scope_starts_.empty()) return;
  const std::size_t start = scope_starts_.back();
  for (std::size_t i = start; i < pushed_.size(); ++i) pushed_[i]->pop_back();
  pushed_.resize(start);
  scope_starts_.pop_back();
}

void TypeEnv::define(const std::string& name, const ast::QorvType& type, bool constant) {
  if (scope_starts_.empty()) return;
  auto& stack = names_.try_emplace(name).first->second;
  const Binding b{&type, constant};
  if (!stack.empty() && stack.back().depth == depth()) {
    stack.back().binding = b;
    return;
  }
  stack.push_back(Entry{depth(), b});
  pushed_.push_back(&stack);
}

std::optional<Binding> TypeEnv::lookup(std::string_view name) const {
  auto it = names_.find(name);
  if (it == names_.end() || it->second.empty()) return std::nullopt;
  return it->second.back().binding;
}

}  // namespace qorv::sema
