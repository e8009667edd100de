// Compiled playbooks: checks run in order, stop halts, statements keep the
// stack balanced, try/catch catches runtime errors, defined functions run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "harness.h"
#include "vm/quicken.h"

namespace qorv::vm::testing {
namespace {

struct Result {
  std::expected<VmOutput, VmError> out;
  std::vector<std::string> lines;
  std::size_t stack = 0;
};

Result run_source(std::string_view src, std::optional<GuardConfig> config = std::nullopt) {
  const auto m = compile_source(src);
  Rig r(std::move(config));
  auto out = r.guard.execute_module(m);
  return Result{std::move(out), r.lines, r.guard.stack().size()};
}

std::string error_of(const Result& r) { return r.out ? std::string("no error") : r.out.error().message(); }

TEST(Compiled, ChecksRunInOrderAndStopHalts) {
  auto r = run_source(R"(
check first
  print("one")
end

check second
  print("two")
  stop
  print("never")
end

check third
  print("three")
end
)");
  ASSERT_TRUE(r.out) << error_of(r);
  EXPECT_EQ(r.out->output, (std::vector<std::string>{"one", "two"}));
  EXPECT_TRUE(r.out->halted);
}

TEST(Compiled, EachLoopBlocksEveryAddressAndLeavesTheStackEmpty) {
  auto r = run_source(R"(
check block_all
  set ips = ["10.0.0.1", "10.0.0.2", "10.0.0.3"]
  each ip in ips
    do
      firewall block ip
    end
  end
  set n = 3
  while n > 0
    change n = n - 1
    print(n)
  end
end
)");
  ASSERT_TRUE(r.out) << error_of(r);
  EXPECT_EQ(r.out->actions.at("firewall"),
            (std::vector<std::string>{"block 10.0.0.1", "block 10.0.0.2", "block 10.0.0.3"}));
  EXPECT_EQ(r.out->output, (std::vector<std::string>{"2", "1", "0"}));
  EXPECT_EQ(r.out->evidence.size(), 3u);
  EXPECT_EQ(r.out->evidence[0].detail, "firewall.block 10.0.0.1");
  EXPECT_EQ(r.stack, 0u);
}

TEST(Compiled, DomainActionOutsideDoIsRefused) {
  auto r = run_source(R"(
check bad
  firewall block "10.0.0.1"
end
)");
  EXPECT_EQ(error_of(r), "kinetic violation: action 'firewall.block' executed outside a `do` block");
}

TEST(Compiled, TryCatchCatchesRuntimeErrors) {
  auto r = run_source(R"(
check guarded
  try
    set x = 1 / 0
    print("not reached")
  catch e
    print(e)
  end
  try
    set y = -"a"
  catch e
    print(e)
  end
  print("after")
end
)");
  ASSERT_TRUE(r.out) << error_of(r);
  EXPECT_EQ(r.out->output, (std::vector<std::string>{"division by zero",
                                                     "type error: expected Number, got Text(\"a\")", "after"}));
  EXPECT_EQ(r.stack, 0u);
}

// A refusal ends the run whatever handlers are open: the catch body never
// runs, the refused action is not performed, what came before is kept.
TEST(Compiled, RefusalsAreNotCaught) {
  const GuardConfig protect{{GuardConfig::ranges({"10.0.0.0/8"})}};
  const struct {
    const char* name;
    const char* body;  // inside a check, after an alert
    std::string error;
  } cases[] = {
      {"outside do", "try\n    firewall block \"192.0.2.1\"\n  catch e\n    print(e)\n  end",
       "kinetic violation: action 'firewall.block' executed outside a `do` block"},
      {"read-only verb outside do", "try\n    edr scan \"ws-1\"\n  catch\n    print(\"caught\")\n  end",
       "kinetic violation: action 'edr.scan' executed outside a `do` block"},
      {"protected address", "do\n    try\n      firewall block \"10.1.2.3\"\n    catch e\n      print(e)\n    end\n  end",
       "runtime panic: Safety: Cannot block IP 10.1.2.3 \u2014 it is in the excluded range 10.0.0.0/8 defined in "
       "integrations/firewall.toml. This is a safety exclusion and cannot be overridden by playbook code."},
      {"no target", "try\n    do\n      edr isolate nobody\n    end\n  catch e\n    print(e)\n  end",
       "runtime panic: Safety: Cannot run edr.isolate without a target \u2014 every argument is null (a misspelt or "
       "undefined name?). Nothing was done."},
      {"in a defined function, nested tries", "try\n    try\n      hit(\"10.9.9.9\")\n    catch a\n      print(a)\n"
       "    end\n  catch b\n    print(b)\n  end",
       "runtime panic: Safety: Cannot block IP 10.9.9.9 \u2014 it is in the excluded range 10.0.0.0/8 defined in "
       "integrations/firewall.toml. This is a safety exclusion and cannot be overridden by playbook code."},
      {"defined function without do", "try\n    bare(\"192.0.2.7\")\n  catch e\n    print(e)\n  end",
       "kinetic violation: action 'firewall.block' executed outside a `do` block"},
  };
  for (const auto& c : cases) {
    const std::string src = std::string("define hit(ip: text)\n  do\n    firewall block ip\n  end\nend\n\n") +
                            "define bare(ip: text)\n  firewall block ip\nend\n\ncheck c\n  alert high \"before\"\n  " + c.body +
                            "\n  print(\"after\")\nend\n";
    auto r = run_source(src, protect);
    EXPECT_EQ(error_of(r), c.error) << c.name;
    EXPECT_TRUE(r.lines.size() == 1 && r.lines[0] == "\U0001F6A8 [HIGH] before") << c.name;  // no catch, no "after"
  }
}

TEST(Compiled, CatchRestoresTheDoDepth) {
  auto r = run_source(R"(
check guarded
  try
    do
      set x = 1 / 0
    end
  catch
  end
  firewall block "10.0.0.1"
end
)");
  EXPECT_EQ(error_of(r), "kinetic violation: action 'firewall.block' executed outside a `do` block");
}

// A function with neither `try` nor `do` leaves the do depth and the open
// handlers as it found them, however it is left: by its return, by an error
// a caller catches, inside or outside the caller's own `do` and `try`.
TEST(Compiled, DoAndTryStateAcrossCalls) {
  const char* helpers =
      "define bare(ip: text)\n  firewall block ip\nend\n\n"
      "define twice(x: number): number\n  return x * 2\nend\n\n"
      "define fails(x: number): number\n  return twice(x) / 0\nend\n\n"
      "define opens(ip: text): number\n  do\n    firewall block ip\n    return fails(1)\n  end\nend\n\n"
      "define catches(x: number): number\n  try\n    return fails(x)\n  catch e\n    return twice(x)\n  end\nend\n\n"
      "define keeps(s: text): text\n  try\n    set t = \"{s}b\"\n    set z = 1 / 0\n  catch e\n    return s\n  end\n"
      "  return \"not reached\"\nend\n\n"
      "define closed(x: number): number\n  try\n    set y = x\n  catch e\n    print(\"inner\")\n  end\n"
      "  return x / 0\nend\n\n";
  const struct {
    const char* name;
    const char* body;  // inside a check
    std::vector<std::string> output;
    std::string error;  // empty: the run ends well
  } cases[] = {
      {"plain call inside do keeps it open", "do\n    print(twice(2))\n    bare(\"192.0.2.1\")\n  end\n  print(\"ok\")",
       {"4", "ok"}, ""},
      {"plain call inside do, action after it", "do\n    bare(\"192.0.2.1\")\n    firewall block \"192.0.2.2\"\n  end",
       {}, ""},
      {"error in a plain callee caught inside do",
       "do\n    try\n      print(fails(3))\n    catch e\n      print(e)\n    end\n    bare(\"192.0.2.1\")\n  end",
       {"division by zero"}, ""},
      {"error under do caught outside it closes the do",
       "try\n    do\n      print(fails(3))\n    end\n  catch e\n    print(e)\n  end\n  bare(\"192.0.2.1\")",
       {"division by zero"}, "kinetic violation: action 'firewall.block' executed outside a `do` block"},
      {"error from a callee's do caught by the caller closes that do",
       "try\n    print(opens(\"192.0.2.1\"))\n  catch e\n    print(e)\n  end\n  firewall block \"192.0.2.2\"",
       {"division by zero"}, "kinetic violation: action 'firewall.block' executed outside a `do` block"},
      {"callee's own try over plain calls; then the caller's try still catches",
       "try\n    print(catches(5))\n    print(fails(1))\n  catch e\n    print(\"outer {e}\")\n  end\n  print(\"after\")",
       {"10", "outer division by zero", "after"}, ""},
      {"a function's catch sees the value its try read last", "print(keeps(\"a\"))", {"a"}, ""},
      {"a function's closed try catches nothing after it",
       "try\n    print(closed(1))\n  catch e\n    print(\"outer {e}\")\n  end", {"outer division by zero"}, ""},
      {"plain call outside do is refused", "print(twice(1))\n  bare(\"192.0.2.1\")", {"2"},
       "kinetic violation: action 'firewall.block' executed outside a `do` block"},
  };
  for (const auto& c : cases) {
    const std::string src = std::string(helpers) + "check c\n  " + c.body + "\nend\n";
    auto r = run_source(src);
    EXPECT_EQ(r.out ? "" : r.out.error().message(), c.error) << c.name;
    std::vector<std::string> printed;
    for (const std::string& l : r.lines)
      if (l.find("firewall") == std::string::npos && l.find("block") == std::string::npos) printed.push_back(l);
    EXPECT_EQ(printed, c.output) << c.name;
    if (r.out) {
      EXPECT_EQ(r.stack, 0u) << c.name;
    }
  }
}

TEST(Compiled, ProtectedAddressIsRefused) {
  const char* src = R"(
check protect
  do
    firewall block "10.1.2.3"
  end
end
)";
  auto r = run_source(src, GuardConfig{{GuardConfig::ranges({"10.0.0.0/8"})}});
  EXPECT_EQ(error_of(r),
            "runtime panic: Safety: Cannot block IP 10.1.2.3 \u2014 it is in the excluded range 10.0.0.0/8 defined in "
            "integrations/firewall.toml. This is a safety exclusion and cannot be overridden by playbook code.");
  auto ok = run_source(src);
  ASSERT_TRUE(ok.out) << error_of(ok);
}

TEST(Compiled, DefinedFunctionsRunWithTheirArguments) {
  auto r = run_source(R"(
define double(x: number): number
  return x * 2
end

define fact(n: number): number
  when n <= 1
    return 1
  end
  return n * fact(n - 1)
end

check calls
  set d = double(4, 5)
  print(d)
  print(fact(5))
  try
    print(double())
  catch e
    print(e)
  end
  missing(1, 2)
end
)");
  ASSERT_TRUE(r.out) << error_of(r);
  EXPECT_EQ(r.out->output[0], "8");
  EXPECT_EQ(r.out->output[1], "120");
  // A missing argument stays null.
  EXPECT_EQ(r.out->output[2], "type error: expected mul, got Null vs Number");
  EXPECT_EQ(r.stack, 0u);
}

TEST(Compiled, DefinedFunctionReturnFromDoLeavesNoOpenBlock) {
  auto r = run_source(R"(
define opener()
  do
    return 1
  end
end

check after
  opener()
  firewall block "10.0.0.1"
end
)");
  EXPECT_EQ(error_of(r), "kinetic violation: action 'firewall.block' executed outside a `do` block");
}

TEST(Compiled, CallDepthIsBoundedAndCatchable) {
  const char* deep = R"(
define down(n: number): number
  return down(n + 1)
end

check deep
  down(0)
end
)";
  auto r = run_source(deep);
  EXPECT_EQ(error_of(r), "stack overflow (depth 4096)");

  auto c = run_source(R"(
define down(n: number): number
  return down(n + 1)
end

check deep
  try
    down(0)
  catch e
    print(e)
  end
  print("still running")
end
)");
  ASSERT_TRUE(c.out) << error_of(c);
  EXPECT_EQ(c.out->output, (std::vector<std::string>{"stack overflow (depth 4096)", "still running"}));
  EXPECT_EQ(c.stack, 0u);
}

TEST(Compiled, CallDepthLimitIsExact) {
  // 4096 calls may run at once, as many as the operand stack holds values;
  // the 4097th is refused: again after a caught refusal, and in the next
  // check as in the first.
  const char* src = R"(
define down(n: number): number
  when n == 0
    return 0
  end
  return down(n - 1)
end

check deep
  print(down(4095))
  try
    print(down(4096))
  catch e
    print(e)
  end
  print(down(4095))
end

check again
  print(down(4095))
  print(down(4096))
end
)";
  auto r = run_source(src);
  EXPECT_EQ(error_of(r), "stack overflow (depth 4096)");
  EXPECT_EQ(r.lines, (std::vector<std::string>{"0", "stack overflow (depth 4096)", "0", "0"}));
}

TEST(Compiled, NonNumberArgumentOnTheNumberPathIsATypeError) {
  const char* fib = R"(
define fib(n: any): number
  when n < 2
    return n
  end
  return fib(n - 1) + fib(n - 2)
end
)";
  auto r = run_source(std::string(fib) + "\ncheck c\n  print(fib(\"x\"))\nend\n");
  EXPECT_EQ(error_of(r), "type error: expected lt, got Text vs Number");
  auto c = run_source(std::string(fib) + "\ncheck c\n  try\n    print(fib([1]))\n  catch e\n    print(e)\n  end\n"
                      "  print(fib(10))\nend\n");
  ASSERT_TRUE(c.out) << error_of(c);
  EXPECT_EQ(c.out->output, (std::vector<std::string>{"type error: expected lt, got List vs Number", "55"}));
  EXPECT_EQ(c.stack, 0u);
}

// Values read for the last time before their local is written again are
// handed on, not copied: every other holder and every catch still sees the
// old value.
struct ProgramCase {
  const char* name;
  const char* source;
  std::vector<std::string> output;
};

class Programs : public ::testing::TestWithParam<ProgramCase> {};

TEST_P(Programs, PrintExpectedLines) {
  auto r = run_source(GetParam().source);
  ASSERT_TRUE(r.out) << error_of(r);
  EXPECT_EQ(r.out->output, GetParam().output);
  EXPECT_EQ(r.stack, 0u);
}

const ProgramCase kPrograms[] = {
    // `return a + b` in a defined function: numbers go straight back to the
    // caller; texts, an `each` iterator below on the stack, a try around it
    // and a failing sum take the Add and the Return one by one.
    {"SumReturned", R"(
define sum_to(n: number): number
  when n == 0
    return 0
  end
  return n + sum_to(n - 1)
end

define plus(a: any, b: any): any
  return a + b
end

define first_plus(xs: any): any
  each x in xs
    return x + 1
  end
  return 0
end

define guarded(a: any, b: any): any
  try
    return a + b
  catch e
    return "caught: {e}"
  end
end

check c
  print(sum_to(100))
  print(plus(2, 3))
  print(plus("a", "b"))
  print(plus("a", 1))
  print(first_plus([41, 1]))
  print(guarded(1, 2))
  print(guarded(null, true))
  print(sum_to(3) + plus(1, 1))
  try
    print(plus(null, 1))
  catch e
    print(e)
  end
end
)",
     {"5050", "5", "ab", "a1", "42", "3", "caught: type error: expected add, got Null vs Bool", "8",
      "type error: expected add, got Null vs Number"}},
    // Null against each kind, either side: only null equals null.
    {"NullComparedWithEachKind", R"(
check c
  set m = map_put(map_new(), "a", [1])
  set n = map_get(m, "b")
  print("{n == null} {null != n} {m == null} {null == m} {map_get(m, \"a\") != null}")
  print("{0 == null} {false == null} {\"\" != null} {null == [null]}")
end
)",
     {"true false false false true", "false false true false"}},
    {"TextCopyStaysAsItWas", R"(
check c
  set a = "x"
  set b = a
  change a = "{a}y"
  change a = a + "z"
  print(a)
  print(b)
end
)", {"xyz", "x"}},
    {"ListCopyStaysAsItWas", R"(
check c
  set xs = [1]
  set ys = xs
  change xs = append(xs, 2)
  change xs = append(xs, 3)
  print(xs)
  print(ys)
  each x in ys
    change ys = append(ys, x)
  end
  print(ys)
end
)", {"[1, 2, 3]", "[1]", "[1, 1]"}},
    {"MapCopyStaysAsItWas", R"(
check c
  set m = map_put(map_new(), "a", 1)
  set n = m
  change m = map_put(m, "b", 2)
  change m = map_remove(m, "a")
  change m = map_extend(m, {c: 3})
  change m = map_put(m, "self", m)
  print(map_keys(m))
  print(map_keys(map_get(m, "self")))
  print(map_keys(n))
  set counts = map_new()
  each w in ["x", "y", "x"]
    change counts = map_put(counts, w, map_len(counts))
  end
  print(map_values(counts))
  set s = "ab"
  change s = "{s}{s}"
  print(s)
end
)", {"[b, c, self]", "[b, c]", "[a]", "[2, 1]", "abab"}},
    {"CatchSeesTheValueBeforeTheFailedChange", R"(
check c
  set s = "keep"
  try
    change s = "{s}{1 / 0}"
  catch e
    print(e)
  end
  print(s)
end
)", {"division by zero", "keep"}},
    {"FunctionsGetTheirOwnCopies", R"(
define grow(xs: any)
  change xs = append(xs, 9)
  return xs
end

check c
  set xs = [1]
  set ys = grow(xs)
  change xs = grow(xs)
  print(xs)
  print(ys)
  print(grow(xs))
  print(xs)
end
)", {"[1, 9]", "[1, 9]", "[1, 9, 9]", "[1, 9]"}},
    {"LocalArithmeticAndTests", R"(
check c
  set total = 0
  set i = 0
  set step = 2
  while i < 10
    change total = total + i * step
    change i = i + 1
  end
  set flag = total > 89
  print(total)
  print(flag)
  set t = "n"
  change total = t + total
  print(total)
end
)", {"90", "true", "n90"}},
    {"MissingArgumentsAreNullExtraOnesDropped", R"(
define pair(a: any, b: any): text
  return "{a}/{b}"
end

check c
  print(pair(1))
  print(pair(1, 2, 3))
  print(pair())
end
)", {"1/null", "1/2", "null/null"}},
    {"ArgumentsThatOwnStorageReachTheCallee", R"(
define echo(x: any): any
  return x
end

check c
  set s = "a text longer than any small-string buffer holds"
  print(echo(s))
  print(s)
  set xs = [1, "two", [3]]
  print(echo(xs))
  print(echo(echo(xs)))
  print(xs)
end
)", {"a text longer than any small-string buffer holds", "a text longer than any small-string buffer holds",
     "[1, two, [3]]", "[1, two, [3]]", "[1, two, [3]]"}},
    {"ArgumentsOfEveryKindAfterNumbers", R"(
define third(a: number, b: any, c: any): any
  return c
end

define relabel(n: number, label: any): text
  change n = "now a text longer than any small-string buffer holds"
  return "{n} {label}"
end

check c
  print(third(1, 2, "a text longer than any small-string buffer holds"))
  print(third(1, [2, "x"], {k: "v"}))
  print(third(1, true, null))
  print(relabel(1, [1, 2]))
  print(relabel(2, "b"))
end
)", {"a text longer than any small-string buffer holds", "<object>", "null",
     "now a text longer than any small-string buffer holds [1, 2]",
     "now a text longer than any small-string buffer holds b"}},
    {"LiteralReturnsWithValuesBelowAndInsideBlocks", R"(
define kind(n: number): any
  when n == 0
    return 0
  end
  when n == 1
    return true
  end
  when n == 2
    return null
  end
  each x in [7, 8]
    when x == n
      return 42
    end
  end
  when n == 9
    do
      return 3
    end
  end
end

check c
  print(1 + kind(0) * 2)
  print(kind(1))
  print(kind(2))
  print(kind(8))
  print(kind(9))
  print(kind(10))
  set total = 0
  each v in [0, 7, 0]
    change total = total + kind(v)
  end
  print(total)
end
)", {"1", "true", "null", "42", "3", "null", "42"}},
    {"RecursionOnNumbers", R"(
define fib(n: number): number
  when n < 2
    return n
  end
  return fib(n - 1) + fib(n - 2)
end

check c
  print(fib(15))
  print(fib(1.5))
  print(fib(-3))
end
)", {"610", "1.5", "-3"}},
    {"ReturnOfALocalWithValuesBelowAndInsideLoops", R"(
define id(x: number): number
  return x
end

define first_over(xs: any, limit: number): number
  each x in xs
    when x > limit
      return x
    end
  end
  set none = -1
  return none
end

check c
  print(1 + id(2) * id(3))
  print(first_over([1, 5, 9], 4))
  print(first_over([1, 2], 4))
  set total = 0
  each v in [10, 20]
    change total = total + first_over([v, v + 1], 15)
  end
  print(total)
  print(id("text"))
end
)", {"7", "5", "-1", "19", "text"}},
    {"CatchInACalleeOfARecursion", R"(
define risky(n: number): number
  when n == 0
    return 1 / 0
  end
  return risky(n - 1)
end

define safe(n: number): text
  try
    risky(n)
  catch e
    return "caught {e} at {n}"
  end
  return "none"
end

check c
  print(safe(3))
  print(safe(40))
end
)", {"caught division by zero at 3", "caught division by zero at 40"}},
};

INSTANTIATE_TEST_SUITE_P(Table, Programs, ::testing::ValuesIn(kPrograms),
                         [](const auto& info) { return std::string(info.param.name); });

// The optional instruction budget: every way of running on ends with its
// error, a program within it answers as without one.
struct BudgetCase {
  const char* name;
  const char* source;
  std::uint64_t budget;
  const char* error;  // nullptr: runs as without a budget
};

class Budget : public ::testing::TestWithParam<BudgetCase> {};

TEST_P(Budget, EndsTheRunOrChangesNothing) {
  const auto& c = GetParam();
  const auto m = compile_source(c.source);
  std::vector<std::string> lines;
  GuardOptions o;
  o.out = [&lines](std::string_view l) { lines.emplace_back(l); };
  o.clock = fixed_time;
  o.bounds.instruction_budget = c.budget;
  Guard g(std::move(o));
  auto out = g.execute_module(m);
  if (c.error) {
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().message(), c.error);
    EXPECT_TRUE(lines.empty());
    return;
  }
  ASSERT_TRUE(out) << out.error().message();
  const auto unbounded = run_source(c.source);
  ASSERT_TRUE(unbounded.out);
  EXPECT_EQ(out->output, unbounded.out->output);
  EXPECT_EQ(lines, unbounded.lines);
}

const BudgetCase kBudgets[] = {
    {"WhileTrue", R"(
check spin
  set n = 0
  while true
    change n = n + 1
  end
end
)", 100000, "runtime panic: instruction budget of 100000 exceeded"},
    {"EachOverALongList", R"(
check spin
  set n = 0
  each x in split(repeat("a,", 5000), ",")
    change n = n + 1
  end
end
)", 5000, "runtime panic: instruction budget of 5000 exceeded"},
    {"RecursionWithoutLoops", R"(
define tree(d: number): number
  when d > 0
    tree(d - 1)
    tree(d - 1)
  end
  return 0
end

check spin
  tree(60)
end
)", 100000, "runtime panic: instruction budget of 100000 exceeded"},
    {"ExhaustedMidRecursion", R"(
define fib(n: number): number
  when n < 2
    return n
  end
  return fib(n - 1) + fib(n - 2)
end

check spin
  print(fib(25))
end
)", 50000, "runtime panic: instruction budget of 50000 exceeded"},
    {"CatchCannotResumeIt", R"(
check spin
  while true
    try
      while true
      end
    catch e
      print(e)
    end
  end
end
)", 1000, "runtime panic: instruction budget of 1000 exceeded"},
    {"WithinBudget", R"(
define fact(n: number): number
  when n <= 1
    return 1
  end
  return n * fact(n - 1)
end

check fine
  set total = 0
  set i = 0
  while i < 10
    change total = total + i
    change i = i + 1
  end
  print(total)
  print(fact(6))
  alert critical "done {total}"
end
)", 10000, nullptr},
};

INSTANTIATE_TEST_SUITE_P(Table, Budget, ::testing::ValuesIn(kBudgets),
                         [](const auto& info) { return std::string(info.param.name); });

// Hand-built modules with what a compiler could never emit still fail cleanly.
TEST(Compiled, ProcedureOutOfRangeAndUnbalancedTry) {
  Rig r;
  Fn f;
  f << Instr::call_defined(3, 0);
  EXPECT_EQ(r.guard.execute_module(module_of({f.f})).error().message(), "undefined function 'procedure_3'");

  Rig s;
  Fn g;
  g << op(Opcode::TryEnd) << op(Opcode::TryEnd) << jump(Opcode::TryBegin, 100) << op(Opcode::Pop);
  EXPECT_TRUE(s.guard.execute_module(module_of({g.f})));  // caught; the catch target ends the function
  EXPECT_EQ(s.guard.stack().size(), 1u);                  // the error text
}

}  // namespace
}  // namespace qorv::vm::testing

namespace qorv::vm::testing {
namespace {

// Containers updated in place where the machine can see every holder: a
// map entry taken out for its write back, a local's last read moved. A
// value taken out and kept elsewhere, or read again on any way on (a loop's
// next turn, a catch, a later statement), must not change.
struct KeptCase {
  const char* name;
  const char* source;
  std::vector<std::string> lines;
};

const KeptCase kKept[] = {
    {"entry kept before its update",
     "check c\n  set m = map_put(map_new(), \"h\", map_put(map_new(), \"u\", 1))\n"
     "  set held = map_get(m, \"h\")\n  set inner = map_get(m, \"h\")\n"
     "  change inner = map_put(inner, \"u\", 2)\n  change m = map_put(m, \"h\", inner)\n"
     "  print(map_get(held, \"u\"))\n  print(map_get(map_get(m, \"h\"), \"u\"))\nend\n",
     {"1", "2"}},
    {"map kept before a nested write back",
     "check c\n  set m = map_put(map_new(), \"h\", map_put(map_new(), \"u\", 1))\n  set old = m\n"
     "  set inner = map_get(m, \"h\")\n"
     "  change m = map_put(m, \"h\", map_put(inner, \"u\", map_get(inner, \"u\") + 1))\n"
     "  print(map_get(map_get(old, \"h\"), \"u\"))\n  print(map_get(map_get(m, \"h\"), \"u\"))\nend\n",
     {"1", "2"}},
    {"list in a map grown through a helper that returns the map",
     "define add(m: any, k: text, x: any): any\n  set xs = map_get(m, k)\n  when xs == null\n"
     "    change xs = []\n  end\n  change xs = append(xs, x)\n  return map_put(m, k, xs)\nend\n"
     "check c\n  set m = add(map_new(), \"a\", 1)\n  set before = m\n  set earlier = map_get(m, \"a\")\n"
     "  change m = add(m, \"a\", 2)\n  change m = add(m, \"a\", 3)\n"
     "  print(map_get(before, \"a\"))\n  print(earlier)\n  print(map_get(m, \"a\"))\nend\n",
     {"[1]", "[1]", "[1, 2, 3]"}},
    {"helper's map kept by its caller",
     "define add(m: any, k: text, x: any): any\n  set xs = map_get(m, k)\n  change xs = append(xs, x)\n"
     "  return map_put(m, k, xs)\nend\n"
     "check c\n  set m = map_put(map_new(), \"a\", [1])\n  set n = add(m, \"a\", 2)\n"
     "  print(map_get(m, \"a\"))\n  print(map_get(n, \"a\"))\nend\n",
     {"[1]", "[1, 2]"}},
    {"value read again on the loop's next turn",
     "check c\n  set xs = [0]\n  set i = 0\n  while i < 3\n    set ys = append(xs, i)\n"
     "    print(ys)\n    change i = i + 1\n  end\n  print(xs)\nend\n",
     {"[0, 0]", "[0, 1]", "[0, 2]", "[0]"}},
    {"value read again only in a later catch",
     "check c\n  set xs = [1]\n  set ys = append(xs, 2)\n  try\n    set z = 1 / 0\n  catch e\n"
     "    print(xs)\n  end\n  print(ys)\nend\n",
     {"[1]", "[1, 2]"}},
    {"value read again inside an open try's catch",
     "check c\n  set s = \"a\"\n  try\n    set t = \"{s}b\"\n    set z = 1 / 0\n  catch e\n"
     "    print(s)\n  end\nend\n",
     {"a"}},
    {"value read again after one branch only",
     "check c\n  set xs = [1]\n  set k = 1\n  set ys = append(xs, 2)\n  when k == 1\n    print(xs)\n  end\n"
     "  print(ys)\nend\n",
     {"[1]", "[1, 2]"}},
    {"entry under an interpolated key kept before its update",
     "check c\n  set m = map_put(map_new(), \"h1\", map_put(map_new(), \"u\", 1))\n  set i = 1\n"
     "  set held = map_get(m, \"h{i}\")\n  set inner = map_get(m, \"h{i}\")\n"
     "  change inner = map_put(inner, \"u\", 2)\n  change m = map_put(m, \"h{i}\", inner)\n"
     "  print(map_get(held, \"u\"))\n  print(map_get(map_get(m, \"h1\"), \"u\"))\nend\n",
     {"1", "2"}},
    {"nested read and write back, the inner list kept before",
     "check c\n  set m = map_put(map_new(), \"h\", [0])\n  set before = map_get(m, \"h\")\n  set i = 1\n"
     "  while i < 4\n    change m = map_put(m, \"h\", append(map_get(m, \"h\"), i))\n    change i = i + 1\n  end\n"
     "  print(before)\n  print(map_get(m, \"h\"))\nend\n",
     {"[0]", "[0, 1, 2, 3]"}},
    {"nested read and write back, the map kept before",
     "check c\n  set m = map_put(map_new(), \"h\", map_put(map_new(), \"u\", 1))\n  set old = m\n"
     "  change m = map_put(m, \"h\", map_put(map_get(m, \"h\"), \"u\", 5))\n"
     "  print(map_get(map_get(old, \"h\"), \"u\"))\n  print(map_get(map_get(m, \"h\"), \"u\"))\nend\n",
     {"1", "5"}},
    {"argument kept by the caller while the callee's last read moves",
     "define grow(xs: any): any\n  return append(xs, 9)\nend\n"
     "check c\n  set xs = [1]\n  set ys = grow(xs)\n  print(xs)\n  print(ys)\nend\n",
     {"[1]", "[1, 9]"}},
};

class Kept : public ::testing::TestWithParam<KeptCase> {};

TEST_P(Kept, ValueUnchanged) {
  const KeptCase& c = GetParam();
  const Result r = run_source(c.source);
  ASSERT_TRUE(r.out) << error_of(r);
  EXPECT_EQ(r.out->output, c.lines);
}

INSTANTIATE_TEST_SUITE_P(Table, Kept, ::testing::ValuesIn(kKept), [](const auto& info) {
  std::string name = info.param.name;
  std::ranges::replace_if(name, [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, '_');
  return name;
});

}  // namespace
}  // namespace qorv::vm::testing

namespace qorv::vm::testing {
namespace {

// The shapes of a nested update whose inner value leaves the map for its
// write back (so its update copies nothing): the map_get calls taken from.
TEST(Compiled, NestedUpdatesTakeTheEntryOut) {
  const struct {
    const char* name;
    const char* source;
    bool in_procedure;
    std::size_t takes;
  } cases[] = {
      {"statement per step",
       "check c\n  set m = map_new()\n  set k = \"a\"\n  set inner = map_get(m, k)\n  when inner == null\n"
       "    change inner = map_new()\n  end\n  change inner = map_put(inner, \"x\", 1)\n"
       "  change m = map_put(m, k, inner)\nend\n",
       false, 1},
      {"written back by a nested put",
       "check c\n  set m = map_new()\n  set k = \"a\"\n  set inner = map_get(m, k)\n"
       "  change m = map_put(m, k, map_put(inner, \"x\", 1))\nend\n",
       false, 1},
      {"interpolated key",
       "check c\n  set m = map_new()\n  set h = 3\n  set inner = map_get(m, \"h-{h}\")\n"
       "  change inner = append(inner, 1)\n  change m = map_put(m, \"h-{h}\", inner)\nend\n",
       false, 1},
      {"helper returning the map",
       "define add(m: any, k: text): any\n  set xs = map_get(m, k)\n  change xs = append(xs, 1)\n"
       "  return map_put(m, k, xs)\nend\ncheck c\n  print(add(map_new(), \"a\"))\nend\n",
       true, 1},
      {"read inside its own write back",
       "check c\n  set m = map_new()\n  set k = \"a\"\n  change m = map_put(m, k, append(map_get(m, k), 1))\nend\n",
       false, 1},
      {"read twice inside its write back",
       "check c\n  set m = map_new()\n  set k = \"a\"\n"
       "  change m = map_put(m, k, append(map_get(m, k), len(map_get(m, k))))\nend\n",
       false, 0},
      {"not written back",
       "check c\n  set m = map_new()\n  set inner = map_get(m, \"a\")\n  change inner = append(inner, 1)\n"
       "  print(inner)\nend\n",
       false, 0},
  };
  for (const auto& c : cases) {
    const auto m = compile_source(c.source);
    const ir::IRFunction& fn = c.in_procedure ? m.procedures.at(0) : m.functions.at(0);
    std::size_t takes = 0;
    for (const ir::Instr& in : quicken(fn)) takes += in.op == quick_opcode(QuickOp::MapTake);
    EXPECT_EQ(takes, c.takes) << c.name;
  }
}

}  // namespace
}  // namespace qorv::vm::testing
