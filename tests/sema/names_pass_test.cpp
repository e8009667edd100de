// Statements and calls that name nothing, statements that can do nothing,
// functions defined twice: what each finding is, where, and what every
// kind of definition keeps from being one.
#include <random>
#include <set>

#include "ir/builtins.h"
#include "sema/names.h"
#include "sema_test_util.h"

namespace qorv::sema::testing {
namespace {

// The analysis as the front end runs it: with the text the tree came from.
AnalysisReport analyze_source(std::string_view source, std::string_view shown_check = {}) {
  return SemanticAnalyzer{}.analyze(parse(source), AnalysisOptions{source, shown_check});
}

std::vector<std::string> findings(std::string_view source, std::string_view shown_check = {}) {
  std::vector<std::string> out;
  for (const auto& e : analyze_source(source, shown_check).errors)
    out.push_back(e.message() + " @" + std::to_string(e.span.line) + ":" + std::to_string(e.span.col));
  return out;
}

struct Case {
  const char* source;
  std::vector<std::string> found;
};

TEST(NamesPass, MisspelledWordsAreRefusedAtTheirPlace) {
  const Case cases[] = {
      // a misspelt keyword: the line falls apart into a bare name and a value
      {"check c\n  alrt high \"Phishing\"\nend\n",
       {"undefined name 'alrt' @2:3", "undefined name 'high' @2:8", "this statement has no effect: `\"Phishing\"` @2:13"}},
      // a misspelt module inside `do`
      {"check c\n  do\n    firewal block ip \"198.51.100.7\"\n  end\nend\n",
       {"undefined name 'firewal' @3:5", "undefined name 'block' @3:13", "undefined name 'ip' @3:19",
        "this statement has no effect: `\"198.51.100.7\"` @3:22"}},
      // a module no integration has, written as one
      {"check c\n  do\n    paloalto block ip \"198.51.100.7\"\n  end\nend\n",
       {"undefined name 'paloalto' @3:5", "undefined name 'block' @3:14", "undefined name 'ip' @3:20",
        "this statement has no effect: `\"198.51.100.7\"` @3:23"}},
      // a misspelt builtin, as a value and as a statement
      {"check c\n  set n = lenn(\"abc\")\n  prnt(n)\nend\n",
       {"undefined name 'lenn' @2:11", "undefined name 'prnt' @3:3"}},
      // a test written without `when`: a bare name and a dropped comparison
      {"check c\n  set s = 0\n  assert s == 10\nend\n",
       {"undefined name 'assert' @3:3", "this statement has no effect: `s == 10` @3:10"}},
      // a phrase word that is no phrase: stray words after the condition
      {"check c\n  set sender = \"a\"\n  when sender contains \"paypa1\"\n    print(sender)\n  end\nend\n",
       {"this statement has no effect: `contains` @3:15", "this statement has no effect: `\"paypa1\"` @3:24"}},
  };
  for (const Case& c : cases) EXPECT_EQ(findings(c.source), c.found) << c.source;
}

TEST(NamesPass, EveryKindOfStatementWithoutEffectIsOne) {
  const Case cases[] = {
      {"check c\n  1 + 2\nend\n", {"this statement has no effect: `1 + 2` @2:3"}},
      {"check c\n  not true\nend\n", {"this statement has no effect: `not true` @2:3"}},
      {"check c\n  [1, \"a\"]\nend\n", {"this statement has no effect: `[1, \"a\"]` @2:3"}},
      {"check c\n  event.source_ip\nend\n", {"this statement has no effect: `event.source_ip` @2:3"}},
      {"check c\n  set x = 1\n  x\nend\n", {"this statement has no effect: `x` @3:3"}},
      {"check c\n  \"line\\nbreak\"\nend\n", {"this statement has no effect: `\"line break\"` @2:3"}},
      // deep inside blocks too
      {"check c\n  each h in [1]\n    try\n      h > 1\n    catch\n    end\n  end\nend\n",
       {"this statement has no effect: `h > 1` @4:7"}},
      // a long value is cut, never a whole line of it
      {"check c\n  \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\"\nend\n",
       {"this statement has no effect: `\"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\u2026` @2:3"}},
  };
  for (const Case& c : cases) EXPECT_EQ(findings(c.source), c.found) << c.source;
}

TEST(NamesPass, WhatDefinesANameKeepsItFromBeingUndefined) {
  // Each stands alone as a statement: defined, it has no effect; undefined,
  // it is named so.
  const Case cases[] = {
      {"check c\n  set v = 1\n  v\nend\n", {"this statement has no effect: `v` @3:3"}},
      // a `set` anywhere in the check, before or after, in a block or not
      {"check c\n  when true\n    set v = 1\n  end\n  v\nend\n", {"this statement has no effect: `v` @5:3"}},
      {"check a\n  k\nend\ncheck b\n  keep k = 1\nend\n", {"this statement has no effect: `k` @2:3"}},
      {"define f(p: Text)\n  p\nend\n", {"this statement has no effect: `p` @2:3"}},
      {"check c\n  each item in [1]\n    item\n  end\nend\n", {"this statement has no effect: `item` @3:5"}},
      {"check c\n  try\n    print(1)\n  catch err\n    err\n  end\nend\n",
       {"this statement has no effect: `err` @5:5"}},
      {"check c\n  f\nend\ndefine f()\n  return 1\nend\n", {"this statement has no effect: `f` @2:3"}},
      {"record Host\n  name: Text\nend\ncheck c\n  Host\nend\n", {"this statement has no effect: `Host` @5:3"}},
      {"import \"lib/net_tools.qorv\"\ncheck c\n  net_tools\nend\n",
       {"this statement has no effect: `net_tools` @3:3"}},
      {"check c\n  upper\nend\n", {"this statement has no effect: `upper` @2:3"}},
      {"check c\n  args\nend\n", {"this statement has no effect: `args` @2:3"}},
      // a `set` in another check names nothing here
      {"check a\n  set v = 1\nend\ncheck b\n  v\nend\n", {"undefined name 'v' @5:3"}},
  };
  for (const Case& c : cases) EXPECT_EQ(findings(c.source), c.found) << c.source;
}

TEST(NamesPass, CallsReachABuiltinOrADefineAnywhere) {
  // A call before its `define`, recursion, and a builtin of every kind.
  EXPECT_EQ(findings("check c\n  print(twice(2))\nend\ndefine twice(n: Number)\n  return twice(n) + n\nend\n"),
            std::vector<std::string>{});
  // Every builtin name, called, is a call of something.
  std::size_t called = 0;
  for (std::uint16_t id = 0; id < 400; ++id) {
    const auto name = ir::builtin_name(id);
    if (name.empty()) continue;
    const std::string source = "check c\n  set v = " + std::string(name) + "(1)\nend\n";
    auto program = parser::parse_source(source);
    if (!program) continue;  // a phrase word: no call of that name is written so
    ++called;
    for (const auto& text : error_texts(SemanticAnalyzer{}.analyze(*program, AnalysisOptions{source, {}})))
      EXPECT_EQ(text.find("undefined name"), std::string::npos) << name << ": " << text;
  }
  EXPECT_GT(called, 200u);
  // A call the language's phrases build is theirs, not a misspelling.
  EXPECT_EQ(findings("check c\n  set t = sum all [1, 2]\n  set d = day of week t\n  clear value t\nend\n"),
            std::vector<std::string>{});
  // Calls are found wherever a value stands.
  EXPECT_EQ(findings("check c\n  alert high \"{lenn(1)}\"\n  do\n    firewall block [mk_ip()]\n  end\nend\n"),
            (std::vector<std::string>{"undefined name 'lenn' @2:14", "undefined name 'mk_ip' @4:21"}));
}

TEST(NamesPass, FunctionsAreDefinedOnce) {
  EXPECT_EQ(findings("define f()\n  return 1\nend\ndefine f()\n  return 2\nend\n"),
            std::vector<std::string>{"duplicate definition of 'f' @4:8"});
  // A builtin's name: the call would reach the builtin, never the function.
  EXPECT_EQ(findings("define join(a: Text, b: Text)\n  return a\nend\ncheck c\n  print(join(2, 3))\nend\n"),
            std::vector<std::string>{"duplicate definition of 'join' @1:8"});
  // The name is found after the keyword, not inside it.
  EXPECT_EQ(findings("define fin()\n  return 1\nend\ndefine fin()\n  return 2\nend\n"),
            std::vector<std::string>{"duplicate definition of 'fin' @4:8"});
}

TEST(NamesPass, AValueAsAnOperandKeepsItsMeaning) {
  // An undefined name read as a value is null when the program runs; only
  // a name standing alone as a statement is a finding.
  EXPECT_EQ(findings("check c\n  when missing_flag\n    print(\"x\")\n  end\n  set y = other_value\nend\n"),
            std::vector<std::string>{});
}

TEST(NamesPass, APromptShowsItsValuesButNotItsMisspellings) {
  const std::string source = "check __repl\n  set x = 1\n  x\n  x + 1\n  y\n  when true\n    x\n  end\nend\n";
  EXPECT_EQ(findings(source, "__repl"),
            (std::vector<std::string>{"undefined name 'y' @5:3", "this statement has no effect: `x` @7:5"}));
  // What the prompt shows is what holds no call.
  const auto value = [](std::string_view statement) {
    const auto program = parse("check c\n  " + std::string(statement) + "\nend\n");
    const auto& body = std::get<ast::CheckBlock>(program.items.at(0)).body;
    return only_a_value(std::get<ast::ExprStmt>(body.at(0).kind).expr);
  };
  EXPECT_TRUE(value("[1, {a: -x}, \"{y}\"]"));
  EXPECT_FALSE(value("[1, {a: -len(x)}]"));
  EXPECT_FALSE(value("\"{upper(y)}\" == \"A\""));
}

TEST(NamesPass, ATallExpressionIsWalkedWithoutRecursion) {
  std::string source = "check c\n  1";
  for (int i = 0; i < 20000; ++i) source += " + 1";
  source += " + nope(1)\nend\n";
  auto program = parser::parse_source(source);
  if (!program) GTEST_SKIP() << "the parser bounds the expression: " << program.error().message();
  const auto report = SemanticAnalyzer{}.analyze(*program, AnalysisOptions{source, {}});
  EXPECT_EQ(error_texts(report), std::vector<std::string>{"undefined name 'nope'"});
}

}  // namespace
}  // namespace qorv::sema::testing

namespace qorv::sema::testing {
namespace {

// Calls of many short names, over and over, some of them defined: every
// call of a name never defined is found, wherever it comes and whatever
// names were resolved before it (those resolved are remembered by a slot
// each, which other names share).
TEST(NamesPass, CallsOfManyNamesAreEachResolvedOrFound) {
  std::mt19937 rng(11);
  for (int round = 0; round < 4; ++round) {
    std::string source;
    std::set<std::string> defined;
    for (int i = 0; i < 120; ++i)
      if (rng() % 2) {
        const std::string name = "f" + std::to_string(i);
        defined.insert(name);
        source += "define " + name + "(x: Number): Number\n  return x\nend\n";
      }
    std::vector<std::string> expected;
    for (int line = 0; line < 400; ++line) {
      const std::string name = "f" + std::to_string(rng() % 120);
      source += "check c" + std::to_string(line) + "\n  " + name + "(1)\nend\n";
      if (!defined.contains(name)) expected.push_back("undefined name '" + name + "'");
    }
    std::vector<std::string> found;
    for (const auto& e : analyze_source(source).errors) found.push_back(e.message());
    EXPECT_EQ(found, expected) << "round " << round;
  }
}

}  // namespace
}  // namespace qorv::sema::testing
