#include "intent/physics_violation.h"

#include <fmt/format.h>

#include "support/debug_writer.h"

namespace qorv::intent {
namespace {

struct PhysicsDisplay {
  std::string operator()(const BlastRadius& v) const {
    if (!v.range.empty())
      return fmt::format("range '{}' holds {} addresses, more than {} {}", v.range, v.radius,
                         v.project ? "max_blast_radius" : "max_targets", v.max_targets);
    return fmt::format("blast radius {} exceeds {} {}", v.radius, v.project ? "max_blast_radius" : "max_targets",
                       v.max_targets);
  }
  std::string operator()(const Prohibited& v) const {
    return "action '" + v.action + "' is prohibited by intent '" + v.intent + "'";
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
    return "intent '" + v.intent + "' is not declared";
  }
};

}  // namespace

std::string PhysicsViolation::message() const { return std::visit(PhysicsDisplay{}, kind); }

}  // namespace qorv::intent
