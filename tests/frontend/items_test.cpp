// The checks alone (what `guard` and the playground's check ask for) let
// each top-level item go once its findings are taken: the findings must be
// those of the whole program kept, in the same order, and what is held must
// stay a small part of the source.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "facts/facts.h"
#include "frontend/frontend.h"
#include "gate/readers.h"
#include "vm/guard_memory.h"

namespace qorv::frontend {
namespace {

using Findings = std::vector<Finding>;

std::string text(const Findings& fs) {
  std::string s;
  for (const auto& f : fs)
    s += std::to_string(static_cast<int>(f.stage)) + (f.error ? " E " : " W ") + f.message + " @" +
         std::to_string(f.span.start) + "-" + std::to_string(f.span.end) + ":" + std::to_string(f.span.line) + ":" +
         std::to_string(f.span.col) + " | " + f.help + "\n";
  return s;
}

Output checks(const std::string& source, Rules rules, bool keep) {
  rules.compile = Rules::Compile::Never;
  rules.keep_program = keep;
  return run_stages(source, "p.qorv", rules);
}

// Every kind of finding, with intents and functions declared after the
// checks that use them, and later declarations replacing earlier ones.
const std::string kRich =
    "intent Careful {\n  max_targets: 5\n  colour: \"red\"\n}\n\n"
    "check guarded intent Careful\n  sweep()\n  do\n    edr isolate \"10.1.2.3\"\n  end\nend\n\n"
    "check hasty\n  set n = 1 + \"a\"\n  firewall block \"10.7.7.7\"\n  set who = event.user\n"
    "  do\n    iam disable who\n  end\nend\n\n"
    "check ghost intent Nowhere\n  print(\"x\")\nend\n\n"
    "check many intent Careful\n  do\n    each h in [\"a\", \"b\", \"c\"]\n      edr isolate h\n    end\n  end\nend\n\n"
    "define sweep()\n  do\n    edr isolate \"host-1\"\n  end\nend\n\n"
    "intent Careful {\n  max_targets: 2\n  prohibited_actions: [\"firewall.block\"]\n  shade: 1\n}\n\n"
    "define helper(x: Number)\n  keep k = 1\n  change k = 2\n  do\n    firewall block \"10.9.9.9\"\n  end\nend\n\n"
    "define sweep()\n  do\n    firewall block \"198.51.100.1\"\n  end\nend\n";

// Helpers that compute, one defined after the first check that calls it,
// one that acts, and checks that call them with protected and harmless
// values, act on nothing, or write a global.
const std::string kHelpers =
    "define wrap(x: Text): Text\n  return inner(x)\nend\n\n"
    "check early\n  do\n    firewall block wrap(\"10.3.3.3\")\n  end\nend\n\n"
    "define inner(x: Text): Text\n  return trim(x)\nend\n\n"
    "check calls\n  set t = wrap(\"10.1.2.3\")\n  do\n    each h in [t, wrap(\"198.51.100.7\")]\n"
    "      firewall block h\n    end\n  end\nend\n\n"
    "check same\n  do\n    firewall block wrap(\"10.1.2.3\")\n    firewall block wrap(\"198.51.100.8\")\n  end\nend\n\n"
    "check idle\n  print(wrap(\"10.1.2.3\"))\nend\n\n"
    "define sweep(x: Text)\n  do\n    edr isolate x\n  end\nend\n\n"
    "check sweeps\n  sweep(wrap(\"10.8.8.8\"))\nend\n\n"
    "check too_many\n  do\n    each h in [\"a1\", \"a2\", \"a3\"]\n      edr isolate host wrap(h)\n    end\n  end\nend\n\n";

Rules with_firewall() {
  Rules r;
  r.project = vm::GuardConfig{{vm::GuardConfig::ranges({"10.0.0.0/8"})}};
  return r;
}

TEST(ItemChecks, FindEverythingInStageOrder) {
  const Output out = checks(kRich, with_firewall(), false);
  EXPECT_TRUE(out.parsed);
  EXPECT_FALSE(out.program);
  std::vector<std::string> messages;  // up to the dash of an exclusion's long text
  for (const auto& f : out.findings) messages.push_back(f.message.substr(0, f.message.find(" \u2014")));
  EXPECT_EQ(messages, (std::vector<std::string>{
                          "type mismatch: expected Number, found Number and Text",
                          "cannot assign to immutable binding 'k'",
                          "kinetic action 'firewall block' must be inside a `do` block",
                          "duplicate definition of 'sweep'",
                          "tainted value 'who' passed to kinetic action 'iam disable'",
                          "unknown key 'colour' in intent 'Careful'",
                          "unknown key 'shade' in intent 'Careful'",
                          "action 'firewall.block' is prohibited by intent 'Careful'",
                          "intent 'Nowhere' is not declared",
                          "blast radius 3 exceeds max_targets 2",
                          "Safety: Cannot isolate IP 10.1.2.3",
                          "Safety: Cannot block IP 10.7.7.7",
                          "Safety: Cannot block IP 10.9.9.9",
                      }));
}

// One text under several action forms, in one check and over checks read
// one at a time: what passed for one form is judged again for another.
const std::string kForms =
    "check a\n  do\n    edr isolate \"web-1\"\n    firewall block \"web-1\"\n    edr isolate host \"web-1\"\n"
    "    firewall block \"198.51.100.1\"\n    firewall block ip \"198.51.100.1\"\n"
    "    edr isolate \"10.1.2.3\"\n    firewall block \"10.1.2.3\"\n  end\nend\n\n"
    "check b\n  do\n    each h in [\"web-2\", \"10.1.2.4\"]\n      edr isolate h\n      firewall block h\n"
    "    end\n  end\nend\n\n"
    "check c\n  do\n    firewall block \"web-2\"\n    edr isolate \"10.1.2.4\"\n  end\nend\n";

TEST(ItemChecks, JudgeEachTextForEachActionForm) {
  for (const bool keep : {true, false}) {
    const Output out = checks(kForms, with_firewall(), keep);
    std::vector<std::string> messages;
    for (const auto& f : out.findings) messages.push_back(f.message.substr(0, f.message.find(" \u2014")));
    EXPECT_EQ(messages, (std::vector<std::string>{
                            "Safety: Cannot firewall.block 'web-1'",
                            "Safety: Cannot isolate IP 10.1.2.3",
                            "Safety: Cannot block IP 10.1.2.3",
                            "Safety: Cannot isolate IP 10.1.2.4",
                            "Safety: Cannot firewall.block 'web-2'",
                            "Safety: Cannot firewall.block 'web-2'",
                            "Safety: Cannot isolate IP 10.1.2.4",
                        }))
        << keep;
  }
}

// Many distinct targets that pass, past what a small table of passed texts
// holds, with a protected one now and then (a new one, or the same again):
// each protected one is refused at its own check, and nothing else is.
TEST(ItemChecks, RefuseEachProtectedTargetAmongManyThatPass) {
  std::string source;
  std::vector<std::string> expected;
  for (int i = 0; i < 700; ++i) {
    const std::string at = std::to_string(i / 256) + "." + std::to_string(i % 256);
    std::string ip = "198.51." + at;
    if (i % 97 == 0) ip = "10.0." + at;
    if (i % 97 == 50) ip = "10.9.9.9";
    source += "check c" + std::to_string(i) + "\n  do\n    firewall block \"" + ip + "\"\n  end\nend\n\n";
    if (ip.starts_with("10.")) expected.push_back("Safety: Cannot block IP " + ip);
  }
  for (const bool keep : {true, false}) {
    const Output out = checks(source, with_firewall(), keep);
    std::vector<std::string> messages;
    for (const auto& f : out.findings) messages.push_back(f.message.substr(0, f.message.find(" \u2014")));
    EXPECT_EQ(messages, expected) << keep;
  }
}

struct Case {
  const char* name;
  std::string source;
};

std::vector<Case> cases() {
  return {
      {"Clean", "check a\n  set x = 1\n  print(x)\nend\n"},
      {"Empty", ""},
      {"Rich", kRich},
      {"ParseErrorAfterFindings", kRich + "check bad\n  set = 1\nend\n"},
      {"LexErrorAfterAParseError", "check a\n  set n = 1 + \"a\"\nend\ncheck bad\n  set = 1\nend\ncheck c\n  print($)\nend\n"},
      {"LexErrorAtTheEnd", kRich + "$"},
      {"UnfinishedItem", kRich + "check open\n  print(1)\n"},
      // Past what is kept of the functions and judged checks: the source is
      // read again, functions first.
      {"ManyJudgedChecks",
       [] {
         std::string s;
         while (s.size() < 60'000) s += kRich;
         return s;
       }()},
      // Checks that call functions defined before them are read one at a
      // time, the readings of calls kept from check to check.
      {"ChecksCallingHelpers", kHelpers},
      {"OneTextUnderManyForms", kForms},
      {"ManyChecksCallingHelpers",
       [] {
         std::string s;
         while (s.size() < 60'000) s += kHelpers;
         return s;
       }()},
      // The last `define` of a name is the one that runs, even after a
      // check that calls it.
      {"HelperDefinedAgainAfterTheCheck",
       "define pick(x: Text): Text\n  return \"198.51.100.9\"\nend\n\n"
       "check a\n  do\n    firewall block pick(\"10.1.2.3\")\n  end\nend\n\n"
       "check b\n  print(pick(\"x\"))\nend\n\n"
       "define pick(x: Text): Text\n  return x\nend\n"},
      {"HelperThatActsDefinedAgain",
       "define pick(x: Text): Text\n  return x\nend\n\n"
       "check a\n  print(pick(\"10.1.2.3\"))\nend\n\n"
       "define pick(x: Text): Text\n  do\n    firewall block x\n  end\n  return x\nend\n"},
      // A helper reading a global: kept before it, kept again by a later check.
      {"HelperReadsAGlobal",
       "check first\n  keep target = \"198.51.100.1\"\nend\n\n"
       "define read_target(): Text\n  return target\nend\n\n"
       "check a\n  do\n    firewall block read_target()\n  end\nend\n\n"
       "check later\n  keep target = \"10.4.4.4\"\nend\n"},
      {"HelperReadsANameKeptOnlyAfterIt",
       "define read_target(): Text\n  return target\nend\n\n"
       "check a\n  do\n    firewall block read_target()\n  end\nend\n\n"
       "check later\n  keep target = \"10.4.4.4\"\nend\n"},
      // A helper whose reading costs more than a check's own allowance.
      {"CostlyHelper",
       "define spin(x: Text): Text\n  set i = 0\n  set s = \"\"\n  while i < 1200\n    change s = \"{s}abcdefgh\"\n"
       "    change i = i + 1\n  end\n  return x\nend\n\n"
       "check a\n  do\n    firewall block spin(\"10.1.1.1\")\n  end\nend\n\n"
       "check b\n  do\n    firewall block spin(\"10.1.1.1\")\n    firewall block spin(\"10.2.2.2\")\n  end\nend\n"},
      // Helpers that compute are let go once read and parsed again from
      // their place: in the check's own reading, in the program's (a check
      // calling a name defined later) and under an intent.
      {"LetGoHelpersReadAgain",
       "-- é à ü: wide characters before the helpers\n"
       "define pick(x: Text): Text\n  -- «{x}» ✓\n  return \"{x}\"\nend\n\n"
       "  define twice(x: Text): Text\n    return pick(pick(x))\n  end\n\n"
       "check alone\n  do\n    firewall block twice(\"10.1.2.3\")\n  end\nend\n\n"
       "check later_name\n  do\n    firewall block pick(late(\"10.5.5.5\"))\n  end\nend\n\n"
       "define late(x: Text): Text\n  return twice(x)\nend\n\n"
       "intent One {\n  max_targets: 1\n}\n\n"
       "check judged intent One\n  do\n    each h in [twice(\"a\"), pick(\"b\")]\n      edr isolate h\n    end\n  end\nend\n"},
      {"LetGoHelperReadsAGlobalKeptAfter",
       "define read_target(): Text\n  return target\nend\n\n"
       "check later\n  keep target = \"10.4.4.4\"\nend\n\n"
       "check a\n  do\n    firewall block read_target()\n  end\nend\n"},
      {"ManyJudgedChecksNoFunction",
       [] {
         std::string s = "intent One {\n  max_targets: 1\n}\n";
         for (int i = 0; s.size() < 60'000; ++i)
           s += "check c" + std::to_string(i) + " intent " + (i % 7 == 0 ? "Other" : "One") +
                "\n  do\n    each h in [\"a\", \"b\"]\n      edr isolate h\n    end\n  end\nend\n";
         return s;
       }()},
  };
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class SameFindings : public ::testing::TestWithParam<Case> {};

TEST_P(SameFindings, AsTheWholeProgramUnderEveryRule) {
  Rules bounded = with_firewall();
  bounded.max_blast_radius = 2;  // every check is judged
  Rules strict;
  strict.strict_taint = true;
  for (const Rules& rules : {Rules{}, with_firewall(), bounded, strict}) {
    const Output kept = checks(GetParam().source, rules, true);
    const Output streamed = checks(GetParam().source, rules, false);
    EXPECT_EQ(text(streamed.findings), text(kept.findings));
    EXPECT_EQ(streamed.parsed, kept.parsed);
    EXPECT_EQ(streamed.parsed, kept.program.has_value());
    EXPECT_FALSE(streamed.program);
  }
}

INSTANTIATE_TEST_SUITE_P(Sources, SameFindings, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Whether the checks hold at most `limit` bytes at once, as the guard's
// memory meter counts this thread's allocations.
bool checks_within(const std::string& source, bool keep, std::size_t limit) {
  vm::MemoryMeter meter(limit);
  std::size_t findings = 0;
  try {
    vm::MemoryMeter::Attach attach(&meter);
    findings = checks(source, {}, keep).findings.size();
  } catch (const std::bad_alloc&) {
    return false;
  }
  EXPECT_LT(findings, 100u);
  return !meter.tripped();
}

// The shape of bench/cli/gen.sh; `judged` puts every check under an intent
// and defines a function after every tenth.
std::string generated(std::size_t size, bool judged) {
  std::string s = judged ? "intent Wide {\n  max_targets: 9\n}\n\n" : "";
  for (int i = 0; s.size() < size; ++i) {
    const std::string n = std::to_string(i);
    s += "check c" + n + (judged ? " intent Wide" : "") + "\n  set a = " + n + " + 1\n  set b = a * 2\n  when b > 10\n" +
         "    print(\"big " + n + "\")\n  end\n  print(a)\n  print(b)\nend\n\n";
    if (judged && i % 10 == 0) s += "define f" + n + "(x: Number)\n  do\n    edr isolate \"host-{x}\"\n  end\nend\n\n";
  }
  return s;
}

TEST(ItemChecks, HoldASmallPartOfWhatTheWholeTreeTakes) {
  for (const bool judged : {false, true}) {
    const std::string source = generated(500'000, judged);
    // The whole tree takes many times the source.
    EXPECT_FALSE(checks_within(source, true, 4 * source.size())) << "judged " << judged;
    // Only functions and judged checks are kept past their item, and only
    // up to a small share of the source (and every function's name, which
    // a call anywhere may name).
    EXPECT_TRUE(checks_within(source, false, judged ? 2 * source.size() + source.size() / 32 : source.size() / 4))
        << "judged " << judged;
  }
}

// Checks that each call a chain of helpers and act on its result: only the
// helpers and the readings of their calls (a few arguments here) stay past
// each check.
TEST(ItemChecks, ChecksCallingHelpersHoldLittle) {
  std::string source;
  for (int d = 1; d <= 8; ++d)
    source += "define h" + std::to_string(d) + "(x: Text): Text\n  return " +
              (d == 8 ? std::string("\"{x}\"") : "h" + std::to_string(d + 1) + "(x)") + "\nend\n\n";
  for (int i = 0; source.size() < 500'000; ++i)
    source += "check c" + std::to_string(i) + "\n  set t = h1(\"198.51.100." + std::to_string(i % 16) +
              "\")\n  do\n    firewall block t\n  end\nend\n\n";
  EXPECT_FALSE(checks_within(source, true, 4 * source.size()));
  EXPECT_TRUE(checks_within(source, false, source.size() / 4));
}

// A function for each check, which calls it: what the reading needs of a
// function that neither acts nor writes a global is far less than its tree.
TEST(ItemChecks, FunctionsThatComputeHoldLittle) {
  std::string source;
  for (int i = 0; source.size() < 500'000; ++i) {
    const std::string n = std::to_string(i);
    source += "define f" + n + "(x: Number): Number\n  return x * 2 + " + std::to_string(i % 100) + "\nend\n\n" +
              "check c" + n + "\n  print(f" + n + "(" + std::to_string(i % 13) + "))\nend\n\n";
  }
  EXPECT_FALSE(checks_within(source, true, 4 * source.size()));
  EXPECT_TRUE(checks_within(source, false, 2 * source.size()));
}

// Each function and check parsed again from its place alone is the tree the
// whole parse gave, spans included; a place that is not an item's is refused.
TEST(ParseItemAt, GivesTheTreeOfTheWholeParse) {
  const std::string sources[] = {
      kRich,
      kHelpers,
      "-- ü é ✓ on the line before\n  define wide(x: Text): Text\n    set s = \"«{x}» ✓ {x}\"\n"
      "    return \"{s}\"\n  end\n",
      "define loops(xs: List)\n  each x in xs\n    when x > 1\n      print(\"{x} é\")\n    otherwise\n"
      "      print(x)\n    end\n  end\n  return 0\nend\ncheck c\n  print(loops([1, 2]))\nend",
  };
  for (const auto& source : sources) {
    auto program = parse(source);
    ASSERT_TRUE(program) << source;
    for (const auto& item : program->items) {
      const auto* f = std::get_if<ast::FunctionDef>(&item);
      const auto* c = std::get_if<ast::CheckBlock>(&item);
      if (!f && !c) continue;
      const ast::Span at = f ? f->span : c->span;
      auto again = parse_item_at(source, at);
      ASSERT_TRUE(again) << source.substr(at.start, at.end - at.start);
      EXPECT_TRUE(*again == item) << source.substr(at.start, at.end - at.start);
      for (const ast::Span off : {ast::Span{at.start + 1, at.end, at.line, at.col + 1},
                                  ast::Span{at.start, at.end - 1, at.line, at.col}, ast::Span{at.start, at.end, at.line + 1, at.col}}) {
        auto wrong = parse_item_at(source, off);
        EXPECT_FALSE(wrong && *wrong == item);
      }
    }
  }
  EXPECT_FALSE(parse_item_at("check a\nend\n", ast::Span{0, 40, 1, 1}));
  EXPECT_FALSE(parse_item_at("check a\nend\n", ast::Span{0, 0, 1, 1}));
}

// Every marker word of every module, and every printable ASCII character
// in the fixed part of a text the run completes: guard refuses it before
// the run exactly where the gate's reader of the marker's kind takes that
// character nowhere, and leaves the rest to the run.
struct Marker {
  std::string_view module, word;
  facts::TargetKind kind;
};
#define QORV_MODULE(id, name, code, kind, exempt) constexpr std::string_view kModule##id = name;
#include "facts/modules.def"
#define QORV_MARKER(id, word, kind) Marker{kModule##id, word, facts::TargetKind::kind},
constexpr Marker kMarkers[] = {
#include "facts/modules.def"
};

TEST(ItemChecks, AFixedCharacterIsJudgedByItsMarkersKind) {
  for (const Marker& m : kMarkers) {
    for (char c = 0x21; c < 0x7F; ++c) {
      if (c == '"' || c == '\\' || c == '{' || c == '}') continue;  // the text's own syntax
      const std::string piece = std::string(1, c) + "x";
      const std::string source = "check c\n  set r = uuid()\n  do\n    " + std::string(m.module) + " disable " +
                                 std::string(m.word) + " \"{r}" + piece + "\"\n  end\nend\n";
      const Output out = checks(source, Rules{}, false);
      const bool refused = std::ranges::any_of(
          out.findings, [](const Finding& f) { return f.message.find("whatever the run gives") != std::string::npos; });
      EXPECT_EQ(refused, gate::refused_wherever_as(m.kind, piece).has_value()) << source;
    }
  }
}

}  // namespace
}  // namespace qorv::frontend
