// Math and random builtins, driven through dispatch by id.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <set>
#include <thread>

#include "builtin_call.h"
#include "stdlib/random.h"

namespace qorv::vm::stdlib::testing {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Ids count up from the explicit values, for example kAbs 10 to kCeil 15 and kTrunc 68 to kShuffle
// 104. The order must match the builtin table, because inserting a name shifts the ids after it
// within its run.
enum : std::uint16_t {
  kAbs = 10, kMin, kMax, kRound, kFloor, kCeil,
  kTrunc = 68, kFract, kSqrt, kCbrt, kPow, kPowi, kExp, kLn, kLog2, kLog10, kSin, kCos, kTan,
  kAsin, kAcos, kAtan, kAtan2, kSinh, kCosh, kTanh, kHypot, kSignum, kIsNan, kIsInfinite,
  kClamp, kLerp, kInt, kFloat, kBool, kRange, kBytes, kSeed, kUuid, kUuidV7, kSnowflake,
  kChoose, kShuffle,
};

// Same number including the sign of zero; NaN matches NaN.
bool same_number(double a, double b) {
  // Plain == would fail here twice: NaN is unequal to itself, and 0.0 equals -0.0. There is no
  // tolerance, so table rows need exactly representable or identically computed results.
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return a == b && std::signbit(a) == std::signbit(b);
}

// One row of the number table; what labels the failure message, since an id alone would say
// little.
struct MathCase {
  const char* what;
  std::uint16_t id;
  std::vector<Value> args;
  double want;
};

// Arguments first go through a number rule that the early rows pin down. Text must be a number as
// a whole, so "-3" is -3 but "3 " is 0. Booleans and missing arguments count as 0, and a Duration
// of 1 s and 500000000 ns counts as 1.5.
TEST(MathBuiltins, NumberResults) {
  // Several rows guard against tempting shortcuts. Adding 0.5 and flooring would round
  // 0.49999999999999994 to 1, and squaring 3e300 would overflow in hypot. Powi cuts its exponent
  // to a whole number, so 3.9 acts as 3 and NaN as 0, and the lowest 32-bit exponent cannot simply
  // be negated. Signum follows the sign bit, so 0 gives 1 and -0 gives -1. Reversed clamp bounds
  // are not swapped: 5 with bounds 3 and 0 stays 5.
  const MathCase cases[] = {
      {"abs of text -3", kAbs, {"-3"}, 3},
      {"abs of text with blank", kAbs, {"3 "}, 0},
      {"abs of text x", kAbs, {"x"}, 0},
      {"abs of true", kAbs, {true}, 0},
      {"abs of nothing", kAbs, {}, 0},
      {"abs of 1.5s", kAbs, {Duration{1, 500000000}}, 1.5},
      {"abs of -inf", kAbs, {-kInf}, kInf},
      {"min with NaN text", kMin, {1.0, "NaN"}, 1},
      {"max with nan text", kMax, {"nan", 2.0}, 2},
      {"min of both NaN", kMin, {kNaN, kNaN}, kNaN},
      {"min tie keeps a", kMin, {0.0, -0.0}, 0.0},
      {"max tie keeps a", kMax, {-0.0, 0.0}, -0.0},
      {"min", kMin, {3.0, -2.0}, -2},
      {"max", kMax, {3.0, -2.0}, 3},
      {"round 2.5", kRound, {2.5}, 3},
      {"round -2.5", kRound, {-2.5}, -3},
      {"round just below half", kRound, {0.49999999999999994}, 0},
      {"floor -1.5", kFloor, {-1.5}, -2},
      {"ceil -0.5", kCeil, {-0.5}, -0.0},
      {"trunc -1.7", kTrunc, {-1.7}, -1},
      {"fract -1.25", kFract, {-1.25}, -0.25},
      {"fract inf", kFract, {kInf}, kNaN},
      {"sqrt -1", kSqrt, {-1.0}, kNaN},
      {"sqrt 16", kSqrt, {16.0}, 4},
      {"cbrt -8", kCbrt, {-8.0}, -2},
      {"pow 2 0.5", kPow, {2.0, 0.5}, std::sqrt(2.0)},
      {"pow 10 400", kPow, {10.0, 400.0}, kInf},
      {"powi 2 10", kPowi, {2.0, 10.0}, 1024},
      {"powi 2 -1", kPowi, {2.0, -1.0}, 0.5},
      {"powi 2 3.9", kPowi, {2.0, 3.9}, 8},
      {"powi 2 NaN", kPowi, {2.0, "NaN"}, 1},
      {"powi 2 huge", kPowi, {2.0, 1e10}, kInf},
      {"powi 0.5 -huge", kPowi, {0.5, -1e10}, kInf},
      {"powi -1 int32 min", kPowi, {-1.0, -2147483648.0}, 1},
      {"powi -2 3", kPowi, {-2.0, 3.0}, -8},
      {"powi 0 0", kPowi, {0.0, 0.0}, 1},
      {"exp 0", kExp, {0.0}, 1},
      {"ln 0", kLn, {0.0}, -kInf},
      {"ln -1", kLn, {-1.0}, kNaN},
      {"log2 8", kLog2, {8.0}, 3},
      {"log10 1000", kLog10, {1000.0}, 3},
      {"sin 0", kSin, {0.0}, 0},
      {"cos 0", kCos, {0.0}, 1},
      {"tan 0", kTan, {0.0}, 0},
      {"asin 1", kAsin, {1.0}, std::numbers::pi / 2},
      {"asin 2", kAsin, {2.0}, kNaN},
      {"acos 1", kAcos, {1.0}, 0},
      {"atan 1", kAtan, {1.0}, std::numbers::pi / 4},
      {"atan2 y=1 x=0", kAtan2, {1.0, 0.0}, std::numbers::pi / 2},
      {"atan2 y=0 x=-1", kAtan2, {0.0, -1.0}, std::numbers::pi},
      {"sinh 0", kSinh, {0.0}, 0},
      {"cosh 0", kCosh, {0.0}, 1},
      {"tanh inf", kTanh, {kInf}, 1},
      {"hypot 3 4", kHypot, {3.0, 4.0}, 5},
      {"hypot without overflow", kHypot, {3e300, 4e300}, 5e300},
      {"signum 0", kSignum, {0.0}, 1},
      {"signum -0", kSignum, {-0.0}, -1},
      {"signum -5", kSignum, {-5.0}, -1},
      {"signum NaN", kSignum, {kNaN}, kNaN},
      {"clamp above", kClamp, {5.0, 0.0, 3.0}, 3},
      {"clamp bounds reversed", kClamp, {5.0, 3.0, 0.0}, 5},
      {"clamp below", kClamp, {-1.0, 0.0, 3.0}, 0},
      {"clamp inside", kClamp, {2.0, 0.0, 3.0}, 2},
      {"clamp NaN x", kClamp, {kNaN, 0.0, 3.0}, kNaN},
      // A NaN bound sets no limit on its side.
      {"clamp NaN lower, above", kClamp, {5.0, kNaN, 3.0}, 3},
      {"clamp NaN lower, below", kClamp, {-1.0, kNaN, 3.0}, -1},
      {"clamp NaN upper, above", kClamp, {5.0, 0.0, kNaN}, 5},
      {"clamp NaN upper, below", kClamp, {-1.0, 0.0, kNaN}, 0},
      {"clamp both NaN", kClamp, {7.0, kNaN, kNaN}, 7},
      {"lerp", kLerp, {10.0, 20.0, 0.25}, 12.5},
      {"lerp text args", kLerp, {"0", "8", "0.5"}, 4},
  };
  Call call;
  for (const MathCase& c : cases) {
    std::vector<Value> args = c.args;
    Context ctx;
    Value got = dispatch(c.id, args, ctx);
    // Checking the kind first matters, because num() returns NaN for a value that is not a number,
    // and that would pass the rows which want NaN.
    ASSERT_TRUE(got.is<double>()) << c.what << ": " << debug(got);
    EXPECT_TRUE(same_number(num(got), c.want)) << c.what << ": got " << debug(got);
  }
}

TEST(MathBuiltins, Classification) {
  Call call;
  EXPECT_EQ(call(kIsNan, {"nan"}), Value(true));
  EXPECT_EQ(call(kIsNan, {1.0}), Value(false));
  // A missing argument reads as 0, which is not NaN.
  EXPECT_EQ(call(kIsNan, {}), Value(false));
  // Feeds one builtin's result to another: 10 to the power 400 exceeds the double range and
  // arrives as infinity.
  EXPECT_EQ(call(kIsInfinite, {call(kPow, {10.0, 400.0})}), Value(true));
  EXPECT_EQ(call(kIsInfinite, {"-inf"}), Value(true));
  EXPECT_EQ(call(kIsInfinite, {kNaN}), Value(false));
}

TEST(RandomBuiltins, DrawsLieInTheirRanges) {
  Call call;
  for (int i = 0; i < 200; ++i) {
    double n = num(call(kInt));
    // The upper limit is compared with <= because 9223372036854775807 has no exact double and
    // rounds up to 2^63, which a large draw may round to as well.
    EXPECT_TRUE(n >= 0 && n <= 9223372036854775807.0 && n == std::floor(n)) << n;
    double f = num(call(kFloat, {5.0}));  // arguments are ignored
    EXPECT_TRUE(f >= 0 && f < 1) << f;
    EXPECT_TRUE(call(kBool).is<bool>());
  }
}

// Bounds are floored and put in order, so 5.9 and 1.0 mean 1 to 5, and NaN counts as 0. With 400
// draws a missing value points to an excluded end, not to chance.
TEST(RandomBuiltins, RangeIncludesBothEndsInEitherOrder) {
  Call call;
  EXPECT_EQ(call(kRange, {3.0, 3.0}), Value(3.0));
  EXPECT_EQ(call(kRange, {1.5, 1.9}), Value(1.0));
  EXPECT_EQ(call(kRange, {kNaN, kNaN}), Value(0.0));
  std::set<double> seen;
  for (int i = 0; i < 400; ++i) {
    double r = num(call(kRange, {5.9, 1.0}));
    ASSERT_TRUE(r >= 1 && r <= 5 && r == std::floor(r)) << r;
    seen.insert(r);
  }
  EXPECT_EQ(seen, (std::set<double>{1, 2, 3, 4, 5}));
}

// Infinite and oversized bounds must still give a finite number. For the infinite pair the result
// has to lie within the signed 64-bit span, whose upper end is 2^63 once rounded to a double.
TEST(RandomBuiltins, RangeOverTheWholeSixtyFourBitSpan) {
  Call call;
  for (int i = 0; i < 50; ++i) {
    double r = num(call(kRange, {-kInf, kInf}));
    EXPECT_TRUE(std::isfinite(r) && r >= -9223372036854775808.0 && r <= 9223372036854775808.0);
    double s = num(call(kRange, {-1e300, 1e300}));
    EXPECT_TRUE(std::isfinite(s));
  }
}

TEST(RandomBuiltins, BytesGivesLowerHexOfTheCount) {
  Call call;
  // Each of these counts comes to nothing: 0.9 is cut to 0, and "x" is not a number. Infinity also
  // gives empty text, unlike the huge but finite count further down, which is capped.
  for (Value n : {Value(0.0), Value(-3.0), Value(kNaN), Value(kInf), Value(0.9), Value("x")})
    EXPECT_EQ(call(kBytes, {n}), Value("")) << debug(n);
  std::string four = txt(call(kBytes, {2.9}));
  EXPECT_EQ(four.size(), 4u);
  // The count may be numeric text: "33" means 33 bytes and so 66 digits.
  std::string many = txt(call(kBytes, {"33"}));
  ASSERT_EQ(many.size(), 66u);
  EXPECT_EQ(many.find_first_not_of("0123456789abcdef"), std::string::npos) << many;
  // A huge count is held to a bounded size instead of exhausting memory.
  std::string capped = txt(call(kBytes, {1e18}));
  EXPECT_EQ(capped.size(), 2 * qorv::stdlib::kMaxRandomBytes);
}

// Makes one draw of each seeded kind. The order is fixed because a braced list evaluates its
// elements from left to right; function arguments would carry no such promise, and the sequences
// could then not be compared.
std::vector<Value> draw_sequence(Call& call) {
  List ten;
  for (int i = 0; i < 10; ++i) ten.push_back(Value(i));
  return {call(kInt),          call(kFloat),
          call(kBool),         call(kRange, {0.0, 1e6}),
          call(kBytes, {8.0}), call(kChoose, {Value(ten)}),
          call(kShuffle, {Value(ten)})};
}

// Seeding returns null and restarts the whole sequence. Comparing complete sequences shows that
// numbers, bytes, choices and shuffles all follow the seed.
TEST(RandomBuiltins, SeedMakesEveryDrawRepeat) {
  Call call;
  EXPECT_TRUE(call(kSeed, {1.0}).is_null());
  auto first = draw_sequence(call);
  call(kSeed, {1.0});
  EXPECT_EQ(draw_sequence(call), first);
  call(kSeed, {2.0});
  EXPECT_NE(draw_sequence(call), first);
  // NaN, infinities and negatives seed as 0; text seeds by the number rule.
  call(kSeed, {0.0});
  auto zero = draw_sequence(call);
  // Value() stands for null here, and it seeds like 0 too.
  for (Value s : {Value(kNaN), Value(kInf), Value(-5.0), Value(), Value("0")}) {
    call(kSeed, {s});
    EXPECT_EQ(draw_sequence(call), zero) << debug(s);
  }
  // Seeds beyond the unsigned 64-bit range are held at its end, so 1e30 must act like the largest
  // seed below.
  call(kSeed, {1e30});
  auto huge = draw_sequence(call);
  call(kSeed, {18446744073709551615.0});
  EXPECT_EQ(draw_sequence(call), huge);
}

// Draws a1 and a2 as a reference, then repeats them with another thread's seeding and ten draws
// placed between b1 and b2. A shared generator would make b2 differ from a2.
TEST(RandomBuiltins, EachThreadHasItsOwnGenerator) {
  Call call;
  call(kSeed, {5.0});
  Value a1 = call(kInt), a2 = call(kInt);
  call(kSeed, {5.0});
  Value b1 = call(kInt);
  std::thread other([] {
    Call c;
    c(kSeed, {9.0});
    for (int i = 0; i < 10; ++i) c(kInt);
  });
  // Joining before the next draw guarantees that the other thread's calls fall between b1 and b2.
  other.join();
  Value b2 = call(kInt);
  EXPECT_EQ(a1, b1);
  EXPECT_EQ(a2, b2);
}

TEST(RandomBuiltins, ChooseAndShuffle) {
  Call call;
  // An empty list, a value that is not a list and a missing argument all choose null.
  EXPECT_TRUE(call(kChoose, {Value::list({})}).is_null());
  EXPECT_TRUE(call(kChoose, {"abc"}).is_null());
  EXPECT_TRUE(call(kChoose).is_null());
  Value three = Value::list({Value(1.0), Value("a"), Value(true)});
  for (int i = 0; i < 50; ++i) {
    Value c = call(kChoose, {three});
    const auto& items = three.get_if<List>()->items();
    // Checks membership, not a particular element, since this test sets no seed.
    EXPECT_NE(std::find(items.begin(), items.end(), c), items.end()) << debug(c);
  }
  EXPECT_EQ(call(kShuffle, {Value::list({Value(7.0)})}), Value::list({Value(7.0)}));
  // Shuffle answers a value that is not a list with an empty list, where choose answers null.
  EXPECT_EQ(call(kShuffle, {"abc"}), Value::list({}));
  std::vector<Value> elems;
  for (int i = 0; i < 20; ++i) elems.emplace_back(i);
  Value list = Value::list(elems);
  Value shuffled = call(kShuffle, {list});
  auto got = shuffled.get_if<List>()->items();
  std::vector<double> nums;
  for (const Value& v : got) nums.push_back(num(v));
  // Sorting removes the random order. Getting exactly 0 to 19 back proves that nothing was lost,
  // repeated or altered.
  std::sort(nums.begin(), nums.end());
  for (int i = 0; i < 20; ++i) EXPECT_EQ(nums[static_cast<std::size_t>(i)], i);
  EXPECT_EQ(list, Value::list(elems)) << "the argument is not changed";
}

// Accepts the 8-4-4-4-12 layout in lower-case hex, with hyphens at indexes 8, 13, 18 and 23. The
// version digit at index 14 is left to the caller.
bool uuid_shape(const std::string& u) {
  if (u.size() != 36) return false;
  for (std::size_t i = 0; i < u.size(); ++i) {
    bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphen ? u[i] != '-' : std::string_view("0123456789abcdef").find(u[i]) == std::string::npos)
      return false;
  }
  // The two top bits of this digit must be 10 in binary, which leaves 8, 9, a and b.
  return std::string_view("89ab").find(u[19]) != std::string::npos;  // RFC variant
}

TEST(IdentifierBuiltins, UuidVersionsAndLayout) {
  Call call;
  std::string v4 = txt(call(kUuid)), other = txt(call(kUuid));
  EXPECT_TRUE(uuid_shape(v4)) << v4;
  EXPECT_EQ(v4[14], '4');
  EXPECT_NE(v4, other);
  // With this clock value the stamp's hex digits can be read straight from the start of the
  // identifier.
  call.clock = 0x0123456789ab;
  std::string v7 = txt(call(kUuidV7));
  EXPECT_TRUE(uuid_shape(v7)) << v7;
  EXPECT_EQ(v7[14], '7');
  EXPECT_EQ(v7.substr(0, 13), "01234567-89ab") << "48-bit millisecond time first";
}

// Under a frozen clock both identifiers carry the same time, so they can differ only in the low 12
// bits.
TEST(IdentifierBuiltins, SnowflakeCarriesTimeAndADistinctSequence) {
  Call call;
  call.clock = 1705314600000;
  std::uint64_t a = std::stoull(txt(call(kSnowflake))), b = std::stoull(txt(call(kSnowflake)));
  EXPECT_EQ(a >> 12, 1705314600000u);
  EXPECT_EQ(b >> 12, 1705314600000u);
  EXPECT_NE(a & 0xFFF, b & 0xFFF);
  // A new Call keeps the default clock of -1 and therefore reads the system time.
  Call real;
  std::uint64_t now = std::stoull(txt(real(kSnowflake))) >> 12;
  EXPECT_GT(now, 1700000000000u);
}

TEST(IdentifierBuiltins, SnowflakesAreUniqueAcrossThreads) {
  constexpr int kThreads = 4, kEach = 1000;  // under 4096 in one millisecond
  // Sized before the threads start, and each thread appends to its own inner vector, so no lock is
  // needed.
  std::vector<std::vector<std::string>> ids(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&ids, t] {
      // Each thread needs its own Call, because the functor's line list is not synchronised.
      Call call;
      call.clock = 1705314600000;
      for (int i = 0; i < kEach; ++i) ids[static_cast<std::size_t>(t)].push_back(txt(call(kSnowflake)));
    });
  for (auto& th : threads) th.join();
  // A set drops duplicates, so its size reaches 4000 only if all identifiers from all threads
  // differ.
  std::set<std::string> all;
  for (auto& v : ids) all.insert(v.begin(), v.end());
  EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kEach));
}

}  // namespace
}  // namespace qorv::vm::stdlib::testing
