#pragma once
// Findings of the semantic analysis: errors stop the pipeline, warnings don't.
#include <string>
#include <variant>

#include "ast/span.h"

namespace qorv::sema {

struct UndefinedName {
  std::string name;
  friend bool operator==(const UndefinedName&, const UndefinedName&) = default;
};
struct TypeMismatch {
  std::string expected;
  std::string found;
  friend bool operator==(const TypeMismatch&, const TypeMismatch&) = default;
};
struct ImmutableAssign {
  std::string name;
  friend bool operator==(const ImmutableAssign&, const ImmutableAssign&) = default;
};
struct DuplicateDefinition {
  std::string name;
  friend bool operator==(const DuplicateDefinition&, const DuplicateDefinition&) = default;
};
struct MissingReturn {
  std::string function;
  friend bool operator==(const MissingReturn&, const MissingReturn&) = default;
};
struct KineticOutsideDo {
  std::string action;
  friend bool operator==(const KineticOutsideDo&, const KineticOutsideDo&) = default;
};
// A statement whose value is dropped and that can do nothing else: what is
// left of a line a misspelt word split, or a test written without `when`.
struct NoEffect {
  std::string text;  // the expression, as a short rendering
  friend bool operator==(const NoEffect&, const NoEffect&) = default;
};

// MissingReturn comes from no pass; it exists because the front ends show a
// hint for every kind.
struct SemaError {
  using Kind = std::variant<UndefinedName, TypeMismatch, ImmutableAssign, DuplicateDefinition,
                            MissingReturn, KineticOutsideDo, NoEffect>;
  Kind kind;
  ast::Span span{};  // the node the finding is about (the tree's first-token span)

  std::string message() const;
  friend bool operator==(const SemaError&, const SemaError&) = default;
};

// Event data reaching a kinetic action.
struct SemaWarning {
  std::string value;   // how the tainted argument is written
  std::string action;  // "module verb"
  ast::Span span{};    // the tainted argument

  std::string message() const;
  friend bool operator==(const SemaWarning&, const SemaWarning&) = default;
};

}  // namespace qorv::sema
