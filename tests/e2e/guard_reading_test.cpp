// Playbooks whose every target the source fixes, each through `run`, `guard
// --json` (and `test` where it passes) of the real binary in a `qorv init`
// project (10.0.0.0/8 protected, max_blast_radius 10). What `run` does is the
// expectation: where it refuses, it refuses before its first action and
// `guard` reports the same; where it acts, `guard` says ok. Sizes, depths and
// counts sit past what a bounded reading could follow.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "harness.h"

namespace qorv::e2e::reading {
namespace {

struct ReadingRow {
  std::string name;
  std::function<std::string()> playbook;
  std::string refusal;            // a text run's refusal holds; empty: run succeeds
  std::vector<std::string> acts;  // when it succeeds, targets it acts on
  bool budget = false;            // guard may instead say the target could not be read
};
void PrintTo(const ReadingRow& row, std::ostream* os) { *os << row.name; }

ReadingRow refused(std::string name, std::function<std::string()> playbook, std::string refusal, bool budget = false) {
  return {std::move(name), std::move(playbook), std::move(refusal), {}, budget};
}
ReadingRow acts(std::string name, std::function<std::string()> playbook, std::vector<std::string> lines) {
  return {std::move(name), std::move(playbook), "", std::move(lines), false};
}

const std::string kBlocked = "Safety: Cannot block IP 10.1.2.3 \u2014 it is in the excluded range 10.0.0.0/8";
const std::string kTwoSafeBlocks = "    firewall block \"198.51.100.7\"\n    firewall block \"203.0.113.9\"\n";

// A check holding a text literal of `bytes` bytes, then one that blocks two
// harmless addresses and a protected one.
std::string big_literal_then_block(std::size_t bytes) {
  std::string text(bytes, 'x');
  for (std::size_t i = 0; i < bytes; i += 61) text[i] = static_cast<char>('a' + (i / 61) % 26);
  return "check load\n  set blob = \"" + text +
         "\"\n  print(len(blob))\nend\n\n"
         "check contain\n  do\n" +
         kTwoSafeBlocks + "    firewall block \"10.1.2.3\"\n  end\nend\n";
}

// Helpers each calling the next twice: a few hundred bytes of source, tens
// of thousands of calls.
std::string helper_fan_out() {
  std::string s;
  const int levels = 14;
  for (int i = levels; i >= 1; --i) {
    s += "define fan" + std::to_string(i) + "(x: Number): Number\n";
    s += i == levels ? "  return x + 1\n"
                     : "  return fan" + std::to_string(i + 1) + "(x) + fan" + std::to_string(i + 1) + "(x + 1)\n";
    s += "end\n\n";
  }
  for (int k = 0; k < 6; ++k)
    s += "check spin" + std::to_string(k) + "\n  print(fan1(" + std::to_string(k) + "))\nend\n\n";
  return s + "check contain\n  do\n" + kTwoSafeBlocks + "    firewall block \"10.1.2.3\"\n  end\nend\n";
}

std::string helper_chain(int depth) {
  std::string s;
  for (int i = 1; i <= depth; ++i)
    s += "define hop" + std::to_string(i) + "(x: Text): Text\n  return " +
         (i == depth ? std::string("x") : "hop" + std::to_string(i + 1) + "(x)") + "\nend\n\n";
  return s + "check contain\n  do\n" + kTwoSafeBlocks + "    firewall block hop1(\"10.1.2.3\")\n  end\nend\n";
}

std::string keep_chain(int links) {
  std::string s = "check link0\n  keep k0 = \"10.1.2.3\"\nend\n\n";
  for (int i = 1; i < links; ++i)
    s += "check link" + std::to_string(i) + "\n  keep k" + std::to_string(i) + " = trim(k" + std::to_string(i - 1) +
         ")\nend\n\n";
  return s + "check contain\n  do\n" + kTwoSafeBlocks + "    firewall block k" + std::to_string(links - 1) +
         "\n  end\nend\n";
}

// A target nested `depth` lists deep.
std::string deep_list(int depth) {
  return "check contain\n  do\n" + kTwoSafeBlocks + "    firewall block " +
         std::string(static_cast<std::size_t>(depth), '[') + "\"10.1.2.3\"" +
         std::string(static_cast<std::size_t>(depth), ']') + "\n  end\nend\n";
}

// An acting helper called from thousands of checks with distinct harmless
// addresses, and once, before them all, with a protected one.
std::string many_distinct_calls(int calls) {
  std::string s =
      "define cut(x: Text)\n  do\n    firewall block x\n  end\nend\n\n"
      "check first\n  do\n    firewall block \"198.51.100.7\"\n  end\n  cut(\"10.1.2.3\")\nend\n\n";
  for (int k = 0; k < calls; ++k)
    s += "check c" + std::to_string(k) + "\n  cut(\"198.18." + std::to_string(k / 250) + "." +
         std::to_string(k % 250 + 1) + "\")\nend\n\n";
  return s;
}

// Two calls whose arguments, written one after the other with a separator
// a text may hold, read alike: the harmless one is printed first.
std::string summary_key_collision() {
  // \x1f between arguments, \x1e before each value, the type name after it.
  const std::string first_a = std::string("aText\x1f") + "e\x1e" + "b";
  const std::string second_b = std::string("bText\x1f") + "e\x1e" + "c";
  return "define pick(a: Text, b: Text): Text\n  when a == \"a\"\n    return \"10.1.2.3\"\n  end\n"
         "  return \"198.51.100.1\"\nend\n\n"
         "check look\n  print(pick(hex_decode(\"" +
         hex(first_a) +
         "\"), \"c\"))\nend\n\n"
         "check contain\n  do\n" +
         kTwoSafeBlocks + "    firewall block pick(\"a\", hex_decode(\"" + hex(second_b) + "\"))\n  end\nend\n";
}

// `groups` lists of `per` hosts each, in one list: past 4,096 nodes.
std::string long_list(int groups, int per) {
  std::string list = "[";
  for (int g = 0; g < groups; ++g) {
    list += g ? ", [" : "[";
    for (int i = 0; i < per; ++i) list += (i ? ", " : "") + std::string("\"ws-") + std::to_string(g * per + i) + "\"";
    list += "]";
  }
  return "check contain\n  set hosts = " + list + "]\n  do\n    edr isolate host hosts\n  end\nend\n";
}

// Helpers each calling the next three times with distinct arguments, the
// target handed down through all of them.
std::string target_through_fan_out() {
  const int levels = 8;
  std::string s;
  for (int i = levels; i >= 1; --i) {
    const std::string next = "fan" + std::to_string(i + 1);
    s += "define fan" + std::to_string(i) + "(x: Text, n: Number): Text\n";
    s += i == levels ? "  return x\n"
                     : "  set a = " + next + "(x, n * 3)\n  set b = " + next + "(x, n * 3 + 1)\n  set c = " + next +
                           "(x, n * 3 + 2)\n  return a\n";
    s += "end\n\n";
  }
  return s + "check contain\n  do\n" + kTwoSafeBlocks + "    firewall block fan1(\"10.1.2.3\", 0)\n  end\nend\n";
}

// Rows of helpers, fan-outs and blocks whose targets the source fixes deep down.
std::vector<ReadingRow> helper_rows() {
  auto with_blocks = [](const std::string& head, const std::string& target) {
    return "check contain\n" + head + "  do\n" + kTwoSafeBlocks + "    firewall block " + target + "\n  end\nend\n";
  };
  return {
      refused(
          "LiteralOf100KBThenProtectedBlock", [] { return big_literal_then_block(100'000); }, kBlocked, true),
      refused(
          "LiteralOf250KBThenProtectedBlock", [] { return big_literal_then_block(250'000); }, kBlocked, true),
      refused("HelperFanOutThenProtectedBlock", helper_fan_out, kBlocked, true),
      refused("TargetThroughAFanOutOfHelpers", target_through_fan_out, kBlocked, true),
      refused(
          "HelperChainTenDeep", [] { return helper_chain(10); }, kBlocked),
      refused(
          "HelperChainTwelveDeep", [] { return helper_chain(12); }, kBlocked),
      refused(
          "KeepChainAcrossFiveChecks", [] { return keep_chain(5); }, kBlocked),
      refused(
          "TextBuiltInALoop",
          [=] {
            return with_blocks(
                "  set ip = \"\"\n  each part in [\"10\", \".1\", \".2\", \".3\"]\n"
                "    change ip = \"{ip}{part}\"\n  end\n",
                "ip");
          },
          kBlocked),
      refused(
          "TextBuiltInAWhileLoop",
          [=] {
            return with_blocks(
                "  set ip = \"10\"\n  set i = 1\n  while i < 4\n    change ip = \"{ip}.{i}\"\n"
                "    change i = i + 1\n  end\n",
                "ip");
          },
          kBlocked),
      refused(
          "ValueOverOneMiB",
          [=] {
            return with_blocks(
                "  set pad = repeat(\"x\", 1200000)\n"
                "  set rest = replace(pad, \"x\", \"\")\n  set ip = \"10.1.2.3{rest}\"\n",
                "ip");
          },
          kBlocked),
      refused(
          "TargetNestedDeepInLists", [] { return deep_list(150); }, kBlocked),
      refused(
          "PureBuiltinsOnTheWay",
          [=] {
            return with_blocks(
                "  set a = first(filter([url_encode(repeat(\"10.1\", 1))], \"x\"))\n"
                "  set b = first(map([path_clean(\".2\")], \"x\"))\n"
                "  set ip = replace(\"{a}{b}.~\", \"~\", hex_decode(\"33\"))\n",
                "ip");
          },
          kBlocked),
      refused(
          "ValueFromJson",
          [=] {
            return with_blocks(
                "  set doc = json_read(\"\\{\\\"ip\\\": \\\"10.1.2.3\\\"\\}\")\n"
                "  set ip = map_get(doc, \"ip\")\n",
                "ip");
          },
          kBlocked),
  };
}

// Rows of counts, spellings, loops and what acts.
std::vector<ReadingRow> count_rows() {
  return {
      refused(
          "HelperCalledWithThousandsOfDistinctArguments", [] { return many_distinct_calls(3000); }, kBlocked),
      refused("SummaryKeyOfAHarmlessCallIsNotReused", summary_key_collision, kBlocked),
      // One text, let pass by one module's lists, then refused by another's.
      refused(
          "TextPassedForOneActionStillJudgedForAnother",
          [] {
            std::string s;
            for (const char* check : {"first", "second"})
              s += std::string("check ") + check +
                   "\n  do\n    linux lock user \"terraform-ci\"\n    firewall block \"198.51.100.7\"\n  end\nend\n\n";
            return s + "check last\n  set who = \"terraform-ci\"\n  do\n    aws rotate keys user who\n  end\nend\n";
          },
          "it matches terraform-ci in [iam] exclude_users"),
      refused(
          "WhileIsolatingThreeHostsUnderMaxTargetsTwo",
          [] {
            return "intent Two {\n  max_targets: 2\n}\n\ncheck contain intent Two\n  set i = 0\n  do\n"
                   "    while i < 3\n      edr isolate host \"ws-{i}\"\n      change i = i + 1\n    end\n  end\nend\n";
          },
          "exceeds max_targets 2"),
      refused(
          "RecursionOfFixedDepthPastTheProjectBound",
          [] {
            return "define spread(n: Number)\n  do\n    edr isolate host \"ws-{n}\"\n  end\n  when n < 11\n"
                   "    spread(n + 1)\n  end\nend\n\ncheck contain\n  spread(0)\nend\n";
          },
          "exceeds max_blast_radius 10"),
      refused(
          "ListPast4096ItemsPastTheProjectBound", [] { return long_list(5, 1000); }, "exceeds max_blast_radius 10"),
      // An intent's max_targets counts as the guard does, as the project's
      // bound: a loop that names nothing, or spellings of one host, stay within.
      acts("IdleLoopOverANameUnderMaxTargetsFive",
           [] {
             return "intent Five {\n  max_targets: 5\n}\n\ncheck contain intent Five\n"
                    "  set hosts = [\"ws-1\", \"ws-2\"]\n  do\n    each h in hosts\n      print(h)\n    end\n  "
                    "end\nend\n";
           },
           {}),
      acts("SpellingsOfFourHostsUnderMaxTargetsFive",
           [] {
             return "intent Five {\n  max_targets: 5\n}\n\ncheck contain intent Five\n"
                    "  set hosts = [\"ws-1\", \"ws-2\", \"ws-3\", \"ws-4\"]\n  do\n    each h in hosts\n"
                    "      edr isolate host h\n      edr isolate host upper(h)\n    end\n  end\nend\n";
           },
           {"ws-4"}),
      refused(
          "FixedPartsOfRunTimeTargetsUnderMaxTargetsTwo",
          [] {
            return "intent Two {\n  max_targets: 2\n}\n\ncheck contain intent Two\n"
                   "  set r = trim(fs_read(\"h.txt\"))\n  do\n"
                   "    edr isolate host map_put(map_put(map_new(), \"ws-1\", r), \"ws-2\", r)\n  end\nend\n";
          },
          "blast radius 3 exceeds max_targets 2"),
      refused(
          "ActionWithoutAnyArgumentInAHelperAfterAnAct",
          [] {
            return "define rotate_all()\n  do\n    aws rotate\n  end\nend\n\ncheck contain\n  do\n"
                   "    edr isolate host \"ws-1\"\n  end\n  rotate_all()\nend\n";
          },
          "Cannot run aws.rotate without a target"),
      acts("ActionWithoutAnyArgumentOnABranchNotTaken",
           [] {
             return "check contain\n  set n = 1\n  do\n    edr isolate host \"ws-1\"\n    when n > 5\n"
                    "      docker prune\n    end\n  end\nend\n";
           },
           {"ws-1"}),
      // A condition on a name the source fixes sends each of its values its
      // own way: a value kept from the action is not judged there.
      acts("AConditionKeepsTheProtectedValueFromTheAction",
           [] {
             return "check contain\n  set t = \"10.1.2.3\"\n  when len(args) > 0\n    change t = \"198.51.100.3\"\n"
                    "  end\n  when t != \"10.1.2.3\"\n    do\n      firewall block t\n    end\n  end\n"
                    "  do\n    firewall block \"198.51.100.7\"\n  end\nend\n";
           },
           {"198.51.100.7"}),
      acts("AReturnOnNullLeavesTheActionItsTarget",
           [] {
             return "check contain\n  set t = null\n  when len(args) > 0\n    change t = \"ws-1\"\n  end\n"
                    "  when t == null\n    return\n  end\n  do\n    edr isolate host t\n  end\nend\n";
           },
           {}),
      // A null the source fixes on a later turn is refused before the first.
      refused(
          "NullTargetOnALaterTurn",
          [] {
            return "check contain\n  set todo = [\"ws-1\", \"ws-2\"]\n  set i = 0\n  while i < 2\n    do\n"
                   "      edr isolate host first(todo)\n    end\n    change todo = last(todo)\n"
                   "    change i = i + 1\n  end\nend\n";
          },
          "Cannot run edr.isolate on a null target"),
      // A count the reading cannot finish is refused beside a loop over a
      // list the run gives too: the run counts the text scanned and ten hosts.
      refused(
          "UncountedTextScannedBesideALoopOverRunTimeInput",
          [] {
            std::string s = "check contain\n  set s = \"a\"\n  each x in split(trim(fs_read(\"none.txt\")), \",\")\n"
                            "    change s = \"{s}a\"\n    do\n      edr isolate host x\n    end\n  end\n"
                            "  do\n    edr scan s\n";
            for (int i = 1; i <= 10; ++i) s += "    edr isolate host \"ws-" + std::to_string(i) + "\"\n";
            return s + "  end\nend\n";
          },
          "could not be counted before running"),
      // A `set` on a way not taken still makes the name a local from there on.
      acts("ChangeOfALocalSetOnlyOnAWayNotTaken",
           [] {
             return "check contain\n  when false\n    set t = \"ws-1\"\n  end\n  change t = \"ws-2\"\n  do\n"
                    "    edr isolate host t\n  end\nend\n";
           },
           {"ws-2"}),
      refused(
          "LocalNeverSetShadowsAGlobal",
          [] {
            return "check keep_it\n  keep t = \"ws-9\"\nend\n\ncheck contain\n  set n = 0\n  when n > 1\n"
                   "    set t = \"ws-1\"\n  end\n  do\n    edr isolate host t\n  end\nend\n";
          },
          "Cannot run edr.isolate without a target"),
      acts("NamedListOfTwoHostsInAFreshProject",
           [] {
             return "check contain\n  set hosts = [\"ws-1\", \"ws-2\"]\n  each h in hosts\n    do\n"
                    "      edr isolate host h\n    end\n  end\nend\n";
           },
           {"ws-1", "ws-2"}),
      acts("WhileOfThreeWithinTheProjectBound",
           [] {
             return "check contain\n  set i = 0\n  do\n    while i < 3\n      edr isolate host \"ws-{i}\"\n"
                    "      change i = i + 1\n    end\n  end\nend\n";
           },
           {"ws-0", "ws-1", "ws-2"}),
      acts("HelperChainTenDeepToAHarmlessAddress",
           [] {
             std::string s = helper_chain(10);
             return s.replace(s.find("\"10.1.2.3\""), 10, "\"198.51.100.3\"");
           },
           {"198.51.100.3"}),
  };
}

// A check acting once on `action`, `r` a text the run gives: refused with
// `refusal`, or (empty) acting.
ReadingRow on_run_time(std::string name, std::string action, std::string refusal = "") {
  const auto playbook = [action = std::move(action)] {
    return "check contain\n  set r = uuid()\n  do\n    " + action + "\n  end\nend\n";
  };
  return refused(std::move(name), playbook, std::move(refusal));
}

// Rows of what the reading must read as the run does: ways the run
// decides, catch parts, names the compiler makes locals or globals,
// globals a helper writes, builtins over values the run gives in part.
std::vector<ReadingRow> way_rows() {
  return {
      // Ways the run decides are alternatives: nine hosts and one of two
      // acted on once make ten, within the bound.
      acts("NineHostsAndOneOfTwoOnAWayTheRunDecides",
           [] {
             std::string s = "check contain\n  set t = \"ws-1\"\n  when len(args) > 0\n    change t = \"ws-2\"\n"
                             "  end\n  do\n";
             for (int i = 1; i <= 9; ++i) s += "    edr isolate host \"a" + std::to_string(i) + "\"\n";
             return s + "    edr isolate host t\n  end\nend\n";
           },
           {"ws-1", "a9"}),
      // A catch part starts where the try part failed, with what the names
      // held there; one whose try part cannot fail never runs.
      refused(
          "CatchPartActsOnWhatTheTryPartLeftWhereItFailed",
          [] {
            return "check contain\n  set t = \"198.51.100.7\"\n  set n = 0\n  try\n    change t = \"10.1.2.3\"\n"
                   "    change n = 1 / n\n    change t = \"198.51.100.8\"\n  catch e\n    do\n"
                   "      firewall block t\n    end\n  end\nend\n";
          },
          kBlocked),
      acts("CatchPartOfATryThatCannotFailNeverRuns",
           [] {
             return "check contain\n  try\n    set t = \"198.51.100.7\"\n  catch e\n    do\n"
                    "      firewall block \"10.1.2.3\"\n    end\n  end\n  do\n    firewall block t\n  end\nend\n";
           },
           {"198.51.100.7"}),
      // The compiler makes a name a local from its `set` on: a read before
      // it in a loop is the global's on every turn.
      refused(
          "GlobalReadBeforeTheLocalsSetInALoop",
          [] {
            return "check first\n  keep t = \"10.1.2.3\"\nend\n\ncheck contain\n  each i in [1, 2]\n"
                   "    when i == 2\n      do\n        firewall block t\n      end\n    end\n"
                   "    set t = \"198.51.100.7\"\n  end\nend\n";
          },
          kBlocked),
      acts("LocalSetAfterAGlobalsReadInALoop",
           [] {
             return "check contain\n  keep t = \"198.51.100.7\"\n  each i in [1, 2]\n"
                    "    do\n      firewall block t\n    end\n    set t = \"10.1.2.3\"\n  end\nend\n";
           },
           {"198.51.100.7"}),
      // A global list a helper appends to, whichever comes first.
      acts("GlobalListAHelperAppendsTo",
           [] {
             return "define remember(x: Text)\n  change hosts = append(hosts, x)\nend\n\ncheck setup\n"
                    "  keep hosts = []\nend\n\ncheck contain\n  remember(\"ws-1\")\n  remember(\"ws-2\")\n  do\n"
                    "    each h in hosts\n      edr isolate host h\n    end\n  end\nend\n";
           },
           {"ws-1", "ws-2"}),
      refused(
          "GlobalListAHelperAppendsAProtectedHostTo",
          [] {
            return "check setup\n  keep hosts = []\nend\n\ndefine remember(x: Text)\n"
                   "  change hosts = append(hosts, x)\nend\n\ncheck contain\n  remember(\"ws-1\")\n"
                   "  remember(\"dns-primary\")\n  do\n    edr isolate host hosts\n  end\nend\n";
          },
          "it matches dns-primary in exclude_hosts"),
      // A builtin over a text the run gives in part keeps the fixed part it makes.
      on_run_time("BuiltinMakesAFixedBlankInARunTimeText", "edr isolate host replace(\"{r}-x\", \"-\", \" \")",
                  "the target holds white space (U+0020)"),
      on_run_time("EncodingMakesAFixedPercentInARunTimeHostName", "edr isolate host url_encode(\"{r} x\")",
                  "the target holds '%', which a host never holds"),
      // A fixed character the kind's reader takes nowhere, whatever the run gives.
      on_run_time("FixedSlashInARunTimePodName", "kube delete pod \"{r}/x\"",
                  "the target holds '/', which a pod never holds"),
      on_run_time("FixedPercentInARunTimeHostName", "edr isolate host \"{r}%20x\"",
                  "the target holds '%', which a host never holds"),
      // A hyphen or a dot is judged by the argument's own kind.
      on_run_time("FixedHyphenInARunTimeAddress", "firewall block \"10.0.{r}-1\"",
                  "the target holds '-', which an address never holds"),
      on_run_time("FixedDotInARunTimeNamespace", "kube delete namespace \"{r}.x\"",
                  "the target holds '.', which a namespace never holds"),
      on_run_time("FixedDotsInARunTimeHostName", "edr isolate host \"{r}.corp.example\""),
      on_run_time("FirstOfARunTimeItemAndALiteral", "edr isolate host first([r, \"dns-primary\"])"),
      on_run_time("LastOfARunTimeItemAndAProtectedLiteral", "edr isolate host last([r, \"dns-primary\"])",
                  "it matches dns-primary in exclude_hosts"),
  };
}

std::vector<ReadingRow> rows() {
  std::vector<ReadingRow> all = helper_rows();
  for (ReadingRow& row : count_rows()) all.push_back(std::move(row));
  for (ReadingRow& row : way_rows()) all.push_back(std::move(row));
  return all;
}

// Whether an action line of `out` ends with the target.
bool acted_on(const std::string& out, const std::string& target) {
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with("\u26a1 ACTION") && line.ends_with(" " + target)) return true;
  return false;
}

class GuardReading : public ::testing::TestWithParam<ReadingRow> {};

TEST_P(GuardReading, GuardSaysWhatRunDoes) {
  const ReadingRow& row = GetParam();
  InitProject project;
  project.playbook(row.playbook());

  const Outcome run = project.qorv({"run", "p.qorv"});
  const Outcome guard = project.qorv({"guard", "--json", "p.qorv"});
  const auto report = nlohmann::json::parse(guard.out, nullptr, false);
  ASSERT_TRUE(report.is_object() && report.contains("violations")) << guard.out << guard.err;

  if (row.refusal.empty()) {
    EXPECT_EQ(run.status, 0) << run.err;
    for (const auto& target : row.acts) EXPECT_TRUE(acted_on(run.out, target)) << target << "\n" << run.out;
    EXPECT_EQ(guard.out, "{\"status\":\"ok\",\"violations\":[]}\n") << guard.err;
    EXPECT_EQ(guard.status, 0);
    const Outcome test = project.qorv({"test", "p.qorv"});
    EXPECT_EQ(test.status, 0) << test.out << test.err;
    return;
  }

  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find(row.refusal), std::string::npos) << run.err;
  EXPECT_EQ(run.out.find("\u26a1 ACTION"), std::string::npos) << "run acted before refusing:\n" << run.out;

  EXPECT_EQ(guard.status, 1) << guard.out;
  bool reported = false;
  for (const auto& m : report["violations"]) {
    if (!m.is_string()) continue;
    const std::string text = m.get<std::string>();
    reported |= text.find(row.refusal) != std::string::npos ||
                (row.budget && text.find("could not be read before running") != std::string::npos);
  }
  EXPECT_TRUE(reported) << "guard did not report \"" << row.refusal << "\": " << guard.out;
}

INSTANTIATE_TEST_SUITE_P(Rows, GuardReading, ::testing::ValuesIn(rows()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace qorv::e2e::reading
