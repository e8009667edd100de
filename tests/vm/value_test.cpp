/*
 * Checks how the VM's dynamic values are printed, compared, judged true or false, combined by
 * operators and shared between copies. The first tests are tables: each row holds inputs and the
 * expected answer, and one loop at the end runs them all. Operator results pass through a helper
 * that turns a value or an error into one string, so both kinds of row fit in the same table. The
 * later tests build lists and objects that share storage, are nested very deep, or repeat one
 * storage many times, and check that edits stay separate and that walks stay bounded. The tests
 * share only constants and small builder helpers, so they can run in any order.
 */
#include "values/builtins_data_format_convert.h"
#include "values/value.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

namespace qorv::vm {
namespace {

const double kValueNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

Value list(std::vector<Value> v) { return Value::list(std::move(v)); }

// Entries go through set() one at a time in the order given, so a row can insert keys out of order
// to show that order does not matter.
Value make_object(std::vector<std::pair<std::string, Value>> entries) {
  Object o;
  for (auto& [k, v] : entries) o.set(k, v);
  return Value(o);
}

// The expected text is a string literal, so the pointer stays good for as long as the table needs
// it.
struct TextCase {
  Value value;
  const char* text;
};

// Display is the plain form: whole numbers lose their fraction, negative zero loses its sign, and
// large or tiny numbers are written out without an exponent. A duration takes the largest unit
// from seconds down that it fills at least once: 1,500,000 ns is 1.5ms, while 90 seconds stay 90s
// because minutes are not used. Objects show as a fixed marker, even inside a list.
TEST(ValueDisplay, Table) {
  const TextCase cases[] = {
      {Value(), "null"},
      {Value(true), "true"},
      {Value(false), "false"},
      {Value(3.0), "3"},
      {Value(-0.0), "0"},
      {Value(-42.0), "-42"},
      {Value(2.5), "2.5"},
      {Value(-2.5), "-2.5"},
      {Value(0.1), "0.1"},
      {Value(1e15), "1000000000000000"},
      {Value(-1e15), "-1000000000000000"},
      {Value(999999999999999.0), "999999999999999"},
      {Value(123456789012345.5), "123456789012345.5"},
      {Value(1e-7), "0.0000001"},
      {Value(1e20), "100000000000000000000"},
      {Value(kValueNaN), "NaN"},
      {Value(kInf), "inf"},
      {Value(-kInf), "-inf"},
      {Value("a b"), "a b"},
      {Value(""), ""},
      {Value::ip("10.0.0.1"), "10.0.0.1"},
      {Value(Duration{5, 0}), "5s"},
      {Value(Duration{1, 500'000'000}), "1.5s"},
      {Value(Duration{90, 0}), "90s"},
      {Value(Duration{0, 250'000'000}), "250ms"},
      {Value(Duration{0, 1'500'000}), "1.5ms"},
      {Value(Duration{0, 2'000}), "2µs"},
      {Value(Duration{0, 7}), "7ns"},
      {Value(Duration{1, 1}), "1.000000001s"},
      {Value(Duration{0, 0}), "0ns"},
      {list({}), "[]"},
      {list({1, "a", list({true, Value()})}), "[1, a, [true, null]]"},
      {make_object({}), "<object>"},
      {make_object({{"a", 1}}), "<object>"},
      {list({make_object({{"k", 1}}), Value::ip("1.2.3.4")}), "[<object>, 1.2.3.4]"},
  };
  // On failure the debug form is printed as well, because it names the kind, which the display
  // text hides: an IP and a text with the same characters display alike.
  for (const auto& c : cases) EXPECT_EQ(display(c.value), c.text) << debug(c.value);
}

// Unlike display, debug wraps each value except null in its kind and keeps what display drops: the
// .0 of whole numbers, the sign of negative zero, and quotes and escapes in text. Object keys come
// out sorted, so the row that inserts b before a still expects a first.
TEST(ValueDebug, Table) {
  const TextCase cases[] = {
      {Value(), "Null"},
      {Value(true), "Bool(true)"},
      {Value(false), "Bool(false)"},
      {Value(1.0), "Number(1.0)"},
      {Value(2.5), "Number(2.5)"},
      {Value(-0.0), "Number(-0.0)"},
      {Value(1e16), "Number(1e16)"},
      {Value(1.5e-5), "Number(1.5e-5)"},
      {Value(kValueNaN), "Number(NaN)"},
      {Value(kInf), "Number(inf)"},
      {Value(-kInf), "Number(-inf)"},
      {Value("ab"), "Text(\"ab\")"},
      {Value("q\"b\\\t\r\n\x01"), "Text(\"q\\\"b\\\\\\t\\r\\n\\u{1}\")"},
      {Value::ip("10.0.0.1"), "Ip(\"10.0.0.1\")"},
      {Value(Duration{1, 500'000'000}), "Duration(1.5s)"},
      {list({1, Value()}), "List([Number(1.0), Null])"},
      {list({}), "List([])"},
      {make_object({}), "Object({})"},
      {make_object({{"b", list({"x"})}, {"a", 1}}),
       "Object({\"a\": Number(1.0), \"b\": List([Text(\"x\")])})"},
  };
  for (const auto& c : cases) EXPECT_EQ(debug(c.value), c.text);
}

// Equality does not convert between kinds: 1 differs from "1", true from 1, and an IP from a text
// with the same characters. Lists compare in order, objects by key whatever the insertion order,
// and a NaN inside a list makes that list unequal.
TEST(ValueEquality, Table) {
  struct Case {
    Value a, b;
    bool equal;
  };
  const Case cases[] = {
      {Value(), Value(), true},
      {Value(1), Value("1"), false},
      {Value::ip("1.2.3.4"), Value("1.2.3.4"), false},
      {Value::ip("1.2.3.4"), Value::ip("1.2.3.4"), true},
      {Value(0.0), Value(-0.0), true},
      {Value(kValueNaN), Value(kValueNaN), false},
      {Value(true), Value(1), false},
      {Value(false), Value(), false},
      {Value("ab"), Value("ab"), true},
      {Value(Duration{1, 2}), Value(Duration{1, 2}), true},
      {Value(Duration{1, 2}), Value(Duration{1, 3}), false},
      {list({1, "a"}), list({1, "a"}), true},
      {list({1, "a"}), list({"a", 1}), false},
      {list({1}), list({1, 1}), false},
      {list({kValueNaN}), list({kValueNaN}), false},
      {list({}), make_object({}), false},
      {make_object({{"a", 1}, {"b", 2}}), make_object({{"b", 2}, {"a", 1}}), true},
      {make_object({{"a", 1}}), make_object({{"a", 2}}), false},
      {make_object({{"a", 1}}), make_object({{"b", 1}}), false},
      {make_object({{"a", 1}}), make_object({{"a", 1}, {"b", 1}}), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.a == c.b, c.equal) << debug(c.a) << " vs " << debug(c.b);
  }
}

// Null, false, zero of either sign, and empty text, lists and objects are falsy. NaN, the text
// "0", a zero duration and an empty IP are truthy, so emptiness alone does not decide it for every
// kind.
TEST(ValueTruthiness, Table) {
  const std::pair<Value, bool> cases[] = {
      {Value(), false},           {Value(false), false},     {Value(true), true},
      {Value(0.0), false},        {Value(-0.0), false},      {Value(kValueNaN), true},
      {Value(2), true},           {Value(""), false},        {Value("0"), true},
      {Value(Duration{}), true},  {list({}), false},         {list({Value()}), true},
      {make_object({}), false},        {make_object({{"a", Value()}}), true},
      {Value::ip(""), true},
  };
  for (const auto& [v, truthy] : cases) EXPECT_EQ(is_truthy(v), truthy) << debug(v);
}

// Uses debug rather than display so that the kind is checked too: a text "3" and the number 3
// would otherwise give the same string.
std::string outcome(const ValueResult& r) { return r ? debug(*r) : "error: " + r.error().message(); }

// Two numbers are summed. If either side is text, the other is turned into its display form and
// joined, so list [1] plus "x" gives [1]x and not [1.0]x. Any other pair is a type error that
// names the left kind first.
TEST(ValueOperators, AdditionTable) {
  const std::tuple<Value, Value, const char*> cases[] = {
      {Value(1), Value(2), "Number(3.0)"},
      {Value("a"), Value("b"), "Text(\"ab\")"},
      {Value("a"), Value(1), "Text(\"a1\")"},
      {Value(1), Value("a"), "Text(\"1a\")"},
      {Value(true), Value("x"), "Text(\"truex\")"},
      {list({1}), Value("x"), "Text(\"[1]x\")"},
      {Value("x"), make_object({}), "Text(\"x<object>\")"},
      {Value::ip("1.2.3.4"), Value(":80"), "Text(\"1.2.3.4:80\")"},
      {Value(1), Value(true), "error: type error: expected add, got Number vs Bool"},
      {Value(), Value(), "error: type error: expected add, got Null vs Null"},
      {list({}), list({}), "error: type error: expected add, got List vs List"},
      {Value::ip("a"), Value(1), "error: type error: expected add, got IP vs Number"},
      {Value(Duration{}), make_object({}), "error: type error: expected add, got Duration vs Object"},
  };
  for (const auto& [l, r, want] : cases) EXPECT_EQ(outcome(value_add(l, r)), want);
}

// Only a zero divisor, of either sign, is a division error. A quotient too large for a double
// becomes inf, and NaN passes through as a number.
TEST(ValueOperators, ArithmeticTable) {
  EXPECT_EQ(outcome(value_sub(Value(5), Value(3))), "Number(2.0)");
  EXPECT_EQ(outcome(value_mul(Value(4), Value(2.5))), "Number(10.0)");
  EXPECT_EQ(outcome(value_div(Value(6), Value(3))), "Number(2.0)");
  // Compares the double itself, so the exact quotient is checked without depending on how it is
  // printed.
  EXPECT_EQ(value_div(Value(1), Value(3))->get_if<double>()[0], 1.0 / 3.0);
  EXPECT_EQ(outcome(value_div(Value(1), Value(0))), "error: division by zero");
  EXPECT_EQ(outcome(value_div(Value(1), Value(-0.0))), "error: division by zero");
  EXPECT_EQ(outcome(value_div(Value(0), Value(kValueNaN))), "Number(NaN)");
  EXPECT_EQ(outcome(value_div(Value(1e308), Value(1e-10))), "Number(inf)");
  EXPECT_EQ(outcome(value_sub(Value("a"), Value(1))),
            "error: type error: expected sub, got Text vs Number");
  EXPECT_EQ(outcome(value_mul(Value(1), Value())),
            "error: type error: expected mul, got Number vs Null");
  EXPECT_EQ(outcome(value_div(Value(true), Value(1))),
            "error: type error: expected div, got Bool vs Number");
  // A type error wins over a zero divisor.
  EXPECT_EQ(outcome(value_div(Value("a"), Value(0))),
            "error: type error: expected div, got Text vs Number");
}

// Text is ordered byte by byte, and a prefix sorts before the longer text. Null, booleans and
// numbers compare as numbers, with null and false as 0 and true as 1, so 2 <= true becomes 2 <= 1
// and is false. The accented letter starts with byte 195, above the 122 of z; read as a signed
// char it would be -61 and sort below.
TEST(ValueOperators, ComparisonTable) {
  using Op = ValueResult (*)(Value, Value);
  const Op gt = value_gt, lt = value_lt, gte = value_gte, lte = value_lte;
  const std::tuple<Op, Value, Value, const char*> cases[] = {
      {gt, Value("b"), Value("a"), "Bool(true)"},
      {gt, Value("a"), Value("a"), "Bool(false)"},
      {gte, Value("a"), Value("a"), "Bool(true)"},
      {lte, Value("a"), Value("a"), "Bool(true)"},
      {lt, Value("a"), Value("a"), "Bool(false)"},
      {gt, Value("abc"), Value("ab"), "Bool(true)"},
      {lt, Value("ab"), Value("abc"), "Bool(true)"},
      {gt, Value("\xC3\xA9"), Value("z"), "Bool(true)"},  // bytes, not signed chars
      {gt, Value(true), Value(false), "Bool(true)"},
      {lt, Value(), Value(1), "Bool(true)"},
      {gte, Value(), Value(false), "Bool(true)"},
      {lte, Value(2), Value(true), "Bool(false)"},
      {gt, Value(1), Value("a"), "error: type error: expected gt, got Number vs Text"},
      {gt, Value("a"), Value(1), "error: type error: expected gt, got Text vs Number"},
      {lt, Value::ip("a"), Value::ip("b"), "error: type error: expected lt, got IP vs IP"},
      {gte, list({}), list({}), "error: type error: expected gte, got List vs List"},
      {lte, Value(Duration{}), Value(1), "error: type error: expected lte, got Duration vs Number"},
  };
  for (const auto& [op, l, r, want] : cases) EXPECT_EQ(outcome(op(l, r)), want);
  // With NaN on either side all four operators give false, not an error. So gte cannot be written
  // as the opposite of lt, which would give true here.
  for (Op op : {gt, lt, gte, lte}) {
    EXPECT_EQ(outcome(op(Value(kValueNaN), Value(1))), "Bool(false)");
    EXPECT_EQ(outcome(op(Value(1), Value(kValueNaN))), "Bool(false)");
    EXPECT_EQ(outcome(op(Value(kValueNaN), Value(kValueNaN))), "Bool(false)");
  }
}

TEST(ValueOperators, Negation) {
  EXPECT_EQ(outcome(value_neg(Value(2))), "Number(-2.0)");
  // Negating zero must flip the sign. Computing 0 - x instead would give positive zero and print
  // as 0.0.
  EXPECT_EQ(outcome(value_neg(Value(0))), "Number(-0.0)");
  // The unary error shows the operand in debug form, unlike the binary operators, which show only
  // the two kind names.
  EXPECT_EQ(outcome(value_neg(Value("x"))), "error: type error: expected Number, got Text(\"x\")");
}

TEST(ValueSharing, CopiesAreIndependent) {
  Value a = list({1, 2});
  Value b = a;
  // Writing through the pointer from get_if changes b in place, so a list storage still shared
  // with a has to be split before the append.
  b.get_if<List>()->push_back(3);
  EXPECT_EQ(display(a), "[1, 2]");
  EXPECT_EQ(display(b), "[1, 2, 3]");

  Value o = make_object({{"k", 1}});
  Value p = o;
  p.get_if<Object>()->set("k", 2);
  p.get_if<Object>()->set("n", 3);
  EXPECT_EQ(debug(o), "Object({\"k\": Number(1.0)})");
  EXPECT_EQ(debug(p), "Object({\"k\": Number(2.0), \"n\": Number(3.0)})");

  // Nested: changing the inner list of a copy leaves the original's inner list alone.
  Value outer = list({list({1})});
  Value copy = outer;
  // This takes a separate copy of the inner list. Appending to it does not reach copy until the
  // changed list is written back through mut() below.
  List inner = *copy.get_if<List>()->front().get_if<List>();
  inner.push_back(2);
  copy.get_if<List>()->mut()[0] = Value(inner);
  EXPECT_EQ(display(outer), "[[1]]");
  EXPECT_EQ(display(copy), "[[1, 2]]");
}

// Appends to a list that alone holds its storage, of every kind of item,
// keep each item as it was given.
TEST(ValueSharing, AppendsToOwnedStorageKeepEveryKind) {
  List l;
  for (int i = 0; i < 100; ++i) l.push_back(i);
  l.push_back(Value("a text longer than a short one's buffer"));
  l.push_back(Value());
  l.push_back(true);
  l.push_back(list({1, "x"}));
  l.push_back(make_object({{"k", 2}}));
  ASSERT_EQ(l.size(), 105u);
  // The last of the 100 numbers must survive the later appends of other kinds and any growth of
  // the storage.
  EXPECT_EQ(l[99], Value(99));
  // Cuts out the five items added after the numbers, indexes 100 to 104, and checks them in one
  // display text.
  EXPECT_EQ(display(Value(List(std::vector<Value>(l.begin() + 100, l.end())))),
            "[a text longer than a short one's buffer, null, true, [1, x], <object>]");
}

TEST(ValueSharing, RestSharesAndStaysIndependent) {
  List l(std::vector<Value>{1, 2, 3});
  List r = l.rest();
  EXPECT_EQ(display(Value(r)), "[2, 3]");
  EXPECT_EQ(r.front(), Value(2));
  r.push_back(4);  // must not show through the original
  EXPECT_EQ(display(Value(l)), "[1, 2, 3]");
  EXPECT_EQ(display(Value(r)), "[2, 3, 4]");
  // The rest of a one-item list or of an empty list is an empty list, not an error.
  EXPECT_TRUE(List(std::vector<Value>{1}).rest().empty());
  EXPECT_TRUE(List().rest().empty());
  // A rest equals a freshly built list with the same items, so equality must look at the visible
  // items and not at the storage behind them.
  EXPECT_EQ(Value(List(std::vector<Value>{1, 2}).rest()), list({2}));
  // A moved-from rest keeps only the window.
  List m(std::vector<Value>{"a", "b"});
  List mr = std::move(m).rest();
  EXPECT_EQ(Value(mr), list({"b"}));
}

// Walking a list the way an `each` loop does must be linear: each step takes
// the rest without copying it. 200k elements would take minutes if quadratic.
TEST(ValueSharing, EachLoopWalkIsLinear) {
  std::vector<Value> elems;
  for (int i = 0; i < 200'000; ++i) elems.emplace_back(i);
  Value cur = Value::list(std::move(elems));
  double sum = 0;
  const auto start = std::chrono::steady_clock::now();
  while (const auto* l = cur.get_if<List>()) {
    // This is the normal way out: cur stays a list on every pass, so the loop ends when the rest
    // is empty.
    if (l->empty()) break;
    sum += *l->front().get_if<double>();
    // The rest is built as a value of its own before cur is overwritten, because it is taken from
    // the list that cur still holds. Moving that list out lets rest() take over the storage.
    Value rest(std::move(*cur.get_if<List>()).rest());
    cur = std::move(rest);
  }
  // The sum of 0 to n-1 is (n-1)*n/2, here 19,999,900,000. That is far below 2^53, so the doubles
  // add up exactly and can be compared with ==.
  EXPECT_EQ(sum, 199'999.0 * 200'000.0 / 2);
  // Linear takes well under a second even sanitized on a loaded machine.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

// Deep nesting must not overflow the native stack in display, debug,
// equality or destruction.
TEST(ValueSharing, DeepNestingIsSafe) {
  constexpr int kDepth = 300'000;
  Value deep = Value();
  Value deep2 = Value();
  for (int i = 0; i < kDepth; ++i) {
    // Each pass puts one more list around the previous value, giving 300,000 nested lists with a
    // null in the middle. The second chain is built apart from the first, so comparing them cannot
    // be settled by finding the same storage.
    deep = list({std::move(deep)});
    deep2 = list({std::move(deep2)});
  }
  const std::string text = display(deep);
  // Four characters for null plus two brackets per level make 600,004. The display bound must
  // leave a text of this length uncut.
  EXPECT_EQ(text.size(), 4u + 2u * kDepth);
  EXPECT_EQ(text.substr(0, 3), "[[[");
  // Each level adds the six characters of List([ and the two of ]), around the four of Null, which
  // makes 2,400,004.
  EXPECT_EQ(debug(deep).size(), 4u + 8u * kDepth);
  EXPECT_TRUE(deep == deep2);

  Value deep_obj = Value();
  for (int i = 0; i < kDepth; ++i) deep_obj = make_object({{"k", std::move(deep_obj)}});
  // Display does not descend into objects, so what this chain tests is its destruction below.
  EXPECT_EQ(display(deep_obj), "<object>");
  // Assigning null drops each chain here, inside the test body, so a stack overflow during
  // destruction would happen before SUCCEED is reached.
  deep = Value();
  deep2 = Value();
  deep_obj = Value();
  SUCCEED();
}

// A list of one storage twice, doubled as deep: each storage is held at two
// places until the last of them lets it go.
TEST(ValueSharing, DeepDoubledValuesAreFreedWithoutRecursion) {
  constexpr int kDepth = 300'000;
  Value l = list({Value("x")});
  Value o = Value(Object());
  for (int i = 0; i < kDepth; ++i) {
    // The new list holds the old one at two places, so each pass adds one storage while the number
    // of paths to the leaf doubles.
    l = list({l, l});
    o = make_object({{"a", o}, {"b", o}});
  }
  l = Value();
  o = Value();
  SUCCEED();
}

// Values that hold one list or object at several places (a list of itself
// twice, forty and more times over) have few storages but exponentially
// many elements: no walk may take time or memory for each of them.
Value doubled(Value leaf, int times) {
  // The leaf is wrapped once and then doubled: doubled(a, 2) reads [[[a], [a]], [[a], [a]]]. With
  // 60 doublings there are 61 lists but 2^60 paths to the leaf, so a walk that visits every path
  // would not finish.
  Value l = list({std::move(leaf)});
  for (int i = 0; i < times; ++i) l = list({l, l});
  return l;
}

TEST(ValueSharing, DisplayIsCutAtItsBound) {
  const std::string text = display(doubled(Value("a"), 60));
  EXPECT_TRUE(text.starts_with("[[[[")) << text.substr(0, 20);
  EXPECT_TRUE(text.ends_with("\u2026"));
  // The extra bytes leave room past the bound for the ellipsis, which alone takes three bytes in
  // UTF-8.
  EXPECT_LE(text.size(), kMaxDisplayBytes + 8);
  // A text before the list is kept whole, and the cut is not inside a
  // character.
  std::string prefixed = "x";
  append_display(prefixed, doubled(Value("\u00e9\u00e9\u00e9"), 60));
  EXPECT_EQ(prefixed.substr(0, 5), "x[[[[");
  EXPECT_TRUE(prefixed.ends_with("\u2026"));
  EXPECT_LE(debug(doubled(Value(1), 60)).size(), kMaxDisplayBytes + 8);
}

TEST(ValueSharing, EqualityComparesASharedPairOnce) {
  // The two sides are built separately and share no storage with each other, so the comparison
  // must remember pairs it has already compared to finish.
  EXPECT_TRUE(doubled(Value("a"), 60) == doubled(Value("a"), 60));
  const Value l = doubled(Value("a"), 60);
  EXPECT_TRUE(l == l);
  EXPECT_FALSE(doubled(Value("a"), 60) == doubled(Value("b"), 60));
  EXPECT_FALSE(doubled(Value(kValueNaN), 60) == doubled(Value(kValueNaN), 60));
  // Both operands are the same storage here, yet the answer must be false. A shortcut that treats
  // identical storage as equal would be wrong whenever a NaN lies inside.
  const Value n = doubled(Value(kValueNaN), 60);
  EXPECT_FALSE(n == n);  // not-a-number equals nothing, shared or not
  // Objects alike.
  Value o = make_object({{"k", Value(1)}});
  for (int i = 0; i < 60; ++i) o = make_object({{"x", o}, {"y", o}});
  Value p = o;
  EXPECT_TRUE(o == p);
  // The y entries differ in kind, an object against a number, so the result is false whatever the
  // x entries give.
  EXPECT_FALSE(o == make_object({{"x", o}, {"y", Value(2)}}));
}

TEST(ValueSharing, JsonWritingIsCutAtItsBound) {
  const Value l = doubled(Value(1), 60);
  const std::string json = stdlib::json_text_of(&l);
  EXPECT_TRUE(json.starts_with("[[[[")) << json.substr(0, 20);
  // The bound counts nodes rather than bytes, so the check allows eight bytes of text for each
  // node.
  EXPECT_LE(json.size(), 8 * stdlib::kMaxDocumentNodes);
  EXPECT_NE(json.find("null"), std::string::npos);  // what is past the bound is written as null
}

TEST(ValueSharing, TargetTextShowsObjectsAndIsCut) {
  std::string t;
  // Target text writes objects out with bare keys and values, where display would give only the
  // object marker.
  append_target_text(t, make_object({{"a", Value("ws-1")}, {"b", Value("ws-2")}, {"c", list({Value(1), Value()})}}));
  EXPECT_EQ(t, "{a: ws-1, b: ws-2, c: [1, null]}");
  // The function appends, so the string is emptied before each new case.
  t.clear();
  append_target_text(t, Value("plain"));
  EXPECT_EQ(t, "plain");
  t.clear();
  append_target_text(t, doubled(Value("ws-1"), 60));
  EXPECT_TRUE(t.ends_with("\u2026"));
  EXPECT_LE(t.size(), kTargetTextBytes + 8);
}

TEST(ValueTypes, Names) {
  EXPECT_EQ(type_name(Value()), "Null");
  EXPECT_EQ(type_name(Value::ip("x")), "IP");
  EXPECT_EQ(type_name(Value(Duration{})), "Duration");
  // Pins the numeric values of these two kinds, so reordering the kinds or inserting one ahead of
  // them fails here.
  EXPECT_EQ(static_cast<int>(Value(Object()).kind()), 6);
  EXPECT_EQ(static_cast<int>(Value::ip("x").kind()), 7);
}

}  // namespace
}  // namespace qorv::vm
