#include "intent/validator.h"

#include <variant>

#include "ast/walk.h"
#include "intent/physics.h"
#include "intent/registry.h"

namespace qorv::intent {
namespace {

using Bodies = std::vector<const std::vector<ast::Statement>*>;

void collect_into(const std::vector<ast::Statement>& body, Bodies& out) {
  for (const auto& stmt : body) {
    if (const auto* d = std::get_if<ast::DoBlock>(&stmt.kind)) {
      out.push_back(&d->body);
      continue;
    }
    // A try is no way around the intent: its `do` blocks count like any other.
    ast::for_each_nested_body(stmt, [&](const std::vector<ast::Statement>& b) { collect_into(b, out); });
  }
}

}  // namespace

std::vector<const std::vector<ast::Statement>*> collect_do_bodies(
    const std::vector<ast::Statement>& body) {
  Bodies out;
  collect_into(body, out);
  return out;
}

std::expected<void, std::vector<IntentError>> IntentValidator::validate(
    const ast::Program& program) const {
  IntentRegistry registry;
  for (const auto& item : program.items)
    if (const auto* decl = std::get_if<ast::IntentDecl>(&item)) registry.register_intent(*decl);
  // No intents declared: nothing to hold checks to.
  if (registry.empty()) return {};

  const PhysicsEngine engine;
  std::vector<IntentError> errors;
  for (const auto& item : program.items) {
    const auto* check = std::get_if<ast::CheckBlock>(&item);
    if (!check || !check->intent) continue;
    for (const auto* block : collect_do_bodies(check->body)) {
      auto result = engine.validate_do_block(registry, *check->intent, *block);
      if (!result) errors.push_back(IntentError{std::move(result.error())});
    }
  }
  if (errors.empty()) return {};
  return std::unexpected(std::move(errors));
}

std::expected<void, std::vector<IntentError>> validate(const ast::Program& program) {
  return IntentValidator{}.validate(program);
}

}  // namespace qorv::intent
