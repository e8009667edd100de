#include <algorithm>
#include <array>
#include <unordered_map>
#include <vector>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "facts/builtins.h"
#include "support/ascii.h"
#include "values/stdlib.h"

namespace qorv::vm::stdlib {
namespace {

using Table = std::array<BuiltinFn, kBuiltinTableSize>;

Table build_table() {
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

using support::ascii_iequal;

// ---- the cost model: what one call charges the run's budget
//
// One unit is about 50 ns of this machine's CPU, the price of a handful of
// instructions. A call pays for its size: the bytes of its texts and the
// items of its lists and objects (their shallow sizes; nested values a
// builtin walks charge from inside it), each at the builtin's own weight.
// Each builtin's cost class and weights are its row of the facts table.
using facts::Cost;
using facts::CostRow;
// Units per KiB of a regular expression's pattern: parsing it, before the
// size of its program is known.
constexpr std::uint64_t kPatternBytes = 8192;

using CostTable = std::array<CostRow, kBuiltinTableSize>;
constexpr CostTable kCostTable = [] {
  CostTable t{};
  for (std::size_t id = 0; id < t.size(); ++id)
    if (const facts::Builtin* b = facts::builtin(static_cast<std::uint16_t>(id))) t[id] = b->cost;
  return t;
}();

// The shallow size of a value: bytes of text, items of a list or object.
struct Size {
  std::uint64_t bytes = 0, items = 0;
  void add(const Value& v) {
    switch (v.kind()) {
      case Kind::Text: bytes += v.text()->size(); break;
      case Kind::List: items += v.get_if<List>()->size(); break;
      case Kind::Object: items += v.get_if<Object>()->size(); break;
      case Kind::Ip: bytes += v.get_if<Ip>()->text.size(); break;
      default: break;
    }
  }
};

// Saturating: a charge past 2^48 units is one no run can pay anyway.
constexpr std::uint64_t kHuge = std::uint64_t{1} << 48;
std::uint64_t units(const Size& s, const CostRow& row) {
  if (s.bytes >= kHuge || s.items >= kHuge) return kHuge;
  return s.bytes * row.bytes / 1024 + s.items * row.items / 64;
}

bool shared_storage(const Value& v) {
  if (const List* l = v.get_if<List>()) return l->copies_on_write();
  if (const Object* o = v.get_if<Object>()) return o->copies_on_write();
  return false;
}

// Builtins that look a key up by its display text (the second argument):
// a list key may share its storage at every level and show megabytes.
constexpr std::uint16_t kKeyedByDisplay[] = {
    facts::id_named("map_put"),    facts::id_named("map_get"),    facts::id_named("map_remove"),
    facts::id_named("map_contains_key"), facts::id_named("config_get"), facts::id_named("config_set"),
    facts::id_named("config_has"),
};
// Units per KiB of a key's display text: a list of short items shows a few
// bytes for each, and each item is a step of the walk.
constexpr std::uint64_t kShownKeyBytes = 512;

// About how many bytes a scalar shows as.
std::uint64_t shown_scalar(const Value& v) {
  switch (v.kind()) {
    case Kind::Text: return v.text()->size();
    case Kind::Ip: return v.get_if<Ip>()->text.size();
    case Kind::Null: return 4;
    case Kind::Bool: return 5;
    default: return 24;
  }
}

// The length of a value's display text, up to the bound display cuts it at:
// a walk that visits each list storage once, so a list holding itself twice,
// forty times over, is priced in forty steps (and its text in full).
std::uint64_t shown_bytes(const Value& root) {
  const List* top = root.get_if<List>();
  if (!top) return shown_scalar(root);
  constexpr std::uint64_t kCap = kMaxDisplayBytes + 1;
  struct Open {
    std::span<const Value> items;
    std::size_t next = 0;
    std::uint64_t sum = 2;  // the brackets
  };
  std::unordered_map<const Value*, std::pair<std::size_t, std::uint64_t>> seen;  // storage: size, bytes
  std::vector<Open> open{Open{top->items()}};
  for (;;) {
    Open& o = open.back();
    if (o.next == o.items.size() || o.sum >= kCap) {
      const std::uint64_t n = o.items.size();
      const std::uint64_t total = std::min(kCap, o.sum + (n > 1 ? 2 * (n - 1) : 0));
      if (n > 0) seen[o.items.data()] = {o.items.size(), total};
      open.pop_back();
      if (open.empty()) return total;
      open.back().sum += total;
      continue;
    }
    const Value& e = o.items[o.next++];
    if (const List* l = e.get_if<List>()) {
      const auto items = l->items();
      const auto it = items.empty() ? seen.end() : seen.find(items.data());
      if (it != seen.end() && it->second.first == items.size())
        o.sum += it->second.second;
      else
        open.push_back(Open{items});  // o is not used after this
    } else {
      o.sum += shown_scalar(e);
    }
  }
}

}  // namespace

std::uint64_t args_units(std::uint16_t id, std::span<const Value> args) {
  if (id >= kBuiltinTableSize) return 1;
  const CostRow row = kCostTable[id];
  Size size;
  switch (row.cost) {
    case Cost::Flat: return 1;
    case Cost::Linear:
      for (const Value& v : args) size.add(v);
      break;
    case Cost::Pattern:
      for (const Value& v : args) size.add(v);
      size.bytes += text_view_arg(args, 1).size() * kPatternBytes / row.bytes;
      break;
    case Cost::Tail:
      for (std::size_t i = 1; i < args.size(); ++i) size.add(args[i]);
      break;
    case Cost::Copy:
      for (std::size_t i = 1; i < args.size(); ++i) size.add(args[i]);
      if (!args.empty() && shared_storage(args[0])) size.add(args[0]);
      break;
    case Cost::Sort: {
      for (const Value& v : args) size.add(v);
      const List* l = args.empty() ? nullptr : args[0].get_if<List>();
      const std::uint64_t n = l ? l->size() : 0;
      if (n > 1) size.items += n * static_cast<std::uint64_t>(std::bit_width(n));
      break;
    }
    case Cost::Pairwise:
    case Cost::Square: {
      const std::uint64_t a = text_view_arg(args, 0).size();
      const std::uint64_t b = row.cost == Cost::Square ? a : text_view_arg(args, 1).size();
      size.bytes = a + b + (a != 0 && b >= kHuge / a ? kHuge : a * b);
      break;
    }
  }
  return 1 + units(size, row);
}

bool charge_args(std::uint16_t id, std::span<const Value> args, const Context& ctx) {
  if (id >= kBuiltinTableSize) return ctx.charge(1);
  // A key that is a list is shown in full to be looked up: that text is paid first.
  if (args.size() > 1 && args[1].kind() == Kind::List &&
      std::ranges::find(kKeyedByDisplay, id) != std::end(kKeyedByDisplay) &&
      !ctx.charge(shown_bytes(args[1]) * kShownKeyBytes / 1024))
    return false;
  return ctx.charge(args_units(id, args));
}

bool charge_args_sized(std::uint16_t id, std::uint64_t bytes, std::uint64_t items, const Context& ctx) {
  if (id >= kBuiltinTableSize || kCostTable[id].cost != Cost::Linear) return false;
  Size size;
  size.bytes = bytes;
  size.items = items;
  return ctx.charge(1 + units(size, kCostTable[id]));
}

void charge_result(std::uint16_t id, const Value& result, const Context& ctx) {
  if (id >= kBuiltinTableSize) return;
  const CostRow row = kCostTable[id];
  // A Flat, Tail or Copy result is (a part of) an argument already paid for.
  if (row.cost == Cost::Flat || row.cost == Cost::Tail || row.cost == Cost::Copy) return;
  Size size;
  size.add(result);
  ctx.charge(units(size, row));
}

bool Context::stopping() const {
  if (interrupt && interrupt->load(std::memory_order_relaxed) != 0) return true;
  // A run without a deadline never reads the clock: every interpolation
  // pays once, and the read was one of its larger costs.
  return deadline != std::chrono::steady_clock::time_point::max() && std::chrono::steady_clock::now() >= deadline;
}

bool Context::stopping_coarse() const {
  if (interrupt && interrupt->load(std::memory_order_relaxed) != 0) return true;
  return deadline != std::chrono::steady_clock::time_point::max() && coarse_now() >= deadline;
}

std::chrono::steady_clock::time_point coarse_now() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return std::chrono::steady_clock::time_point(
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::seconds(ts.tv_sec) +
                                                                      std::chrono::nanoseconds(ts.tv_nsec)));
}

void Context::give_up() const {
  // Past any slice of the budget: the guard looks at its bounds (the stop
  // flag, the deadline) before it takes the charge.
  constexpr std::uint64_t kPastAnyBudget = std::uint64_t{1} << 62;
  charged = std::max(charged, kPastAnyBudget);
}

bool append_fresh(std::string& out, std::string_view piece, std::size_t& check_at, const Context& ctx) {
  while (out.size() + piece.size() >= check_at) {
    const std::size_t part = check_at > out.size() ? check_at - out.size() : 0;
    out.append(piece.substr(0, part));
    piece.remove_prefix(part);
    check_at = out.size() + kFreshStep;
    if (ctx.stopping()) {
      ctx.give_up();
      return false;
    }
  }
  out.append(piece);
  return true;
}

bool TimedWork::step() {
  const auto now = std::chrono::steady_clock::now();
  if ((ctx_.interrupt && ctx_.interrupt->load(std::memory_order_relaxed) != 0) ||
      now >= ctx_.deadline) {
    ctx_.give_up();
    return false;
  }
  const auto ns = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now - start_).count());
  const std::uint64_t worth = ns / kNanosPerUnit / kSlack;
  if (worth > prepaid_ + paid_) {
    const std::uint64_t more = worth - prepaid_ - paid_;
    paid_ += more;
    return ctx_.charge(more);
  }
  return true;
}

void Context::print_line(std::string_view line) const {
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

bool has_case(std::uint16_t id) { return id < kBuiltinTableSize && table()[id] != nullptr; }

Value dispatch(std::uint16_t id, std::span<const Value> args) {
  const Context ctx;
  return dispatch(id, args, ctx);
}

std::string text_arg(std::span<const Value> args, std::size_t i) {
  return std::string(text_view_arg(args, i));
}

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

bool paid_display_key(std::span<const Value> args, std::size_t i, const Context& ctx, std::string& out) {
  if (i >= args.size() || args[i].kind() != Kind::List) {
    out = display_key(args, i);
    return true;
  }
  const qorv::stdlib::Pace pace = ctx.pace();
  const WalkCheck check{[](const void* p) { return (*static_cast<const qorv::stdlib::Pace*>(p))(); }, &pace};
  append_display(out, args[i], check);
  if (!ctx.stopping()) return true;
  ctx.give_up();  // the text may be cut: no key is looked up with it
  return false;
}

Value value_arg(std::span<const Value> args, std::size_t i) {
  return i < args.size() ? args[i] : Value();
}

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
  if (i != body.size()) return false;
  std::string buf(s);  // strtod wants a terminated string; the syntax is already checked
  out = std::strtod(buf.c_str(), nullptr);
  return true;
}

Value wrap_texts(std::span<const std::string> items) { return List::of(items.begin(), items.end()); }

Value wrap_optional_text(const std::optional<std::string>& s) { return s ? Value(*s) : Value(); }

}  // namespace qorv::vm::stdlib
