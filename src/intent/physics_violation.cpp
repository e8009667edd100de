/*
 * Turns a violation into its refusal text: message() visits the variant, and the overload for the
 * alternative it holds builds the sentence, through gate::refusals except for the list of allowed
 * actions.
 */
#include "intent/physics_violation.h"

#include <fmt/format.h>

#include "gate/refusals.h"
#include "support/debug_writer.h"

namespace qorv::intent {
namespace {

struct PhysicsDisplay {
  std::string operator()(const BlastRadius& v) const {
    const std::string_view limit_name = v.project ? "max_blast_radius" : "max_targets";
    // A set range means that one range alone exceeds the limit, so the text names it; with an
    // empty range only the count and the limit are given.
    if (!v.range.empty()) return gate::refusals::range_too_wide(v.range, v.radius, limit_name, v.max_targets);
    return gate::refusals::blast_radius(v.radius, limit_name, v.max_targets);
  }
  std::string operator()(const Prohibited& v) const {
    return gate::refusals::prohibited_by_intent(v.action, v.intent);
  }
  std::string operator()(const NotAllowed& v) const {
    std::string out = "action '" + v.action + "' is not in allowed_actions [";
    for (std::size_t i = 0; i < v.allowed.size(); ++i) {
      if (i != 0) out += ", ";
      support::append_quoted_text(out, v.allowed[i]);
    }
    out += ']';
    return out;
  }
  std::string operator()(const UndeclaredIntent& v) const {
    return gate::refusals::intent_undeclared(v.intent);
  }
};

}  // namespace

std::string PhysicsViolation::message() const { return std::visit(PhysicsDisplay{}, kind); }

}  // namespace qorv::intent
