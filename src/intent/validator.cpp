#include "intent/validator.h"

#include <variant>

#include "intent/physics.h"
#include "intent/registry.h"

namespace qorv::intent {
namespace {

using Bodies = std::vector<const std::vector<ast::Statement>*>;

void collect_into(const std::vector<ast::Statement>& body, Bodies& out) {
  for (const auto& stmt : body) {
    const auto& k = stmt.kind;
    if (const auto* d = std::get_if<ast::DoBlock>(&k)) {
      out.push_back(&d->body);
    } else if (const auto* w = std::get_if<ast::WhenBlock>(&k)) {
      collect_into(w->body, out);
      if (w->otherwise) collect_into(*w->otherwise, out);
    } else if (const auto* e = std::get_if<ast::EachLoop>(&k)) {
      collect_into(e->body, out);
    } else if (const auto* wl = std::get_if<ast::WhileLoop>(&k)) {
      collect_into(wl->body, out);
    } else if (const auto* t = std::get_if<ast::TryCatch>(&k)) {
      // A try is no way around the intent: its `do` blocks count like any other.
      collect_into(t->try_body, out);
      collect_into(t->catch_body, out);
    }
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
