// The guard holds every domain action of a check to the check's intent and
// to the project's bound, wherever the action comes from; a refused action
// reaches neither the adapters nor the evidence.
#include <gtest/gtest.h>

#include "harness.h"

namespace qorv::vm::testing {
namespace {

// Compiles small playbooks, runs them on a guard and compares the run's error, the actions that
// reached the adapters and the evidence. A table of rows, run by one parameterised test, covers
// prohibited and allowed actions, the counting of targets and the project bound. The separate
// tests after it cover values that share storage, an intent index the module does not hold and the
// protected ranges. Each test builds its own Rig, so no counts or logs carry over.
struct Row {
  std::string name;
  std::string source;
  // Zero sets no project limit, which NoIntentNoBoundNoLimit relies on. When both limits are set,
  // the error names the tighter one.
  std::uint64_t project_bound;
  std::string error;                 // empty: the run succeeds
  std::vector<std::string> actions;  // the adapters' log, "module entry", in order
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in Row's namespace; without
// it a failure would print the struct's raw bytes.
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

// Builds the complete message, so the rows compare exact text. The action keeps the verb's case
// from the playbook, as in firewall.BLOCK.
std::string refusal(const std::string& action, const std::string& why) {
  return "capability violation: action '" + action + "' is not allowed \u2014 " + why;
}

std::vector<Row> rows() {
  return {
      {"ProhibitedInsideACalledFunction",
       "intent I {\nprohibited_actions [block]\n}\ndefine cut(a: Text)\ndo\nfirewall block a\nend\nend\n"
       "check c intent I\ndo\ncut(\"203.0.113.1\")\nend\nend\n",
       0, refusal("firewall.block", "action 'firewall.block' is prohibited by intent 'I'"), {}},
      {"VerbCaseDoesNotEscape",
       "intent I {\nprohibited_actions [\"Firewall.Block\"]\n}\ncheck c intent I\ndo\nfirewall BLOCK \"x\"\nend\nend\n",
       0, refusal("firewall.BLOCK", "action 'firewall.BLOCK' is prohibited by intent 'I'"), {}},
      {"NotAllowed",
       "intent I {\nallowed_actions [isolate]\n}\ncheck c intent I\ndo\nedr isolate \"h\"\nfirewall block \"x\"\nend\nend\n",
       0, refusal("firewall.block", "action 'firewall.block' is not in allowed_actions [\"isolate\"]"),
       {"edr isolate h"}},
      {"UndeclaredIntentRefusesEveryAction",
       "check c intent Ghost\ndo\ndns get \"example.org\"\nend\nend\n",
       0, refusal("dns.get", "intent 'Ghost' is not declared"), {}},
      {"DistinctTargetsAcrossActions",
       "intent I {\nmax_targets 2\n}\ncheck c intent I\ndo\nedr isolate \"a\"\nedr scan \"a\"\nedr isolate \"b\"\n"
       "edr isolate \"c\"\nend\nend\n",
       0, refusal("edr.isolate", "blast radius 3 exceeds max_targets 2"),
       {"edr isolate a", "edr scan a", "edr isolate b"}},
      {"SameTargetAgainIsNoNewTarget",
       "intent I {\nmax_targets 1\n}\ncheck c intent I\nset i = 0\ndo\nwhile i < 3\nfirewall block \"203.0.113.7\"\n"
       "change i = i + 1\nend\nend\nend\n",
       0, "", {"firewall block 203.0.113.7", "firewall block 203.0.113.7", "firewall block 203.0.113.7"}},
      {"NestedListElementsOneByOne",
       "intent I {\nmax_targets 3\n}\ncheck c intent I\nset l = [[\"a\", \"b\"], [\"c\", \"d\"]]\ndo\nedr isolate l\n"
       "end\nend\n",
       0, refusal("edr.isolate", "blast radius 4 exceeds max_targets 3"), {}},
      {"NullIsNoTarget",
       "intent I {\nmax_targets 1\n}\ncheck c intent I\ndo\nfirewall block ip \"203.0.113.1\"\nend\nend\n",
       0, "", {"firewall block null 203.0.113.1"}},
      {"RecursionCountsEveryTarget",
       "intent I {\nmax_targets 3\n}\ndefine spread(n: Number)\ndo\nedr isolate \"h{n}\"\nend\nwhen n < 10\n"
       "spread(n + 1)\nend\nend\ncheck c intent I\nspread(1)\nend\n",
       0, refusal("edr.isolate", "blast radius 4 exceeds max_targets 3"),
       {"edr isolate h1", "edr isolate h2", "edr isolate h3"}},
      {"EachCheckCountsItsOwn",
       "intent I {\nmax_targets 1\n}\ncheck a intent I\ndo\nedr isolate \"a\"\nend\nend\n"
       "check b intent I\ndo\nedr isolate \"b\"\nend\nend\n",
       0, "", {"edr isolate a", "edr isolate b"}},
      {"NoIntentNoBoundNoLimit",
       "check c\ndo\nedr isolate [\"a\", \"b\", \"c\"]\nend\nend\n", 0, "", {"edr isolate [a, b, c]"}},
      {"ProjectBoundWithoutIntent",
       "check c\ndo\nedr isolate \"a\"\nedr isolate \"b\"\nend\nend\n",
       1, refusal("edr.isolate", "blast radius 2 exceeds max_blast_radius 1"), {"edr isolate a"}},
      {"ObjectKeysAndValuesAreTargets",
       "intent I {\nmax_targets 1\n}\ncheck c intent I\ndo\nedr isolate { a: \"ws-1\", b: \"ws-2\", c: \"ws-3\" }\n"
       "end\nend\n",
       0, refusal("edr.isolate", "blast radius 6 exceeds max_targets 1"), {}},
      {"NestedObjectAndListValues",
       "intent I {\nmax_targets 2\n}\ncheck c intent I\nset o = { a: { b: \"x\", c: [\"y\", \"z\"] } }\ndo\n"
       "edr isolate o\nend\nend\n",
       0, refusal("edr.isolate", "blast radius 6 exceeds max_targets 2"), {}},
      {"NumbersAndDurationsAreNoTargets",
       "intent I {\nmax_targets 1\n}\ncheck c intent I\ndo\nfirewall block ip \"203.0.113.5\" for 24 hours\n"
       "edr kill pid 42\nend\nend\n",
       0, "", {"firewall block null 203.0.113.5 null 86400s", "edr kill null 42"}},
      {"ObjectShownWithItsTargets",
       "intent I {\nmax_targets 4\n}\ncheck c intent I\ndo\nedr isolate { a: \"ws-1\", b: \"ws-2\" }\nend\nend\n",
       0, "", {"edr isolate {a: ws-1, b: ws-2}"}},
      {"EachItemOfAListIsATarget",
       "intent I {\nmax_targets 1\n}\ncheck c intent I\ndo\nedr isolate [\"ws-1\", \"ws-2\", \"ws-3\"]\nend\nend\n",
       0, refusal("edr.isolate", "blast radius 3 exceeds max_targets 1"), {}},
      {"ARangeCountsItsSize",
       "intent I {\nmax_targets 1\n}\ncheck c intent I\ndo\nfirewall block \"32.0.0.0/3\"\nend\nend\n",
       0, refusal("firewall.block", "range '32.0.0.0/3' holds 536870912 addresses, more than max_targets 1"), {}},
      {"ARangeUnderTheProjectBound",
       "check c\ndo\nfirewall block \"203.0.113.0/24\"\nend\nend\n",
       10, refusal("firewall.block", "range '203.0.113.0/24' holds 256 addresses, more than max_blast_radius 10"), {}},
      {"RangesAddUp",
       "intent I {\nmax_targets 6\n}\ncheck c intent I\ndo\nfirewall block \"203.0.113.0/30\"\n"
       "firewall block \"203.0.113.4/30\"\nend\nend\n",
       0, refusal("firewall.block", "blast radius 8 exceeds max_targets 6"), {"firewall block 203.0.113.0/30"}},
      {"TighterOfIntentAndProject",
       "intent I {\nmax_targets 5\n}\ncheck c intent I\ndo\nedr isolate [\"a\", \"b\", \"c\"]\nend\nend\n",
       2, refusal("edr.isolate", "blast radius 3 exceeds max_blast_radius 2"), {}},
  };
}

// The table runs under the prefix Table, as Table/IntentGuard, so it is a different suite from the
// plain tests below that also use the name IntentGuard.
class IntentGuard : public ::testing::TestWithParam<Row> {};

TEST_P(IntentGuard, Enforced) {
  const Row& row = GetParam();
  const auto m = compile_source(row.source);
  GuardConfig config;
  config.max_blast_radius = row.project_bound;
  Rig r(config);
  auto out = r.guard.execute_module(m);
  // A successful run becomes the empty string, so one comparison covers both outcomes and an
  // unexpected error shows its text.
  EXPECT_EQ(out ? std::string() : out.error().message(), row.error);
  std::vector<std::string> log;
  // The log is grouped by module, so a row that acts on two modules must list its actions group by
  // group and not as they interleave in the playbook.
  for (const auto& [code, entries] : r.guard.adapters().actions())
    for (const auto& e : entries) log.push_back(std::string(module_name(code)) + " " + e);
  EXPECT_EQ(log, row.actions);
  // Only what was performed is evidence.
  std::size_t calls = 0;
  // Other tags are passed over; the number of domain_call records must equal the number of
  // performed actions, which leaves a refused one without a record.
  for (const auto& e : r.guard.evidence()) calls += e.tag == "domain_call" ? 1 : 0;
  EXPECT_EQ(calls, row.actions.size());
}

// The row name becomes part of the test name, so it must be unique in the table and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, IntentGuard, ::testing::ValuesIn(rows()),
                         [](const auto& info) { return info.param.name; });

// A list that holds the same list twice at every level names 2^60 slots
// but one target: counting reads each shared list once, and refuses.
TEST(IntentGuard, SharedListsAreReadOnce) {
  // Sixty rounds of l = [l, l] leave "a" as the sole text in l, and the "b" beside it makes two
  // targets against max_targets 1.
  const auto m = compile_source(
      "intent I {\nmax_targets 1\n}\ncheck c intent I\nset l = [\"a\"]\nset i = 0\nwhile i < 60\n"
      "change l = [l, l]\nchange i = i + 1\nend\ndo\nedr scan [l, \"b\"]\nend\nend\n");
  Rig r;
  auto out = r.guard.execute_module(m);
  ASSERT_FALSE(out);
  // The exact number matters: 2 shows that repeats of "a" were not added up.
  EXPECT_EQ(out.error().message(), refusal("edr.scan", "blast radius 2 exceeds max_targets 1"));
}

// The same through an object, and the evidence of a shared value is cut
// at its fixed length rather than written out 2^60 times.
TEST(IntentGuard, SharedObjectsAreReadOnceAndShownCut) {
  // The distinct words are the keys k, x and y and the values a and b, five in all. That equals
  // max_targets 5, so the action is performed and its evidence can be examined.
  const auto m = compile_source(
      "intent I {\nmax_targets 5\n}\ncheck c intent I\nset l = { k: \"a\" }\nset i = 0\nwhile i < 60\n"
      "change l = { x: l, y: [l] }\nchange i = i + 1\nend\ndo\nedr scan [l, \"b\"]\nend\nend\n");
  Rig r;
  auto out = r.guard.execute_module(m);
  ASSERT_TRUE(out) << out.error().message();
  ASSERT_EQ(r.guard.evidence().size(), 1u);
  const std::string detail(r.guard.evidence()[0].detail);
  // The text opens at the outermost level and goes down through x, so the cut drops the deep end
  // and keeps the start.
  EXPECT_TRUE(detail.starts_with("edr.scan [{x: {x: {x: ")) << detail.substr(0, 80);
  EXPECT_TRUE(detail.ends_with("\u2026")) << detail.substr(detail.size() - 40);
  // The 64 bytes leave room for what surrounds the cut target text, such as the "edr.scan " in
  // front.
  EXPECT_LE(detail.size(), kTargetTextBytes + 64);
}

// The check a module's function is compiled from names an intent the guard
// must find; one it cannot find refuses every action.
TEST(IntentGuard, IntentMissingFromTheModuleRefuses) {
  auto m = compile_source("check c\ndo\nedr scan \"h\"\nend\nend\n");
  // The playbook declares no intent, so index 7 points at nothing in the module. Unlike the Ghost
  // row there is no name to report, and the message makes one from the index: intent_7.
  m.functions[0].intent = 7;
  Rig r;
  auto out = r.guard.execute_module(m);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().message(), refusal("edr.scan", "intent 'intent_7' is not declared"));
  EXPECT_TRUE(r.guard.adapters().actions().empty());
}

// The protected-address test reads the verb ignoring case, as intents do.
TEST(IntentGuard, ExclusionIgnoresVerbCase) {
  // The marker word ip fills the first argument with null, so the address is the second one and
  // must still be judged.
  const auto m = compile_source("check c\ndo\nfirewall Block ip \"10.1.2.3\"\nend\nend\n");
  GuardConfig config;
  config.lists = {GuardConfig::ranges({"10.0.0.0/8"})};
  Rig r(config);
  auto out = r.guard.execute_module(m);
  ASSERT_FALSE(out);
  // Part of the message is enough here: it shows that the exclusion refused the action and that
  // Block was read as block.
  EXPECT_NE(out.error().message().find("Cannot block IP 10.1.2.3"), std::string::npos) << out.error().message();
  // The refusal has to come before the adapters are called, not merely be reported after the
  // action.
  EXPECT_TRUE(r.guard.adapters().actions().empty());
}

}  // namespace
}  // namespace qorv::vm::testing
