#include "sema/pass1_types.h"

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

void TypeChecker::bind(const std::string& name, const std::optional<ast::QorvType>& annotation,
                       const ast::Expr& value, bool constant) {
  const ast::QorvType& t = infer_type(value);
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
  if (taint) taint->statement(stmt);
  std::visit(Overload{
                 [&](const ast::SetVar& s) { bind(s.name, s.type_annotation, s.value, false); },
                 [&](const ast::KeepConst& s) { bind(s.name, s.type_annotation, s.value, true); },
                 [&](const ast::ChangeVar& s) {
                   if (auto b = env.lookup(s.name); b && b->constant)
                     errors.push_back(SemaError{ImmutableAssign{s.name}, s.span});
                   infer_type(s.value);
                 },
                 [&](const ast::WhenBlock& w) {
                   infer_type(w.condition);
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
                   if (kinetic) kinetic->action(a);
                 },
                 [&](const ast::EachLoop& e) {
                   infer_type(e.collection);
                   env.push_scope();
                   env.define(e.item, any_, false);
                   check_body(e.body);
                   env.pop_scope();
                 },
                 [&](const ast::WhileLoop& w) {
                   infer_type(w.condition);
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
                   if (r.value) infer_type(*r.value);
                 },
                 [&](const ast::AlertAction& a) { infer_type(a.message); },
                 [&](const ast::ExprStmt& e) { infer_type(e.expr); },
                 [](const auto&) {},
             },
             stmt.kind);
}

namespace {
// Nodes with no inferred child; typing one has no effect but its result.
bool is_leaf(const ast::Expr& e) {
  return std::holds_alternative<ast::Literal>(e.kind) || std::holds_alternative<ast::Identifier>(e.kind) ||
         std::holds_alternative<ast::DottedAccess>(e.kind);
}

bool all_leaves(const std::vector<ast::Expr>& v) {
  return std::ranges::all_of(v, [](const ast::Expr& a) { return is_leaf(a); });
}

// A call, object, list or text over leaves only: its type is its kind's
// whatever its children are, and typing them reports nothing (leaves never
// do), so the walk below would only confirm what the kind says.
bool over_leaves(const ast::Expr& e) {
  if (const auto* s = std::get_if<ast::StringInterpolation>(&e.kind))
    return std::ranges::all_of(s->parts, [](const ast::StringPart& p) {
      const auto* i = std::get_if<ast::part::Interpolated>(&p);
      return !i || is_leaf(*i->expr);
    });
  if (const auto* c = std::get_if<ast::FunctionCall>(&e.kind)) return all_leaves(c->args);
  if (const auto* l = std::get_if<ast::ListLiteral>(&e.kind)) return all_leaves(l->items);
  if (const auto* o = std::get_if<ast::ObjectLiteral>(&e.kind))
    return std::ranges::all_of(o->fields, [](const ast::ObjectField& f) { return is_leaf(f.value); });
  return false;
}

// Whether typing `e` can report anything, for trees deeper than the above:
// only an operator over two values checks its operands, every other node's
// type is its kind's, whatever its children's are. A tree without such an
// operator (a literal list of records) is typed from its root alone. Trees
// are no taller than the parser's nesting bound.
template <std::size_t I, class T>
constexpr bool kAt = std::is_same_v<std::variant_alternative_t<I, ast::ExprKind>, T>;
static_assert(kAt<3, ast::BinaryOp> && kAt<4, ast::UnaryOp> && kAt<5, ast::FunctionCall> &&
              kAt<6, ast::ObjectLiteral> && kAt<7, ast::ListLiteral> && kAt<8, ast::StringInterpolation>);

bool has_operator(const ast::Expr& e);
// The leaves (literals, names, dotted access) are told by their index alone.
inline bool may_report(const ast::Expr& e) { return e.kind.index() >= 3 && has_operator(e); }

bool has_operator(const ast::Expr& e) {
  switch (e.kind.index()) {
    case 3: return true;  // BinaryOp
    case 4: return may_report(*std::get<ast::UnaryOp>(e.kind).operand);
    case 5:
      for (const auto& a : std::get<ast::FunctionCall>(e.kind).args)
        if (may_report(a)) return true;
      return false;
    case 6:
      for (const auto& f : std::get<ast::ObjectLiteral>(e.kind).fields)
        if (may_report(f.value)) return true;
      return false;
    case 7:
      for (const auto& i : std::get<ast::ListLiteral>(e.kind).items)
        if (may_report(i)) return true;
      return false;
    case 8:
      for (const auto& p : std::get<ast::StringInterpolation>(e.kind).parts)
        if (const auto* i = std::get_if<ast::part::Interpolated>(&p); i && may_report(*i->expr)) return true;
      return false;
    default: return false;  // the leaves
  }
}
}  // namespace

const ast::QorvType& TypeChecker::infer_type(const ast::Expr& root) {
  // Most expressions are a name, a literal, an operator over two of them or
  // a call of them: typed directly, in the order the walk below takes.
  if (is_leaf(root)) return leaf_type(root);
  if (const auto* b = std::get_if<ast::BinaryOp>(&root.kind); b && is_leaf(*b->lhs) && is_leaf(*b->rhs)) {
    const ast::QorvType& l = leaf_type(*b->lhs);
    return binary_type(*b, l, leaf_type(*b->rhs), root.span);
  }
  if (over_leaves(root)) return combine(root, nullptr);  // needs no child's type
  // A call is Any whatever its arguments (as combine() types it): when each
  // is a leaf or over leaves, typing them reports nothing either.
  if (const auto* c = std::get_if<ast::FunctionCall>(&root.kind);
      c && std::ranges::all_of(c->args, [](const ast::Expr& a) { return is_leaf(a) || over_leaves(a); }))
    return any_;
  if (!std::holds_alternative<ast::BinaryOp>(root.kind) && !has_operator(root)) return combine(root, nullptr);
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

const ast::QorvType& TypeChecker::leaf_type(const ast::Expr& leaf) {
  if (const auto* l = std::get_if<ast::Literal>(&leaf.kind)) {
    switch (l->index()) {
      case 0: return text_;
      case 1: return number_;
      case 2: return boolean_;
      default: return duration_;
    }
  }
  if (const auto* id = std::get_if<ast::Identifier>(&leaf.kind)) {
    auto b = env.lookup(id->name);
    return b ? *b->type : any_;
  }
  return any_;  // a dotted access
}

const ast::QorvType& TypeChecker::binary_type(const ast::BinaryOp& b, const ast::QorvType& l,
                                              const ast::QorvType& r, ast::Span at) {
  switch (b.op) {
    case ast::BinOp::Gt:
    case ast::BinOp::Lt:
    case ast::BinOp::GtEq:
    case ast::BinOp::LtEq:
      if (!is_any(l) && !is_any(r) && !same_kind(l, r))
        errors.push_back(SemaError{TypeMismatch{format_ty(l), format_ty(r)}, at});
      return boolean_;
    case ast::BinOp::Eq:
    case ast::BinOp::NotEq:
      return boolean_;
    case ast::BinOp::And:
    case ast::BinOp::Or:
      if (!boolean_or_any(l) || !boolean_or_any(r))
        errors.push_back(SemaError{TypeMismatch{"Boolean", pair_text(l, r)}, at});
      return boolean_;
    case ast::BinOp::Add:
    case ast::BinOp::Sub:
    case ast::BinOp::Mul:
    case ast::BinOp::Div:
      break;
  }
  if (!numeric_or_any(l) || !numeric_or_any(r))
    errors.push_back(SemaError{TypeMismatch{"Number", pair_text(l, r)}, at});
  return number_;
}

// The type of an expression whose children were inferred into `children`.
const ast::QorvType& TypeChecker::combine(const ast::Expr& expr,
                                          const ast::QorvType* const* children) {
  if (is_leaf(expr)) return leaf_type(expr);
  return std::visit(
      Overload{
          [&](const ast::BinaryOp& b) -> const ast::QorvType& {
            return binary_type(b, *children[0], *children[1], expr.span);
          },
          [&](const ast::UnaryOp& u) -> const ast::QorvType& {
            return u.op == ast::UnOp::Neg ? number_ : boolean_;
          },
          [&](const ast::FunctionCall&) -> const ast::QorvType& { return any_; },
          [&](const ast::ObjectLiteral&) -> const ast::QorvType& { return object_; },
          [&](const ast::ListLiteral&) -> const ast::QorvType& { return list_any_; },
          [&](const ast::StringInterpolation&) -> const ast::QorvType& { return text_; },
          [&](const auto&) -> const ast::QorvType& { return leaf_type(expr); },  // the leaves, taken above
      },
      expr.kind);
}

}  // namespace qorv::sema
