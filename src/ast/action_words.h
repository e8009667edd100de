#pragma once
// What the source fixes of a domain action's arguments before anything
// runs, read the same way by the compiler, the static reading and the Rust
// generator: which are bare words and what the facts table makes of each
// (facts::form), and which are duration literals (options by their kind).
#include <string>
#include <variant>

#include "ast/stmt.h"

namespace qorv::ast {

// One byte per argument (the positional ones, then the named ones, in the
// order the compiler pushes them): facts::form of a bare identifier, or
// facts::form::kExpr.
std::string action_forms(const DomainAction& action);
// Whether the expression is a duration literal (`2 hours`). In line: it is
// asked of every argument of every action the guard reads.
inline bool is_duration_literal(const Expr& e) {
  const auto* lit = std::get_if<Literal>(&e.kind);
  return lit && std::holds_alternative<lit::Duration>(*lit);
}

}  // namespace qorv::ast
