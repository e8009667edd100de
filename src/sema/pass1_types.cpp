#include "sema/pass1_types.h"

#include "sema/expr_kinds.h"
#include "sema/pass2_kinetic.h"
#include "sema/pass3_taint.h"
#include "support/overload.h"

#include <algorithm>
#include <cstddef>
#include <type_traits>
#include <variant>

namespace qorv::sema {
namespace {

using support::Overload;

bool is_any(const ast::QorvType& t) { return std::holds_alternative<ast::ty::Any>(t); }

// Kinds are compared by variant only: List[Text] and List[Number] agree.
bool same_kind(const ast::QorvType& a, const ast::QorvType& b) { return a.index() == b.index(); }

bool numeric_or_any(const ast::QorvType& t) {
  return std::holds_alternative<ast::ty::Number>(t) ||
         std::holds_alternative<ast::ty::RiskScore>(t) || is_any(t);
}

bool boolean_or_any(const ast::QorvType& t) {
  return std::holds_alternative<ast::ty::Boolean>(t) || is_any(t);
}

std::string pair_text(const ast::QorvType& l, const ast::QorvType& r) {
  std::string s;
  append_ty(s, l);
  s += " and ";
  append_ty(s, r);
  return s;
}

// The i-th inferred child of an expression, or null when there is none left.
// Children are visited in source order so inner errors come first.
const ast::Expr* child(const ast::Expr& e, std::size_t& i) {
  return std::visit(
      Overload{
          [&](const ast::BinaryOp& b) -> const ast::Expr* {
            return i == 0 ? &*b.lhs : i == 1 ? &*b.rhs : nullptr;
          },
          [&](const ast::UnaryOp& u) -> const ast::Expr* { return i == 0 ? &*u.operand : nullptr; },
          [&](const ast::FunctionCall& c) -> const ast::Expr* {
            return i < c.args.size() ? &c.args[i] : nullptr;
          },
          [&](const ast::ObjectLiteral& o) -> const ast::Expr* {
            return i < o.fields.size() ? &o.fields[i].value : nullptr;
          },
          [&](const ast::ListLiteral& l) -> const ast::Expr* {
            return i < l.items.size() ? &l.items[i] : nullptr;
          },
          [&](const ast::StringInterpolation& s) -> const ast::Expr* {
            // Skip literal parts; i indexes parts.
            while (i < s.parts.size()) {
              if (auto* p = std::get_if<ast::part::Interpolated>(&s.parts[i])) return &*p->expr;
              ++i;
            }
            return nullptr;
          },
          [](const auto&) -> const ast::Expr* { return nullptr; },
      },
      e.kind);
}

}  // namespace

void append_ty(std::string& out, const ast::QorvType& t) {
  std::visit(Overload{
                 [&](const ast::ty::List& l) {
                   out += "List[";
                   append_ty(out, *l.element);
                   out += ']';
                 },
                 [&](const ast::ty::Record& r) {
                   out += "Record(";
                   out += r.name;
                   out += ')';
                 },
                 [&](const ast::ty::Tainted& x) {
                   out += "Tainted[";
                   append_ty(out, *x.inner);
                   out += ']';
                 },
                 [&](const ast::ty::Option& x) {
                   out += "Option[";
                   append_ty(out, *x.inner);
                   out += ']';
                 },
                 [&](const ast::ty::Result& x) {
                   out += "Result[";
                   append_ty(out, *x.ok);
                   out += ',';
                   append_ty(out, *x.err);
                   out += ']';
                 },
                 [&](const auto&) { out += ast::kQorvTypeNames[t.index()]; },
             },
             t.base());
}

std::string format_ty(const ast::QorvType& t) {
  std::string s;
  append_ty(s, t);
  return s;
}

TypeChecker::TypeChecker() : list_any_(ast::QorvType::list(ast::ty::Any{})) {}

void TypeChecker::check_item(const ast::TopLevelItem& item) {
  if (const auto* check = std::get_if<ast::CheckBlock>(&item)) {
    scoped_body(check->body);
  } else if (const auto* fn = std::get_if<ast::FunctionDef>(&item)) {
    env.push_scope();
    for (const auto& p : fn->params) env.define(p.name, p.param_type, false);
    check_body(fn->body);
    env.pop_scope();
  }
}

void TypeChecker::scoped_body(const std::vector<ast::Statement>& body) {
  env.push_scope();
  check_body(body);
  env.pop_scope();
}

void TypeChecker::check_body(const std::vector<ast::Statement>& body) {
  for (const auto& stmt : body) check_statement(stmt);
}

using kinds::kFirstInner;
using kinds::kRecurse;

namespace {
bool holds_operator(const ast::Expr& e, unsigned depth);
// Whether `e` is an operator over two values or holds one: only there does
// typing report anything, and a bound value often holds none (a literal
// list of records). Past the depth bound, assumed so: the walk that
// follows has its own stack.
inline bool may_report(const ast::Expr& e, unsigned depth) {
  const std::size_t kind = e.kind.index();
  return kind == 3 || (kind > 3 && holds_operator(e, depth));
}
bool holds_operator(const ast::Expr& e, unsigned depth) {
  if (depth >= kRecurse) return true;
  switch (e.kind.index()) {
    case 4: return may_report(*std::get_if<ast::UnaryOp>(&e.kind)->operand, depth + 1);
    case 5:
      for (const auto& a : std::get_if<ast::FunctionCall>(&e.kind)->args)
        if (may_report(a, depth + 1)) return true;
      return false;
    case 6:
      for (const auto& f : std::get_if<ast::ObjectLiteral>(&e.kind)->fields)
        if (may_report(f.value, depth + 1)) return true;
      return false;
    case 7:
      for (const auto& i : std::get_if<ast::ListLiteral>(&e.kind)->items)
        if (may_report(i, depth + 1)) return true;
      return false;
    case 8:
      for (const auto& p : std::get_if<ast::StringInterpolation>(&e.kind)->parts)
        if (const auto* i = std::get_if<ast::part::Interpolated>(&p); i && may_report(*i->expr, depth + 1)) return true;
      return false;
    default: return false;
  }
}
}  // namespace

void TypeChecker::bind(const std::string& name, const std::optional<ast::QorvType>& annotation,
                       const ast::Expr& value, bool constant) {
  // A bound value is often data (a literal list of records): searched for an
  // operator first, it is typed by its kind alone when it holds none.
  const ast::QorvType& t =
      value.kind.index() > 3 && !holds_operator(value, 0) ? combine(value, nullptr) : type_of(value, 0);
  if (!annotation) {
    env.define(name, t, constant);
    return;
  }
  const ast::QorvType& a = *annotation;
  if (!is_any(a) && !is_any(t) && !same_kind(a, t))
    errors.push_back(SemaError{TypeMismatch{format_ty(a), format_ty(t)}, value.span});
  env.define(name, a, constant);
}

void TypeChecker::check_statement(const ast::Statement& stmt) {
  std::visit(Overload{
                 [&](const ast::SetVar& s) {
                   if (taint) taint->assign(s.name, s.value);
                   bind(s.name, s.type_annotation, s.value, false);
                 },
                 [&](const ast::KeepConst& s) {
                   if (taint) taint->assign(s.name, s.value);
                   bind(s.name, s.type_annotation, s.value, true);
                 },
                 [&](const ast::ChangeVar& s) {
                   if (taint) taint->assign(s.name, s.value);
                   if (auto b = env.lookup(s.name); b && b->constant)
                     errors.push_back(SemaError{ImmutableAssign{s.name}, s.span});
                   check_expr(s.value, 0);
                 },
                 [&](const ast::WhenBlock& w) {
                   check_expr(w.condition, 0);
                   scoped_body(w.body);
                   if (w.otherwise) scoped_body(*w.otherwise);
                 },
                 [&](const ast::DoBlock& d) {
                   if (!kinetic) return scoped_body(d.body);
                   const bool was = kinetic->in_do;
                   kinetic->in_do = true;
                   scoped_body(d.body);
                   kinetic->in_do = was;
                 },
                 [&](const ast::DomainAction& a) {
                   if (taint) taint->action(a);
                   if (kinetic) kinetic->action(a);
                 },
                 [&](const ast::EachLoop& e) {
                   check_expr(e.collection, 0);
                   env.push_scope();
                   env.define(e.item, any_, false);
                   check_body(e.body);
                   env.pop_scope();
                 },
                 [&](const ast::WhileLoop& w) {
                   check_expr(w.condition, 0);
                   scoped_body(w.body);
                 },
                 [&](const ast::TryCatch& t) {
                   scoped_body(t.try_body);
                   env.push_scope();
                   if (t.error_binding) env.define(*t.error_binding, text_, false);
                   check_body(t.catch_body);
                   env.pop_scope();
                 },
                 [&](const ast::ReturnStmt& r) {
                   if (r.value) check_expr(*r.value, 0);
                 },
                 [&](const ast::AlertAction& a) { check_expr(a.message, 0); },
                 [&](const ast::ExprStmt& e) { check_expr(e.expr, 0); },
                 [](const auto&) {},
             },
             stmt.kind);
}


// The type of a literal, a name or a dotted access.
inline const ast::QorvType& TypeChecker::leaf_type(const ast::Expr& leaf) {
  switch (leaf.kind.index()) {
    case 0:
      switch (std::get_if<ast::Literal>(&leaf.kind)->index()) {
        case 0: return text_;
        case 1: return number_;
        case 2: return boolean_;
        default: return duration_;
      }
    case 1: {
      const Binding* b = env.lookup(std::get_if<ast::Identifier>(&leaf.kind)->name);
      return b ? *b->type : any_;
    }
    default: return any_;  // a dotted access
  }
}

inline const ast::QorvType& TypeChecker::binary_type(const ast::BinaryOp& b, const ast::QorvType& l,
                                                     const ast::QorvType& r, ast::Span at) {
  switch (b.op) {
    case ast::BinOp::Gt:
    case ast::BinOp::Lt:
    case ast::BinOp::GtEq:
    case ast::BinOp::LtEq:
      if (!is_any(l) && !is_any(r) && !same_kind(l, r)) mismatch({}, l, r, at);
      return boolean_;
    case ast::BinOp::Eq:
    case ast::BinOp::NotEq:
      return boolean_;
    case ast::BinOp::And:
    case ast::BinOp::Or:
      if (!boolean_or_any(l) || !boolean_or_any(r)) mismatch("Boolean", l, r, at);
      return boolean_;
    case ast::BinOp::Add:
    case ast::BinOp::Sub:
    case ast::BinOp::Mul:
    case ast::BinOp::Div:
      break;
  }
  if (!numeric_or_any(l) || !numeric_or_any(r)) mismatch("Number", l, r, at);
  return number_;
}

// Out of line: a mismatch is rare, and its text would crowd the paths above.
void TypeChecker::mismatch(std::string_view expected, const ast::QorvType& l, const ast::QorvType& r, ast::Span at) {
  // A comparison expects its right operand of its left one's kind.
  if (expected.empty())
    errors.push_back(SemaError{TypeMismatch{format_ty(l), format_ty(r)}, at});
  else
    errors.push_back(SemaError{TypeMismatch{std::string(expected), pair_text(l, r)}, at});
}

// Only an operator over two values checks its operands, so only there are
// the operands typed (names looked up); every other node's type is its
// kind's, and its children are only searched for operators. The leaves and
// the operators, most values, are taken here in line.
inline const ast::QorvType& TypeChecker::type_of(const ast::Expr& e, unsigned depth) {
  const std::size_t kind = e.kind.index();
  if (kind < kFirstInner) return leaf_type(e);
  if (kind == 3) return operator_type(e, depth);
  check_inner(e, depth);
  return combine(e, nullptr);
}

// What typing `e` reports, in source order (inner operators first), without
// its type.
inline void TypeChecker::check_expr(const ast::Expr& e, unsigned depth) {
  const std::size_t kind = e.kind.index();
  if (kind < kFirstInner) return;  // a leaf reports nothing
  if (kind == 3)
    operator_type(e, depth);
  else
    check_inner(e, depth);
}

const ast::QorvType& TypeChecker::infer_type(const ast::Expr& expr) { return type_of(expr, 0); }

const ast::QorvType& TypeChecker::operator_type(const ast::Expr& e, unsigned depth) {
  if (depth >= kRecurse) return walk(e);
  const auto& b = *std::get_if<ast::BinaryOp>(&e.kind);
  const ast::QorvType& l = type_of(*b.lhs, depth + 1);
  const ast::QorvType& r = type_of(*b.rhs, depth + 1);
  return binary_type(b, l, r, e.span);
}

// The children of a node that is neither a leaf nor an operator.
void TypeChecker::check_inner(const ast::Expr& e, unsigned depth) {
  if (depth >= kRecurse) {
    walk(e);
    return;
  }
  switch (e.kind.index()) {
    case 4: check_expr(*std::get_if<ast::UnaryOp>(&e.kind)->operand, depth + 1); return;
    case 5:
      for (const auto& a : std::get_if<ast::FunctionCall>(&e.kind)->args) check_expr(a, depth + 1);
      return;
    case 6:
      for (const auto& f : std::get_if<ast::ObjectLiteral>(&e.kind)->fields) check_expr(f.value, depth + 1);
      return;
    case 7:
      for (const auto& i : std::get_if<ast::ListLiteral>(&e.kind)->items) check_expr(i, depth + 1);
      return;
    case 8:
      for (const auto& p : std::get_if<ast::StringInterpolation>(&e.kind)->parts)
        if (const auto* i = std::get_if<ast::part::Interpolated>(&p)) check_expr(*i->expr, depth + 1);
      return;
    default: return;
  }
}

const ast::QorvType& TypeChecker::walk(const ast::Expr& root) {
  // Post-order walk with an explicit stack: a long operator chain such as
  // 1 + 1 + ... + 1 is a tree as deep as it is long.
  frames_.clear();
  results_.clear();
  frames_.push_back({&root, 0, 0});
  while (!frames_.empty()) {
    Frame& f = frames_.back();
    if (const ast::Expr* c = child(*f.expr, f.next)) {
      ++f.next;
      frames_.push_back({c, 0, results_.size()});
      continue;
    }
    const ast::QorvType& t = combine(*f.expr, results_.data() + f.base);
    results_.resize(f.base);
    results_.push_back(&t);
    frames_.pop_back();
  }
  return *results_.back();
}

// The type of an expression whose children were inferred into `children`
// (read only for an operator over two values).
const ast::QorvType& TypeChecker::combine(const ast::Expr& expr, const ast::QorvType* const* children) {
  switch (expr.kind.index()) {
    case 3:
      return binary_type(*std::get_if<ast::BinaryOp>(&expr.kind), *children[0], *children[1], expr.span);
    case 4: return std::get_if<ast::UnaryOp>(&expr.kind)->op == ast::UnOp::Neg ? number_ : boolean_;
    case 5: return any_;
    case 6: return object_;
    case 7: return list_any_;
    case 8: return text_;
    default: return leaf_type(expr);
  }
}

}  // namespace qorv::sema
