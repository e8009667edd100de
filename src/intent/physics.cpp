#include "intent/physics.h"

#include <limits>
#include <variant>

#include "ast/walk.h"

namespace qorv::intent {
namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) { return a > kMax - b ? kMax : a + b; }

std::uint64_t sat_mul(std::uint64_t a, std::uint64_t b) {
  if (a != 0 && b > kMax / a) return kMax;
  return a * b;
}

constexpr std::uint64_t kCallMultiplier = 1000;
constexpr std::uint64_t kOtherMultiplier = 100;

std::uint64_t multiplier(const ast::Expr& collection) {
  if (std::holds_alternative<ast::FunctionCall>(collection.kind)) return kCallMultiplier;
  if (const auto* l = std::get_if<ast::ListLiteral>(&collection.kind)) return l->items.size();
  return kOtherMultiplier;
}

// The part after the last "." (all of it without one).
std::string_view last_segment(std::string_view action) {
  const auto dot = action.rfind('.');
  return dot == std::string_view::npos ? action : action.substr(dot + 1);
}

void collect_into(const std::vector<ast::Statement>& body, std::vector<std::string>& out) {
  for (const auto& stmt : body) {
    // An action does not escape its intent by standing in a try or a loop.
    ast::for_each_nested_body(stmt, [&](const std::vector<ast::Statement>& b) { collect_into(b, out); });
    if (const auto* a = std::get_if<ast::DomainAction>(&stmt.kind)) out.push_back(action_name(*a));
  }
}

}  // namespace

std::string action_name(const ast::DomainAction& action) {
  std::string s(ast::display(action.module));
  s += '.';
  s += action.verb;
  return s;
}

std::uint64_t PhysicsEngine::simulate_blast_radius(const std::vector<ast::Statement>& body) const {
  std::uint64_t radius = 0;
  for (const auto& stmt : body) {
    const auto& k = stmt.kind;
    std::uint64_t r = 0;
    if (const auto* w = std::get_if<ast::WhenBlock>(&k)) {
      r = simulate_blast_radius(w->body);
      if (w->otherwise) r = sat_add(r, simulate_blast_radius(*w->otherwise));
    } else if (const auto* d = std::get_if<ast::DoBlock>(&k)) {
      r = simulate_blast_radius(d->body);
    } else if (const auto* wl = std::get_if<ast::WhileLoop>(&k)) {
      r = simulate_blast_radius(wl->body);
    } else if (const auto* e = std::get_if<ast::EachLoop>(&k)) {
      const std::uint64_t inner = simulate_blast_radius(e->body);
      r = sat_mul(multiplier(e->collection), inner == 0 ? 1 : inner);
    } else if (const auto* t = std::get_if<ast::TryCatch>(&k)) {
      r = sat_add(simulate_blast_radius(t->try_body), simulate_blast_radius(t->catch_body));
    } else if (std::holds_alternative<ast::DomainAction>(k)) {
      r = 1;
    }
    radius = sat_add(radius, r);
  }
  return radius;
}

std::vector<std::string> PhysicsEngine::collect_actions(
    const std::vector<ast::Statement>& body) const {
  std::vector<std::string> out;
  collect_into(body, out);
  return out;
}

std::expected<BlockSummary, PhysicsViolation> PhysicsEngine::validate_do_block(
    const IntentRegistry& registry, std::string_view intent,
    const std::vector<ast::Statement>& block) const {
  const RegisteredIntent* entry = registry.find(intent);
  if (!entry) return std::unexpected(PhysicsViolation{UndeclaredIntent{std::string(intent)}});
  const auto& c = entry->constraints;

  BlockSummary summary;
  summary.radius = simulate_blast_radius(block);
  if (c.max_targets && summary.radius > *c.max_targets)
    return std::unexpected(PhysicsViolation{BlastRadius{summary.radius, *c.max_targets}});

  summary.actions = collect_actions(block);
  // Every prohibited check before any allowed check; only full names match.
  for (const auto& a : summary.actions)
    if (entry->prohibited.contains(a))
      return std::unexpected(PhysicsViolation{Prohibited{a, std::string(intent)}});
  if (!c.allowed_actions.empty()) {
    for (const auto& a : summary.actions) {
      if (entry->allowed.contains(a) || entry->allowed.contains(last_segment(a))) continue;
      return std::unexpected(PhysicsViolation{NotAllowed{a, c.allowed_actions}});
    }
  }
  return summary;
}

}  // namespace qorv::intent
