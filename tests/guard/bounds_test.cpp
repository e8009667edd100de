// The bounds of a run of someone else's code: builtins pay the budget by
// their work, values by their bytes, the run by its wall time and by what it
// records. Each ends the run with its own text, which no `try` catches, and a
// run within them answers as it would without them.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

#include "harness.h"

namespace qorv::vm::testing {
namespace {

using namespace std::chrono_literals;

struct Bounded {
  std::vector<std::string> lines;
  std::expected<VmOutput, VmError> out;
};

Bounded run_bounded(const char* source, GuardOptions o) {
  Bounded b;
  const auto m = compile_source(source);
  o.out = [&b](std::string_view l) { b.lines.emplace_back(l); };
  o.clock = fixed_time;
  Guard g(std::move(o));
  b.out = g.execute_module(m);
  return b;
}

GuardOptions budget(std::uint64_t units) {
  GuardOptions o;
  o.bounds.instruction_budget = units;
  return o;
}

// One builtin call that does a great deal of work is no longer one step.
struct WorkCase {
  const char* name;
  const char* source;
  std::uint64_t budget;
};

class BuiltinWork : public ::testing::TestWithParam<WorkCase> {};

TEST_P(BuiltinWork, PaysTheBudgetByItsSize) {
  const auto b = run_bounded(GetParam().source, budget(GetParam().budget));
  ASSERT_FALSE(b.out) << "ran to its end within the budget";
  EXPECT_EQ(b.out.error().message(),
            "runtime panic: instruction budget of " + std::to_string(GetParam().budget) + " exceeded");
  EXPECT_TRUE(b.lines.empty());  // `try` saw nothing
}

// Each runs a few dozen loop turns: well inside its budget when a call
// costs one unit, far past it when each call pays for its work.
const WorkCase kWork[] = {
    {"Repeat", R"(
check c
  try
    each i in split(repeat("a,", 40), ",")
      set s = repeat("x", 500000)
    end
  catch e
    print(e)
  end
end
)", 200'000},
    {"Sort", R"(
check c
  set l = split(repeat("b,a,", 50000), ",")
  try
    each i in split(repeat("a,", 40), ",")
      set s = sort(l)
    end
  catch e
    print(e)
  end
end
)", 4'000'000},
    {"Split", R"(
check c
  set t = repeat("a,", 50000)
  try
    each i in split(repeat("a,", 40), ",")
      set s = split(t, ",")
    end
  catch e
    print(e)
  end
end
)", 4'000'000},
    {"Join", R"(
check c
  set w = repeat("x", 100000)
  set l = split(repeat(w + ",", 64), ",")
  try
    each i in split(repeat("a,", 40), ",")
      set s = join(l, "-")
    end
  catch e
    print(e)
  end
end
)", 2'000'000},
    {"Regex", R"(
check c
  set t = repeat("ab", 50000)
  try
    each i in split(repeat("a,", 40), ",")
      set s = regex_find_all(t, "a.")
    end
  catch e
    print(e)
  end
end
)", 4'000'000},
    {"Hashing", R"(
check c
  set t = repeat("ab", 500000)
  try
    each i in split(repeat("a,", 40), ",")
      set s = sha256(t)
    end
  catch e
    print(e)
  end
end
)", 1'000'000},
    {"AppendToASharedList", R"(
check c
  set l = split(repeat("a,", 30000), ",")
  try
    each i in split(repeat("a,", 40), ",")
      set m = append(l, i)
    end
  catch e
    print(e)
  end
end
)", 1'000'000},
    {"JsonWrite", R"(
check c
  set l = split(repeat("abc,", 30000), ",")
  try
    each i in split(repeat("a,", 40), ",")
      set s = json_write(l)
    end
  catch e
    print(e)
  end
end
)", 2'000'000},
    // A list that holds its inner list twice, 2,000 levels deep: each
    // comparison walks every level.
    {"Equality", R"(
check c
  set l = ["a"]
  each i in split(repeat("a,", 2000), ",")
    change l = [l, l]
  end
  try
    each i in split(repeat("a,", 40), ",")
      set same = l == l
    end
  catch e
    print(e)
  end
end
)", 100'000},
    // An action on a list doubled 100 deep: its record shows 64 KiB of it
    // each turn.
    {"ActionTarget", R"(
check c
  set l = ["8.8.8.8"]
  each i in split(repeat("a,", 100), ",")
    change l = [l, l]
  end
  try
    each i in split(repeat("a,", 40), ",")
      do
        edr scan l
      end
    end
  catch e
    print(e)
  end
end
)", 20'000},
};

INSTANTIATE_TEST_SUITE_P(Table, BuiltinWork, ::testing::ValuesIn(kWork),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BuiltinWork, SmallCallsStayCheap) {
  // Builtins that only look into a large value cost one unit a call.
  const char* source = R"(
check c
  set l = split(repeat("a,", 100000), ",")
  set m = map_put(map_new(), "k", 1)
  set n = 0
  each i in split(repeat("a,", 2000), ",")
    change n = n + len(l) + map_len(m)
    set f = first(l)
    set g = map_get(m, "k")
  end
  print(n)
end
)";
  const auto b = run_bounded(source, budget(4'000'000));
  ASSERT_TRUE(b.out) << b.out.error().message();
  EXPECT_EQ(b.lines, std::vector<std::string>{"200104002"});
}

TEST(MemoryLimit, EndsTheRunUncaughtAndLeavesTheThreadUnbounded) {
  // A text doubled forty times stays inside any instruction budget.
  const char* source = R"(
check grow
  set s = "x"
  try
    each i in split(repeat("a,", 40), ",")
      change s = s + s
    end
  catch e
    print(e)
  end
end
)";
  GuardOptions o;
  o.bounds.memory_limit = std::size_t{16} << 20;
  const auto b = run_bounded(source, std::move(o));
  ASSERT_FALSE(b.out);
  EXPECT_EQ(b.out.error().message(), "memory limit of 16 MiB exceeded");
  EXPECT_TRUE(b.lines.empty());
  // The bound was the run's: this thread allocates past it again.
  auto big = std::make_unique<char[]>(std::size_t{64} << 20);
  big[0] = 1;
  EXPECT_EQ(big[0], 1);
}

TEST(MemoryLimit, ARunWithinItAnswersAsWithout) {
  const char* source = "check c\n  set s = repeat(\"ab\", 1000)\n  print(len(s))\nend\n";
  GuardOptions o;
  o.bounds.memory_limit = std::size_t{16} << 20;
  const auto b = run_bounded(source, std::move(o));
  ASSERT_TRUE(b.out) << b.out.error().message();
  EXPECT_EQ(b.lines, std::vector<std::string>{"2000"});
}

TEST(MemoryLimit, ARegexNearItEndsCleanlyAtEveryBound) {
  // The bound falls in turn inside the pattern's compiling, its searches'
  // states and the run's own values; the sanitizer's leak check at exit
  // sees anything a refused allocation left behind.
  const char* source = R"(
check c
  set t = repeat("ab", 4000)
  set q = repeat("?", 4088)
  print(glob_is_match(t, "*a{q}"))
  print(regex_find_all(t, "(a|b)(b|a){3}"))
end
)";
  std::string answered;
  for (std::size_t kib = 512; kib <= 8192; kib += 512) {
    GuardOptions o;
    o.bounds.memory_limit = kib << 10;
    const auto b = run_bounded(source, std::move(o));
    if (b.out) {
      ASSERT_EQ(b.lines.size(), 2U) << kib;
      EXPECT_EQ(b.lines[0], "false") << kib;
      answered = b.lines[1];
    } else {
      EXPECT_EQ(b.out.error().message(), fmt::format("memory limit of {:g} MiB exceeded", kib / 1024.0)) << kib;
    }
  }
  EXPECT_FALSE(answered.empty()) << "no bound let the run answer";
}

TEST(TimeLimit, EndsALoopThatTheBudgetWouldNot) {
  const char* source = R"(
check spin
  try
    while true
      set x = 1
    end
  catch e
    print(e)
  end
end
)";
  GuardOptions o;
  o.bounds.time_limit = 200ms;
  const auto b = run_bounded(source, std::move(o));
  ASSERT_FALSE(b.out);
  EXPECT_EQ(b.out.error().message(), "time limit of 0.2 s exceeded");
  EXPECT_TRUE(b.lines.empty());
}

// A recursion with no loop in it (each call makes two more, 2^41 in all)
// meets the budget and the time bound at its calls, as a loop meets them
// at its turns.
TEST(Recursion, EndsAtTheBoundsWithoutALoop) {
  const char* source = R"(
define grow(n: number): number
  when n > 40
    return 0
  end
  return grow(n + 1) + grow(n + 1)
end

check c
  try
    print(grow(0))
  catch e
    print(e)
  end
end
)";
  GuardOptions timed;
  timed.bounds.time_limit = 200ms;
  const std::pair<GuardOptions, std::string> cases[] = {
      {budget(1'000'000), "runtime panic: instruction budget of 1000000 exceeded"},
      {timed, "time limit of 0.2 s exceeded"},
  };
  for (const auto& [options, text] : cases) {
    const auto b = run_bounded(source, options);
    ASSERT_FALSE(b.out) << text;
    EXPECT_EQ(b.out.error().message(), text);
    EXPECT_TRUE(b.lines.empty()) << text;
  }
}

TEST(OutputLimit, CountsPrintedLinesAndEvidence) {
  const char* sources[] = {
      "check c\n  try\n    while true\n      print(\"0123456789\")\n    end\n  catch e\n    print(e)\n  end\nend\n",
      "check c\n  try\n    while true\n      alert low \"0123456789\"\n    end\n  catch e\n    print(e)\n  end\nend\n",
  };
  for (const char* source : sources) {
    GuardOptions o;
    o.bounds.output_limit = 10'000;
    const auto b = run_bounded(source, std::move(o));
    ASSERT_FALSE(b.out) << source;
    EXPECT_EQ(b.out.error().message(), "output limit of 10000 bytes exceeded");
    EXPECT_LT(b.lines.size(), 1000u);
    for (const auto& l : b.lines) EXPECT_EQ(l.find("limit"), std::string::npos) << l;
  }
}

}  // namespace
}  // namespace qorv::vm::testing
