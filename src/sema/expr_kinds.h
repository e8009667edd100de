#pragma once
// What the passes' walks of an expression share: the kinds' places in
// ast::ExprKind, which they switch on, and how deep they recurse.
#include <cstddef>
#include <type_traits>
#include <variant>

#include "ast/expr.h"

namespace qorv::sema::kinds {

template <std::size_t I, class T>
constexpr bool kAt = std::is_same_v<std::variant_alternative_t<I, ast::ExprKind>, T>;
static_assert(kAt<0, ast::Literal> && kAt<1, ast::Identifier> && kAt<2, ast::DottedAccess> &&
              kAt<3, ast::BinaryOp> && kAt<4, ast::UnaryOp> && kAt<5, ast::FunctionCall> &&
              kAt<6, ast::ObjectLiteral> && kAt<7, ast::ListLiteral> && kAt<8, ast::StringInterpolation>);
inline constexpr std::size_t kFirstInner = 3;  // below: the leaves (literals, names, dotted access)

// Recursion deeper than this hands the subtree to an explicit stack: the
// parser bounds a tree's height, but a tree built by hand may be as deep
// as an operator chain is long.
inline constexpr unsigned kRecurse = 128;

}  // namespace qorv::sema::kinds
