// Math and random builtins (ids 10-15, 68-104). Numbers are read by the
// number rule; every numeric result is an IEEE double, NaN and infinities
// passing through.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include "stdlib/random.h"
#include "stdlib/time.h"
#include "values/stdlib.h"

namespace qorv::vm::stdlib {
namespace {

using Args = std::span<const Value>;
namespace lib = qorv::stdlib;

double x0(Args a) { return number_arg(a, 0); }
double x1(Args a) { return number_arg(a, 1); }

// F is a template argument, so each builtin becomes a function of its own with the plain signature
// that the case table holds.
template <double (*F)(double)>
Value unary(Args a, const Context&) {
  return Value(F(x0(a)));
}

template <double (*F)(double, double)>
Value binary(Args a, const Context&) {
  return Value(F(x0(a), x1(a)));
}

double f_abs(double x) { return std::fabs(x); }
// NaN loses to a number: min(NaN, 3) is 3, and only two NaNs give NaN. Without these tests the
// answer would depend on argument order, as comparisons with NaN are false.
double f_min(double a, double b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return b < a ? b : a;
}
double f_max(double a, double b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return b > a ? b : a;
}
double f_round(double x) { return std::round(x); }
double f_floor(double x) { return std::floor(x); }
double f_ceil(double x) { return std::ceil(x); }
double f_trunc(double x) { return std::trunc(x); }
// Keeps the sign of x, so -1.25 gives -0.25; an infinity gives NaN, as infinity minus infinity.
double f_fract(double x) { return x - std::trunc(x); }
double f_sqrt(double x) { return std::sqrt(x); }
double f_cbrt(double x) { return std::cbrt(x); }
double f_pow(double a, double b) { return std::pow(a, b); }
double f_exp(double x) { return std::exp(x); }
double f_ln(double x) { return std::log(x); }
double f_log2(double x) { return std::log2(x); }
double f_log10(double x) { return std::log10(x); }
double f_sin(double x) { return std::sin(x); }
double f_cos(double x) { return std::cos(x); }
double f_tan(double x) { return std::tan(x); }
double f_asin(double x) { return std::asin(x); }
double f_acos(double x) { return std::acos(x); }
double f_atan(double x) { return std::atan(x); }
double f_atan2(double y, double x) { return std::atan2(y, x); }
double f_sinh(double x) { return std::sinh(x); }
double f_cosh(double x) { return std::cosh(x); }
double f_tanh(double x) { return std::tanh(x); }
double f_hypot(double a, double b) { return std::hypot(a, b); }
// Zero has a sign as well: 0 gives 1 and -0 gives -1, never 0.
double f_signum(double x) { return std::isnan(x) ? x : std::copysign(1.0, x); }

// n held to the 32-bit signed range, fraction dropped, NaN as 0.
std::int32_t to_i32(double n) {
  if (std::isnan(n)) return 0;
  // The range is tested before the cast, because converting a double outside it is undefined
  // behaviour. Inside it, -2.9 becomes -2.
  if (n <= -2147483648.0) return INT32_MIN;
  if (n >= 2147483647.0) return INT32_MAX;
  return static_cast<std::int32_t>(n);
}

// Raises by repeated squaring, one step per bit of the exponent, rather than through std::pow. For
// 3 to the 5th, k is 101 in binary: result becomes 3, base goes to 9 and then 81, and result ends
// at 3 * 81 = 243. A fraction in n is dropped, so 2.9 counts as 2.
double f_powi(double a, double n) {
  const std::int32_t e = to_i32(n);
  // Magnitude as unsigned so INT32_MIN has one too.
  std::uint32_t k = e < 0 ? 0u - static_cast<std::uint32_t>(e) : static_cast<std::uint32_t>(e);
  double result = 1, base = a;
  while (k != 0) {
    if (k & 1) result *= base;
    k >>= 1;
    if (k != 0) base *= base;
  }
  return e < 0 ? 1 / result : result;
}

Value b_is_nan(Args a, const Context&) { return Value(std::isnan(x0(a))); }
Value b_is_infinite(Args a, const Context&) { return Value(std::isinf(x0(a))); }

Value b_clamp(Args a, const Context&) {
  const double x = x0(a), lo = x1(a), hi = number_arg(a, 2);
  // Bounds in the wrong order leave x as it is; a NaN bound fails every
  // comparison below and leaves x too.
  if (lo > hi) return Value(x);
  if (x < lo) return Value(lo);
  if (x > hi) return Value(hi);
  return Value(x);
}

Value b_lerp(Args a, const Context&) {
  const double from = x0(a), to = x1(a), t = number_arg(a, 2);
  // t is not held to 0..1: from 10 to 20, 0.25 gives 12.5 and 1.5 gives 25.
  return Value((to - from) * t + from);
}

Value b_int(Args, const Context&) { return Value(lib::random_int()); }
Value b_float(Args, const Context&) { return Value(lib::random_float()); }
Value b_bool(Args, const Context&) { return Value(lib::random_bool()); }
Value b_range(Args a, const Context&) { return Value(lib::random_range(x0(a), x1(a))); }
// Builds two hex digits per byte: paid before it is built, at the rate of
// the text codecs.
Value b_bytes(Args a, const Context& ctx) {
  const double n = x0(a);
  // One unit pays for two bytes: 1000 bytes are charged 500. The min comes before the cast so that
  // a huge n fits the integer and is charged as kMaxRandomBytes at most; NaN fails n >= 1.
  if (n >= 1 && !std::isinf(n) && !ctx.charge(static_cast<std::uint64_t>(std::min(n, static_cast<double>(lib::kMaxRandomBytes))) * 2 * 256 / 1024))
    return Value();
  return Value(lib::random_bytes_hex(n));
}

Value b_seed(Args a, const Context&) {
  lib::rand_seed(x0(a));
  return Value();
}

// The context's clock wins when it is set, so both time-based ids below follow it rather than the
// system's time.
std::int64_t clock_now(const Context& ctx) {
  return ctx.clock_ms ? ctx.clock_ms() : lib::system_clock_ms();
}

Value b_uuid(Args, const Context&) { return Value(lib::uuid_v4_str()); }
Value b_uuid_v7(Args, const Context& ctx) { return Value(lib::uuid_v7_str(clock_now(ctx))); }
Value b_snowflake(Args, const Context& ctx) {
  return Value(lib::snowflake_id_str(clock_now(ctx)));
}

Value b_choose(Args a, const Context&) {
  if (a.empty()) return Value();
  const List* l = a[0].get_if<List>();  // read in place: only one element is copied
  // An empty list must leave here: random_index(0) would have no valid index to give.
  if (!l || l->empty()) return Value();
  return (*l)[lib::random_index(l->size())];
}

Value b_shuffle(Args a, const Context&) {
  List l = list_arg(a, 0);
  if (l.size() < 2) return Value(std::move(l));
  List::Vec& v = l.mut();
  // Fisher-Yates from the back: position i - 1 gets one of the first i elements and is then final.
  // With [a, b, c], i = 3 and j = 0 give [c, b, a]; i = 2 and j = 1 then leave it so.
  for (std::size_t i = v.size(); i >= 2; --i) {
    const std::size_t j = lib::random_index(i);
    if (j != i - 1) std::swap(v[i - 1], v[j]);
  }
  return Value(std::move(l));
}

constexpr BuiltinCase kMathCases[] = {
    {10, &unary<f_abs>},       {11, &binary<f_min>},      {12, &binary<f_max>},
    {13, &unary<f_round>},     {14, &unary<f_floor>},     {15, &unary<f_ceil>},
    {68, &unary<f_trunc>},     {69, &unary<f_fract>},     {70, &unary<f_sqrt>},
    {71, &unary<f_cbrt>},      {72, &binary<f_pow>},      {73, &binary<f_powi>},
    {74, &unary<f_exp>},       {75, &unary<f_ln>},        {76, &unary<f_log2>},
    {77, &unary<f_log10>},     {78, &unary<f_sin>},       {79, &unary<f_cos>},
    {80, &unary<f_tan>},       {81, &unary<f_asin>},      {82, &unary<f_acos>},
    {83, &unary<f_atan>},      {84, &binary<f_atan2>},    {85, &unary<f_sinh>},
    {86, &unary<f_cosh>},      {87, &unary<f_tanh>},      {88, &binary<f_hypot>},
    {89, &unary<f_signum>},    {90, &b_is_nan},           {91, &b_is_infinite},
    {92, &b_clamp},            {93, &b_lerp},             {94, &b_int},
    {95, &b_float},            {96, &b_bool},             {97, &b_range},
    {98, &b_bytes},            {99, &b_seed},             {100, &b_uuid},
    {101, &b_uuid_v7},         {102, &b_snowflake},       {103, &b_choose},
    {104, &b_shuffle},
};

}  // namespace

std::span<const BuiltinCase> math_random_cases() { return kMathCases; }

// Offers some one-argument functions bare, without argument spans or Values. Each id must name the
// same function as in kMathCases, or the two ways to call it would disagree; nullptr means only
// that no bare form is offered, as for 71.
NumberFn number_case(std::uint16_t id) {
  switch (id) {
    case 10: return &f_abs;
    case 13: return &f_round;
    case 14: return &f_floor;
    case 15: return &f_ceil;
    case 68: return &f_trunc;
    case 69: return &f_fract;
    case 70: return &f_sqrt;
    default: return nullptr;
  }
}

}  // namespace qorv::vm::stdlib
