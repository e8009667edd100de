// How intent entries match actions, and the limits a check runs under: the
// rules the validation and the guard both judge by.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "intent/policy.h"

namespace qorv::intent {
namespace {

using V = ActionRules::Verdict;

struct MatchRow {
  std::string name;
  // An entry is a bare verb, which matches on every module, or module.verb, which matches that
  // action alone. An empty allowed list permits whatever is not prohibited.
  std::vector<std::string> allowed, prohibited;
  std::string module, verb;
  V verdict;
};
void PrintTo(const MatchRow& row, std::ostream* os) { *os << row.name; }

// Prohibited is judged first, so an action that both lists match is Prohibited; a non-empty
// allowed list then gives NotAllowed to whatever it does not match. An entry without a dot is read
// as a verb: firewall leaves firewall.block Allowed.
std::vector<MatchRow> match_rows() {
  // Case is folded on both sides. U+212A, the Kelvin sign, folds to k, so it matches kill as a
  // verb and as an entry, while U+043E, a Cyrillic letter that looks like o, keeps its verb apart
  // from block.
  return {
      {"NoEntriesAllowEverything", {}, {}, "fs", "delete", V::Allowed},
      {"BareVerbProhibitsOnEveryModule", {}, {"delete"}, "edr", "delete", V::Prohibited},
      {"BareVerbProhibitsOtherModuleToo", {}, {"delete"}, "fs", "delete", V::Prohibited},
      {"FullNameProhibitsThatAction", {}, {"firewall.block"}, "firewall", "block", V::Prohibited},
      {"FullNameLeavesOtherModules", {}, {"firewall.block"}, "aws", "block", V::Allowed},
      {"EntryInCapitals", {}, {"FIREWALL.BLOCK"}, "firewall", "block", V::Prohibited},
      {"VerbInCapitals", {}, {"firewall.block"}, "firewall", "Block", V::Prohibited},
      {"BareEntryMixedCase", {}, {"Isolate"}, "edr", "ISOLATE", V::Prohibited},
      {"AllowedAndProhibitedIsProhibited", {"block"}, {"firewall.block"}, "firewall", "block", V::Prohibited},
      {"SameEntryInBoth", {"firewall.block"}, {"firewall.block"}, "firewall", "block", V::Prohibited},
      {"AllowedByVerb", {"block"}, {}, "aws", "block", V::Allowed},
      {"AllowedByFullName", {"firewall.block"}, {}, "firewall", "BLOCK", V::Allowed},
      {"NotAllowedOtherModule", {"firewall.block"}, {}, "aws", "block", V::NotAllowed},
      {"NotAllowedOtherVerb", {"isolate", "block"}, {}, "edr", "kill", V::NotAllowed},
      {"ModuleWordAloneIsAVerb", {}, {"firewall"}, "firewall", "block", V::Allowed},
      {"UnknownModuleWord", {}, {"logger.rolling_file"}, "logger", "rolling_file", V::Prohibited},
      // Unicode case folding, as the safety nets fold verbs.
      {"KelvinSignVerb", {}, {"block", "kill"}, "edr", "\u212aill", V::Prohibited},
      {"KelvinSignEntry", {"\u212aill"}, {}, "edr", "KILL", V::Allowed},
      {"LookAlikeStaysAnotherVerb", {}, {"block"}, "firewall", "bl\u043eck", V::Allowed},
  };
}

class Matching : public ::testing::TestWithParam<MatchRow> {};
TEST_P(Matching, Judged) {
  const auto& r = GetParam();
  EXPECT_EQ(ActionRules(r.allowed, r.prohibited).judge(r.module, r.verb), r.verdict);
}
INSTANTIATE_TEST_SUITE_P(Table, Matching, ::testing::ValuesIn(match_rows()),
                         [](const auto& info) { return info.param.name; });

TEST(CheckLimits, UndeclaredIntentRefusesEveryAction) {
  // With both lists empty a declared intent would permit any action, so the refusal comes from the
  // false argument alone. An empty result would mean the action may run.
  const auto l = CheckLimits::make("Ghost", false, std::nullopt, {}, {}, 0);
  auto v = l.judge_action("dns", "get");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->message(), "intent 'Ghost' is not declared");
}

TEST(CheckLimits, RefusalTextsNameTheIntentAndItsEntries) {
  // edr.kill is missing from the allowed list as well, yet the text names the prohibition, because
  // that is judged first. aws.block fails on the allowed list, since firewall.block covers one
  // module, and the message quotes the entries in their given order.
  const auto l = CheckLimits::make("C", true, std::nullopt, {"isolate", "firewall.block"}, std::vector<std::string>{"kill"}, 0);
  EXPECT_EQ(l.judge_action("edr", "kill")->message(), "action 'edr.kill' is prohibited by intent 'C'");
  EXPECT_EQ(l.judge_action("aws", "block")->message(),
            "action 'aws.block' is not in allowed_actions [\"isolate\", \"firewall.block\"]");
  EXPECT_FALSE(l.judge_action("edr", "isolate"));
}

struct RadiusRow {
  std::string name;
  // No value means the intent sets no limit, while 0 is a real limit that refuses the first
  // target.
  std::optional<std::uint64_t> max_targets;
  // Here 0 means there is no project bound, unlike 0 in max_targets: NoLimit passes a radius of
  // 1000 with it.
  std::uint64_t project;
  std::uint64_t radius;
  std::string refusal;  // empty: passes
};
void PrintTo(const RadiusRow& row, std::ostream* os) { *os << row.name; }

class Radius : public ::testing::TestWithParam<RadiusRow> {};
TEST_P(Radius, Judged) {
  const auto& r = GetParam();
  // In the rows with two bounds just one is broken: radius 3 breaks the project's 2 but not the
  // intent's 10, and radius 2 breaks the intent's 1 but not the project's 5. The message must name
  // the broken one.
  const auto l = CheckLimits::make(std::nullopt, true, r.max_targets, {}, {}, r.project);
  const auto v = l.judge_radius(r.radius);
  EXPECT_EQ(v ? v->message() : "", r.refusal);
}
INSTANTIATE_TEST_SUITE_P(Table, Radius,
                         ::testing::Values(RadiusRow{"NoLimit", std::nullopt, 0, 1000, ""},
                                           RadiusRow{"EqualPasses", 3, 0, 3, ""},
                                           RadiusRow{"OverIntent", 3, 0, 4, "blast radius 4 exceeds max_targets 3"},
                                           RadiusRow{"ZeroMeansZero", 0, 0, 1, "blast radius 1 exceeds max_targets 0"},
                                           RadiusRow{"OverProject", std::nullopt, 2, 3,
                                                     "blast radius 3 exceeds max_blast_radius 2"},
                                           RadiusRow{"TighterProjectBound", 10, 2, 3,
                                                     "blast radius 3 exceeds max_blast_radius 2"},
                                           RadiusRow{"TighterIntent", 1, 5, 2, "blast radius 2 exceeds max_targets 1"}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace qorv::intent
