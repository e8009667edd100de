#pragma once
// Errors of intent validation, each with its one-line display text.
#include <string>
#include <variant>

#include "ast/span.h"
#include "intent/physics_violation.h"

namespace qorv::intent {

// Violation and UnknownIntent are made by no step of the validation; they
// keep their texts for the front ends that display every kind.
struct Violation {
  std::string operation;
  std::string intent;
  std::string context;
  friend bool operator==(const Violation&, const Violation&) = default;
};
struct UnknownIntent {
  std::string intent;
  friend bool operator==(const UnknownIntent&, const UnknownIntent&) = default;
};

// A key of an intent declaration that names no constraint: as written it
// would be skipped and the limit it was meant to set silently lost.
struct UnknownKey {
  std::string key;
  std::string intent;
  friend bool operator==(const UnknownKey&, const UnknownKey&) = default;
};

struct IntentError {
  using Kind = std::variant<Violation, PhysicsViolation, UnknownIntent, UnknownKey>;
  Kind kind;
  // The node the finding is about: the domain action of a prohibited or
  // not-allowed action, else the `do` block that was checked.
  ast::Span span{};

  std::string message() const;
  friend bool operator==(const IntentError&, const IntentError&) = default;
};

}  // namespace qorv::intent
