// Text and list builtins: ids 0-9, 17, 19-24 and 300-304.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "stdlib/hashing.h"
#include "stdlib/text_algorithms.h"
#include "values/stdlib.h"

namespace qorv::vm::stdlib {
namespace {

namespace lib = qorv::stdlib;
using Args = std::span<const Value>;

Value b_len(Args a, const Context&) {
  if (a.empty()) return 0;
  if (const auto* s = a[0].text()) return static_cast<double>(lib::str_len(*s));
  if (const auto* l = a[0].get_if<List>()) return static_cast<double>(l->size());
  return 0;
}

Value b_upper(Args a, const Context&) { return lib::str_upper(text_view_arg(a, 0)); }
Value b_lower(Args a, const Context&) { return lib::str_lower(text_view_arg(a, 0)); }
Value b_trim(Args a, const Context&) { return lib::str_trim(text_view_arg(a, 0)); }

Value b_contains(Args a, const Context&) {
  return lib::str_contains(text_view_arg(a, 0), text_view_arg(a, 1));
}

Value b_replace(Args a, const Context& ctx) {
  auto out = lib::str_replace(text_view_arg(a, 0), text_view_arg(a, 1), text_view_arg(a, 2), ctx.pace());
  return out ? Value(std::move(*out)) : Value(std::string());
}

Value b_split(Args a, const Context& ctx) {
  auto parts = lib::str_split(text_view_arg(a, 0), text_view_arg(a, 1), ctx.pace());
  return wrap_texts(parts ? std::move(*parts) : std::vector<std::string>());
}

// Units per KiB of display text built from an item that is not a text (a
// list or object whose storage the list may share many times over).
constexpr std::uint64_t kBuiltBytes = 32;

// Appends the display texts of `items` (from `from` on) to `out`, paying for
// the bytes as it builds them: false when the run cannot pay or must stop.
// A number's text is short and bounded: its units add up and are paid with
// the next walk's, every kOwedUnits or at the end, so an interpolation asks
// the clock once and a long list of numbers still stops near its bound.
constexpr std::uint64_t kOwedUnits = 1024;
bool append_items(std::string& out, std::span<const Value> items, std::size_t from, std::string_view sep,
                  bool sep_first, const Context& ctx) {
  std::uint64_t owed = 0;
  std::size_t check_at = out.size() + kFreshStep;  // a large text stops at the stop flag (append_fresh)
  for (std::size_t i = from; i < items.size(); ++i) {
    // An interpolation's separator is empty.
    if ((i > from || sep_first) && !sep.empty() && !append_fresh(out, sep, check_at, ctx)) return false;
    const Value& v = items[i];
    if (const auto* t = v.text()) {
      if (!append_fresh(out, *t, check_at, ctx)) return false;  // paid with the result
      continue;
    }
    const std::size_t before = out.size();
    if (const double* d = v.get_if<double>()) {
      append_number(out, *d);
      owed += (out.size() - before) * kBuiltBytes / 1024 + 1;
      if (owed >= kOwedUnits && !ctx.pay(std::exchange(owed, 0))) return false;
      continue;
    }
    if (owed != 0 && !ctx.pay(std::exchange(owed, 0))) return false;
    append_display(out, v, ctx.walk_check());
    if (!ctx.pay((out.size() - before) * kBuiltBytes / 1024 + 1)) return false;
  }
  return owed == 0 || ctx.pay(owed);
}

// The display texts written straight into one text sized for them.
Value join_items(std::span<const Value> items, std::string_view sep, const Context& ctx) {
  std::size_t size = items.empty() ? 0 : sep.size() * (items.size() - 1);
  for (const Value& v : items)
    if (const auto* t = v.text()) size += t->size();
  std::string out;
  out.reserve(size);
  if (!append_items(out, items, 0, sep, false, ctx)) return Value();
  return out;
}

Value b_join(Args a, const Context& ctx) {
  const List list = list_arg(a, 0);
  return join_items(list.items(), text_view_arg(a, 1), ctx);
}

// The same on items the caller gives up, the first a text: the others are
// appended to it, so a text that grows by a piece a turn is not copied whole
// each turn. It grows where it stands and leaves as its own Value: a short
// text's every move is a call to memcpy, and an interpolation made three.
Value join_onto_first(std::span<Value> items, std::string_view sep, const Context& ctx) {
  if (!join_into_first(items, sep, ctx)) return Value();
  return std::move(items[0]);
}

Value b_starts_with(Args a, const Context&) {
  return lib::str_starts_with(text_view_arg(a, 0), text_view_arg(a, 1));
}

Value b_ends_with(Args a, const Context&) {
  return lib::str_ends_with(text_view_arg(a, 0), text_view_arg(a, 1));
}

Value b_append(Args a, const Context&) {
  List list = list_arg(a, 0);
  if (a.size() >= 2) list.push_back(a[1]);
  return list;
}

Value b_first(Args a, const Context&) {
  const List list = list_arg(a, 0);
  return list.empty() ? Value() : list.front();
}

Value b_last(Args a, const Context&) {
  const List list = list_arg(a, 0);
  return list.empty() ? Value() : list[list.size() - 1];
}

// Kinds in sort order: numbers, texts, booleans, then everything else.
// Numbers compare by value (-0 ties with 0), not-a-number after every number.
struct SortKey {
  int rank;
  double number;  // the number, or 0/1 for false/true
  const std::string* text;
  std::size_t index;
};

SortKey sort_key(const Value& v, std::size_t index) {
  switch (v.kind()) {
    case Kind::Number: return {0, *v.get_if<double>(), nullptr, index};
    case Kind::Text: return {1, 0, v.text(), index};
    case Kind::Bool: return {2, *v.get_if<bool>() ? 1.0 : 0.0, nullptr, index};
    default: return {3, 0, nullptr, index};
  }
}

bool sort_less(const SortKey& x, const SortKey& y) {
  if (x.rank != y.rank) return x.rank < y.rank;
  switch (x.rank) {
    case 1: return *x.text < *y.text;  // byte order
    case 3: return false;
    default:
      if (std::isnan(x.number)) return false;
      return std::isnan(y.number) || x.number < y.number;
  }
}

Value b_sort(Args a, const Context&) {
  const List list = list_arg(a, 0);
  std::vector<SortKey> keys;
  keys.reserve(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) keys.push_back(sort_key(list[i], i));
  // Equal keys keep their positions: the index breaks ties, so a plain sort
  // is stable (stable_sort's temporary buffer is deprecated under clang).
  std::sort(keys.begin(), keys.end(), [](const SortKey& x, const SortKey& y) {
    if (sort_less(x, y)) return true;
    return !sort_less(y, x) && x.index < y.index;
  });
  std::vector<Value> out;
  out.reserve(keys.size());
  for (const SortKey& k : keys) out.push_back(list[k.index]);
  return Value::list(std::move(out));
}

Value b_unique(Args a, const Context& ctx) {
  const List list = list_arg(a, 0);
  std::unordered_set<std::string> seen;
  seen.reserve(list.size());
  std::vector<Value> kept;
  std::string key;
  for (const Value& v : list) {
    key.clear();
    append_debug(key, v, ctx.walk_check());
    if (!ctx.pay(key.size() / 8)) return Value();  // nested items: their key texts
    if (seen.insert(key).second) kept.push_back(v);
  }
  return Value::list(std::move(kept));
}

// filter and map: the function argument is never applied.
Value b_list_copy(Args a, const Context&) { return list_arg(a, 0); }

Value b_slug(Args a, const Context&) { return lib::text_slug(text_view_arg(a, 0)); }
Value b_titlecase(Args a, const Context&) { return lib::text_titlecase(text_view_arg(a, 0)); }

Value b_levenshtein(Args a, const Context& ctx) {
  const auto d = lib::text_levenshtein(text_view_arg(a, 0), text_view_arg(a, 1), ctx.pace());
  return d ? Value(static_cast<double>(*d)) : Value();
}

Value b_sha256(Args a, const Context&) { return lib::sha256_text(text_view_arg(a, 0)); }

// Results past this size are refused (answered with the empty text) rather
// than allowed to exhaust memory.
constexpr std::size_t kMaxRepeatBytes = std::size_t{1} << 28;

// bytes(n) and repeat: what they build is paid before it is built.
Value b_repeat(Args a, const Context& ctx) {
  const std::string_view text = text_view_arg(a, 0);
  const double count = number_arg(a, 1);
  if (text.empty() || std::isnan(count) || count < 1) return std::string();
  const double limit = static_cast<double>(kMaxRepeatBytes / text.size());
  if (count > limit) return std::string();
  const auto n = static_cast<std::size_t>(count);  // drops the fraction
  if (!ctx.charge(text.size() * n / 16)) return std::string();  // paid before the text is built
  // A step's worth of copies, then that block again and again: a copy of
  // memory a step at a time, looking at the stop flag between steps.
  const std::size_t per = std::min(n, std::max<std::size_t>(1, kFreshStep / text.size()));
  // The block by doubling: a copy per byte of a step took a second on a
  // busy machine, unchecked.
  std::string block;
  block.reserve(per * text.size());
  block.append(text);
  while (block.size() < per * text.size())
    block.append(block, 0, std::min(block.size(), per * text.size() - block.size()));
  std::string out;
  out.reserve(text.size() * n);
  std::size_t check_at = kFreshStep;
  for (std::size_t left = n; left > 0;) {
    const std::size_t k = std::min(left, per);
    if (!append_fresh(out, std::string_view(block).substr(0, k * text.size()), check_at, ctx)) return std::string();
    left -= k;
  }
  return out;
}

// append on a list the caller gives up: the list itself grows (a block of
// megabytes is asked for in huge pages by the allocator).
Value append_owned(std::span<Value> a) {
  List list = std::move(*a[0].get_if<List>());
  if (a.size() >= 2) list.push_back(std::move(a[1]));
  return list;
}

// join of a list the caller gives up whose first element is a text: that
// text is extended in place, so `change s = "{s}.."` in a loop appends to s
// rather than copying it each time.
Value join_owned(std::span<Value> a, const Context& ctx) {
  const List& parts = *a[0].get_if<List>();
  if (parts.empty() || !parts.front().text() || !parts.unshared()) return b_join(a, ctx);
  List list = std::move(*a[0].get_if<List>());
  return join_onto_first(list.mut(), text_view_arg(a, 1), ctx);
}

static constexpr BuiltinCase kTextListCases[] = {
    {0, &b_len},          {1, &b_upper},       {2, &b_lower},        {3, &b_trim},
    {4, &b_contains},     {5, &b_replace},     {6, &b_split},        {7, &b_join},
    {8, &b_starts_with},  {9, &b_ends_with},   {17, &b_append},      {19, &b_first},
    {20, &b_last},        {21, &b_sort},       {22, &b_unique},      {23, &b_list_copy},
    {24, &b_list_copy},   {300, &b_slug},      {301, &b_titlecase},  {302, &b_levenshtein},
    {303, &b_sha256},     {304, &b_repeat},
};

}  // namespace

std::span<const BuiltinCase> text_list_cases() { return kTextListCases; }

bool join_into_first(std::span<Value> items, std::string_view sep, const Context& ctx) {
  std::string& out = *items[0].get_if<std::string>();
  std::size_t size = out.size() + sep.size() * (items.size() - 1);
  for (std::size_t i = 1; i < items.size(); ++i)
    if (const auto* t = items[i].text()) size += t->size();
  // Grow by at least half again: reserving the exact size each step would
  // copy the whole text every time.
  if (size > out.capacity()) out.reserve(std::max(size, out.capacity() + out.capacity() / 2));
  return append_items(out, items, 1, sep, true, ctx);
}

Value join_parts(std::span<Value> parts, std::string_view sep, const Context& ctx) {
  if (!parts.empty() && parts.front().text()) return join_onto_first(parts, sep, ctx);
  return join_items(parts, sep, ctx);
}

Value dispatch_owned(std::uint16_t id, std::span<Value> args, const Context& ctx) {
  if (!args.empty()) {
    if (args[0].is<List>()) {
      if (id == 17) return append_owned(args);
      if (id == 7) return join_owned(args, ctx);
    } else if (args[0].is<Object>()) {
      if (OwnedFn fn = map_owned_case(id)) return fn(args, ctx);
    }
  }
  return dispatch(id, args, ctx);
}

}  // namespace qorv::vm::stdlib
