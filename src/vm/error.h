#pragma once
// The machine's runtime error; its display text is what follows
// "runtime error: " in the driver's report.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "evidence/error.h"
#include "vm/value.h"

namespace qorv::vm {

struct VmError {
  enum class Kind : std::uint8_t {
    StackUnderflow,
    StackOverflow,
    TypeError,
    UndefinedFunction,
    DivisionByZero,
    GuardFailed,
    KineticViolation,
    CapabilityViolation,
    Evidence,
    RuntimePanic,
    Interrupted,  // a stop signal arrived; `depth` holds its number
    OutOfMemory,
  };

  Kind kind = Kind::RuntimePanic;
  std::size_t depth = 0;  // StackOverflow
  std::string text;       // TypeError: expected; CapabilityViolation: action; else the payload text
  std::string got;        // TypeError: got; CapabilityViolation: reason
  std::optional<evidence::EvidenceError> evidence;  // Evidence

  static VmError stack_underflow() { return {Kind::StackUnderflow, 0, {}, {}, {}}; }
  static VmError stack_overflow(std::size_t depth) { return {Kind::StackOverflow, depth, {}, {}, {}}; }
  static VmError type_error(std::string expected, std::string got) {
    return {Kind::TypeError, 0, std::move(expected), std::move(got), {}};
  }
  static VmError undefined_function(std::string name) { return {Kind::UndefinedFunction, 0, std::move(name), {}, {}}; }
  static VmError division_by_zero() { return {Kind::DivisionByZero, 0, {}, {}, {}}; }
  static VmError guard_failed(std::string text) { return {Kind::GuardFailed, 0, std::move(text), {}, {}}; }
  static VmError kinetic_violation(std::string action) {
    return {Kind::KineticViolation, 0, std::move(action), {}, {}};
  }
  static VmError capability_violation(std::string action, std::string reason) {
    return {Kind::CapabilityViolation, 0, std::move(action), std::move(reason), {}};
  }
  static VmError from_evidence(evidence::EvidenceError e) { return {Kind::Evidence, 0, {}, {}, std::move(e)}; }
  static VmError runtime_panic(std::string text) { return {Kind::RuntimePanic, 0, std::move(text), {}, {}}; }
  static VmError interrupted(int signal) { return {Kind::Interrupted, static_cast<std::size_t>(signal), {}, {}, {}}; }
  static VmError out_of_memory() { return {Kind::OutOfMemory, 0, {}, {}, {}}; }
  // The operators' failures keep their kind and texts.
  static VmError from_value(ValueError e);

  std::string message() const;

  friend bool operator==(const VmError&, const VmError&) = default;
};

}  // namespace qorv::vm
