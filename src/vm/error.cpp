/*
 * Turns operator failures into machine errors and renders an error as one line of text. The text
 * depends on the kind, which also decides what `depth`, `text` and `got` mean.
 */
#include "vm/error.h"

#include <fmt/format.h>

#include "gate/refusals.h"

namespace qorv::vm {

VmError VmError::from_value(ValueError e) {
  if (e.kind == ValueError::Kind::DivisionByZero) return division_by_zero();
  return type_error(std::move(e.expected), std::move(e.got));
}

// Guard::catch_error pushes this text as the value a handler resumes with, so a change of wording
// is visible to running code.
std::string VmError::message() const {
  switch (kind) {
    case Kind::StackUnderflow: return "stack underflow";
    case Kind::StackOverflow: return fmt::format("stack overflow (depth {})", depth);
    case Kind::TypeError: return fmt::format("type error: expected {}, got {}", text, got);
    case Kind::UndefinedFunction: return fmt::format("undefined function '{}'", text);
    case Kind::DivisionByZero: return "division by zero";
    case Kind::GuardFailed: return fmt::format("guard failed: {}", text);
    case Kind::KineticViolation:
      return gate::refusals::kinetic_violation(text);
    case Kind::CapabilityViolation:
      return gate::refusals::capability_violation(text, got);
    case Kind::Evidence: return fmt::format("evidence error: {}", evidence ? evidence->message() : std::string());
    case Kind::RuntimePanic: return fmt::format("runtime panic: {}", text);
    case Kind::Interrupted:
      // Here `depth` is a signal number: 15 gives "interrupted by SIGTERM", 9 gives "interrupted
      // by signal 9".
      return depth == 2    ? "interrupted by SIGINT"
             : depth == 15 ? "interrupted by SIGTERM"
             : depth == 1  ? "interrupted by SIGHUP"
                           : fmt::format("interrupted by signal {}", depth);
    case Kind::OutOfMemory: return "out of memory";
    // The payload is already the whole sentence, so no prefix is added.
    case Kind::LimitExceeded: return text;
  }
  return "runtime panic: unknown error";
}

}  // namespace qorv::vm
