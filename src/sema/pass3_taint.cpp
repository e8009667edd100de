#include "sema/pass3_taint.h"

#include <algorithm>
#include <variant>

#include "ast/walk.h"
#include "sema/expr_kinds.h"
#include "sema/pass2_kinetic.h"

namespace qorv::sema {
namespace {

// How a positional argument is named in a warning.
std::string written_as(const ast::Expr& e) {
  if (const auto* id = std::get_if<ast::Identifier>(&e.kind)) return id->name;
  if (const auto* d = std::get_if<ast::DottedAccess>(&e.kind)) {
    std::string s;
    for (std::size_t i = 0; i < d->parts.size(); ++i) {
      if (i != 0) s += '.';
      s += d->parts[i];
    }
    return s;
  }
  return "<expr>";
}

}  // namespace

using kinds::kRecurse;

bool TaintTracker::is_tainted_expr(const ast::Expr& root) const { return tainted_in(root, 0); }

// Calls and interpolations launder their inputs and are not entered.
bool TaintTracker::tainted_in(const ast::Expr& e, unsigned depth) const {
  if (depth >= kRecurse) return tainted_deep(e);
  // Literals, most items of a literal list or record, hold no name.
  const auto inner = [&](const ast::Expr& c) { return c.kind.index() != 0 && tainted_in(c, depth + 1); };
  switch (e.kind.index()) {
    case 1: return tainted_name(std::get_if<ast::Identifier>(&e.kind)->name);
    case 2: {
      const auto& parts = std::get_if<ast::DottedAccess>(&e.kind)->parts;
      return !parts.empty() && parts.front() == "event";
    }
    case 3:  // an operator, an object or a list: what it holds
    case 4:
    case 6:
    case 7: return ast::any_child(e, inner);
    default: return false;  // a literal, a call or a text
  }
}

bool TaintTracker::tainted_deep(const ast::Expr& root) const {
  // Explicit stack: operator chains make trees as deep as they are long.
  auto& todo = todo_;
  todo.assign(1, &root);
  while (!todo.empty()) {
    const ast::Expr* e = todo.back();
    todo.pop_back();
    const auto& k = e->kind;
    if (const auto* id = std::get_if<ast::Identifier>(&k)) {
      if (tainted_name(id->name)) return true;
    } else if (const auto* d = std::get_if<ast::DottedAccess>(&k)) {
      if (!d->parts.empty() && d->parts.front() == "event") return true;
    } else if (!std::holds_alternative<ast::FunctionCall>(k) && !std::holds_alternative<ast::StringInterpolation>(k)) {
      // A call's result and an interpolated text carry no taint. Literals,
      // most items of a literal list or record, hold no name.
      ast::for_each_child_reversed(*e, [&](const ast::Expr& child) {
        if (!std::holds_alternative<ast::Literal>(child.kind)) todo.push_back(&child);
      });
    }
  }
  return false;
}

bool TaintTracker::tainted_name_slow(std::string_view name) const {
  if (is_event_flat_name(name)) return true;
  if (tainted_count_ == 0) return false;
  const bool* t = tainted_.get(name);
  return t && *t;
}

void TaintTracker::assign_slow(std::string_view name, const ast::Expr& value) {
  const bool t = is_tainted_expr(value);
  if (!t && tainted_count_ == 0) return;
  bool& was = tainted_.at(tainted_.intern(name));
  if (t && !was) ++tainted_count_;
  if (!t && was) --tainted_count_;
  was = t;
}

void TaintTracker::action(const ast::DomainAction& a) {
  // Nearly every argument carries no event data: the verb (a fold and a
  // look-up in the facts table) is asked about only for one that does.
  int kinetic = -1;
  const auto is_kinetic = [&] {
    if (kinetic < 0) kinetic = is_kinetic_domain_action(a.module, a.verb) ? 1 : 0;
    return kinetic == 1;
  };
  for (const auto& arg : a.positional_args)
    if (tainted(arg) && is_kinetic())
      warnings.push_back(SemaWarning{written_as(arg), action_text(a), arg.span});
  for (const auto& named : a.named_args)
    if (tainted(named.value) && is_kinetic())
      warnings.push_back(SemaWarning{named.name, action_text(a), named.value.span});
}

}  // namespace qorv::sema
