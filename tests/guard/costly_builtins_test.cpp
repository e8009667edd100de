// Builtin calls whose work is far above what their arguments' sizes show:
// a regular expression that rescans the rest of the text for each match, a
// pattern that compiles to a large program, a needle that almost matches
// everywhere, items that share one storage many times over, a result built
// from a number. Each row ends with the bound's own error (the budget or
// the wall time), whatever the machine's speed; none asserts that it is fast.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "harness.h"

namespace qorv::vm::testing {
namespace {

using namespace std::chrono_literals;

struct Hostile {
  const char* name;
  const char* source;
  std::uint64_t budget;              // 0: none
  std::chrono::milliseconds time{};  // 0: none
};

struct Ran {
  std::vector<std::string> lines;
  std::expected<VmOutput, VmError> out;
};

Ran run_with(const Hostile& h) {
  Ran r;
  const auto m = compile_source(h.source);
  GuardOptions o;
  if (h.budget) o.bounds.instruction_budget = h.budget;
  o.bounds.time_limit = h.time;
  o.out = [&r](std::string_view l) { r.lines.emplace_back(l); };
  o.clock = fixed_time;
  Guard g(std::move(o));
  r.out = g.execute_module(m);
  return r;
}

class CostlyBuiltin : public ::testing::TestWithParam<Hostile> {};

TEST_P(CostlyBuiltin, EndsAtItsBound) {
  const Hostile& h = GetParam();
  const Ran r = run_with(h);
  ASSERT_FALSE(r.out) << "ran to its end: " << (r.lines.empty() ? "" : r.lines.back());
  const std::string want = h.budget ? "runtime panic: instruction budget of " + std::to_string(h.budget) + " exceeded"
                                    : "time limit of " + std::to_string(h.time.count() / 1000) + " s exceeded";
  EXPECT_EQ(r.out.error().message(), want);
  // Nothing after the call ran on its partial answer.
  EXPECT_EQ(r.lines, std::vector<std::string>{"before"});
}

const Hostile kRows[] = {
    // Leftmost-first: at each a the search looks for a b to the end of the text.
    {"RegexFindAll", R"(
check c
  set t = repeat("a", 50000)
  print("before")
  set r = regex_find_all(t, "a*b|a")
  print(len(r))
end
)", 3'000'000},
    {"RegexReplaceAll", R"(
check c
  set t = repeat("a", 50000)
  print("before")
  set r = regex_replace_all(t, "a*b|a", "x")
  print(len(r))
end
)", 500'000},
    {"RegexSplit", R"(
check c
  set t = repeat("a", 50000)
  print("before")
  set r = regex_split(t, "a*b|a")
  print(len(r))
end
)", 3'000'000},
    // Twenty \w are 40 bytes of pattern and a program of many thousand
    // instructions, compiled anew for each distinct pattern.
    {"RegexProgramSize", R"(
check c
  set p = repeat("\\w", 20)
  set n = 0
  print("before")
  while n < 40
    change n = n + 1
    set r = regex_is_match("x", "{p}{n}")
  end
  print(n)
end
)", 1'000'000},
    // Two hex digits built per byte asked for.
    {"RandomBytes", R"(
check c
  set n = 0
  print("before")
  while n < 100
    change n = n + 1
    set b = bytes(1000000)
  end
  print(n)
end
)", 1'000'000},
    // One list doubled forty levels deep, a hundred times: each item's key
    // is a 64 MiB text.
    {"UniqueOfSharedItems", R"(
check c
  set l = ["0123456789"]
  each i in split(repeat("a,", 40), ",")
    change l = [l, l]
  end
  set big = []
  each i in split(repeat("a,", 100), ",")
    change big = append(big, l)
  end
  print("before")
  set u = unique(big)
  print(len(u))
end
)", 0, 1000ms},
    {"JoinOfSharedItems", R"(
check c
  set l = ["0123456789"]
  each i in split(repeat("a,", 16), ",")
    change l = [l, l]
  end
  set big = []
  each i in split(repeat("a,", 20), ",")
    change big = append(big, l)
  end
  print("before")
  set s = join(big, ",")
  print(len(s))
end
)", 200'000},
    {"CsvOfSharedRows", R"(
check c
  set l = ["0123456789"]
  each i in split(repeat("a,", 16), ",")
    change l = [l, l]
  end
  set row = [l, l]
  set rows = []
  each i in split(repeat("a,", 20), ",")
    change rows = append(rows, row)
  end
  print("before")
  set s = csv_write(rows)
  print(len(s))
end
)", 200'000},
    // One search that RE2 cannot cut: its worst case (every instruction at
    // every byte) is more than the run has left, so it never starts.
    {"RegexWorstCaseOverBudget", R"src(
check c
  set t = repeat("ab", 500000)
  set ab = "(a|b)"
  set p = "(a|b)*a{repeat(ab, 24)}c"
  print("before")
  print(regex_is_match(t, p))
end
)src", 1'000'000},
    {"RegexWorstCaseOverTimeLeft", R"src(
check c
  set t = repeat("ab", 2000000)
  set ab = "(a|b)"
  set p = "(a|b)*a{repeat(ab, 400)}c"
  print("before")
  print(len(regex_find_all(t, p)))
end
)src", 0, 3000ms},
    {"GlobOverTimeLeft", R"src(
check c
  set q = repeat("?", 1000)
  print("before")
  print(glob_is_match(repeat("a", 1000000), "*a{q}"))
end
)src", 0, 3000ms},
    {"LevenshteinOverTimeLeft", R"src(
check c
  print("before")
  print(levenshtein(repeat("ab", 50000), repeat("ba", 50000)))
end
)src", 0, 3000ms},
    {"MapKeyOfSharedItems", R"src(
check c
  set k = [1]
  each i in split(repeat("a,", 25), ",")
    change k = [k, k]
  end
  print("before")
  print(map_contains_key(map_new(), k))
end
)src", 1'000'000},
    {"JsonOfSharedItems", R"src(
check c
  set l = ["0123456789"]
  each i in split(repeat("a,", 22), ",")
    change l = [l, l]
  end
  print("before")
  print(len(json_write(l)))
end
)src", 1'000'000},
};

INSTANTIATE_TEST_SUITE_P(Table, CostlyBuiltin, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

// A needle that almost matches at every place is found (or not) in linear
// time: forty searches end well inside a generous wall-time bound that the
// quadratic search would pass many times over.
TEST(CostlyBuiltin, NearMissNeedlesSearchInLinearTime) {
  const char* source = R"(
check c
  set t = repeat("a", 200000)
  set n = "{repeat("a", 100000)}b"
  set found = 0
  each i in split(repeat("a,", 40), ",")
    if contains(t, n)
      change found = found + 1
    end
    change found = found + len(split(t, n)) + len(replace(t, n, "x")) - 200001
  end
  print(found)
end
)";
  const Ran r = run_with({"", source, 0, 60'000ms});
  ASSERT_TRUE(r.out) << r.out.error().message();
  EXPECT_EQ(r.lines, std::vector<std::string>{"0"});
}

}  // namespace
}  // namespace qorv::vm::testing
