// Mapping of playbook actions onto the controls.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "compliance/engine.h"
#include "mapped.h"

namespace qorv::compliance {
namespace {

using fixtures::mapped;

// Runs small playbook sources through the parser and the mapping engine and compares which
// controls each one covers, by which check and which action key. The table cases reduce a report
// to Hit values and compare them in order; the tests after it look at the uncovered list, the
// frameworks and repeatability. The last test skips the engine and calls collect_stmts directly,
// to see the raw action pairs before they are matched to controls.
struct Hit {
  std::string control, check, key;
  friend bool operator==(const Hit&, const Hit&) = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// Hit; failed comparisons then print readable triples instead of raw bytes.
void PrintTo(const Hit& h, std::ostream* os) { *os << h.control << "/" << h.check << "/" << h.key; }

// Keeps the report's order and any repeats, so comparing the result also checks the sequence and
// that no control is hit twice.
std::vector<Hit> hits(const MappingReport& r) {
  std::vector<Hit> out;
  for (const auto& m : r.mappings) out.push_back({m.control_id, m.check_name, m.action_key});
  return out;
}

// The expected catalogue order, written out by hand. Uncovered lists are compared with it element
// by element, so moving an id here changes what the tests demand.
const std::vector<std::string> kAllIds = {
    "PR.AC-3", "PR.AC-4",  "DE.CM-1",  "RS.RP-1",  "RS.CO-2",  "RC.RP-1",  "ID.RA-1",     "CC6.1",       "CC6.6",
    "CC7.2",   "CC7.3",    "CC8.1",    "A1.1",     "A.9.4.2",  "A.12.6.1", "A.16.1.5",    "A.18.1.3",    "A.10.1.1",
    "PCI-1.3", "PCI-6.3",  "PCI-8.2",  "PCI-10.2", "PCI-12.10", "GDPR-Art.32", "GDPR-Art.33", "GDPR-Art.17",
    "GDPR-Art.25"};

struct Case {
  const char* name;
  const char* source;
  std::vector<Hit> expected;
};

class Mapping : public testing::TestWithParam<Case> {};

TEST_P(Mapping, CoversExactlyTheseControls) {
  const auto r = mapped(GetParam().source);
  // A source that fails to parse gives an empty report, which would match the cases expecting no
  // hits; the sum of 27 below fails for it as well.
  EXPECT_EQ(hits(r), GetParam().expected);
  // Every control is named exactly once, covered or not.
  EXPECT_EQ(r.mappings.size() + r.uncovered.size(), 27u);
}

// Expected hits stand in catalogue order, not source order. In the case with two checks, RS.RP-1
// from check two therefore sits between DE.CM-1 and CC6.1, although check one runs first in the
// source. Each control appears once, credited to a single action.
const Case kCases[] = {
    {"revoke_covers_six",
     "check c\n  do\n    iam revoke \"bob\"\n  end\nend\n",
     {{"PR.AC-3", "c", "iam.revoke"},
      {"PR.AC-4", "c", "iam.revoke"},
      {"CC6.1", "c", "iam.revoke"},
      {"CC7.3", "c", "iam.revoke"},
      {"PCI-12.10", "c", "iam.revoke"},
      {"GDPR-Art.32", "c", "iam.revoke"}}},
    {"notify_any_platform_is_slack",
     "check n\n  notify teams channel \"#x\" \"hi\"\nend\n",
     {{"RS.CO-2", "n", "notify.slack"}, {"GDPR-Art.33", "n", "notify.slack"}}},
    {"alert",
     "check a\n  alert critical \"x\"\nend\n",
     {{"RS.CO-2", "a", "alert"}, {"CC7.2", "a", "alert"}, {"GDPR-Art.33", "a", "alert"}}},
    {"evidence",
     "check e\n  evidence record \"x\"\nend\n",
     {{"CC8.1", "e", "evidence"}, {"A.18.1.3", "e", "evidence"}, {"PCI-10.2", "e", "evidence"}}},
    {"earliest_action_wins_not_earliest_key",
     "check one\n  do\n    firewall block \"1.2.3.4\"\n  end\nend\n"
     "check two\n  do\n    edr isolate \"h\"\n  end\nend\n",
     {{"DE.CM-1", "one", "firewall.block"},
      {"RS.RP-1", "two", "edr.isolate"},
      {"CC6.1", "two", "edr.isolate"},
      {"CC7.3", "one", "firewall.block"},
      {"A.16.1.5", "one", "firewall.block"},
      {"PCI-1.3", "one", "firewall.block"},
      {"PCI-12.10", "one", "firewall.block"},
      {"GDPR-Art.32", "one", "firewall.block"}}},
    {"nested_bodies_count",
     "check n\n  when x > 1\n    print(1)\n  otherwise\n    try\n      print(2)\n    catch e\n"
     "      each h in hosts\n        do\n          aws snapshot \"v\"\n        end\n      end\n    end\n  end\nend\n",
     {{"RC.RP-1", "n", "aws.snapshot"}, {"A1.1", "n", "aws.snapshot"}}},
    {"definitions_ignored",
     "define f()\n  do\n    iam revoke \"x\"\n  end\nend\n",
     {}},
    {"whole_keys_only",
     "check w\n  do\n    iam revoke_all \"x\"\n  end\nend\n",
     {}},
    {"other_statements_cover_nothing",
     "check o\n  pager trigger message \"up\"\n  ticket \"t\"\n  audit log \"a\"\n  proof \"p\"\n"
     "  sign artifact \"f\"\n  hash verify file \"f\" against h\n  export \"json\" \"/tmp/x\"\n"
     "  webhook \"http://x\"\nend\n",
     {}},
};

// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Table, Mapping, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Mapping, NothingCoveredNamesEveryControlInOrder) {
  const auto r = mapped("check c\n  print(1)\nend\n");
  EXPECT_TRUE(r.mappings.empty());
  EXPECT_TRUE(r.frameworks.empty());
  EXPECT_EQ(r.uncovered, kAllIds);
}

TEST(Mapping, UncoveredFollowCatalogueOrderAndFrameworksAreDistinct) {
  // Two alerts cover the same three controls, so 24 of the 27 ids stay uncovered and neither the
  // controls nor the frameworks may be repeated.
  const auto r = mapped("check c\n  alert critical \"x\"\n  alert high \"y\"\nend\n");
  std::vector<std::string> expected;
  for (const auto& id : kAllIds)
    if (id != "RS.CO-2" && id != "CC7.2" && id != "GDPR-Art.33") expected.push_back(id);
  EXPECT_EQ(r.uncovered, expected);
  // Sorted in a copy, because r is const and the order of the frameworks is not part of what is
  // checked.
  auto fw = r.frameworks;
  std::ranges::sort(fw);
  EXPECT_EQ(fw, (std::vector<std::string>{"GDPR", "NIST CSF", "SOC 2"}));
}

TEST(Mapping, SameSourceTwiceGivesTheSameReport) {
  const char* src = "check c\n  do\n    kube scale \"x\"\n  end\nend\n";
  const auto a = mapped(src), b = mapped(src);
  EXPECT_EQ(a.mappings, b.mappings);
  EXPECT_EQ(a.uncovered, b.uncovered);
}

TEST(CollectStmts, KeysInSourceOrderWithRepeats) {
  ActionPairs pairs;
  const char* src =
      "check c\n  alert critical \"a\"\n  do\n    edr isolate \"h\"\n  end\n  alert high \"b\"\n"
      "  veltrix anchor \"p\"\n  pager \"x\"\nend\n";
  auto parsed = parser::parse_source(src);
  ASSERT_TRUE(parsed) << parsed.error().message();
  const auto& check = std::get<ast::CheckBlock>(parsed->items.front());
  collect_stmts("c", check.body, pairs);
  // The action inside the do block keeps its place between the two alerts, the second alert is not
  // merged with the first, and the pager statement adds no pair.
  const ActionPairs expected = {{"c", "alert"}, {"c", "edr.isolate"}, {"c", "alert"}, {"c", "veltrix.anchor"}};
  EXPECT_EQ(pairs, expected);
}

}  // namespace
}  // namespace qorv::compliance
