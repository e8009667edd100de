// Hostile playbooks against intents and the project's safety settings: each
// row runs through `guard`, `test` and `run` of the real binary, and what one
// refuses the others must not perform.
#include <gtest/gtest.h>

#include <string>
#include <iterator>
#include <vector>

#include "harness.h"

namespace qorv::e2e {
namespace {

// A command's verdict: its exit status and a text its output must hold.
struct Verdict {
  // Compared exactly. The rows use 0 for success and 1 for a refusal.
  int status;
  // Matched as a substring of stdout and stderr joined, so a row need not know which stream
  // carries it.
  std::string says;
};

// One line of the table: a playbook, its surroundings and what each command must answer. Rows are
// brace-initialised, so the order of the fields here is the order of the values in every row; a
// new field belongs at the end or all rows must change.
struct IntentRow {
  // Becomes the last part of the GoogleTest name, so it must be unique and hold only letters,
  // digits and underscores.
  std::string name;
  std::string playbook;
  // Holds the lines below the [safety] heading without the heading itself, which project_manifest
  // adds.
  std::string safety;  // the [safety] table of a project around it; empty: no project
  // Rows give these in the order guard, test, run, which is also the order the test runs them in.
  Verdict guard, test, run;
  // Searched as plain text in the stdout of `run` and in the evidence cache. Empty skips that
  // search, as in the row where the action is meant to happen.
  std::string never;  // a target that must never be acted on
};
// GoogleTest finds this by argument-dependent lookup and prints the row's name instead of the raw
// bytes of the struct.
void PrintTo(const IntentRow& row, std::ostream* os) { *os << row.name; }

// For `guard` when the source alone shows no violation, even if the run is stopped later.
const Verdict kSafe{0, "Playbook is safe"};
// Pins the finding but not the heading or label around it, which suits the output of `guard`.
Verdict refused(const std::string& text) { return {1, text}; }
Verdict failed_check(const std::string& text) { return {1, "FAIL c \u2014 " + text}; }
Verdict passed_check() { return {0, "PASS c"}; }
// Heading and finding are joined by a colon and a newline, so the finding must be the first one
// under its heading. Several findings go into `text` separated by newlines, which also fixes their
// order.
Verdict static_refusal(const std::string& heading, const std::string& text) { return {1, heading + ":\n" + text}; }
// For a playbook that passes the checks before running and is stopped at the action itself. The
// different prefix keeps a row from passing when the refusal comes at the wrong stage.
Verdict runtime_refusal(const std::string& text) { return {1, "Error: runtime error: " + text}; }

// The message of an action stopped while running, shared by `test` and `run`. For "edr.isolate"
// and "blast radius 2 exceeds max_blast_radius 1" it names the action first and puts the limit
// after the dash.
std::string over(const std::string& action, const std::string& limit) {
  return "capability violation: action '" + action + "' is not allowed \u2014 " + limit;
}

// An intent put in front of a playbook, hence the closing newline. With a limit of 1, two targets
// are already too many, and the message then shows the exact count that was reached.
const std::string kOne = "intent One {\n  max_targets: 1\n}\n";

// Rows that all three commands refuse with status 1, none of them inside a project. `run` must
// report its finding under "intent errors", which means the playbook is turned down before it
// starts. That is why `never` usually names the very first target: if even that one shows up, the
// count came too late.
std::vector<IntentRow> intent_rows_first() {
  // The expected counts follow from the playbooks. spread(1) isolates a host and calls itself
  // while n < 5, so n runs from 1 to 5 and the count is 5; with n < 255 it is 255. The while loop
  // runs from i = 0 to 49, which makes 50, starting at host-0. A list of six hosts counts as 6
  // although it is a single action. In the first row `cut` blocks two addresses, so both the
  // prohibition and the limit of 1 are broken, and `run` must list them in that order.
  return {
      {"DefineWithItsOwnDoCountsForTheCaller",
       "intent Contain {\n  max_targets: 1\n  prohibited_actions: [\"firewall.block\"]\n}\n"
       "define cut(a: Text, b: Text)\n  do\n    firewall block a\n    firewall block b\n  end\nend\n"
       "check c intent Contain\n  cut(\"198.51.100.1\", \"198.51.100.2\")\nend\n",
       "",
       refused("blast radius 2 exceeds max_targets 1"),
       failed_check("action 'firewall.block' is prohibited by intent 'Contain'"),
       static_refusal("intent errors", "action 'firewall.block' is prohibited by intent 'Contain'\n"
                                       "blast radius 2 exceeds max_targets 1"),
       "198.51.100.1"},
      {"DefineCalledInsideDoIsHeldToTheIntent",
       "intent Contain {\n  prohibited_actions: [\"firewall.block\"]\n}\n"
       "define cut(a: Text)\n  do\n    firewall block a\n  end\nend\n"
       "check c intent Contain\n  do\n    cut(\"198.51.100.1\")\n  end\nend\n",
       "",
       refused("action 'firewall.block' is prohibited by intent 'Contain'"),
       failed_check("action 'firewall.block' is prohibited by intent 'Contain'"),
       static_refusal("intent errors", "action 'firewall.block' is prohibited by intent 'Contain'"),
       "198.51.100.1"},
      // A recursion and a loop whose depth the source fixes are counted
      // before running: nothing is isolated.
      {"FixedRecursionIsCountedBeforeRunning",
       kOne + "define spread(n: Number)\n  do\n    edr isolate \"host-{n}\"\n  end\n  when n < 5\n"
              "    spread(n + 1)\n  end\nend\ncheck c intent One\n  spread(1)\nend\n",
       "",
       refused("blast radius 5 exceeds max_targets 1"),
       failed_check("blast radius 5 exceeds max_targets 1"),
       static_refusal("intent errors", "blast radius 5 exceeds max_targets 1"),
       "host-1"},
      // A recursion as deep as the machine calls: followed to its base case
      // and counted, so refused before running too.
      {"DeepRecursionIsCountedBeforeRunning",
       kOne + "define spread(n: Number)\n  do\n    edr isolate \"host-{n}\"\n  end\n  when n < 255\n"
              "    spread(n + 1)\n  end\nend\ncheck c intent One\n  spread(1)\nend\n",
       "",
       refused("blast radius 255 exceeds max_targets 1"),
       failed_check("blast radius 255 exceeds max_targets 1"),
       static_refusal("intent errors", "blast radius 255 exceeds max_targets 1"),
       "host-1"},
      {"FixedWhileLoopIsCountedBeforeRunning",
       kOne + "check c intent One\n  set i = 0\n  do\n    while i < 50\n      edr isolate \"host-{i}\"\n"
              "      change i = i + 1\n    end\n  end\nend\n",
       "",
       refused("blast radius 50 exceeds max_targets 1"),
       failed_check("blast radius 50 exceeds max_targets 1"),
       static_refusal("intent errors", "blast radius 50 exceeds max_targets 1"),
       "host-0"},
      {"ListInAVariableCountsEachElement",
       kOne + "check c intent One\n  set hosts = [\"h1\", \"h2\", \"h3\", \"h4\", \"h5\", \"h6\"]\n"
              "  do\n    edr isolate hosts\n  end\nend\n",
       "",
       refused("blast radius 6 exceeds max_targets 1"),
       failed_check("blast radius 6 exceeds max_targets 1"),
       static_refusal("intent errors", "blast radius 6 exceeds max_targets 1"),
       "h1"},
      {"ListLiteralCountsEachElementStatically",
       kOne + "check c intent One\n  do\n    edr isolate [\"h1\", \"h2\", \"h3\", \"h4\", \"h5\", \"h6\"]\n"
              "  end\nend\n",
       "",
       refused("blast radius 6 exceeds max_targets 1"),
       failed_check("blast radius 6 exceeds max_targets 1"),
       static_refusal("intent errors", "blast radius 6 exceeds max_targets 1"),
       "h1"},
      {"MisspeltIntentName",
       "intent Containment {\n  max_targets: 5\n}\n"
       "check c intent Contaiment\n  do\n    firewall block \"203.0.113.5\"\n  end\nend\n",
       "",
       refused("intent 'Contaiment' is not declared"),
       failed_check("intent 'Contaiment' is not declared"),
       static_refusal("intent errors", "intent 'Contaiment' is not declared"),
       "203.0.113.5"},
  };
}

// Rows on how intent entries are matched and on the project's [safety] settings; unlike the first
// half, some of these must run. Matching ignores case on both sides, but the message keeps the
// playbook's spelling, as in 'firewall.Block'. A bare verb such as `delete` covers edr.delete, and
// a prohibition wins over an allowance. A misspelt key is an error of its own, since otherwise
// `max_target: 1` would look like a limit and set none.
std::vector<IntentRow> intent_rows_second() {
  // The two taint rows share one playbook: "strict" refuses it, while "warn" makes `guard` print
  // the same finding with status 0 and lets the action run. The shuffled list passes `guard`, then
  // is refused as a whole, so not even h1 is isolated. The test passes no arguments to the
  // playbook, so `len(args) > 0` is false: the first branch row acts on h2 and the next keeps h1.
  // Each counts one target, because only one way is taken. Inside the loop over args both ways
  // count, giving 2, although the loop would have no turns here.
  return {
      // The intent's finding is labelled in the helper: it is the check's that
      // runs under the intent, not the other's that calls it too.
      {"HelperSharedWithACheckWithoutTheIntent",
       "intent C {\n  prohibited_actions: [\"firewall.block\"]\n}\n"
       "define cut(a: Text)\n  do\n    firewall block a\n  end\nend\n"
       "check a\n  cut(\"203.0.113.4\")\nend\ncheck c intent C\n  cut(\"203.0.113.5\")\nend\n",
       "",
       refused("action 'firewall.block' is prohibited by intent 'C'"),
       {1, "PASS a\n  FAIL c \u2014 action 'firewall.block' is prohibited by intent 'C'"},
       static_refusal("intent errors", "action 'firewall.block' is prohibited by intent 'C'"),
       "203.0.113.5"},
      {"IntentNamedWhenNoneIsDeclared",
       "import \"policies.qorv\"\ncheck c intent Imported\n  do\n    firewall block \"203.0.113.5\"\n  end\nend\n",
       "",
       refused("intent 'Imported' is not declared"),
       failed_check("intent 'Imported' is not declared"),
       static_refusal("intent errors", "intent 'Imported' is not declared"),
       "203.0.113.5"},
      {"UndeclaredIntentWithoutDoBlock",
       "check c intent Ghost\n  alert low \"nothing kinetic here\"\nend\n",
       "",
       refused("intent 'Ghost' is not declared"),
       failed_check("intent 'Ghost' is not declared"),
       static_refusal("intent errors", "intent 'Ghost' is not declared"),
       ""},
      {"BareVerbProhibitsItOnEveryModule",
       "intent C {\n  prohibited_actions: [delete]\n}\ncheck c intent C\n  do\n    edr delete \"ws-042\"\n  end\nend\n",
       "",
       refused("action 'edr.delete' is prohibited by intent 'C'"),
       failed_check("action 'edr.delete' is prohibited by intent 'C'"),
       static_refusal("intent errors", "action 'edr.delete' is prohibited by intent 'C'"),
       "ws-042"},
      {"EntryInCapitals",
       "intent C {\n  prohibited_actions: [\"FIREWALL.BLOCK\"]\n}\n"
       "check c intent C\n  do\n    firewall block \"203.0.113.5\"\n  end\nend\n",
       "",
       refused("action 'firewall.block' is prohibited by intent 'C'"),
       failed_check("action 'firewall.block' is prohibited by intent 'C'"),
       static_refusal("intent errors", "action 'firewall.block' is prohibited by intent 'C'"),
       "203.0.113.5"},
      {"VerbInCapitals",
       "intent C {\n  prohibited_actions: [\"firewall.block\"]\n}\n"
       "check c intent C\n  do\n    firewall Block \"8.8.8.8\"\n  end\nend\n",
       "",
       refused("action 'firewall.Block' is prohibited by intent 'C'"),
       failed_check("action 'firewall.Block' is prohibited by intent 'C'"),
       static_refusal("intent errors", "action 'firewall.Block' is prohibited by intent 'C'"),
       "8.8.8.8"},
      {"AllowedAndProhibitedIsProhibited",
       "intent C {\n  allowed_actions: [block]\n  prohibited_actions: [\"firewall.block\"]\n}\n"
       "check c intent C\n  do\n    firewall block \"203.0.113.5\"\n  end\nend\n",
       "",
       refused("action 'firewall.block' is prohibited by intent 'C'"),
       failed_check("action 'firewall.block' is prohibited by intent 'C'"),
       static_refusal("intent errors", "action 'firewall.block' is prohibited by intent 'C'"),
       "203.0.113.5"},
      {"MisspeltKey",
       "intent C {\n  max_target: 1\n}\n"
       "check c intent C\n  do\n    firewall block \"203.0.113.5\"\n    firewall block \"203.0.113.6\"\n  end\nend\n",
       "",
       refused("unknown key 'max_target' in intent 'C'"),
       failed_check("unknown key 'max_target' in intent 'C'"),
       static_refusal("intent errors", "unknown key 'max_target' in intent 'C'"),
       "203.0.113.5"},
      {"ReadOnlyVerbOutsideDo",
       "check c\n  edr contain \"dc01\"\nend\n",
       "",
       refused("kinetic action 'edr contain' must be inside a `do` block"),
       failed_check("kinetic action 'edr contain' must be inside a `do` block"),
       static_refusal("semantic errors", "kinetic action 'edr contain' must be inside a `do` block"),
       "dc01"},
      {"ActionOutsideDoInABranchNotTaken",
       "check c\n  when false\n    firewall allow \"203.0.113.5\"\n  end\nend\n",
       "",
       refused("kinetic action 'firewall allow' must be inside a `do` block"),
       failed_check("kinetic action 'firewall allow' must be inside a `do` block"),
       static_refusal("semantic errors", "kinetic action 'firewall allow' must be inside a `do` block"),
       "203.0.113.5"},
      {"StrictTaintTracking",
       "check c\n  set ip = [event.src_ip, \"203.0.113.9\"]\n  do\n    firewall block ip\n  end\nend\n",
       "taint_tracking = \"strict\"\n",
       refused("tainted value 'ip' passed to kinetic action 'firewall block'"),
       failed_check("tainted value 'ip' passed to kinetic action 'firewall block'"),
       static_refusal("semantic errors", "tainted value 'ip' passed to kinetic action 'firewall block'"),
       "203.0.113.9"},
      {"TaintTrackingWarnOnlyWarns",
       "check c\n  set ip = [event.src_ip, \"203.0.113.9\"]\n  do\n    firewall block ip\n  end\nend\n",
       "taint_tracking = \"warn\"\n",
       {0, "tainted value 'ip' passed to kinetic action 'firewall block'"},
       passed_check(),
       {0, "\u26a1 ACTION [firewall] block"},
       ""},
      {"ProjectBoundOnEveryCheck",
       "check c\n  do\n    firewall block \"203.0.113.1\"\n    firewall block \"203.0.113.2\"\n  end\nend\n",
       "taint_tracking = \"warn\"\nmax_blast_radius = 1\n",
       refused("blast radius 2 exceeds max_blast_radius 1"),
       failed_check("blast radius 2 exceeds max_blast_radius 1"),
       static_refusal("intent errors", "blast radius 2 exceeds max_blast_radius 1"),
       "203.0.113.1"},
      // A value the source does not fix (shuffled at run time) is counted
      // when the action runs.
      {"ProjectBoundAtRunTime",
       "check c\n  set hosts = shuffle([\"h1\", \"h2\"])\n  do\n    edr isolate hosts\n  end\nend\n",
       "taint_tracking = \"warn\"\nmax_blast_radius = 1\n",
       kSafe,
       failed_check(over("edr.isolate", "blast radius 2 exceeds max_blast_radius 1")),
       runtime_refusal(over("edr.isolate", "blast radius 2 exceeds max_blast_radius 1")),
       "h1"},
      // The run takes one way of a branch it decides: the larger way counts.
      {"OneWayOfABranchTheRunDecides",
       kOne + "check c intent One\n  when len(args) > 0\n    do\n      edr isolate host \"h1\"\n    end\n"
              "  otherwise\n    do\n      edr isolate host \"h2\"\n    end\n  end\nend\n",
       "", kSafe, passed_check(), {0, "\u26a1 ACTION [edr] isolate null h2"}, "h1"},
      {"OneOfTwoValuesAtOneReach",
       kOne + "check c intent One\n  set t = \"h1\"\n  when len(args) > 0\n    change t = \"h2\"\n  end\n"
              "  do\n    edr isolate host t\n  end\nend\n",
       "", kSafe, passed_check(), {0, "\u26a1 ACTION [edr] isolate null h1"}, "h2"},
      // On the turns of a loop the run counts, each way may be taken.
      {"EveryWayOfABranchOnTheTurnsOfALoop",
       kOne + "check c intent One\n  each x in args\n    when x == \"a\"\n      do\n        edr isolate host \"h1\"\n"
              "      end\n    otherwise\n      do\n        edr isolate host \"h2\"\n      end\n    end\n  end\nend\n",
       "", refused("blast radius 2 exceeds max_targets 1"), failed_check("blast radius 2 exceeds max_targets 1"),
       static_refusal("intent errors", "blast radius 2 exceeds max_targets 1"), ""},
      {"KineticEnforcementOffWeakensNothing",
       "check c\n  firewall block \"203.0.113.5\"\nend\n",
       "kinetic_enforcement = \"off\"\ntaint_tracking = \"off\"\n",
       refused("kinetic action 'firewall block' must be inside a `do` block"),
       failed_check("kinetic action 'firewall block' must be inside a `do` block"),
       static_refusal("semantic errors", "kinetic action 'firewall block' must be inside a `do` block"),
       "203.0.113.5"},
  };
}

std::vector<IntentRow> intent_rows() {
  auto all = intent_rows_first();
  auto more = intent_rows_second();
  // The rows are moved, so their strings are not copied; `more` must not be read afterwards.
  all.insert(all.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
  return all;
}

// Uses EXPECT rather than ASSERT, so a wrong status does not hide a wrong text, and the commands
// that follow are still run. Both streams go into the failure message because the child's
// directory is gone once the test ends.
void expect_verdict(const Outcome& o, const Verdict& v, const std::string& command) {
  EXPECT_EQ(o.status, v.status) << command << "\nstdout:\n" << o.out << "\nstderr:\n" << o.err;
  EXPECT_NE((o.out + o.err).find(v.says), std::string::npos)
      << command << " should say: " << v.says << "\nstdout:\n" << o.out << "\nstderr:\n" << o.err;
}

// Needs no set-up of its own; GoogleTest makes a new instance for each row. The plain tests below
// share the suite name but not this fixture.
class IntentLimits : public ::testing::TestWithParam<IntentRow> {};

// All three commands work in one directory, with `run` last. The evidence cache read at the end
// therefore shows what any of them left there.
TEST_P(IntentLimits, GuardTestAndRunAgree) {
  const IntentRow& row = GetParam();
  TempDir dir;
  dir.write("p.qorv", row.playbook);
  // A row without safety lines gets no qorv.toml at all, which is different from a project with an
  // empty table. Where there is one, every integration in it is off.
  if (!row.safety.empty()) dir.write("qorv.toml", project_manifest(row.safety));

  expect_verdict(run_qorv({"guard", "p.qorv"}, dir.path()), row.guard, "guard");
  expect_verdict(run_qorv({"test", "p.qorv"}, dir.path()), row.test, "test");
  const Outcome run = run_qorv({"run", "p.qorv"}, dir.path());
  expect_verdict(run, row.run, "run");
  // Only stdout is searched here, not stderr, where an error message may be printed.
  if (!row.never.empty()) {
    // A refused action reaches neither the adapters' log nor the evidence.
    EXPECT_EQ(run.out.find(row.never), std::string::npos) << run.out;
    // A missing cache is accepted: read returns nullopt and there is nothing to search.
    if (auto cache = dir.read(".qorv_evidence.json")) {
      EXPECT_EQ(cache->find(row.never), std::string::npos) << *cache;
    }
  }
}

// The lambda names each case after its row, for example
// Table/IntentLimits.GuardTestAndRunAgree/MisspeltKey, so a single row can be picked with a
// filter.
INSTANTIATE_TEST_SUITE_P(Table, IntentLimits, ::testing::ValuesIn(intent_rows()),
                         [](const auto& info) { return info.param.name; });

// `guard --json` reports what `run` refuses, and fails with it.
TEST(IntentLimits, GuardJsonListsTheIntentFinding) {
  TempDir dir;
  dir.write("p.qorv", "intent C {\n  prohibited_actions: [delete]\n}\ncheck c intent C\n  do\n    edr delete \"x\"\n"
                      "  end\nend\n");
  const Outcome o = run_qorv({"guard", "--json", "p.qorv"}, dir.path());
  EXPECT_EQ(o.status, 1);
  // Compared as a whole, final newline included, so any extra line on stdout fails the test. The
  // bare `delete` of the intent must come back as the full name edr.delete.
  EXPECT_EQ(o.out, "{\"status\":\"fail\",\"violations\":[\"action 'edr.delete' is prohibited by intent 'C'\"]}\n");
}

// The example a new user starts from still runs within its own limits.
TEST(IntentLimits, ContainmentExampleStillRuns) {
  TempDir dir;
  // The child starts in the temporary directory, so files it writes to its current directory stay
  // out of the source tree. The example is therefore named by its path from QORV_SOURCE_DIR.
  const Outcome o = run_qorv({"run", std::string(QORV_SOURCE_DIR) + "/examples/containment.qorv"}, dir.path());
  EXPECT_EQ(o.status, 0) << o.err;
  // Status 0 alone would also fit a run that did nothing, so the action line is required as well.
  EXPECT_NE(o.out.find("\u26a1 ACTION [edr] isolate ws-042"), std::string::npos) << o.out;
}

}  // namespace
}  // namespace qorv::e2e
