// Time, check, log and introspection builtins, driven through dispatch by id.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "builtin_call.h"

namespace qorv::vm::stdlib::testing {
namespace {

// Both runs count up from their explicit value, so kBase64Decode is 37 and kSpan is 111. The names
// must stay in id order.
enum : std::uint16_t {
  kNow = 25, kToday, kElapsed, kFormatTime, kTimeParse, kIsInternalIp, kIsValidIp, kIsValidCidr,
  kIsValidEmail, kMaskSecret, kEntropy, kBase64Encode, kBase64Decode,
  kLogInfo = 105, kLogWarn, kLogError, kLogTrace, kHint, kNote, kSpan,
};

TEST(TimeBuiltins, ClockReadsTheContextClock) {
  Call call;
  call.clock = 1705314600123;
  EXPECT_EQ(call(kNow), Value(1705314600123.0));
  EXPECT_EQ(call(kToday), Value("2024-01-15"));
  // Zero is a real fixed time here, because Call falls back to the system clock only for negative
  // values.
  call.clock = 0;
  EXPECT_EQ(call(kToday), Value("1970-01-01"));
}

TEST(TimeBuiltins, SystemClockByDefault) {
  Call call;
  double ms = num(call(kNow));
  // 1.7e12 milliseconds lies in November 2023, so a clock that counted in seconds would fail this
  // bound.
  EXPECT_GT(ms, 1.7e12);
  EXPECT_EQ(ms, std::floor(ms));
  EXPECT_EQ(txt(call(kToday)).size(), 10u);
}

// Elapsed time is the absolute difference in seconds: 1000 and 4000 give 3 in either order. Stamps
// may be numeric text, a missing format gives empty text, and parsing a value that is not text
// gives 0.
TEST(TimeBuiltins, ElapsedFormatAndParse) {
  Call call;
  EXPECT_EQ(call(kElapsed, {1000.0, 4000.0}), Value(3.0));
  EXPECT_EQ(call(kElapsed, {4000.0, 1000.0}), Value(3.0));
  EXPECT_EQ(call(kElapsed), Value(0.0));
  EXPECT_EQ(call(kFormatTime, {1705314600000.0, "%Y-%m-%dT%H:%M:%S"}),
            Value("2024-01-15T10:30:00"));
  EXPECT_EQ(call(kFormatTime, {"1705314600000", "%d/%m/%Y"}), Value("15/01/2024"));
  EXPECT_EQ(call(kFormatTime, {1705314600000.0}), Value(""));
  EXPECT_EQ(call(kTimeParse, {"2024-01-15T10:30:00"}), Value(1705314600000.0));
  EXPECT_EQ(call(kTimeParse, {"2024-01-15T10:30:00Z"}), Value(1705314600000.0));
  EXPECT_EQ(call(kTimeParse, {42.0}), Value(0.0));
}

// The checks look at the value's kind first. A number or a missing argument is answered with
// false, with no error raised.
TEST(CheckBuiltins, ReadTheirTextArgument) {
  Call call;
  EXPECT_EQ(call(kIsValidIp, {"::1"}), Value(true));
  EXPECT_EQ(call(kIsValidIp, {5.0}), Value(false));
  EXPECT_EQ(call(kIsValidIp, {Value::ip("10.0.0.1")}), Value(false)) << "an Ip is not a Text";
  EXPECT_EQ(call(kIsInternalIp, {"10.1.2.3"}), Value(true));
  EXPECT_EQ(call(kIsValidCidr, {"10.0.0.0/8"}), Value(true));
  EXPECT_EQ(call(kIsValidEmail, {"a@bc.d"}), Value(true));
  EXPECT_EQ(call(kIsValidEmail), Value(false));
}

TEST(SecretBuiltins, MaskEntropyAndBase64) {
  Call call;
  // Seven characters become four asterisks, so the mask does not keep the length of its input.
  // Empty text stays empty.
  EXPECT_EQ(call(kMaskSecret, {"hunter2"}), Value("****"));
  EXPECT_EQ(call(kMaskSecret, {""}), Value(""));
  EXPECT_EQ(call(kEntropy, {"aaaa"}), Value(0.0));
  EXPECT_EQ(call(kEntropy, {"ab"}), Value(1.0));
  EXPECT_EQ(call(kEntropy, {""}), Value(0.0));
  // Four equally frequent bytes need 2 bits each.
  EXPECT_EQ(call(kEntropy, {"abcd"}), Value(2.0));
  EXPECT_EQ(call(kBase64Encode, {"foo"}), Value("Zm9v"));
  EXPECT_EQ(call(kBase64Decode, {"Zm9v"}), Value("foo"));
  // Decoding can be reached through two ids, 37 and 305, and both must give the same text.
  EXPECT_EQ(call(305, {"Zm9v"}), Value("foo")) << "base64_decode's own id";
}

// A message that is not text, such as 42 or null, prints as empty, but the tag and its trailing
// space remain.
TEST(LogBuiltins, PrintOneTaggedLineAndReturnNull) {
  struct Case {
    std::uint16_t id;
    Value message;
    const char* line;
  };
  const Case cases[] = {
      {kLogInfo, "ready", "[info] ready"},
      {kLogWarn, 42.0, "[warn] "},
      {kLogError, "disk full", "[error] disk full"},
      {kLogTrace, "step 1", "[trace] step 1"},
      {kHint, "use do", "[hint] use do"},
      {kNote, Value(), "[note] "},
  };
  for (const Case& c : cases) {
    // A new Call for each case keeps earlier lines out of the comparison.
    Call call;
    EXPECT_TRUE(call(c.id, {c.message}).is_null()) << c.line;
    EXPECT_EQ(call.lines, std::vector<std::string>{c.line});
  }
}

// Fractions are cut toward zero, so -2.5 prints as -2. NaN, unreadable text and missing arguments
// print as 0, and huge values are held at the signed 64-bit ends. The separator is itself a
// hyphen, so an end of -3 after -1 reads "-1--3".
TEST(LogBuiltins, DiagnosticSpanWritesWholeNumbers) {
  struct Case {
    std::vector<Value> args;
    const char* line;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {{3.9, 7.0}, "[span] 3-7"},
      {{}, "[span] 0-0"},
      {{-2.5, nan}, "[span] -2-0"},
      {{-1.0, -3.0}, "[span] -1--3"},
      {{1e30, -1e30}, "[span] 9223372036854775807--9223372036854775808"},
      {{"12", "x"}, "[span] 12-0"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines;
    Context ctx;
    ctx.out = [&lines](std::string_view l) { lines.emplace_back(l); };
    // Calls dispatch directly because the arguments are in a vector, which Call cannot take.
    EXPECT_TRUE(dispatch(kSpan, c.args, ctx).is_null());
    EXPECT_EQ(lines, std::vector<std::string>{c.line});
  }
}

// Each id prints its tag with the given text and returns a constant answer. The answer does not
// depend on the argument, as the number passed at the end shows: the printed name is blank and the
// result is unchanged.
TEST(IntrospectionBuiltins, ReportAndAnswerAFixedText) {
  struct Case {
    std::uint16_t id;
    const char* line;
    const char* answer;
  };
  const Case cases[] = {
      {112, "[lint] x.qorv", "lint:ok"},
      {113, "[fix-lint] x.qorv", "fix:ok"},
      {114, "[rustfmt] x.qorv", "fmt:ok"},
      {115, "[rustfmt --check] x.qorv", "fmt:check"},
      {116, "[build] x.qorv", "build:ok"},
      {117, "[check] x.qorv", "check:ok"},
      {118, "[emit] x.qorv", "emit:ok"},
      {119, "[ast] x.qorv", "ast:ok"},
      {120, "[ir] x.qorv", "ir:ok"},
      {121, "[tokens] x.qorv", "tokens:ok"},
  };
  for (const Case& c : cases) {
    Call call;
    EXPECT_EQ(call(c.id, {"x.qorv"}), Value(c.answer));
    EXPECT_EQ(call.lines, std::vector<std::string>{c.line});
  }
  Call call;
  EXPECT_EQ(call(115, {3.0}), Value("fmt:check"));
  EXPECT_EQ(call.lines, std::vector<std::string>{"[rustfmt --check] "});
}

}  // namespace
}  // namespace qorv::vm::stdlib::testing
