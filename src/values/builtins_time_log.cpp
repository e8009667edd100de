// Time, address-check, secret and Base64, log and introspection builtins
// (ids 25-37, 105-121). Log and introspection lines go through the context,
// never into the guard's printed output.
#include <cmath>
#include <cstdint>
#include <string>

#include <fmt/format.h>

#include "stdlib/codecs.h"
#include "stdlib/hashing.h"
#include "stdlib/text_algorithms.h"
#include "stdlib/time.h"
#include "stdlib/validators.h"
#include "values/stdlib.h"

namespace qorv::vm::stdlib {
namespace {

using Args = std::span<const Value>;
namespace lib = qorv::stdlib;

std::int64_t clamped_clock_now(const Context& ctx) {
  const std::int64_t ms = ctx.clock_ms ? ctx.clock_ms() : lib::system_clock_ms();
  return ms < 0 ? 0 : ms;
}

Value b_now(Args, const Context& ctx) { return Value(static_cast<double>(clamped_clock_now(ctx))); }
Value b_today(Args, const Context& ctx) { return Value(lib::time_today(clamped_clock_now(ctx))); }

Value b_elapsed(Args a, const Context&) {
  return Value(std::fabs(number_arg(a, 1) - number_arg(a, 0)) / 1000);
}

Value b_format_time(Args a, const Context&) {
  return Value(lib::time_format(text_view_arg(a, 1), number_arg(a, 0)));
}

Value b_time_parse(Args a, const Context&) { return Value(lib::time_parse(text_view_arg(a, 0))); }

template <bool (*F)(std::string_view)>
Value check(Args a, const Context&) {
  return Value(F(text_view_arg(a, 0)));
}

template <std::string (*F)(std::string_view)>
Value text_fn(Args a, const Context&) {
  return Value(F(text_view_arg(a, 0)));
}

Value b_entropy(Args a, const Context&) { return Value(lib::entropy(text_view_arg(a, 0))); }

// One tagged line "[tag] message"; the message is read by the text rule.
template <const char* Tag>
Value log_line(Args a, const Context& ctx) {
  std::string line = fmt::format("[{}] ", Tag);
  line.append(text_view_arg(a, 0));
  ctx.print_line(line);
  return Value();
}

// n with the fraction dropped, NaN as 0, held to the signed 64-bit range.
std::int64_t to_i64(double n) {
  if (std::isnan(n)) return 0;
  if (n >= 9223372036854775808.0) return INT64_MAX;
  if (n < -9223372036854775808.0) return INT64_MIN;
  return static_cast<std::int64_t>(n);
}

Value b_diagnostic_span(Args a, const Context& ctx) {
  ctx.print_line(fmt::format("[span] {}-{}", to_i64(number_arg(a, 0)), to_i64(number_arg(a, 1))));
  return Value();
}

// Introspection only reports: one tagged line and a fixed answer.
template <const char* Tag, const char* Answer>
Value report(Args a, const Context& ctx) {
  log_line<Tag>(a, ctx);
  return Value(Answer);
}

constexpr char kInfo[] = "info", kWarn[] = "warn", kError[] = "error", kTrace[] = "trace",
               kHint[] = "hint", kNote[] = "note";
constexpr char kLint[] = "lint", kFixLint[] = "fix-lint", kRustfmt[] = "rustfmt",
               kRustfmtCheck[] = "rustfmt --check", kBuild[] = "build", kCheck[] = "check",
               kEmit[] = "emit", kAst[] = "ast", kIr[] = "ir", kTokens[] = "tokens";
constexpr char kLintOk[] = "lint:ok", kFixOk[] = "fix:ok", kFmtOk[] = "fmt:ok",
               kFmtCheck[] = "fmt:check", kBuildOk[] = "build:ok", kCheckOk[] = "check:ok",
               kEmitOk[] = "emit:ok", kAstOk[] = "ast:ok", kIrOk[] = "ir:ok",
               kTokensOk[] = "tokens:ok";

// The registry gives `base64_decode` id 305 so that 37 stays `print`; 37
// keeps its decoding case for a call the guard passes on.
constexpr std::uint16_t kBase64DecodeOwnId = 305;

constexpr BuiltinCase kTimeLogCases[] = {
    {25, &b_now},
    {26, &b_today},
    {27, &b_elapsed},
    {28, &b_format_time},
    {29, &b_time_parse},
    {30, &check<lib::is_internal_ip>},
    {31, &check<lib::is_valid_ip>},
    {32, &check<lib::is_valid_cidr>},
    {33, &check<lib::is_valid_email>},
    {34, &text_fn<lib::mask_secret>},
    {35, &b_entropy},
    {36, &fresh_encoder<lib::base64_encode, 3, 2, 4, 3>},
    {37, &text_fn<lib::base64_decode>},
    {105, &log_line<kInfo>},
    {106, &log_line<kWarn>},
    {107, &log_line<kError>},
    {108, &log_line<kTrace>},
    {109, &log_line<kHint>},
    {110, &log_line<kNote>},
    {111, &b_diagnostic_span},
    {112, &report<kLint, kLintOk>},
    {113, &report<kFixLint, kFixOk>},
    {114, &report<kRustfmt, kFmtOk>},
    {115, &report<kRustfmtCheck, kFmtCheck>},
    {116, &report<kBuild, kBuildOk>},
    {117, &report<kCheck, kCheckOk>},
    {118, &report<kEmit, kEmitOk>},
    {119, &report<kAst, kAstOk>},
    {120, &report<kIr, kIrOk>},
    {121, &report<kTokens, kTokensOk>},
    {kBase64DecodeOwnId, &text_fn<lib::base64_decode>},
};

}  // namespace

std::span<const BuiltinCase> time_log_cases() { return kTimeLogCases; }

}  // namespace qorv::vm::stdlib
