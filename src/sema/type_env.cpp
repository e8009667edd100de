#include "sema/type_env.h"

namespace qorv::sema {

void TypeEnv::pop_scope() {
  if (scopes_.empty()) return;
  for (auto* stack : scopes_.back()) stack->pop_back();
  scopes_.pop_back();
}

void TypeEnv::define(const std::string& name, const ast::QorvType& type, bool constant) {
  if (scopes_.empty()) return;
  auto& stack = names_.try_emplace(name).first->second;
  const Binding b{&type, constant};
  if (!stack.empty() && stack.back().depth == scopes_.size()) {
    stack.back().binding = b;
    return;
  }
  stack.push_back(Entry{scopes_.size(), b});
  scopes_.back().push_back(&stack);
}

std::optional<Binding> TypeEnv::lookup(std::string_view name) const {
  auto it = names_.find(name);
  if (it == names_.end() || it->second.empty()) return std::nullopt;
  return it->second.back().binding;
}

}  // namespace qorv::sema
