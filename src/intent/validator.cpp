#include "intent/validator.h"

#include <string_view>
#include <variant>

#include "ast/walk.h"
#include "intent/physics.h"
#include "intent/registry.h"

namespace qorv::intent {
namespace {

using DoBlocks = std::vector<const ast::Statement*>;

void collect_into(const std::vector<ast::Statement>& body, DoBlocks& out) {
  for (const auto& stmt : body) {
    if (std::holds_alternative<ast::DoBlock>(stmt.kind)) {
      out.push_back(&stmt);
      continue;
    }
    // A try is no way around the intent: its `do` blocks count like any other.
    ast::for_each_nested_body(stmt, [&](const std::vector<ast::Statement>& b) { collect_into(b, out); });
  }
}

DoBlocks collect_do_blocks(const std::vector<ast::Statement>& body) {
  DoBlocks out;
  collect_into(body, out);
  return out;
}

const std::vector<ast::Statement>& body_of(const ast::Statement& do_block) {
  return std::get<ast::DoBlock>(do_block.kind).body;
}

// The first domain action named `name`, in the order the engine lists them.
const ast::Statement* find_action(const std::vector<ast::Statement>& body, std::string_view name) {
  for (const auto& stmt : body) {
    if (const auto* a = std::get_if<ast::DomainAction>(&stmt.kind); a && action_name(*a) == name) return &stmt;
    const ast::Statement* found = nullptr;
    ast::for_each_nested_body(stmt, [&](const std::vector<ast::Statement>& b) {
      if (!found) found = find_action(b, name);
    });
    if (found) return found;
  }
  return nullptr;
}

// What a violation is about: the offending action where it names one, else
// the `do` block as a whole.
ast::Span violation_span(const ast::Statement& do_block, const PhysicsViolation& v) {
  const std::string* action = nullptr;
  if (const auto* p = std::get_if<Prohibited>(&v.kind)) action = &p->action;
  if (const auto* n = std::get_if<NotAllowed>(&v.kind)) action = &n->action;
  if (action)
    if (const ast::Statement* s = find_action(body_of(do_block), *action)) return s->span;
  return do_block.span;
}

}  // namespace

std::vector<const std::vector<ast::Statement>*> collect_do_bodies(
    const std::vector<ast::Statement>& body) {
  std::vector<const std::vector<ast::Statement>*> out;
  for (const ast::Statement* d : collect_do_blocks(body)) out.push_back(&body_of(*d));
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
    for (const ast::Statement* d : collect_do_blocks(check->body)) {
      auto result = engine.validate_do_block(registry, *check->intent, body_of(*d));
      if (!result) {
        const ast::Span at = violation_span(*d, result.error());
        errors.push_back(IntentError{std::move(result.error()), at});
      }
    }
  }
  if (errors.empty()) return {};
  return std::unexpected(std::move(errors));
}

std::expected<void, std::vector<IntentError>> validate(const ast::Program& program) {
  return IntentValidator{}.validate(program);
}

}  // namespace qorv::intent
