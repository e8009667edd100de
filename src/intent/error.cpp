/*
 * Gives each intent error its one-line text. message() visits the variant with ErrorDisplay, which
 * needs an overload for every alternative or std::visit does not compile; a PhysicsViolation
 * supplies its own wording.
 */
#include "intent/error.h"

namespace qorv::intent {
namespace {

struct ErrorDisplay {
  std::string operator()(const Violation& e) const {
    return "operation '" + e.operation + "' violates intent '" + e.intent + "' in '" + e.context +
           "'";
  }
  std::string operator()(const PhysicsViolation& v) const { return v.message(); }
  std::string operator()(const UnknownIntent& e) const {
    return "unknown intent '" + e.intent + "'";
  }
  std::string operator()(const UnknownKey& e) const {
    return "unknown key '" + e.key + "' in intent '" + e.intent + "'";
  }
};

}  // namespace

std::string IntentError::message() const { return std::visit(ErrorDisplay{}, kind); }

}  // namespace qorv::intent
