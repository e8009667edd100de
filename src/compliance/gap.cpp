/*
 * Turns a mapping report into the gap report and rates each gap. from_mapping derives the coverage
 * figures from the uncovered ids, then looks those ids up in the catalogue for the texts and asks
 * risk_of for the level.
 */
#include "compliance/gap.h"

#include <algorithm>

namespace qorv::compliance {

std::string_view badge_class(GapRisk r) {
  switch (r) {
    case GapRisk::High: return "badge-red";
    case GapRisk::Medium: return "badge-yellow";
    // Low shares the final return with values outside the enum.
    case GapRisk::Low: break;
  }
  return "badge-grey";
}

std::string_view label(GapRisk r) {
  switch (r) {
    case GapRisk::High: return "HIGH";
    case GapRisk::Medium: return "MEDIUM";
    case GapRisk::Low: break;
  }
  return "LOW";
}

GapRisk risk_of(ComplianceFramework f, std::string_view id) {
  switch (f) {
    case ComplianceFramework::NistCsf:
      // Respond and Recover functions.
      return id.starts_with("RS") || id.starts_with("RC") ? GapRisk::High : GapRisk::Medium;
    case ComplianceFramework::Soc2: return GapRisk::Medium;
    case ComplianceFramework::Iso27001:
      // Matches anywhere in the id, so a prefix does not matter: "A.16.1.5" is High.
      return id.find("16.1") != std::string_view::npos || id.find("10.1") != std::string_view::npos
                 ? GapRisk::High
                 : GapRisk::Medium;
    // Both rate High for every id.
    case ComplianceFramework::PciDss:
    case ComplianceFramework::Gdpr: break;
  }
  return GapRisk::High;
}

// More uncovered ids than kControlCount give 0 covered, since the unsigned subtraction would wrap.
GapReport GapReport::from_mapping(const MappingReport& mapping) {
  GapReport g;
  // Derived from the uncovered list, not from the number of mappings.
  g.covered = mapping.uncovered.size() > kControlCount ? 0 : kControlCount - mapping.uncovered.size();
  g.coverage_percent = percent_of(g.covered, kControlCount);
  for (const ComplianceControl& c : CONTROL_CATALOGUE) {
    // Walking the catalogue, not the uncovered list, keeps catalogue order.
    if (std::ranges::find(mapping.uncovered, c.id) == mapping.uncovered.end()) continue;
    g.items.push_back(GapItem{std::string(c.id), std::string(display_name(c.framework)), std::string(c.title),
                              std::string(c.recommendation), risk_of(c.framework, c.id)});
  }
  return g;
}

}  // namespace qorv::compliance
