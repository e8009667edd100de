#pragma once
// The machine's runtime error; its display text is what follows
// "runtime error: " in the driver's report.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "evidence/error.h"
#include "values/value.h"

namespace qorv::vm {

struct VmError {
  enum class Kind : std::uint8_t {
    StackUnderflow,
    StackOverflow,
    TypeError,
    UndefinedFunction,
    DivisionByZero,
    GuardFailed,  // not raised by the machine: a refusal is a RuntimePanic with `refusal`
    KineticViolation,
    CapabilityViolation,
    Evidence,     // not raised by the machine
    RuntimePanic,
    Interrupted,  // a stop signal arrived; `depth` holds its number
    OutOfMemory,
    LimitExceeded,  // a bound of the run (time, memory): `text` says which; never caught
  };

  Kind kind = Kind::RuntimePanic;
  std::size_t depth = 0;  // StackOverflow
  std::string text;       // TypeError: expected; CapabilityViolation: action; else the payload text
  std::string got;        // TypeError: got; CapabilityViolation: reason
  std::optional<evidence::EvidenceError> evidence;  // Evidence
  // A safety refusal (an action outside `do`, against an intent, on a
  // protected address, without a target). `try … catch` never catches one:
  // the run ends with it, whatever handlers are open.
  bool refusal = false;

  static VmError stack_underflow() { return {Kind::StackUnderflow, 0, {}, {}, {}, false}; }
  static VmError stack_overflow(std::size_t depth) { return {Kind::StackOverflow, depth, {}, {}, {}, false}; }
  static VmError type_error(std::string expected, std::string got) {
    return {Kind::TypeError, 0, std::move(expected), std::move(got), {}, false};
  }
  static VmError undefined_function(std::string name) { return {Kind::UndefinedFunction, 0, std::move(name), {}, {}, false}; }
  static VmError division_by_zero() { return {Kind::DivisionByZero, 0, {}, {}, {}, false}; }
  static VmError kinetic_violation(std::string action) {
    return {Kind::KineticViolation, 0, std::move(action), {}, {}, true};
  }
  static VmError capability_violation(std::string action, std::string reason) {
    return {Kind::CapabilityViolation, 0, std::move(action), std::move(reason), {}, true};
  }
  static VmError runtime_panic(std::string text) { return {Kind::RuntimePanic, 0, std::move(text), {}, {}, false}; }
  // A refusal shown as a runtime panic ("runtime panic: Safety: …").
  static VmError safety_refusal(std::string text) {
    return {Kind::RuntimePanic, 0, std::move(text), {}, {}, true};
  }
  static VmError interrupted(int signal) { return {Kind::Interrupted, static_cast<std::size_t>(signal), {}, {}, {}, false}; }
  static VmError out_of_memory() { return {Kind::OutOfMemory, 0, {}, {}, {}, false}; }
  // "time limit of 5 s exceeded", "memory limit of 256 MiB exceeded"
  static VmError limit_exceeded(std::string text) { return {Kind::LimitExceeded, 0, std::move(text), {}, {}, false}; }
  // The operators' failures keep their kind and texts.
  static VmError from_value(ValueError e);

  std::string message() const;

  friend bool operator==(const VmError&, const VmError&) = default;
};

}  // namespace qorv::vm
