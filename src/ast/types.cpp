/*
 * Turns severities and duration units into lower-case words by using the enum's value as a table
 * index; display returns a view of static text, to_string an owning copy.
 */
#include "ast/types.h"

#include <array>

namespace qorv::ast {
namespace {

// Must keep the order of Severity's enumerators: Warning is 4 and picks "warning".
constexpr std::array<std::string_view, 5> kSeverityWords = {"critical", "high", "medium", "low",
                                                            "warning"};
constexpr std::array<std::string_view, 4> kDurationUnitWords = {"seconds", "minutes", "hours",
                                                                "days"};

}  // namespace

std::string_view display(Severity s) { return kSeverityWords[static_cast<std::size_t>(s)]; }
std::string to_string(Severity s) { return std::string(display(s)); }

std::string_view display(DurationUnit u) {
  return kDurationUnitWords[static_cast<std::size_t>(u)];
}
std::string to_string(DurationUnit u) { return std::string(display(u)); }

}  // namespace qorv::ast
