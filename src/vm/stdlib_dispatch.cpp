/*
 * Routes a builtin's numeric id to the function that runs it, and gives those functions lenient
 * readers for their arguments. The families' case lists are merged into one table indexed by id,
 * and dispatch calls the entry found there with the arguments and a context. The readers turn a
 * missing or wrongly typed argument into a default instead of failing. Text becomes a number only
 * through one strict syntax check.
 */
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "vm/stdlib.h"

namespace qorv::vm::stdlib {
namespace {

using Table = std::array<BuiltinFn, kBuiltinTableSize>;

Table build_table() {
  // The braces leave unclaimed slots empty, which dispatch relies on to answer null. When two
  // families claim one id, the later in the list wins.
  Table t{};
  for (auto family : {text_list_cases, math_random_cases, option_regex_map_cases, time_log_cases,
                      fs_cases, stream_codec_cases, data_format_cases})
    for (const BuiltinCase& c : family())
      if (c.id < t.size()) t[c.id] = c.fn;
  return t;
}

// Built once, read-only afterwards.
const Table& table() {
  static const Table t = build_table();
  return t;
}

// Only `a` is folded, so `b` must be given in lower case: "INF" matches "inf", but not the other
// way round.
bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

void Context::print_line(std::string_view line) const {
  // The sink gets the line without a newline; only the standard output path adds one.
  if (out) {
    out(line);
    return;
  }
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
}

Value dispatch(std::uint16_t id, std::span<const Value> args, const Context& ctx) {
  if (id >= kBuiltinTableSize) return Value();
  BuiltinFn fn = table()[id];
  return fn ? fn(args, ctx) : Value();
}

Value dispatch(std::uint16_t id, std::span<const Value> args) {
  const Context ctx;
  return dispatch(id, args, ctx);
}

std::string text_arg(std::span<const Value> args, std::size_t i) {
  return std::string(text_view_arg(args, i));
}

// The view borrows the argument's own string, so it must not outlive `args`.
std::string_view text_view_arg(std::span<const Value> args, std::size_t i) {
  if (i < args.size())
    if (const std::string* s = args[i].text()) return *s;
  return {};
}

List list_arg(std::span<const Value> args, std::size_t i) {
  if (i < args.size())
    if (const List* l = args[i].get_if<List>()) return *l;
  return List();
}

// Text that is no number counts as 0, and a duration reads as seconds: 1 s and 500000000 ns give
// 1.5.
double number_arg(std::span<const Value> args, std::size_t i) {
  if (i >= args.size()) return 0;
  const Value& v = args[i];
  if (const double* d = v.get_if<double>()) return *d;
  if (const std::string* s = v.text()) {
    double out = 0;
    return parse_number_text(*s, out) ? out : 0;
  }
  if (const Duration* d = v.get_if<Duration>())
    return static_cast<double>(d->secs) + static_cast<double>(d->nanos) / 1e9;
  return 0;
}

Object object_arg(std::span<const Value> args, std::size_t i) {
  if (i < args.size())
    if (const Object* o = args[i].get_if<Object>()) return *o;
  return Object();
}

std::string display_key(std::span<const Value> args, std::size_t i) {
  return i < args.size() ? display(args[i]) : std::string("null");
}

Value value_arg(std::span<const Value> args, std::size_t i) {
  return i < args.size() ? args[i] : Value();
}

// On false, `out` is left untouched. "-.5e1" passes with one fraction digit and one exponent
// digit, giving -5.
bool parse_number_text(std::string_view s, double& out) {
  std::string_view body = s;
  bool neg = false;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    neg = body[0] == '-';
    body.remove_prefix(1);
  }
  if (ascii_iequal(body, "inf") || ascii_iequal(body, "infinity")) {
    out = neg ? -HUGE_VAL : HUGE_VAL;
    return true;
  }
  if (ascii_iequal(body, "nan")) {
    out = std::nan("");
    return true;
  }
  // digits [. digits] [e [sign] digits], with digits on at least one side of the point
  std::size_t i = 0, int_digits = 0, frac_digits = 0;
  while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++int_digits;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++frac_digits;
  }
  if (int_digits + frac_digits == 0) return false;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  // Leftover characters refuse the whole text: "0x10" stops at the x, though strtod alone would
  // read it as 16.
  if (i != body.size()) return false;
  std::string buf(s);  // strtod wants a terminated string; the syntax is already checked
  out = std::strtod(buf.c_str(), nullptr);
  return true;
}

Value wrap_texts(std::span<const std::string> items) {
  std::vector<Value> out;
  out.reserve(items.size());
  for (const auto& s : items) out.emplace_back(s);
  return Value::list(std::move(out));
}

// An absent text becomes null, while a present but empty one stays a text.
Value wrap_optional_text(const std::optional<std::string>& s) { return s ? Value(*s) : Value(); }

}  // namespace qorv::vm::stdlib
