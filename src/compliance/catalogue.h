#pragma once
// The fixed catalogue of compliance controls that playbook actions are
// mapped onto. Its order is the order of every list and table in the
// reports.
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace qorv::compliance {

enum class ComplianceFramework : std::uint8_t { NistCsf, Soc2, Iso27001, PciDss, Gdpr };

inline constexpr std::array kFrameworks = {ComplianceFramework::NistCsf, ComplianceFramework::Soc2,
                                           ComplianceFramework::Iso27001, ComplianceFramework::PciDss,
                                           ComplianceFramework::Gdpr};

// The only text form of a framework; reports compare frameworks by it.
constexpr std::string_view display_name(ComplianceFramework f) {
  constexpr std::array<std::string_view, 5> names = {"NIST CSF", "SOC 2", "ISO 27001", "PCI-DSS", "GDPR"};
  return names[static_cast<std::size_t>(f)];
}

struct ComplianceControl {
  std::string_view id;
  ComplianceFramework framework;
  std::string_view title;
  std::array<std::string_view, 4> action_keys;  // one to four; unused slots empty
  std::string_view recommendation;

  constexpr bool has_key(std::string_view key) const {
    for (std::string_view k : action_keys)
      if (!k.empty() && k == key) return true;
    return false;
  }
};

inline constexpr std::size_t kControlCount = 27;
extern const std::array<ComplianceControl, kControlCount> CONTROL_CATALOGUE;

// Controls of `f` in the catalogue.
std::size_t control_count(ComplianceFramework f);

// covered / total in percent, rounded half away from zero and clamped to
// 0..255; 100 when total is 0.
std::uint8_t percent_of(std::size_t covered, std::size_t total);

}  // namespace qorv::compliance
