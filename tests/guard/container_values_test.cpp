// Lists and maps updated where they stand: a map entry taken out for its
// update and written back, a list appended to in place. Whatever is spared a
// copy, every other holder of the value (a name, another map, a caller) still
// sees the value it had, with and without superinstructions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"

namespace qorv::vm::testing {
namespace {

struct ValueCase {
  const char* name;
  const char* source;
  std::vector<std::string> lines;
};

const ValueCase kValueCases[] = {
    // The inner map taken out, kept in another name, then written back.
    {"TakenOutAndKept", R"(
check t
  set m = {a: {x: 1}}
  set inner = map_get(m, "a")
  set kept = inner
  change inner = map_put(inner, "x", 2)
  change m = map_put(m, "a", inner)
  print("{json_write(kept)} {json_write(m)}")
end
)",
     {R"({"x":1.0} {"a":{"x":2.0}})"}},
    // An alias of the inner map read before the update that takes it.
    {"AliasReadBefore", R"(
check t
  set m = {a: {x: 1}}
  set alias = map_get(m, "a")
  set inner = map_get(m, "a")
  change inner = map_put(inner, "x", 2)
  change m = map_put(m, "a", inner)
  print("{json_write(alias)} {json_write(m)}")
end
)",
     {R"({"x":1.0} {"a":{"x":2.0}})"}},
    // The nested form: the read is part of the value written back.
    {"NestedForm", R"(
check t
  set m = {a: {x: 1}}
  set alias = map_get(m, "a")
  change m = map_put(m, "a", map_put(map_get(m, "a"), "x", 2))
  print("{json_write(alias)} {json_write(m)}")
end
)",
     {R"({"x":1.0} {"a":{"x":2.0}})"}},
    // The outer map held by a second name at each turn of an update loop.
    {"OuterHeldElsewhere", R"(
check t
  set counts = map_new()
  set snap = counts
  set i = 0
  while i < 4
    set per = map_get(counts, "h")
    when per == null
      change per = map_new()
    end
    set n = map_get(per, "u")
    when n == null
      change n = 0
    end
    change per = map_put(per, "u", n + 1)
    change counts = map_put(counts, "h", per)
    when i == 1
      change snap = counts
    end
    change i = i + 1
  end
  print("{json_write(snap)} {json_write(counts)}")
end
)",
     {R"({"h":{"u":2.0}} {"h":{"u":4.0}})"}},
    // Two levels deep: the innermost map kept while both levels are updated.
    {"TwoDeep", R"(
check t
  set m = {a: {b: {x: 1}}}
  set kept_b = map_get(map_get(m, "a"), "b")
  set a = map_get(m, "a")
  set kept_a = a
  set b = map_get(a, "b")
  change b = map_put(b, "x", 2)
  change a = map_put(a, "b", b)
  change m = map_put(m, "a", a)
  print("{json_write(kept_b)} {json_write(kept_a)} {json_write(m)}")
end
)",
     {R"({"x":1.0} {"b":{"x":1.0}} {"a":{"b":{"x":2.0}}})"}},
    // A list in a map, taken out, appended to and written back.
    {"ListInMap", R"(
check t
  set m = {l: [1, 2]}
  set saved = map_get(m, "l")
  set l = map_get(m, "l")
  change l = append(l, 3)
  change m = map_put(m, "l", l)
  set after = map_get(m, "l")
  print("{saved} {after}")
end
)",
     {"[1, 2] [1, 2, 3]"}},
    // A list two deep, appended to in a loop while its old value is kept.
    {"ListTwoDeep", R"(
check t
  set m = {a: {l: [0]}}
  set start = map_get(map_get(m, "a"), "l")
  set i = 1
  while i < 4
    set a = map_get(m, "a")
    set l = map_get(a, "l")
    change l = append(l, i)
    change a = map_put(a, "l", l)
    change m = map_put(m, "a", a)
    change i = i + 1
  end
  set after = map_get(map_get(m, "a"), "l")
  print("{start} {after}")
end
)",
     {"[0] [0, 1, 2, 3]"}},
    // append to a list another name holds: numbers, texts, lists, null.
    {"AppendToAnAlias", R"(
check t
  set xs = [1]
  set ys = xs
  change xs = append(xs, 2)
  change xs = append(xs, "t")
  change xs = append(xs, [3])
  change xs = append(xs, null)
  change xs = append(xs, true)
  print("{ys} {len(xs)} {xs}")
end
)",
     {"[1] 6 [1, 2, t, [3], null, true]"}},
    // append to a list a map holds.
    {"AppendToAListInAMap", R"(
check t
  set xs = [1]
  set m = map_put(map_new(), "l", xs)
  change xs = append(xs, 2)
  set held = map_get(m, "l")
  print("{held} {xs}")
end
)",
     {"[1] [1, 2]"}},
    // each walks the list it started with while the name grows.
    {"AppendWhileEach", R"(
check t
  set xs = [1, 2]
  each x in xs
    change xs = append(xs, x * 10)
  end
  print(xs)
end
)",
     {"[1, 2, 10, 20]"}},
    // The loop's name takes each item as it is, whatever kind it held
    // before; the list keeps its items.
    {"EachItemOfEveryKind", R"(
check t
  set xs = [1, "a", 2, null, [3], true, 4]
  set out = ""
  each x in xs
    change out = "{out}|{x}"
  end
  print("{out} {xs}")
end
)",
     {"|1|a|2|null|[3]|true|4 [1, a, 2, null, [3], true, 4]"}},
    // A helper that returns the map it was given; the caller keeps the old.
    {"HelperReturnsTheMapGiven", R"(
define remember(seen: any, host: text, user: text): any
  set users = map_get(seen, host)
  when users == null
    change users = []
  end
  change users = append(users, user)
  return map_put(seen, host, users)
end

define grow(xs: any): any
  return append(xs, 9)
end

check t
  set seen = remember(map_new(), "h", "u1")
  set before = seen
  set users = map_get(seen, "h")
  change seen = remember(seen, "h", "u2")
  set a = [0]
  set b = grow(a)
  print("{json_write(before)} {users} {json_write(seen)} {a} {b}")
end
)",
     {R"({"h":["u1"]} [u1] {"h":["u1","u2"]} [0] [0, 9])"}},
    // A count replaced in its entry: a name that holds the map keeps the
    // old count, and a value of another kind replaces a count and back.
    {"CountReplacedInItsEntry", R"(
check t
  set m = {a: 1, b: 2}
  set kept = m
  change m = map_put(m, "a", 5)
  set shared = m
  change m = map_put(m, "b", "two")
  change m = map_put(m, "b", 3)
  print("{json_write(kept)} {json_write(shared)} {json_write(m)}")
end
)",
     {R"({"a":1.0,"b":2.0} {"a":5.0,"b":2.0} {"a":5.0,"b":3.0})"}},
    // Two deep: the innermost map held by a name across an update of it
    // through both levels, once by names and once by one nested expression.
    {"TwoDeepAliasKept", R"(
check t
  set m = {a: {b: {c: 1}}}
  set deep = map_get(map_get(m, "a"), "b")
  set mid = map_get(m, "a")
  set inner = map_get(mid, "b")
  change inner = map_put(inner, "c", 2)
  change mid = map_put(mid, "b", inner)
  change m = map_put(m, "a", mid)
  set mid2 = map_get(m, "a")
  change m = map_put(m, "a", map_put(mid2, "b", map_put(map_get(mid2, "b"), "c", 3)))
  print("{json_write(deep)} {json_write(mid)} {json_write(m)}")
end
)",
     {R"({"c":1.0} {"b":{"c":2.0}} {"a":{"b":{"c":3.0}}})"}},
    // Counts per host and user in a loop, a snapshot of the inner map taken
    // part way: it keeps the counts it had.
    {"InnerSnapshotInLoop", R"(
check t
  set counts = map_new()
  set snap = null
  set i = 0
  while i < 6
    set host = "h{i - floor(i / 2) * 2}"
    set per_host = map_get(counts, host)
    when per_host == null
      change per_host = map_new()
    end
    set n = map_get(per_host, "u")
    when n == null
      change n = 0
    end
    change per_host = map_put(per_host, "u", n + 1)
    change counts = map_put(counts, host, per_host)
    when i == 2
      change snap = map_get(counts, "h0")
    end
    change i = i + 1
  end
  print("{json_write(snap)} {json_write(counts)}")
end
)",
     {R"({"u":2.0} {"h0":{"u":3.0},"h1":{"u":3.0}})"}},
    // Keys read from their locals: a text, a number shown as its text, a
    // map that is null; the entry taken under a local key, an alias kept.
    {"KeysFromLocals", R"(
check t
  set m = map_put({a: {x: 1}}, "1", "one")
  set k = "a"
  set n = 1
  set none = null
  set kept = m
  set inner = map_get(m, k)
  change inner = map_put(inner, "x", 2)
  change m = map_put(m, k, inner)
  set gone = map_get(none, k)
  print("{map_get(m, n)} {gone == null} {json_write(kept)} {json_write(m)}")
end
)",
     {R"(one true {"1":"one","a":{"x":1.0}} {"1":"one","a":{"x":2.0}})"}},
    // map_contains_key on each road a map_get takes: the key in a local,
    // the map in one too (read again or not), a number key, a map that is
    // not one; a large map (one removed key gone) and a small one.
    {"ContainsKeyOnEveryRoad", R"(
check t
  set big = map_new()
  set i = 0
  while i < 100
    change big = map_put(big, "k{i}", i)
    change i = i + 1
  end
  set small = map_put({a: 1}, "7", 2)
  set k = "k42"
  set a = "a"
  set n = 7
  set none = null
  set found = ""
  each m in [big, small]
    change found = "{found}{map_contains_key(m, k)}{map_contains_key(m, a)}{map_contains_key(m, n)}"
  end
  print(found)
  set kn = "k{n}"
  set past = "k100"
  print("{map_contains_key(big, kn)} {map_contains_key(big, past)} {map_contains_key(none, a)} {map_contains_key(small, a)}")
  change big = map_remove(big, k)
  print("{map_contains_key(big, k)} {map_len(big)}")
end
)",
     {"truefalsefalsefalsetruetrue", "true false false true", "false 99"}},
};

class ContainerValues : public ::testing::TestWithParam<ValueCase> {};

TEST_P(ContainerValues, OtherHoldersKeepTheirValue) {
  const ValueCase& c = GetParam();
  const auto m = compile_source(c.source);
  for (const bool quick : {true, false}) {
    SCOPED_TRACE(quick ? "superinstructions" : "one by one");
    std::vector<std::string> lines;
    GuardOptions o;
    o.out = [&lines](std::string_view l) { lines.emplace_back(l); };
    o.clock = fixed_time;
    o.superinstructions = quick;
    Guard g(std::move(o));
    const auto out = g.execute_module(m);
    ASSERT_TRUE(out) << out.error().message();
    EXPECT_EQ(lines, c.lines);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ContainerValues, ::testing::ValuesIn(kValueCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qorv::vm::testing
