#pragma once
// Walking statement lists and expressions.
#include <variant>
#include <vector>

#include "ast/stmt.h"

namespace qorv::ast {

// Calls f with each statement list directly inside `s`: a when's body and
// its otherwise part, the bodies of do, each and while, and a try's two parts.
template <class F>
void for_each_nested_body(const Statement& s, F&& f) {
  const auto& k = s.kind;
  if (const auto* w = std::get_if<WhenBlock>(&k)) {
    f(w->body);
    if (w->otherwise) f(*w->otherwise);
  } else if (const auto* d = std::get_if<DoBlock>(&k)) {
    f(d->body);
  } else if (const auto* e = std::get_if<EachLoop>(&k)) {
    f(e->body);
  } else if (const auto* wl = std::get_if<WhileLoop>(&k)) {
    f(wl->body);
  } else if (const auto* t = std::get_if<TryCatch>(&k)) {
    f(t->try_body);
    f(t->catch_body);
  }
}

// Calls f with each expression directly inside `e`, in source order: a
// call's arguments, an operator's operands, an object's field values, a
// list's items and a text's interpolated parts. Names, dotted names and
// literals hold none. The one walk of an expression's children that the
// passes share; what each does at a node stays its own.
// any_child: whether `pred` holds for a child of `e`, stopping at the first
// that does.
template <class P>
bool any_child(const Expr& e, P&& pred) {
  const auto& k = e.kind;
  if (const auto* c = std::get_if<FunctionCall>(&k)) {
    for (const auto& a : c->args)
      if (pred(a)) return true;
  } else if (const auto* b = std::get_if<BinaryOp>(&k)) {
    return pred(*b->lhs) || pred(*b->rhs);
  } else if (const auto* u = std::get_if<UnaryOp>(&k)) {
    return pred(*u->operand);
  } else if (const auto* o = std::get_if<ObjectLiteral>(&k)) {
    for (const auto& field : o->fields)
      if (pred(field.value)) return true;
  } else if (const auto* l = std::get_if<ListLiteral>(&k)) {
    for (const auto& item : l->items)
      if (pred(item)) return true;
  } else if (const auto* s = std::get_if<StringInterpolation>(&k)) {
    for (const auto& p : s->parts)
      if (const auto* in = std::get_if<part::Interpolated>(&p))
        if (pred(*in->expr)) return true;
  }
  return false;
}

// for_each_child: f with each child, in that order.
template <class F>
void for_each_child(const Expr& e, F&& f) {
  any_child(e, [&](const Expr& child) {
    f(child);
    return false;
  });
}

// The same, last child first: pushed on an explicit stack (operator chains
// make trees as deep as they are long), they come off in source order.
template <class F>
void for_each_child_reversed(const Expr& e, F&& f) {
  const auto& k = e.kind;
  if (const auto* c = std::get_if<FunctionCall>(&k)) {
    for (auto it = c->args.rbegin(); it != c->args.rend(); ++it) f(*it);
  } else if (const auto* b = std::get_if<BinaryOp>(&k)) {
    f(*b->rhs);
    f(*b->lhs);
  } else if (const auto* u = std::get_if<UnaryOp>(&k)) {
    f(*u->operand);
  } else if (const auto* o = std::get_if<ObjectLiteral>(&k)) {
    for (auto it = o->fields.rbegin(); it != o->fields.rend(); ++it) f(it->value);
  } else if (const auto* l = std::get_if<ListLiteral>(&k)) {
    for (auto it = l->items.rbegin(); it != l->items.rend(); ++it) f(*it);
  } else if (const auto* s = std::get_if<StringInterpolation>(&k)) {
    for (auto it = s->parts.rbegin(); it != s->parts.rend(); ++it)
      if (const auto* in = std::get_if<part::Interpolated>(&*it)) f(*in->expr);
  }
}

}  // namespace qorv::ast
