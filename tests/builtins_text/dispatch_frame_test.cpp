// The dispatch frame: ids without a case, argument rules and their defaults.
#include <cmath>
#include <limits>

#include "case_table.h"

namespace qorv::vm::testing {
namespace {

using stdlib::dispatch;

// An argument of the wrong kind is treated like a missing one: upper of 5 works on "" and sort of
// "ab" on []. first has no element to give, so its answer is null.
TEST(DispatchFrame, EmptyArgumentsTakeDefaults) {
  run_cases({
      {"upper of nothing", kUpper, {}, T("")},
      {"len of nothing", kLen, {}, 0},
      {"first of nothing", kFirst, {}, Value()},
      {"map_len of nothing", kMapLen, {}, 0},
      {"upper ignores extra arguments", kUpper, {T("a"), T("b"), T("c")}, T("A")},
      {"upper of a number reads the empty text", kUpper, {5}, T("")},
      {"sort of a text reads an empty list", kSort, {T("ab")}, L({})},
  });
}

// An unknown id is an ordinary call with a null answer, whatever the arguments. 16 and 18 are gaps
// on either side of kAppend, and 65535 is the largest id the type can hold.
TEST(DispatchFrame, IdsWithoutCaseGiveNull) {
  for (std::uint16_t id : {16, 18, 143, 144, 260, 270, 299, 306, 999, 65535}) {
    SCOPED_TRACE(id);
    EXPECT_TRUE(dispatch(id, std::vector<Value>{T("x"), 1}).is_null());
  }
}

// The whole text must be a number: a space at either end, a lone ".", an exponent without digits
// or a hex prefix gives 0. A digit on one side of the point is enough.
TEST(DispatchFrame, NumberRuleReadsTexts) {
  struct Row {
    Value arg;
    double expected;
  };
  // Booleans are not counted as 0 or 1, so true gives 0. A duration reads as seconds: 1 s plus
  // 500,000,000 ns is 1.5.
  const Row rows[] = {
      {T("-2.5"), -2.5}, {T("2.5 "), 0},   {T("x"), 0},     {true, 0},      {T(""), 0},
      {T(".5"), 0.5},    {T("5."), 5},     {T("."), 0},     {T("1e3"), 1000}, {T("+1E+2"), 100},
      {T("1e"), 0},      {T(" 1"), 0},     {T("0x10"), 0},  {Value(), 0},   {L({1}), 0},
      {Value(Duration{1, 500'000'000}), 1.5},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(debug(r.arg));
    const Value args[] = {r.arg};
    EXPECT_EQ(stdlib::number_arg(args, 0), r.expected);
  }
  const Value words[] = {T("inf"), T("-Infinity"), T("NaN"), T("+nan")};
  EXPECT_EQ(stdlib::number_arg(words, 0), std::numeric_limits<double>::infinity());
  EXPECT_EQ(stdlib::number_arg(words, 1), -std::numeric_limits<double>::infinity());
  // NaN differs from itself, so EXPECT_EQ could not check these two.
  EXPECT_TRUE(std::isnan(stdlib::number_arg(words, 2)));
  EXPECT_TRUE(std::isnan(stdlib::number_arg(words, 3)));
  EXPECT_EQ(stdlib::number_arg(words, 9), 0);  // missing
}

// text_arg, list_arg and object_arg give an empty value for another kind, while display_key turns
// what it finds into text. For a missing argument that text is "null", which is why map_put
// without a key writes an entry under "null".
TEST(DispatchFrame, OtherRulesAndDefaults) {
  const Value args[] = {T("t"), L({1, 2}), O({{"k", 1}}), 2.5, Value::ip("10.0.0.1")};
  EXPECT_EQ(stdlib::text_arg(args, 0), "t");
  EXPECT_EQ(stdlib::text_arg(args, 4), "");  // an address is no text
  EXPECT_EQ(stdlib::text_arg(args, 7), "");
  EXPECT_EQ(stdlib::list_arg(args, 1).size(), 2u);
  EXPECT_TRUE(stdlib::list_arg(args, 0).empty());
  EXPECT_EQ(stdlib::object_arg(args, 2).size(), 1u);
  EXPECT_TRUE(stdlib::object_arg(args, 1).empty());
  EXPECT_EQ(stdlib::display_key(args, 3), "2.5");
  EXPECT_EQ(stdlib::display_key(args, 1), "[1, 2]");
  EXPECT_EQ(stdlib::display_key(args, 9), "null");
  EXPECT_TRUE(stdlib::value_arg(args, 9).is_null());
  EXPECT_EQ(debug(stdlib::value_arg(args, 4)), debug(Value::ip("10.0.0.1")));
}

// Sorting or appending in place would alter a value the caller still holds, so the printed form is
// taken before the calls and compared after them.
TEST(DispatchFrame, ArgumentsAreNotChanged) {
  const std::vector<Value> args = {L({3, 1, 2}), 4};
  const std::string before = debug(args[0]);
  dispatch(kSort, args);
  dispatch(kAppend, args);
  EXPECT_EQ(debug(args[0]), before);
  const std::vector<Value> map_args = {O({{"a", 1}}), T("b"), 2};
  dispatch(kMapPut, map_args);
  // The copy in this new vector may share storage with map_args[0], so a removal in place could
  // show up in the check below.
  dispatch(kMapRemove, std::vector<Value>{map_args[0], T("a")});
  EXPECT_EQ(debug(map_args[0]), debug(O({{"a", 1}})));
}

}  // namespace
}  // namespace qorv::vm::testing
