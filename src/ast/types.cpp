#include "ast/types.h"

#include <array>

namespace qorv::ast {
namespace {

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

std::string UnknownVariantError::message() const {
  std::string s = "unknown variant `";
  s += name;
  s += "`, expected one of ";
  for (std::size_t i = 0; i < kSeverityNames.size(); ++i) {
    if (i) s += ", ";
    s += '`';
    s += kSeverityNames[i];
    s += '`';
  }
  return s;
}

std::expected<Severity, UnknownVariantError> severity_from_json_name(std::string_view name) {
  for (std::size_t i = 0; i < kSeverityNames.size(); ++i)
    if (kSeverityNames[i] == name) return static_cast<Severity>(i);
  return std::unexpected(UnknownVariantError{std::string(name)});
}

}  // namespace qorv::ast
