/*
 * Turns findings into the one-line texts a user reads. SemaError::message() visits the variant
 * with Display, which has an overload per kind, so a kind added to SemaError::Kind without one
 * here does not compile. The span is not in the text and is left to the caller.
 */
#include "sema/error.h"

namespace qorv::sema {
namespace {

struct Display {
  std::string operator()(const UndefinedName& e) const { return "undefined name '" + e.name + "'"; }
  std::string operator()(const TypeMismatch& e) const {
    return "type mismatch: expected " + e.expected + ", found " + e.found;
  }
  std::string operator()(const ImmutableAssign& e) const {
    return "cannot assign to immutable binding '" + e.name + "'";
  }
  std::string operator()(const DuplicateDefinition& e) const {
    return "duplicate definition of '" + e.name + "'";
  }
  std::string operator()(const MissingReturn& e) const {
    return "missing return value in function '" + e.function + "'";
  }
  std::string operator()(const KineticOutsideDo& e) const {
    return "kinetic action '" + e.action + "' must be inside a `do` block";
  }
  // The text arrives with its own backquotes, so none are added.
  std::string operator()(const NoEffect& e) const { return "this statement has no effect: " + e.text; }
};

}  // namespace

std::string SemaError::message() const { return std::visit(Display{}, kind); }

std::string SemaWarning::message() const {
  return "tainted value '" + value + "' passed to kinetic action '" + action + "'";
}

}  // namespace qorv::sema
