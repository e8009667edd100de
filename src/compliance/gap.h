#pragma once
// The controls a playbook leaves uncovered, with advice and a risk level,
// and the overall coverage figures.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "compliance/engine.h"

namespace qorv::compliance {

enum class GapRisk : std::uint8_t { High, Medium, Low };

std::string_view badge_class(GapRisk r);  // "badge-red", "badge-yellow", "badge-grey"
std::string_view label(GapRisk r);        // "HIGH", "MEDIUM", "LOW"

// Risk of leaving control `id` of framework `f` uncovered.
GapRisk risk_of(ComplianceFramework f, std::string_view id);

struct GapItem {
  std::string control_id;
  std::string framework;
  std::string title;
  std::string recommendation;
  GapRisk risk = GapRisk::Medium;
  friend bool operator==(const GapItem&, const GapItem&) = default;
};

struct GapReport {
  std::vector<GapItem> items;  // catalogue order
  std::size_t total_controls = kControlCount;
  std::size_t covered = 0;
  std::uint8_t coverage_percent = 0;

  static GapReport from_mapping(const MappingReport& mapping);
};

}  // namespace qorv::compliance
