// Gap figures, rounding and risk levels.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "compliance/gap.h"

namespace qorv::compliance {
namespace {

// Checks the gap report derived from a mapping's uncovered ids: counts, rounded percentage, order
// of items and risk per control. The tests fill only the uncovered list of a MappingReport and
// pass it to GapReport::from_mapping, so the covered figure has to follow from that list and the
// catalogue's size. all_ids reads the catalogue itself while the total of 27 is written out, so a
// catalogue of another size fails here.
std::vector<std::string> all_ids() {
  std::vector<std::string> ids;
  for (const auto& c : CONTROL_CATALOGUE) ids.emplace_back(c.id);
  return ids;
}

struct FigureCase {
  std::size_t uncovered;  // the first N catalogue ids are left uncovered
  std::size_t covered;
  unsigned percent;
  std::size_t items;
};

TEST(GapReport, FiguresTable) {
  // The percentage rounds to the nearest whole: 1 of 27 is 3.7 and gives 4, 6 of 27 is 22.2 and
  // gives 22. The rows with 13 and 14 covered fall on either side of one half.
  const FigureCase cases[] = {
      {27, 0, 0, 27}, {26, 1, 4, 26}, {21, 6, 22, 21}, {14, 13, 48, 14},
      {13, 14, 52, 13}, {0, 27, 100, 0},
  };
  const auto ids = all_ids();
  for (const auto& c : cases) {
    MappingReport m;
    m.uncovered.assign(ids.begin(), ids.begin() + static_cast<long>(c.uncovered));
    const auto g = GapReport::from_mapping(m);
    EXPECT_EQ(g.covered, c.covered) << c.uncovered;
    EXPECT_EQ(g.coverage_percent, c.percent) << c.uncovered;
    EXPECT_EQ(g.items.size(), c.items) << c.uncovered;
    EXPECT_EQ(g.total_controls, 27u);
  }
}

TEST(GapReport, MoreThanTheCatalogueIsZeroNotAWrap) {
  MappingReport m;
  m.uncovered = all_ids();
  // Makes 29 entries against a total of 27: a plain unsigned 27 - 29 would wrap to a huge count,
  // so covered must stop at zero.
  m.uncovered.push_back("X-1");
  m.uncovered.push_back("PR.AC-3");
  const auto g = GapReport::from_mapping(m);
  EXPECT_EQ(g.covered, 0u);
  EXPECT_EQ(g.coverage_percent, 0u);
  EXPECT_EQ(g.items.size(), 27u);  // unknown ids and repeats yield nothing more
}

TEST(GapReport, ItemsFollowTheCatalogueWhateverTheInputOrder) {
  MappingReport m;
  m.uncovered = {"GDPR-Art.25", "nope", "PR.AC-3", "CC7.3"};
  const auto g = GapReport::from_mapping(m);
  const std::vector<GapItem> expected = {
      {"PR.AC-3", "NIST CSF", "Remote access is managed",
       "Add `iam revoke sessions` or `iam lock` to restrict unauthorized access.", GapRisk::Medium},
      {"CC7.3", "SOC 2", "Security incidents are responded to",
       "Add containment actions to respond to identified incidents.", GapRisk::Medium},
      {"GDPR-Art.25", "GDPR", "Data protection by design",
       "Use key rotation (`aws rotate`) and access controls to protect data by design.", GapRisk::High},
  };
  EXPECT_EQ(g.items, expected);
  // The unknown id yields no item but still counts as uncovered: 27 - 4 = 23, and 23 of 27 is 85.2
  // percent.
  EXPECT_EQ(g.covered, 23u);
  EXPECT_EQ(g.coverage_percent, 85u);
}

TEST(GapReport, RiskOfEveryControl) {
  const std::vector<std::string> high = {"RS.RP-1",     "RS.CO-2",     "RC.RP-1",     "A.16.1.5",   "A.10.1.1",
                                         "PCI-1.3",     "PCI-6.3",     "PCI-8.2",     "PCI-10.2",   "PCI-12.10",
                                         "GDPR-Art.32", "GDPR-Art.33", "GDPR-Art.17", "GDPR-Art.25"};
  MappingReport m;
  m.uncovered = all_ids();
  for (const auto& item : GapReport::from_mapping(m).items) {
    const bool is_high = std::ranges::find(high, item.control_id) != high.end();
    EXPECT_EQ(item.risk, is_high ? GapRisk::High : GapRisk::Medium) << item.control_id;
  }
  // An id of a single letter, shorter than any in the table, must still get a risk.
  EXPECT_EQ(risk_of(ComplianceFramework::NistCsf, "R"), GapRisk::Medium);
  EXPECT_EQ(badge_class(GapRisk::High), "badge-red");
  EXPECT_EQ(badge_class(GapRisk::Medium), "badge-yellow");
  EXPECT_EQ(badge_class(GapRisk::Low), "badge-grey");
  EXPECT_EQ(label(GapRisk::Low), "LOW");
}

}  // namespace
}  // namespace qorv::compliance
