#pragma once
// The expression tree.
#include <array>
#include <concepts>
#include <string>
#include <string_view>
#include <variant>
#include <utility>
#include <vector>

#include "ast/box.h"
#include "ast/list_storage.h"
#include "ast/span.h"
#include "ast/types.h"

namespace qorv::ast {
struct Expr;
}  // namespace qorv::ast
QORV_AST_LIST_STORAGE(qorv::ast::Expr)

namespace qorv::ast {

// Alternatives of Literal. Index : variant
//  0 Str(text)  1 Number(f64; integer literals too)  2 Bool  3 Duration(DurationLit)
namespace lit {
struct Str {
  std::string value;
  friend bool operator==(const Str&, const Str&) = default;
};
struct Number {
  double value = 0;
  friend bool operator==(const Number&, const Number&) = default;
};
struct Bool {
  bool value = false;
  friend bool operator==(const Bool&, const Bool&) = default;
};
struct Duration {
  DurationLit value;
  friend bool operator==(const Duration&, const Duration&) = default;
};
}  // namespace lit

using Literal = std::variant<lit::Str, lit::Number, lit::Bool, lit::Duration>;
inline constexpr std::array<std::string_view, 4> kLiteralNames = {"Str", "Number", "Bool",
                                                                  "Duration"};

enum class BinOp { Add, Sub, Mul, Div, Gt, Lt, GtEq, LtEq, Eq, NotEq, And, Or };
inline constexpr std::array<std::string_view, 12> kBinOpNames = {
    "Add", "Sub", "Mul", "Div", "Gt", "Lt", "GtEq", "LtEq", "Eq", "NotEq", "And", "Or"};

enum class UnOp { Not, Neg };
inline constexpr std::array<std::string_view, 2> kUnOpNames = {"Not", "Neg"};

// Alternatives of StringPart. Index : variant
//  0 Literal(text written as is)  1 Interpolated(Expr)
namespace part {
struct Literal {
  std::string text;
  friend bool operator==(const Literal&, const Literal&) = default;
};
struct Interpolated {
  Box<Expr> expr;
  friend bool operator==(const Interpolated&, const Interpolated&) = default;
};
}  // namespace part

using StringPart = std::variant<part::Literal, part::Interpolated>;
inline constexpr std::array<std::string_view, 2> kStringPartNames = {"Literal", "Interpolated"};

struct ObjectField;
}  // namespace qorv::ast
QORV_AST_LIST_STORAGE(qorv::ast::StringPart)
QORV_AST_LIST_STORAGE(qorv::ast::ObjectField)

namespace qorv::ast {

// Alternatives of ExprKind (Literal above is alternative 0).
struct Identifier {
  std::string name;
  friend bool operator==(const Identifier&, const Identifier&) = default;
};
struct DottedAccess {
  std::vector<std::string> parts;  // event.source.ip -> {"event", "source", "ip"}
  friend bool operator==(const DottedAccess&, const DottedAccess&) = default;
};
struct BinaryOp {
  BinOp op = BinOp::Add;
  Box<Expr> lhs;
  Box<Expr> rhs;
  friend bool operator==(const BinaryOp&, const BinaryOp&) = default;
};
struct UnaryOp {
  UnOp op = UnOp::Not;
  Box<Expr> operand;
  friend bool operator==(const UnaryOp&, const UnaryOp&) = default;
};
struct FunctionCall {
  std::string name;
  std::vector<Expr> args;
  friend bool operator==(const FunctionCall&, const FunctionCall&) = default;
};
// ObjectField holds an Expr, so it is complete only below; the members that
// need it are defined after it (some compilers instantiate them eagerly).
struct ObjectLiteral {
  std::vector<ObjectField> fields;  // in the order written

  ObjectLiteral();
  ObjectLiteral(std::vector<ObjectField> f);  // NOLINT: implicit on purpose
  ObjectLiteral(const ObjectLiteral&);
  ObjectLiteral(ObjectLiteral&&) noexcept;
  ObjectLiteral& operator=(const ObjectLiteral&);
  ObjectLiteral& operator=(ObjectLiteral&&) noexcept;
  ~ObjectLiteral();
  friend bool operator==(const ObjectLiteral&, const ObjectLiteral&);
};
struct ListLiteral {
  std::vector<Expr> items;
  friend bool operator==(const ListLiteral&, const ListLiteral&) = default;
};
struct StringInterpolation {
  std::vector<StringPart> parts;  // in source order
  friend bool operator==(const StringInterpolation&, const StringInterpolation&) = default;
};

// Index : variant
//  0 Literal  1 Identifier  2 DottedAccess  3 BinaryOp  4 UnaryOp
//  5 FunctionCall  6 ObjectLiteral  7 ListLiteral  8 StringInterpolation
using ExprKind = std::variant<Literal, Identifier, DottedAccess, BinaryOp, UnaryOp, FunctionCall,
                              ObjectLiteral, ListLiteral, StringInterpolation>;
inline constexpr std::array<std::string_view, 9> kExprKindNames = {
    "Literal",      "Identifier",    "DottedAccess", "BinaryOp",           "UnaryOp",
    "FunctionCall", "ObjectLiteral", "ListLiteral",  "StringInterpolation"};

struct Expr {
  ExprKind kind;
  Span span;

  // Constructors rather than aggregate initialisation: a default node, which
  // the parser places wherever a node is to be read, is then built member
  // by member instead of being zero-filled first.
  Expr() noexcept {}
  // An alternative is built in its place, not moved there from a kind.
  template <class K>
    requires std::constructible_from<ExprKind, K&&>
  Expr(K&& k, Span s) : kind(std::forward<K>(k)), span(s) {}
  Expr(ExprKind k, Span s) : kind(std::move(k)), span(s) {}

  static Expr literal(Literal l, Span s) { return Expr{std::move(l), s}; }
  static Expr string(std::string v, Span s) { return Expr{Literal{lit::Str{std::move(v)}}, s}; }
  static Expr number(double v, Span s) { return Expr{Literal{lit::Number{v}}, s}; }
  static Expr boolean(bool v, Span s) { return Expr{Literal{lit::Bool{v}}, s}; }
  static Expr duration(DurationLit d, Span s) { return Expr{Literal{lit::Duration{d}}, s}; }
  static Expr identifier(std::string name, Span s) { return Expr{Identifier{std::move(name)}, s}; }
  static Expr binary(BinOp op, Expr lhs, Expr rhs, Span s) {
    return Expr{BinaryOp{op, std::move(lhs), std::move(rhs)}, s};
  }
  static Expr unary(UnOp op, Expr operand, Span s) {
    return Expr{UnaryOp{op, std::move(operand)}, s};
  }
  static Expr call(std::string name, std::vector<Expr> args, Span s) {
    return Expr{FunctionCall{std::move(name), std::move(args)}, s};
  }

  friend bool operator==(const Expr&, const Expr&) = default;
};

struct ObjectField {
  std::string key;
  Expr value;

  ObjectField() noexcept {}  // as Expr's: no zero fill before the members
  ObjectField(std::string k, Expr v) : key(std::move(k)), value(std::move(v)) {}
  friend bool operator==(const ObjectField&, const ObjectField&) = default;
};

inline ObjectLiteral::ObjectLiteral() = default;
inline ObjectLiteral::ObjectLiteral(std::vector<ObjectField> f) : fields(std::move(f)) {}
inline ObjectLiteral::ObjectLiteral(const ObjectLiteral&) = default;
inline ObjectLiteral::ObjectLiteral(ObjectLiteral&&) noexcept = default;
inline ObjectLiteral& ObjectLiteral::operator=(const ObjectLiteral&) = default;
inline ObjectLiteral& ObjectLiteral::operator=(ObjectLiteral&&) noexcept = default;
inline ObjectLiteral::~ObjectLiteral() = default;
inline bool operator==(const ObjectLiteral& a, const ObjectLiteral& b) { return a.fields == b.fields; }

}  // namespace qorv::ast
