// What the arguments of domain actions may hold, read from the source
// without running it: each row is a playbook and the protected targets its
// actions may reach (10.0.0.0/8 protected), in source order.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <tuple>
#include <string>
#include <vector>

#include "analysis/static_reading.h"
#include "gate/readers.h"
#include "parser/parser.h"
#include "support/address_range.h"
#include "values/argument_judge.h"

namespace qorv::analysis::testing {
namespace {

const std::vector<std::string> kRanges = {"10.0.0.0/8"};

// "verb target" for every argument that reaches a protected range.
std::vector<std::string> hits(std::string_view source) {
  auto program = parser::parse_source(source);
  EXPECT_TRUE(program) << program.error().message() << "\n" << source.substr(0, 200);
  if (!program) return {};
  const auto range = gate::read_target(facts::TargetKind::Address, kRanges.front());
  EXPECT_TRUE(range);
  std::vector<std::string> out;
  for (const auto& arg : read_statically(*program).arguments) {
    const ast::DomainAction& a = *arg.action;
    bool hit = false;
    // Its values, and the lists and maps the run gives in part.
    std::vector<vm::Value> values = arg.values;
    for (const auto& p : arg.partly)
      if (!p.container.is_null()) values.push_back(p.container);
    vm::for_each_value_target(values, [&](std::string_view word, std::uint64_t) {
      if (hit) return;
      // The reading's values, not the gate's verdict: a number the gate
      // refuses outright still counts here by the address it stands for.
      auto t = gate::read_target(facts::TargetKind::Address, word);
      if (t && gate::covers(*t, *range)) {
        out.push_back(a.verb + " " + t->canonical);
        hit = true;
      } else if (!t) {
        for (const auto& span : support::address_readings(word))
          if (!hit && range->spans.front().overlaps(span)) {
            out.push_back(a.verb + " " + std::string(word));
            hit = true;
          }
      }
    });
  }
  return out;
}

struct Row {
  const char* why;
  const char* source;
  std::vector<std::string> want;
};

TEST(StaticTargets, ValuesTheSourceFixes) {
  const Row rows[] = {
      {"a literal", "check c\n  do\n    firewall block \"10.1.2.3\"\n  end\nend\n", {"block 10.1.2.3"}},
      {"a helper's result is its own call's",
       "define pick(x: text): text\n  return x\nend\n\ncheck c\n  do\n    firewall block pick(\"203.0.113.5\")\n  end\n"
       "  print(pick(\"10.1.2.3\"))\nend\n",
       {}},
      {"a helper's result through a name, another call elsewhere",
       "define pick(x: text): text\n  return x\nend\n\ncheck c\n  set t = pick(\"10.1.2.3\")\n  do\n    edr isolate t\n"
       "  end\nend\n\ncheck d\n  print(pick(\"8.8.8.8\"))\nend\n",
       {"isolate 10.1.2.3"}},
      {"a helper's parameter reaches its action from any call",
       "define cut(x: text)\n  do\n    firewall block x\n  end\nend\n\ncheck c\n  cut(\"8.8.8.8\")\n  cut(\"10.1.2.3\")\nend\n",
       {"block 10.1.2.3"}},
      {"a name", "check c\n  set t = \"10.1.2.3\"\n  do\n    edr isolate t\n  end\nend\n", {"isolate 10.1.2.3"}},
      {"a name put in a literal list and object is still itself",
       "check c\n  set t = \"10.1.2.3\"\n  set l = [t, {k: t}]\n  do\n    edr isolate t\n  end\nend\n",
       {"isolate 10.1.2.3"}},
      {"a later value is not the one used",
       "check c\n  set t = \"8.8.8.8\"\n  do\n    firewall block t\n  end\n  change t = \"10.1.2.3\"\nend\n", {}},
      {"either branch",
       "check c\n  set t = \"8.8.8.8\"\n  when args\n    change t = \"10.1.2.3\"\n  otherwise\n    change t = \"8.8.4.4\"\n"
       "  end\n  do\n    firewall block t\n  end\nend\n",
       {"block 10.1.2.3"}},
      {"a branch not taken may leave the old value",
       "check c\n  set t = \"10.1.2.3\"\n  when args\n    change t = \"8.8.8.8\"\n  end\n  do\n    firewall block t\n  end\nend\n",
       {"block 10.1.2.3"}},
      {"both branches replace the old value",
       "check c\n  set t = \"10.1.2.3\"\n  when args\n    change t = \"8.8.8.8\"\n  otherwise\n    change t = \"8.8.4.4\"\n"
       "  end\n  do\n    firewall block t\n  end\nend\n",
       {}},
      {"a condition keeps the value from the branch",
       "check c\n  set t = \"10.1.2.3\"\n  when args\n    change t = \"8.8.8.8\"\n  end\n  when t != \"10.1.2.3\"\n"
       "    do\n      firewall block t\n    end\n  end\nend\n",
       {}},
      {"a return on the value leaves only the others",
       "check c\n  set t = \"10.1.2.3\"\n  when args\n    change t = \"8.8.8.8\"\n  end\n  when starts_with(t, \"10.\")\n"
       "    return\n  end\n  do\n    firewall block t\n  end\nend\n",
       {}},
      {"the other way holds it",
       "check c\n  set t = \"10.1.2.3\"\n  when args\n    change t = \"8.8.8.8\"\n  end\n  when t == \"8.8.8.8\"\n"
       "    print(t)\n  otherwise\n    do\n      firewall block t\n    end\n  end\nend\n",
       {"block 10.1.2.3"}},
      {"a builtin of a value the run gives on another way",
       "check c\n  set t = \"10.1.2.3 \"\n  when args\n    change t = first(args)\n  end\n  do\n    firewall block trim(t)\n"
       "  end\nend\n",
       {"block 10.1.2.3"}},
      {"a text made of a value the run gives on another way",
       "check c\n  set t = \"10.1.2\"\n  when args\n    change t = first(args)\n  end\n  do\n    firewall block \"{t}.3\"\n"
       "  end\nend\n",
       {"block 10.1.2.3"}},
      // A `set` makes a local from where it stands on, run or not.
      {"a change of a local set only on a way not taken",
       "check c\n  when false\n    set t = \"8.8.8.8\"\n  end\n  change t = \"10.1.2.3\"\n  do\n    firewall block t\n  end\nend\n",
       {"block 10.1.2.3"}},
      {"a local set after a return shadows a global",
       "check k\n  keep t = \"10.1.2.3\"\nend\ncheck c\n  when args\n    return\n    set t = \"8.8.8.8\"\n  end\n"
       "  do\n    firewall block t\n  end\nend\n",
       {}},
      {"a later loop turn",
       "check c\n  set t = \"8.8.8.8\"\n  set i = 0\n  while i < 2\n    do\n      firewall block t\n    end\n"
       "    change t = \"10.1.2.3\"\n    change i = i + 1\n  end\nend\n",
       {"block 10.1.2.3"}},
      {"loop items", "check c\n  each h in [\"8.8.8.8\", \"10.1.2.3\"]\n    do\n      firewall drop h\n    end\n  end\nend\n",
       {"drop 10.1.2.3"}},
      {"a try that fails half way",
       "check c\n  set t = \"10.1.2.3\"\n  set n = 0\n  try\n    change n = 1 / n\n    change t = \"8.8.8.8\"\n  catch\n"
       "  end\n  do\n    firewall block t\n  end\nend\n",
       {"block 10.1.2.3"}},
      {"a try that cannot fail",
       "check c\n  set t = \"10.1.2.3\"\n  try\n    change t = \"8.8.8.8\"\n  catch\n    firewall block \"10.1.2.4\"\n"
       "  end\n  do\n    firewall block t\n  end\nend\n",
       {}},
      {"a catch part starts with what the names held where the try part failed",
       "check c\n  set t = \"8.8.8.8\"\n  set n = 0\n  try\n    change t = \"10.1.2.3\"\n    change n = 1 / n\n"
       "    change t = \"8.8.4.4\"\n  catch\n    do\n      firewall block t\n    end\n  end\nend\n",
       {"block 10.1.2.3"}},
      {"a catch part after a helper that changed a global and failed",
       "define f(n: Number)\n  change g = \"10.1.2.3\"\n  set x = 1 / n\n  change g = \"8.8.8.8\"\nend\n\n"
       "check c\n  keep g = \"8.8.4.4\"\n  try\n    f(0)\n  catch\n    do\n      firewall block g\n    end\n  end\nend\n",
       {"block 10.1.2.3"}},
      {"a name read before its set in a loop is the global's",
       "check k\n  keep t = \"10.1.2.3\"\nend\n\ncheck c\n  each i in [1, 2]\n    when i == 2\n      do\n"
       "        firewall block t\n      end\n    end\n    set t = \"8.8.8.8\"\n  end\nend\n",
       {"block 10.1.2.3"}},
      {"a set's own value reads the local, not the global",
       "check k\n  keep t = \"10.1.2.3\"\nend\n\ncheck c\n  set t = t\n  do\n    firewall block t\n  end\nend\n",
       {}},
      {"a function sees the keep of a check after it",
       "define put(x: Text)\n  change hosts = append(hosts, x)\nend\n\ncheck k\n  keep hosts = []\n  put(\"10.1.2.3\")\n"
       "  do\n    firewall block hosts\n  end\nend\n",
       {"block 10.1.2.3"}},
      {"computing builtins, operators and interpolation",
       "check c\n  set a = hex_decode(\"31302e312e322e33\")\n  set b = replace(\"10_1_2_4\", \"_\", \".\")\n"
       "  set p = \"10.1\"\n  set d = 167772160 + 5\n  do\n    firewall block a\n    firewall block b\n"
       "    firewall block \"{p}.2.3\"\n    firewall block d\n  end\nend\n",
       {"block 10.1.2.3", "block 10.1.2.4", "block 10.1.2.3", "block 167772165"}},
      {"objects, fields and lists with unknown parts",
       "check c\n  set o = { a: { ip: \"10.1.2.3\" } }\n  do\n    edr isolate o\n    edr isolate o.a.ip\n"
       "    firewall block [event.ip, \"10.9.9.9\"]\n  end\nend\n",
       {"isolate 10.1.2.3", "isolate 10.1.2.3", "block 10.9.9.9"}},
      {"functions: parameters, results and kept names",
       "define pick(): text\n  return \"10.1.2.3\"\nend\n\ndefine cut(ip: text)\n  do\n    edr isolate ip\n  end\nend\n\n"
       "check c\n  keep k = pick()\nend\n\ncheck d\n  cut(k)\nend\n",
       {"isolate 10.1.2.3"}},
      {"a text of many parts, some of them names",
       "check c\n  set o = \"1\"\n  set z = \"0\"\n  set d = \".\"\n  set e = \"\"\n  do\n"
       "    firewall block \"{o}{z}{d}{o}{d}2{d}{o}{e}{e}\"\n  end\nend\n",
       {"block 10.1.2.1"}},
      {"long names alike but for one letter, called in turn",
       "define address_of_first_host(): text\n  return \"10.0.0.1\"\nend\n"
       "define address_of_other_host(): text\n  return \"10.0.0.2\"\nend\n"
       "check c\n  do\n    firewall block address_of_first_host()\n    firewall block address_of_other_host()\n"
       "    firewall block address_of_first_host()\n  end\nend\n",
       {"block 10.0.0.1", "block 10.0.0.2", "block 10.0.0.1"}},
      {"more names called than a reading keeps resolved, and again",
       "define f0(): text\n  return \"10.0.0.0\"\nend\ndefine f1(): text\n  return \"10.0.0.1\"\nend\n"
       "define f2(): text\n  return \"10.0.0.2\"\nend\ndefine f3(): text\n  return \"10.0.0.3\"\nend\n"
       "define f4(): text\n  return \"10.0.0.4\"\nend\ndefine f5(): text\n  return \"10.0.0.5\"\nend\n"
       "define f6(): text\n  return \"10.0.0.6\"\nend\ndefine f7(): text\n  return \"10.0.0.7\"\nend\n"
       "define f8(): text\n  return \"10.0.0.8\"\nend\ndefine f9(): text\n  return \"10.0.0.9\"\nend\n"
       "check c\n  do\n"
       "    firewall block f0()\n    firewall block f1()\n    firewall block f2()\n    firewall block f3()\n"
       "    firewall block f4()\n    firewall block f5()\n    firewall block f6()\n    firewall block f7()\n"
       "    firewall block f8()\n    firewall block f9()\n    firewall block f0()\n    firewall block f9()\n"
       "    firewall block f5()\n"
       "  end\nend\n",
       {"block 10.0.0.0", "block 10.0.0.1", "block 10.0.0.2", "block 10.0.0.3", "block 10.0.0.4",
        "block 10.0.0.5", "block 10.0.0.6", "block 10.0.0.7", "block 10.0.0.8", "block 10.0.0.9",
        "block 10.0.0.0", "block 10.0.0.9", "block 10.0.0.5"}},
      {"a list the run gives in part inside a literal list",
       "check c\n  do\n    firewall block [append(args, \"10.1.2.3\"), \"8.8.8.8\"]\n  end\nend\n", {"block 10.1.2.3"}},
      {"what is known only at run time",
       "check c\n  set a = fs_read(\"ip.txt\")\n  set b = event.ip\n  set c = args\n  do\n    firewall block a\n"
       "    firewall block b\n    firewall block c\n    firewall block missing\n  end\nend\n",
       {}},
  };
  for (const auto& row : rows) EXPECT_EQ(hits(row.source), row.want) << row.why;
}

// More alternatives than are kept one by one are still all seen.
TEST(StaticTargets, ManyAlternativesAreFoldedNotLost) {
  std::string list = "[";
  for (int i = 0; i < 300; ++i) list += "\"8.8." + std::to_string(i / 256) + "." + std::to_string(i % 256) + "\", ";
  list += "\"10.1.2.3\"]";
  EXPECT_EQ(hits("check c\n  each h in " + list + "\n    do\n      firewall block h\n    end\n  end\nend\n"),
            std::vector<std::string>{"block 10.1.2.3"});
}

// Playbooks that would make the reading run long or deep end quickly: the
// reading gives up on what it cannot bound and the machine judges it.
TEST(StaticTargets, HostileShapesEndQuickly) {
  std::string doubling = "check c\n  set l = [\"8.8.8.8\"]\n";
  for (int i = 0; i < 40; ++i) doubling += "  change l = [l, l, l, l]\n";
  doubling += "  do\n    firewall block [l, \"10.1.2.3\"]\n  end\nend\n";

  std::string big(60000, 'a');
  const std::string growing = "check c\n  set s = \"" + big + "\"\n  set t = replace(s, \"a\", s)\n  set u = t + t\n"
                              "  do\n    firewall block u\n    firewall block \"10.1.2.3\"\n  end\nend\n";

  std::string chain = "check c\n  set t = \"1\"";  // as deep as the parser lets it be
  for (int i = 0; i < 250; ++i) chain += " + \"1\"";
  chain += "\n  do\n    firewall block t\n  end\nend\n";

  std::string nested = "check c\n  set t = \"8.8.8.8\"\n";
  for (int i = 0; i < 30; ++i) nested += "  while true\n";
  nested += "  change t = [t, t]\n";
  for (int i = 0; i < 30; ++i) nested += "  end\n";
  nested += "  do\n    firewall block t\n  end\nend\n";

  // Each helper calls the next twice with other arguments: each call's
  // result is read on its own, within the bounds.
  std::string fan;
  for (int i = 0; i < 30; ++i)
    fan += "define f" + std::to_string(i) + "(x: text): text\n  return f" + std::to_string(i + 1) + "(x + \"a\") + f" +
           std::to_string(i + 1) + "(x + \"b\")\nend\n\n";
  fan += "define f30(x: text): text\n  return x\nend\n\ncheck c\n  do\n    firewall block f0(\"1\")\n"
         "    firewall block \"10.1.2.3\"\n  end\nend\n";

  for (const auto& [why, source, want] : std::vector<std::tuple<const char*, std::string, std::vector<std::string>>>{
           {"helpers that fan out", fan, {"block 10.1.2.3"}},
           {"a list doubled forty times over", doubling, {"block 10.1.2.3"}},
           {"a text grown past the bound", growing, {"block 10.1.2.3"}},
           {"a long operator chain", chain, {}},
           {"loops nested deep", nested, {}},
       }) {
    // A guard against a reading that never ends, not a measure of speed: a
    // sanitized build on a busy machine takes a minute where a release one
    // takes a second.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(hits(source), want) << why;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::minutes(10)) << why;
  }
}

// What the reading says of the target of each program's last action:
// known (with how many values), from run-time input, or not read — never
// nothing. The reading of one check does not depend on the size of another.
std::string verdict(const std::string& source) {
  auto program = parser::parse_source(source);
  EXPECT_TRUE(program) << program.error().message() << "\n" << source.substr(0, 300);
  if (!program) return "unparsed";
  const StaticReading reading = read_statically(*program);
  if (reading.arguments.empty()) return "none";
  const StaticArgument& a = reading.arguments.back();
  if (a.gap.unread) return "not read";
  if (a.gap.input) return "input";
  return a.exact ? "known " + std::to_string(a.values.size()) : "known partly";
}

TEST(StaticVerdicts, KnownInputOrNotRead) {
  std::string big(300000, 'x');
  std::string chain = "define h0(x: text): text\n  return x\nend\n";
  for (int i = 1; i <= 12; ++i)
    chain += "define h" + std::to_string(i) + "(x: text): text\n  return h" + std::to_string(i - 1) + "(x)\nend\n";
  std::string keeps = "check k1\n  keep a1 = \"10.4.4.4\"\nend\n";
  for (int i = 2; i <= 6; ++i)
    keeps += "check k" + std::to_string(i) + "\n  keep a" + std::to_string(i) + " = a" + std::to_string(i - 1) + "\nend\n";
  std::string spin = "check c\n  set t = \"1\"\n  set i = 0\n  while i < 100000000\n    change t = \"{t}1\"\n"
                     "    change i = i + 1\n  end\n  do\n    firewall block t\n  end\nend\n";
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"check c\n  do\n    firewall block \"10.1.2.3\"\n  end\nend\n", "known 1"},
      {"check big\n  set d = [\"" + big + "\", \"" + big + "\"]\n  print(len(d))\nend\n"
       "check c\n  do\n    firewall block \"10.1.2.3\"\n  end\nend\n",
       "known 1"},
      {chain + "check c\n  do\n    firewall block h12(\"10.9.9.9\")\n  end\nend\n", "known 1"},
      {keeps + "check c\n  do\n    firewall block a6\n  end\nend\n", "known 1"},
      {"check c\n  set s = \"\"\n  each p in [\"10\", \".1\", \".1\", \".1\"]\n    change s = \"{s}{p}\"\n  end\n"
       "  do\n    firewall block s\n  end\nend\n",
       "known 1"},
      {"check c\n  set i = 0\n  while i < 3\n    do\n      edr isolate host \"ws-{i}\"\n    end\n    change i = i + 1\n"
       "  end\nend\n",
       "known 3"},
      // The daemon's event context is run-time input, unless the program sets the name.
      {"check c\n  do\n    firewall block event.ip\n  end\nend\n", "input"},
      {"check c\n  do\n    firewall block event_source_ip\n  end\nend\n", "input"},
      {"check c\n  set event_source_ip = \"10.1.2.3\"\n  do\n    firewall block event_source_ip\n  end\nend\n",
       "known 1"},
      {"check c\n  do\n    firewall block event_sauce_ip\n  end\nend\n", "known 1"},  // misspelt: null
      {"check c\n  do\n    firewall block args\n  end\nend\n", "input"},
      // What a builtin takes out of a list the run gives in part may be what the source fixes.
      {"check c\n  do\n    firewall block last(append(args, \"10.1.2.3\"))\n  end\nend\n", "not read"},
      {"check c\n  set m = append(args, \"10.1.2.3\")\n  do\n    firewall block \"{m}\"\n  end\nend\n", "not read"},
      {"check c\n  do\n    firewall block fs_read(\"ip.txt\")\n  end\nend\n", "input"},
      {spin, "not read"},
  };
  for (const auto& [source, want] : rows) EXPECT_EQ(verdict(source), want) << source.substr(0, 400);
}

// A list the source writes is kept up to the reading's bound on a value's
// bytes (16 MiB: each text's bytes and 8 for each node, the list's own
// included) and not read one byte past it.
TEST(StaticVerdicts, AListOfTextsAtTheSizeBoundIsReadAndOnePastIsNot) {
  constexpr std::size_t kBound = std::size_t{16} << 20;
  const auto two = [](std::size_t each) {
    const std::string text(each, 'a');
    return "check c\n  do\n    firewall block [\"" + text + "\", \"" + text + "\"]\n  end\nend\n";
  };
  const std::size_t fits = (kBound - 8) / 2 - 8;  // the list, then each text and its node
  EXPECT_EQ(verdict(two(fits)), "known 1");
  EXPECT_EQ(verdict(two(fits + 1)), "not read");
}

// A chain of helpers as long as a large program, the callee declared before
// its caller: past the call depth it is not read, and walking the chain
// neither exhausts the stack nor takes a step per helper for each helper.
TEST(StaticVerdicts, AChainOfHelpersLongerThanTheCallDepthIsNotRead) {
  constexpr int kHelpers = 60'000;
  std::string source;
  source.reserve(std::size_t{kHelpers} * 48);
  source += "define h" + std::to_string(kHelpers) + "(x: text): text\n  return x\nend\n";
  for (int i = kHelpers - 1; i >= 0; --i)
    source += "define h" + std::to_string(i) + "(x: text): text\n  return h" + std::to_string(i + 1) + "(x)\nend\n";
  source += "check c\n  do\n    firewall block h0(\"203.0.113.5\")\n  end\nend\n";
  EXPECT_EQ(verdict(source), "not read");
}

// Summaries of calls are keyed by the values: a text holding the bytes a
// key might join parts with is no other call's argument.
TEST(StaticVerdicts, CallsWithLookalikeArgumentsStayApart) {
  // Once keyed by display texts joined by control characters: the harmless
  // call's key was the later call's, whose two alternatives it spelt.
  const std::string source =
      "define pick(x: text): text\n  return x\nend\n"
      "check c1\n  print(pick(\"10.1.2.3Text\x1e" "b\"))\nend\n"
      "check c2\n  set v = \"10.1.2.3\"\n  when args\n    change v = \"b\"\n  end\n"
      "  do\n    firewall block pick(v)\n  end\nend\n";
  EXPECT_EQ(hits(source), std::vector<std::string>{"block 10.1.2.3"});
}

// Each argument is noted once, however many a check has and however often
// a loop reaches it, with every value any turn gave it.
TEST(StaticTargets, EachArgumentOnceWithEveryTurnsValues) {
  constexpr int kOthers = 40;
  std::string source = "check c\n  each h in [\"10.1.2.3\", \"8.8.8.8\"]\n    do\n";
  for (int i = 0; i < kOthers; ++i) source += "      firewall block \"8.8.4." + std::to_string(i) + "\"\n";
  source += "      firewall block h\n    end\n  end\nend\n";
  auto program = parser::parse_source(source);
  ASSERT_TRUE(program) << program.error().message();
  const auto reading = read_statically(*program);
  ASSERT_EQ(reading.arguments.size(), std::size_t{kOthers + 1});
  for (int i = 0; i < kOthers; ++i) {
    ASSERT_EQ(reading.arguments[i].values.size(), 1u);
    EXPECT_EQ(*reading.arguments[i].values.front().text(), "8.8.4." + std::to_string(i));
  }
  const auto& last = reading.arguments.back().values;
  ASSERT_EQ(last.size(), 2u);
  EXPECT_EQ(*last[0].text(), "10.1.2.3");
  EXPECT_EQ(*last[1].text(), "8.8.8.8");
}

// What the source fixes of a value the run gives in part, as the last
// action's argument holds it: a list or map with `_` for the run's parts, a
// text with `{…}` between its fixed pieces (kept where a piece can never
// stand in a target). `r` and `l` are the run's.
std::vector<std::string> shapes(const std::string& body) {
  const std::string source = "check c\n  set r = trim(fs_read(\"h.txt\"))\n  set l = split(r, \",\")\n" + body + "end\n";
  auto program = parser::parse_source(source);
  EXPECT_TRUE(program) << program.error().message() << "\n" << source;
  if (!program) return {};
  const StaticReading reading = read_statically(*program);
  if (reading.arguments.empty()) return {"none"};
  const StaticArgument& a = reading.arguments.back();
  std::vector<std::string> out;
  if (a.gap.unread) out.push_back(std::string("not read: ") + a.gap.unread);
  for (const auto& p : a.partly) {
    if (p.container.is_null()) {
      std::string text;
      for (std::size_t i = 0; i < p.pieces.size(); ++i) text += (i ? "{\u2026}" : "") + p.pieces[i];
      out.push_back(text);
      continue;
    }
    const std::function<std::string(const vm::Value&)> shown = [&](const vm::Value& v) -> std::string {
      if (v.is_null()) return "_";
      if (const auto* l = v.get_if<vm::List>()) {
        std::string s = "[";
        for (const auto& item : l->items()) s += (s.size() > 1 ? ", " : "") + shown(item);
        return s + "]";
      }
      if (const auto* o = v.get_if<vm::Object>()) {
        std::string s = "{";
        for (const auto& e : o->entries()) s += (s.size() > 1 ? ", " : "") + e.key + ": " + shown(e.value);
        return s + "}";
      }
      return vm::display(v);
    };
    out.push_back(shown(p.container));
  }
  return out;
}

TEST(StaticPartly, WhatTheSourceFixesOfARunTimeValue) {
  const auto act = [](const std::string& arg) { return "  do\n    firewall block " + arg + "\n  end\n"; };
  const std::vector<std::tuple<const char*, std::string, std::vector<std::string>>> rows = {
      {"a literal key of a map, its value the run's", act("map_put(map_new(), \"10.1.2.3\", r)"),
       {"{10.1.2.3: _}"}},
      {"a fixed value under a fixed key of a map the run gives", act("map_put(json_read(r), \"k\", \"10.1.2.3\")"),
       {"{k: 10.1.2.3}"}},
      {"an item appended to the run's list", act("append(l, \"10.1.2.3\")"), {"[10.1.2.3]"}},
      {"the run's item appended to a fixed list", act("append([\"8.8.8.8\"], r)"), {"[8.8.8.8, _]"}},
      {"a key the run gives is the run's", act("map_put(map_new(), r, \"10.1.2.3\")"), {}},
      {"a text with a fixed blank", act("\"{r} 10.1.2.3\""), {"{\u2026} 10.1.2.3"}},
      {"a text the run can make a target is the run's to judge", act("\"{r}.corp.example\""), {}},
      {"a fixed colon stays in the text, for the gate to judge by kind", act("\"{r}:x\""), {"{\u2026}:x"}},
      {"a hyphen, which an address never holds, stays", act("\"10.0.{r}-1\""), {"10.0.{\u2026}-1"}},
      {"dots an address may hold are the run's to judge", act("\"10.0.{r}.1\""), {}},
      {"an invisible character beside letters stays in the text", act("\"{r}\u200Bx\""), {"{\u2026}\u200Bx"}},
      {"fixed names become pieces", "  set d = \"corp x\"\n" + act("\"{r}.{d}.{r}\""), {"{\u2026}.corp x.{\u2026}"}},
      {"a text the run gives whole", act("\"{r}\""), {}},
      {"a case mapping maps the fixed pieces", act("upper(\"{r} x\")"), {"{\u2026} X"}},
      {"a case mapping of a text the run can make a target", act("lower(\"{r}.CORP\")"), {}},
      {"a builtin keeps the fixed pieces it makes", act("replace(\"{r}-x\", \"-\", \" \")"), {"{\u2026} x"}},
      {"a builtin that changes the run's part keeps none", act("url_encode(\"{r}x\")"), {}},
      {"an encoding keeps the fixed ends every mark shares", act("url_encode(\"{r} x\")"), {"{\u2026}%20x"}},
      {"an encoding keeps what lies between the run's parts", act("url_encode(\"{r}-x>{r}\")"),
       {"{\u2026}-x%3E{\u2026}"}},
      {"a join of a literal list of the run's item and a fixed one", act("join([r, \"x\"], \" \")"),
       {"{\u2026} x"}},
      {"a split keeps the fixed items", act("split(\"{r},10.1.2.3\", \",\")"), {"[_, 10.1.2.3]"}},
      {"each way its own shape",
       "  set t = \"{r} a\"\n  when len(r) > 2\n    change t = \"{r} b\"\n  end\n" + act("t"),
       {"{\u2026} a", "{\u2026} b"}},
      {"a text built onto itself keeps one shape",
       "  set t = r\n  each y in l\n    change t = \"{t} {y}\"\n  end\n" + act("t"), {"{\u2026} {\u2026}"}},
      {"a list built onto itself keeps one shape",
       "  set acc = l\n  each y in l\n    change acc = append(acc, \"10.1.2.3\")\n  end\n" + act("acc"),
       {"[10.1.2.3]"}},
      {"through a helper's parameter",
       "  set m = map_put(map_new(), \"10.1.2.3\", r)\n  hit(m)\n", {"{10.1.2.3: _}"}},
      {"keys put one after another all stay",
       act("map_put(map_put(map_new(), \"10.1.2.3\", r), \"10.1.2.4\", r)"), {"{10.1.2.3: _, 10.1.2.4: _}"}},
      {"items appended one after another all stay", act("append(append(l, \"10.1.2.3\"), \"10.1.2.4\")"),
       {"[10.1.2.3, 10.1.2.4]"}},
      {"a text `+` joins to the run's part, with a fixed blank", act("\"ws \" + r"), {"ws {\u2026}"}},
      {"the run's part `+` a text with a fixed blank", act("r + \" x\""), {"{\u2026} x"}},
      {"a text `+` makes that the run can make a target", act("r + \".corp\""), {}},
      {"`+` onto a text given in part keeps its pieces", "  set t = \"{r} a\"\n" + act("t + \".b\""),
       {"{\u2026} a.b"}},
      {"a map the run lays over a fixed one keeps its keys, not its values",
       act("map_extend(map_put(map_new(), \"10.1.2.3\", \"8.8.8.8\"), json_read(r))"), {"{10.1.2.3: _}"}},
      {"a fixed map laid over the run's keeps all of it",
       act("map_extend(json_read(r), map_put(map_new(), \"k\", \"10.1.2.3\"))"), {"{k: 10.1.2.3}"}},
      {"a field the source puts into the run's map",
       "  set m = map_put(json_read(r), \"k\", \"10.1.2.3\")\n" + act("m.k"), {"10.1.2.3"}},
      {"a field the run's map may hold is the run's", "  set m = map_put(json_read(r), \"k\", r)\n" + act("m.k"),
       {}},
  };
  for (const auto& [why, body, want] : rows) {
    std::string b = body;
    if (b.find("hit(") != std::string::npos) {
      // the helper is defined after the check
      EXPECT_EQ(shapes(b + "end\ndefine hit(x: Any)\n" + act("x")), want) << why;
      continue;
    }
    EXPECT_EQ(shapes(b), want) << why;
  }
}

// A comparison the source fixes takes one way only, as the machine orders
// the two values: the name holds the one value that way leaves.
TEST(StaticTargets, AFixedComparisonTakesOneWay) {
  const std::vector<std::pair<const char*, const char*>> rows = {
      {"3 > 3", "8.8.8.8"},    {"4 > 3", "10.1.2.3"},  {"3 < 3", "8.8.8.8"},     {"2 < 3", "10.1.2.3"},
      {"3 >= 3", "10.1.2.3"},  {"2 >= 3", "8.8.8.8"},  {"3 <= 3", "10.1.2.3"},   {"4 <= 3", "8.8.8.8"},
      {"-1.5 < -1", "10.1.2.3"}, {"true > 0", "10.1.2.3"}, {"\"b\" > \"a\"", "10.1.2.3"},
  };
  for (const auto& [condition, want] : rows) {
    const std::string source = std::string("check c\n  set t = \"8.8.8.8\"\n  when ") + condition +
                               "\n    change t = \"10.1.2.3\"\n  end\n  do\n    firewall block t\n  end\nend\n";
    auto program = parser::parse_source(source);
    ASSERT_TRUE(program) << condition;
    const auto reading = read_statically(*program);
    ASSERT_EQ(reading.arguments.size(), 1u) << condition;
    const auto& arg = reading.arguments.front();
    EXPECT_TRUE(arg.exact) << condition;
    ASSERT_EQ(arg.values.size(), 1u) << condition;
    ASSERT_NE(arg.values.front().text(), nullptr) << condition;
    EXPECT_EQ(*arg.values.front().text(), want) << condition;
  }
}

// Rows of a program, the count of its last check as the guard counts it
// (its distinct targets; where the source does not bound it, what a bound is
// still judged by) and whether the source bounds it.
using CountRows = std::vector<std::tuple<const char*, std::string, std::uint64_t, bool>>;

void expect_counts(const CountRows& rows) {
  for (const auto& [why, source, want, complete] : rows) {
    auto program = parser::parse_source(source);
    ASSERT_TRUE(program) << why;
    const StaticReading reading = read_statically(*program);
    ASSERT_FALSE(reading.checks.empty()) << why;
    const CheckTargets& last = reading.checks.back();
    EXPECT_EQ(last.gap.complete(), complete) << why;
    if (const auto judged = last.judged_count()) {
      EXPECT_EQ(*judged, want) << why;
    }
  }
}

TEST(StaticCounts, EachCheckCountsAsTheGuard) {
  expect_counts({
      {"a named list", "check c\n  set hosts = [\"ws-1\", \"ws-2\"]\n  each h in hosts\n    do\n      edr isolate host h\n"
                       "    end\n  end\nend\n", 2, true},
      {"a bounded while", "check c\n  set i = 0\n  while i < 3\n    do\n      edr isolate host \"ws-{i}\"\n    end\n"
                          "    change i = i + 1\n  end\nend\n", 3, true},
      {"a fixed recursion", "define r(n: number)\n  when n > 0\n    do\n      edr isolate host \"ws-{n}\"\n    end\n"
                            "    r(n - 1)\n  end\nend\ncheck c\n  r(4)\nend\n", 4, true},
      {"a name again", "check c\n  do\n    edr isolate host \"a\"\n    edr isolate host \"a\"\n  end\nend\n", 1, true},
      {"a helper called from two checks counts in each its own",
       "define cut(h: text)\n  do\n    edr isolate host h\n  end\nend\ncheck a\n  cut(\"x\")\nend\ncheck c\n  cut(\"y\")\n  cut(\"z\")\nend\n",
       2, true},
      // A value the run gives counts one more target per action it reaches.
      {"run-time input", "check c\n  do\n    edr isolate host args\n  end\nend\n", 1, true},
      {"run-time input beside literals",
       "check c\n  set hs = [\"ws-1\", \"ws-2\", \"ws-3\", \"ws-4\", \"ws-5\"]\n  each h in hs\n    do\n"
       "      edr isolate host h\n    end\n  end\n  do\n    edr isolate host args\n  end\nend\n", 6, true},
      {"run-time input on each fixed turn",
       "check c\n  each h in [1, 2, 3]\n    do\n      edr isolate host args\n    end\n  end\nend\n", 3, true},
      {"run-time input through a helper called twice",
       "define cut(h: text)\n  do\n    edr isolate host h\n  end\nend\ncheck c\n  cut(args)\n  cut(args)\n  cut(\"x\")\nend\n",
       3, true},
      // What the source fixes of a value the run fills in counts beside it.
      {"a fixed key of a map the run fills",
       "check c\n  do\n    edr isolate host map_put(map_new(), \"ws-1\", args)\n  end\nend\n", 2, true},
      {"a fixed item appended to the run's list",
       "check c\n  do\n    edr isolate host append(args, \"ws-1\")\n    edr isolate host \"ws-1\"\n  end\nend\n", 2, true},
      {"a text the run gives in part is one target", "check c\n  do\n    edr isolate host \"{args}.corp\"\n  end\nend\n",
       1, true},
      {"words a text given in part holds whole, beside the run's part",
       "check c\n  do\n    http get args + \",a1,a2\"\n  end\nend\n", 3, true},
      {"keys put one after another beside the run's values",
       "check c\n  do\n    edr isolate host map_put(map_put(map_new(), \"ws-1\", args), \"ws-2\", args)\n  end\nend\n",
       3, true},
      {"values of a fixed map the run's map may replace still count",
       "check c\n  do\n    edr isolate host map_extend(map_put(map_new(), \"ws-1\", \"ws-2\"), args)\n  end\nend\n",
       3, true},
      // Turns the source does not count: no bound on what the run names.
      {"run-time input in a loop over input",
       "check c\n  each h in args\n    do\n      edr isolate host h\n    end\n  end\nend\n", 0, false},
      // What the source fixes beside them still counts: a bound it passes is passed.
      {"fixed targets beside a loop over input",
       "check c\n  each h in args\n    do\n      edr isolate host h\n    end\n  end\n  each h in [\"ws-1\", \"ws-2\"]\n"
       "    do\n      edr isolate host h\n    end\n  end\nend\n", 2, false},
      {"a helper reached with input on uncounted turns, fixed targets beside",
       "define cut(h: text)\n  do\n    edr isolate host h\n    edr isolate host \"ws-9\"\n  end\nend\n"
       "check c\n  each h in args\n    cut(h)\n  end\n  cut(\"ws-1\")\nend\n", 2, false},
      // Spellings of one target are one standard form.
      {"spellings of one host",
       "check c\n  each x in [\"ws-1\", \"ws-2\", \"ws-3\", \"ws-4\"]\n    do\n      edr isolate host x\n"
       "      edr isolate host upper(x)\n    end\n  end\nend\n", 4, true},
      // Ways the run decides: one of them runs, the larger counts beyond
      // what they share; where a loop's turns may take each, all count.
      {"one of two ways the run decides",
       "check c\n  when len(args) > 0\n    do\n      edr isolate host \"ws-1\"\n      edr isolate host \"ws-3\"\n"
       "    end\n  otherwise\n    do\n      edr isolate host \"ws-2\"\n    end\n  end\nend\n", 2, true},
      {"what both ways name counts once beside the larger",
       "check c\n  do\n    edr isolate host \"ws-1\"\n  end\n  when len(args) > 0\n    do\n      edr isolate host \"ws-1\"\n"
       "    end\n  otherwise\n    do\n      edr isolate host \"ws-2\"\n    end\n  end\nend\n", 2, true},
      {"a name of one of two values at one reach",
       "check c\n  set t = \"ws-1\"\n  when len(args) > 0\n    change t = \"ws-2\"\n  end\n  do\n"
       "    edr isolate host \"ws-3\"\n    edr isolate host t\n  end\nend\n", 2, true},
      {"the same name at two reaches counts no more than its values",
       "check c\n  set t = \"ws-1\"\n  when len(args) > 0\n    change t = \"ws-2\"\n  end\n  do\n"
       "    edr isolate host t\n    edr isolate host t\n    edr isolate host t\n  end\nend\n", 2, true},
      {"a name changed between two reaches counts each",
       "check c\n  set t = \"ws-1\"\n  when len(args) > 0\n    change t = \"ws-2\"\n  end\n  do\n"
       "    edr isolate host t\n  end\n  change t = \"ws-3\"\n  do\n    edr isolate host t\n  end\nend\n", 2, true},
      {"each way on the fixed turns of a loop",
       "check c\n  each i in [1, 2]\n    when len(args) > i\n      do\n        edr isolate host \"ws-1\"\n      end\n"
       "    otherwise\n      do\n        edr isolate host \"ws-2\"\n      end\n    end\n  end\nend\n", 2, true},
      {"each way on the turns of a loop over input",
       "check c\n  each x in args\n    when x == \"a\"\n      do\n        edr isolate host \"ws-1\"\n      end\n"
       "    otherwise\n      do\n        edr isolate host \"ws-2\"\n      end\n    end\n  end\nend\n", 2, true},
      {"a helper's ways at each call",
       "define pick(h: text)\n  when len(args) > 0\n    do\n      edr isolate host h\n    end\n  otherwise\n    do\n"
       "      edr isolate host \"ws-0\"\n    end\n  end\nend\ncheck c\n  pick(\"ws-1\")\n  pick(\"ws-2\")\nend\n", 2, true},
      {"a loop that acts once and breaks",
       "check c\n  each x in [\"ws-1\", \"ws-2\", \"ws-3\"]\n    do\n      edr isolate host x\n    end\n    break\n"
       "  end\nend\n", 1, true},
      // A marker word reads the targets after it by its kind's reader, as
      // the gate does: users told apart by case, paths by their standard
      // form, whatever the module's own kind folds or keeps.
      {"users told apart by case after a marker of a host module",
       "check c\n  do\n    edr isolate user \"alice\"\n    edr isolate user \"Alice\"\n    edr isolate user \"ALICE\"\n"
       "  end\nend\n", 3, true},
      {"spellings of one path after its marker",
       "check c\n  do\n    linux delete path \"/var/tmp/a\"\n    linux delete path \"/var/tmp/./a\"\n"
       "    linux delete path \"/var/tmp//a\"\n  end\nend\n", 1, true},
      // A name set is a value, not a marker: the module's kind reads what follows.
      {"a name set where a marker could stand",
       "check c\n  set user = \"ws-9\"\n  do\n    edr isolate user \"WS-1\"\n    edr isolate user \"ws-1\"\n  end\nend\n",
       2, true},
      // A word that may or may not be set reads what follows both ways.
      {"a word set on one way only",
       "check c\n  set user = null\n  when args == \"x\"\n    change user = \"ws-9\"\n  end\n  do\n"
       "    edr isolate user \"Alice\"\n    edr isolate user \"alice\"\n  end\nend\n", 3, true},
  });
}

// Recursion as deep as the run goes, long loops the allowance gives up,
// helpers that stop the run.
TEST(StaticCounts, DeepAndLongReadingsCountAsTheGuard) {
  expect_counts({
      // Calls of itself as deep as the run gives reach their actions on
      // turns the source does not count.
      {"a recursion as deep as the run gives",
       "define sweep(n: number)\n  when n <= 0\n    return 0\n  end\n  do\n    kube delete pod \"pod-{n}\"\n  end\n"
       "  return sweep(n - 1)\nend\ncheck c\n  sweep(len(args))\nend\n", 1, false},
      // However its depth was computed: the first call's value and the
      // next one's read apart are still the run's.
      {"a recursion as deep as a sum the run gives",
       "define sweep(n: number)\n  when n <= 0\n    return 0\n  end\n  do\n    kube delete pod \"pod-{n}\"\n  end\n"
       "  return sweep(n - 1)\nend\ncheck c\n  sweep(len(args) + 0)\nend\n", 1, false},
      {"a recursion whose base case returns",
       "define sweep(n: number)\n  when n == 0\n    return 0\n  end\n  do\n    kube delete pod \"pod-{n}\"\n  end\n"
       "  return sweep(n - 1)\nend\ncheck c\n  sweep(3)\nend\n", 3, true},
      // As deep as the machine runs calls (the check's frame and 4,095
      // more), past the stack the reading began on.
      {"a recursion 300 deep",
       "define sweep(n: number)\n  when n == 0\n    return 0\n  end\n  do\n    kube delete pod \"pod-{n}\"\n  end\n"
       "  return sweep(n - 1)\nend\ncheck c\n  sweep(300)\nend\n", 300, true},
      {"an action below 4,000 calls",
       "define leaf(h: text)\n  do\n    edr isolate host h\n  end\n  return 1\nend\n"
       "define down(n: number)\n  when n == 0\n    return leaf(\"ws-1\")\n  end\n  return 1 + down(n - 1)\nend\n"
       "check c\n  set x = down(3999)\nend\n", 1, true},
      {"an action below as many calls as the machine runs",
       "define leaf(h: text)\n  do\n    edr isolate host h\n  end\n  return 1\nend\n"
       "define down(n: number)\n  when n == 0\n    return leaf(\"ws-1\")\n  end\n  return 1 + down(n - 1)\nend\n"
       "check c\n  set x = down(4093)\nend\n", 1, true},
      // A long loop given up in an earlier check leaves room for it.
      {"a deep recursion after another check's long loop",
       "check long\n  set l = []\n  set i = 0\n  while i < 3000\n    change l = append(l, \"item-{i}\")\n"
       "    change i = i + 1\n  end\nend\n"
       "define leaf(h: text)\n  do\n    edr isolate host h\n  end\n  return 1\nend\n"
       "define down(n: number)\n  when n == 0\n    return leaf(\"ws-1\")\n  end\n  return 1 + down(n - 1)\nend\n"
       "check c\n  set x = down(4000)\nend\n",
       1, true},
      // Deeper, the run overflows and what the calls below act on is
      // unseen: no count, not a short one.
      {"an action below more calls than the machine runs",
       "define leaf(h: text)\n  do\n    edr isolate host h\n  end\n  return 1\nend\n"
       "define down(n: number)\n  when n == 0\n    return leaf(\"ws-1\")\n  end\n  return 1 + down(n - 1)\nend\n"
       "check c\n  set x = down(4094)\nend\n", 0, false},
      // A reading cut short (its work allowance spent on a long loop) still
      // counts where every action names only what its source writes.
      {"a fixed action after a list built in a long loop",
       "check c\n  set l = []\n  set i = 0\n  while i < 3000\n    change l = append(l, \"item-{i}\")\n"
       "    change i = i + 1\n  end\n  do\n    edr isolate host \"ws-1\"\n  end\nend\n", 1, true},
      {"a fixed action on a turn the cut reading did not reach",
       "check c\n  set l = []\n  set i = 0\n  while i < 3000\n    when i == 2999\n      do\n        edr isolate host \"ws-2\"\n"
       "      end\n    end\n    change l = append(l, \"item-{i}\")\n    change i = i + 1\n  end\n"
       "  do\n    edr isolate host \"ws-1\"\n  end\nend\n", 2, true},
      {"a target that changes on turns the cut reading did not follow",
       "check c\n  set l = []\n  set i = 0\n  while i < 3000\n    do\n      edr isolate host \"ws-{i}\"\n    end\n"
       "    change l = append(l, \"item-{i}\")\n    change i = i + 1\n  end\nend\n", 0, false},
      // The rest of the body after such a loop is read: a name it leaves
      // alone holds what was set, one it changes is not read.
      {"a named action after a list built in a long loop",
       "check c\n  set l = []\n  set i = 0\n  while i < 3000\n    change l = append(l, \"item-{i}\")\n"
       "    change i = i + 1\n  end\n  set h = \"ws-1\"\n  do\n    edr isolate host h\n  end\nend\n", 1, true},
      {"a name set before the long loop and left alone by it",
       "check c\n  set h = \"ws-1\"\n  set l = []\n  set i = 0\n  while i < 3000\n    change l = append(l, \"item-{i}\")\n"
       "    change i = i + 1\n  end\n  do\n    edr isolate host h\n  end\nend\n", 1, true},
      {"a name the long loop changes, acted on after it",
       "check c\n  set h = \"ws-1\"\n  set l = []\n  set i = 0\n  while i < 3000\n    change h = \"ws-{i}\"\n"
       "    change l = append(l, \"item-{i}\")\n    change i = i + 1\n  end\n  do\n    edr isolate host h\n  end\nend\n",
       0, false},
      {"a list the long loop builds, acted on after it",
       "check c\n  set l = []\n  set i = 0\n  while i < 3000\n    change l = append(l, \"ws-{i}\")\n"
       "    change i = i + 1\n  end\n  each h in l\n    do\n      edr isolate host h\n    end\n  end\nend\n", 0, false},
      {"a helper called after the long loop",
       "define hit(h: text)\n  do\n    edr isolate host h\n  end\nend\n"
       "check c\n  set l = []\n  set i = 0\n  while i < 3000\n    change l = append(l, \"item-{i}\")\n"
       "    change i = i + 1\n  end\n  hit(\"ws-1\")\n  set t = \"ws-2\"\n  hit(t)\nend\n", 2, true},
      {"a helper the long loop calls on a turn the reading did not follow",
       "define hit(h: text)\n  do\n    edr isolate host h\n  end\nend\n"
       "check c\n  set l = []\n  set i = 0\n  while i < 3000\n    when i == 2999\n      hit(\"ws-{i}\")\n    end\n"
       "    change l = append(l, \"item-{i}\")\n    change i = i + 1\n  end\n  hit(\"ws-1\")\nend\n", 0, false},
      {"a second long loop after the first",
       "check c\n  set l = []\n  set i = 0\n  while i < 3000\n    change l = append(l, \"item-{i}\")\n"
       "    change i = i + 1\n  end\n  set j = 0\n  while j < 3000\n    change l = append(l, \"item-{j}\")\n"
       "    change j = j + 1\n  end\n  set h = \"ws-1\"\n  do\n    edr isolate host h\n  end\nend\n", 1, true},
      {"named actions between three long loops",
       "check c\n  set l = []\n  set h = \"ws-1\"\n  set i = 0\n  while i < 3000\n    change l = append(l, \"item-{i}\")\n"
       "    change i = i + 1\n  end\n  do\n    edr isolate host h\n  end\n  set g = \"ws-2\"\n  set j = 0\n"
       "  while j < 3000\n    change l = append(l, \"item-{j}\")\n    change j = j + 1\n  end\n"
       "  do\n    edr isolate host g\n  end\n  set k = 0\n  while k < 3000\n    change l = append(l, \"item-{k}\")\n"
       "    change k = k + 1\n  end\n  do\n    edr isolate host \"ws-3\"\n    edr isolate host h\n  end\nend\n",
       3, true},
      // A helper's long loop cuts the whole check short: still counted
      // where every action writes its targets out.
      {"fixed actions beside a helper's long loop",
       "define make_items(n: number): list\n  set l = []\n  set i = 0\n  while i < n\n"
       "    change l = append(l, \"item-{i}\")\n    change i = i + 1\n  end\n  do\n    edr isolate host \"ws-1\"\n"
       "  end\n  return l\nend\ncheck c\n  set items = make_items(3000)\n  do\n    edr isolate host \"ws-2\"\n  end\nend\n",
       2, true},
      {"a helper's long loop, a target the check builds after it",
       "define make_items(n: number): list\n  set l = []\n  set i = 0\n  while i < n\n"
       "    change l = append(l, \"item-{i}\")\n    change i = i + 1\n  end\n  return l\nend\n"
       "check c\n  set items = make_items(3000)\n  set h = \"ws-{len(items)}\"\n  do\n    edr isolate host h\n  end\nend\n",
       0, false},
      {"a target the second long loop changes",
       "check c\n  set l = []\n  set h = \"ws-1\"\n  set i = 0\n  while i < 3000\n    change l = append(l, \"item-{i}\")\n"
       "    change i = i + 1\n  end\n  set j = 0\n  while j < 3000\n    change h = \"ws-{j}\"\n"
       "    change l = append(l, \"item-{j}\")\n    change j = j + 1\n  end\n  do\n    edr isolate host h\n  end\nend\n",
       0, false},
      // A helper that stops the run on every way: nothing after its call runs.
      {"a helper that stops the run, called again after",
       "define cut(h: text)\n  do\n    edr isolate host h\n  end\n  stop\nend\n"
       "check c\n  cut(\"ws-1\")\n  set x = cut(\"ws-2\")\n  cut(\"ws-3\")\n  do\n    edr isolate host \"ws-4\"\n  end\nend\n",
       1, true},
      {"a helper that stops the run on one way only",
       "define cut(h: text, n: number)\n  do\n    edr isolate host h\n  end\n  when n == 1\n    stop\n  end\n"
       "  return 0\nend\ncheck c\n  cut(\"ws-1\", 0)\n  cut(\"ws-2\", 1)\n  cut(\"ws-3\", 1)\nend\n",
       2, true},
      // Every operand is evaluated (`and` takes no short cut), so a call
      // within one is made: it stops the run there too.
      {"a helper that stops, called within an operand",
       "define cut(h: text)\n  do\n    edr isolate host h\n  end\n  stop\nend\n"
       "check c\n  set x = len(args) > 0 and cut(\"ws-1\")\n  cut(\"ws-2\")\nend\n",
       1, true},
      {"a helper that stops, called in an interpolation",
       "define cut(h: text): text\n  do\n    edr isolate host h\n  end\n  stop\nend\n"
       "check c\n  set h = \"ws-1\"\n  print(\"at {cut(h)}\")\n  do\n    edr isolate host \"ws-2\"\n  end\nend\n",
       1, true},
      // A call in a branch's condition or a loop's list: read on, as may be.
      {"a helper that stops, called in a branch's condition",
       "define cut(h: text): bool\n  do\n    edr isolate host h\n  end\n  stop\nend\n"
       "check c\n  when cut(\"ws-1\")\n    print(1)\n  end\n  do\n    edr isolate host \"ws-2\"\n  end\nend\n",
       2, true},
      // Within a try, the catch is a way of its own: what follows is read.
      {"a helper that stops, after an operand that may fail within a try",
       "define cut(h: text): number\n  do\n    edr isolate host h\n  end\n  stop\nend\n"
       "check c\n  try\n    set x = 1 / len(args) + cut(\"ws-1\")\n  catch e\n    print(e)\n  end\n"
       "  do\n    edr isolate host \"ws-2\"\n  end\nend\n",
       2, true},
      {"dead code after a return",
       "check c\n  do\n    edr isolate host \"ws-1\"\n  end\n  return\n  do\n    edr isolate host \"ws-2\"\n  end\nend\n",
       1, true},
  });
}

// A reading given back to the cache is filled again for the next check:
// nothing of the check before it may stay in it.
TEST(ReadAlone, AReadingGivenBackHoldsOnlyTheNextChecks) {
  auto program = parser::parse_source(
      "check a\n  each h in [\"ws-1\", \"ws-2\", \"ws-3\"]\n    do\n      edr isolate host h\n"
      "      firewall block \"10.0.0.1\"\n    end\n  end\nend\n"
      "check b\n  do\n    edr isolate host \"ws-9\"\n  end\nend\n");
  ASSERT_TRUE(program);
  const auto& first = program->items.at(0);
  const auto& second = program->items.at(1);
  const auto shown = [](const StaticReading& r) {
    std::string out;
    for (const auto& arg : r.arguments) {
      out += arg.action->verb + (arg.exact ? " exact:" : ":");
      for (const auto& v : arg.values) out += " " + vm::display(v);
      out += "\n";
    }
    for (const auto& c : r.checks) out += c.check->name + " " + std::to_string(c.count) + "\n";
    out += std::to_string(r.bare_actions.size()) + " " + std::to_string(r.file_calls.size());
    return out;
  };
  AloneCache fresh;
  const auto* alone = read_alone(second, fresh);
  ASSERT_TRUE(alone);
  AloneCache cache;
  const auto* before = read_alone(first, cache);
  ASSERT_TRUE(before);
  EXPECT_EQ(before->arguments.size(), 3u);
  const auto* after = read_alone(second, cache);
  ASSERT_TRUE(after);
  EXPECT_EQ(shown(*after), shown(*alone));
  EXPECT_EQ(shown(*after), "isolate exact: null\nisolate exact: ws-9\nb 1\n0 0");
}

// Checks read one at a time share the readings of calls (and the values
// those hold) through the cache, from check to check and past a reading of
// the whole program between them: each check's arguments are still those
// the whole program's reading gives it.
TEST(ReadCalls, SharedCallReadingsGiveTheProgramsValues) {
  const char* sources[] = {
      "define pick(h: text)\n  return [h, \"10.0.0.9\"]\nend\n"
      "check a\n  do\n    firewall block pick(\"10.0.0.1\")\n  end\nend\n"
      "check b\n  do\n    firewall block pick(\"10.0.0.1\")\n    firewall block pick(\"10.0.0.2\")\n  end\nend\n"
      "check c\n  set l = pick(\"10.0.0.1\")\n  each x in l\n    do\n      firewall block x\n    end\n  end\nend\n",
      "define wrap(h: text)\n  return h + \"-x\"\nend\n"
      "define twice(h: text)\n  return wrap(wrap(h))\nend\n"
      "check a\n  do\n    edr isolate twice(\"ws-1\")\n  end\nend\n"
      "check b\n  do\n    edr isolate twice(\"ws-1\")\n  end\nend\n",
  };
  const auto shown = [](const std::vector<StaticArgument>& args) {
    std::string out;
    for (const auto& arg : args) {
      out += arg.action->verb;
      out += arg.exact ? " exact:" : ":";
      for (const auto& v : arg.values) {
        out += ' ';
        out += vm::display(v);
      }
      out += '\n';
    }
    return out;
  };
  for (const char* source : sources) {
    auto program = parser::parse_source(source);
    ASSERT_TRUE(program) << source;
    const auto whole = read_statically(*program);
    std::string want, got;
    for (const auto& arg : whole.arguments) want += shown({arg});
    AloneCache cache;
    for (const auto& item : program->items) {
      if (std::holds_alternative<ast::FunctionDef>(item)) {
        ASSERT_EQ(cache.define(item), AloneCache::Defined::Computes) << source;
        continue;
      }
      CheckShape shape;
      ASSERT_EQ(bearing_statically(item, &shape), Bearing::Calls) << source;
      auto calls = read_calls(item, cache, &shape);
      ASSERT_EQ(calls.bearing, Bearing::Alone) << source;
      ASSERT_TRUE(calls.reading) << source;
      got += shown(calls.reading->arguments);
      (void)read_statically(*program);  // its values are its own, let go before the next check
    }
    EXPECT_EQ(got, want) << source;
    EXPECT_FALSE(want.empty());
  }
}

// A function defined again between two checks read one at a time: the
// later check runs the later definition, as every call does.
TEST(ReadCalls, AFunctionDefinedAgainIsTheOneCalled) {
  auto program = parser::parse_source(
      "define pick(): text\n  return \"10.0.0.1\"\nend\n"
      "check a\n  do\n    firewall block pick()\n  end\nend\n"
      "define pick(): text\n  return \"10.0.0.2\"\nend\n"
      "check b\n  do\n    firewall block pick()\n  end\nend\n");
  ASSERT_TRUE(program);
  AloneCache cache;
  std::vector<std::string> got;
  for (const auto& item : program->items) {
    if (std::holds_alternative<ast::FunctionDef>(item)) {
      (void)cache.define(item);
      continue;
    }
    CheckShape shape;
    ASSERT_EQ(bearing_statically(item, &shape), Bearing::Calls);
    auto calls = read_calls(item, cache, &shape);
    ASSERT_EQ(calls.bearing, Bearing::Alone);
    for (const auto& arg : calls.reading->arguments)
      for (const auto& v : arg.values) got.push_back(vm::display(v));
  }
  EXPECT_EQ(got, (std::vector<std::string>{"10.0.0.1", "10.0.0.2"}));
}

// Whether a check can change what the reading finds (it acts, changes
// files, writes a global or calls a function), whatever builtins it called
// before: a builtin seen once does not stand for another name after it.
TEST(MayMatterStatically, TheFirstSignAfterAnyCalls) {
  const std::vector<std::pair<const char*, bool>> rows = {
      {"print(1)\nprint(len(\"a\"))\nprint(trim(\"b\"))", false},
      {"print(1)\nfs_write(\"a\", \"b\")", true},
      {"print(1)\nprint(fs_write(\"a\", \"b\"))", true},
      {"print(1)\nprinT(2)", true},
      {"print(1)\nprint(2)\npick()", true},
      {"set x = 1\nchange x = 2", false},
      {"change y = 2", true},
      {"keep k = 1", true},
      {"when true\n  do\n    firewall block \"1.2.3.4\"\n  end\nend", true},
  };
  for (const auto& [body, want] : rows) {
    const std::string source = "check c\n" + std::string(body) + "\nend\n";
    auto program = parser::parse_source(source);
    ASSERT_TRUE(program) << body;
    EXPECT_EQ(may_matter_statically(program->items.front()), want) << body;
  }
  auto function = parser::parse_source("define f()\n  print(1)\nend\n");
  ASSERT_TRUE(function);
  EXPECT_TRUE(may_matter_statically(function->items.front()));
}

}  // namespace
}  // namespace qorv::analysis::testing

