// Option, result, regex, glob and map builtins: ids 38-67.
#include <string>
#include <vector>

#include "stdlib/glob.h"
#include "stdlib/regex.h"
#include "vm/stdlib.h"

namespace qorv::vm::stdlib {
namespace {

namespace lib = qorv::stdlib;
using Args = std::span<const Value>;

// ---- options and results: objects with a "kind" text and maybe a "value"

Value tagged(std::string_view kind, const Value* value) {
  Object o;
  o.set("kind", Value(kind));
  if (value) o.set("value", *value);
  return o;
}

bool has_kind(Args a, std::string_view kind) {
  if (a.empty()) return false;
  const Object* o = a[0].get_if<Object>();
  if (!o) return false;
  const Value* k = o->find("kind");
  const std::string* text = k ? k->text() : nullptr;
  return text && *text == kind;
}

Value with_value(Args a, std::string_view kind) {
  const Value v = value_arg(a, 0);
  return tagged(kind, &v);
}

Value b_option_some(Args a, const Context&) { return with_value(a, "some"); }
Value b_option_none(Args, const Context&) { return tagged("none", nullptr); }
Value b_is_some(Args a, const Context&) { return has_kind(a, "some"); }
Value b_is_none(Args a, const Context&) { return has_kind(a, "none"); }
Value b_result_ok(Args a, const Context&) { return with_value(a, "ok"); }
Value b_result_err(Args a, const Context&) { return with_value(a, "err"); }
Value b_is_ok(Args a, const Context&) { return has_kind(a, "ok"); }
Value b_is_err(Args a, const Context&) { return has_kind(a, "err"); }

Value b_unwrap_or(Args a, const Context&) {
  if (a.empty()) return Value();
  if (has_kind(a, "some")) {
    const Value* v = a[0].get_if<Object>()->find("value");
    return v ? *v : Value();
  }
  return value_arg(a, 1);
}

// ---- regular expressions and globs: text first, pattern second

// A regex call pays for the programs its pattern compiled to and paces its
// iteration by the time it takes (see TimedWork).
class CallWork final : public lib::RegexWork {
 public:
  // Units per RE2 instruction compiled; a program from the cache costs
  // its search only, which the call's time pays (see step).
  static constexpr std::uint64_t kUnitsPerInstruction = 3;
  explicit CallWork(const Context& ctx) : ctx_(ctx), timed_(ctx) {}
  bool compiled(std::size_t program_size, bool fresh) override {
    if (ctx_.stopping()) {
      ctx_.give_up();
      return cut();
    }
    return ctx_.charge(fresh ? program_size * kUnitsPerInstruction : 0) || cut();
  }
  bool step() override { return timed_.step() || cut(); }
  // Whether the work ended early: the answer is then thrown away.
  bool was_cut() const { return cut_; }

 private:
  bool cut() {
    cut_ = true;
    return false;
  }
  const Context& ctx_;
  TimedWork timed_;
  bool cut_ = false;
};

Value b_regex_is_match(Args a, const Context& ctx) {
  CallWork work(ctx);
  const bool r = lib::regex_is_match(text_view_arg(a, 0), text_view_arg(a, 1), &work);
  return work.was_cut() ? Value() : Value(r);
}

Value b_regex_find(Args a, const Context& ctx) {
  CallWork work(ctx);
  auto r = lib::regex_find(text_view_arg(a, 0), text_view_arg(a, 1), &work);
  return work.was_cut() ? Value() : wrap_optional_text(r);
}

Value b_regex_find_all(Args a, const Context& ctx) {
  CallWork work(ctx);
  const auto r = lib::regex_find_all(text_view_arg(a, 0), text_view_arg(a, 1), &work);
  return work.was_cut() ? Value() : wrap_texts(r);
}

Value b_regex_captures(Args a, const Context& ctx) {
  CallWork work(ctx);
  const auto r = lib::regex_captures_first(text_view_arg(a, 0), text_view_arg(a, 1), &work);
  return work.was_cut() ? Value() : wrap_texts(r);
}

Value b_regex_captures_all(Args a, const Context& ctx) {
  CallWork work(ctx);
  const auto all = lib::regex_captures_all(text_view_arg(a, 0), text_view_arg(a, 1), &work);
  if (work.was_cut()) return Value();
  std::vector<Value> out;
  out.reserve(all.size());
  for (const auto& groups : all) out.push_back(wrap_texts(groups));
  return Value::list(std::move(out));
}

Value b_regex_replace(Args a, const Context& ctx) {
  CallWork work(ctx);
  auto r = lib::regex_replace(text_view_arg(a, 0), text_view_arg(a, 1), text_view_arg(a, 2), &work);
  return work.was_cut() ? Value() : Value(std::move(r));
}

Value b_regex_replace_all(Args a, const Context& ctx) {
  CallWork work(ctx);
  auto r = lib::regex_replace_all(text_view_arg(a, 0), text_view_arg(a, 1), text_view_arg(a, 2), &work);
  return work.was_cut() ? Value() : Value(std::move(r));
}

Value b_regex_split(Args a, const Context& ctx) {
  CallWork work(ctx);
  const auto r = lib::regex_split(text_view_arg(a, 0), text_view_arg(a, 1), &work);
  return work.was_cut() ? Value() : wrap_texts(r);
}

Value b_regex_escape(Args a, const Context&) { return lib::regex_escape_lit(text_view_arg(a, 0)); }

Value b_glob_is_match(Args a, const Context&) {
  return lib::glob_is_match(text_view_arg(a, 0), text_view_arg(a, 1));
}

// ---- maps: every result is a new object; the argument stays as it was

// map_new and map_clear (and config_clear): the argument is not read.
Value b_map_new(Args, const Context&) { return Object(); }

Value b_map_put(Args a, const Context&) {
  Object o = object_arg(a, 0);
  o.set(display_key(a, 1), a.size() >= 3 ? a[2] : Value());
  return o;
}

Value b_map_get(Args a, const Context&) {
  if (a.empty()) return Value();
  const Object* o = a[0].get_if<Object>();
  if (!o) return Value();
  const Value* v = o->find(display_key(a, 1));
  return v ? *v : Value();
}

Value b_map_remove(Args a, const Context&) {
  Object o = object_arg(a, 0);
  const std::string key = display_key(a, 1);
  if (o.contains(key)) o.erase(key);  // no copy when there is nothing to remove
  return o;
}

Value b_map_contains_key(Args a, const Context&) {
  if (a.empty()) return false;
  const Object* o = a[0].get_if<Object>();
  return o && o->contains(display_key(a, 1));
}

Value b_map_keys(Args a, const Context&) {
  const Object o = object_arg(a, 0);
  std::vector<Value> out;
  out.reserve(o.size());
  for (const auto& [k, v] : o.entries()) out.emplace_back(k);
  return Value::list(std::move(out));
}

Value b_map_values(Args a, const Context&) {
  const Object o = object_arg(a, 0);
  std::vector<Value> out;
  out.reserve(o.size());
  for (const auto& [k, v] : o.entries()) out.push_back(v);
  return Value::list(std::move(out));
}

Value b_map_items(Args a, const Context&) {
  const Object o = object_arg(a, 0);
  std::vector<Value> out;
  out.reserve(o.size());
  for (const auto& [k, v] : o.entries()) out.push_back(Value::list({Value(k), v}));
  return Value::list(std::move(out));
}

Value b_map_len(Args a, const Context&) { return static_cast<double>(object_arg(a, 0).size()); }

Value b_map_extend(Args a, const Context&) {
  Object o = object_arg(a, 0);
  const Object more = object_arg(a, 1);
  for (const auto& [k, v] : more.entries()) o.set(k, v);
  return o;
}

// ---- the same map builtins on an object the caller gives up: they change
// it in place when nothing else shares its storage, so building a map in a
// loop costs O(1) per step rather than a copy of the whole map.

// A text key is its own display text: it moves into the entry.
std::string owned_key(std::span<Value> a) {
  if (a.size() >= 2)
    if (auto* s = a[1].get_if<std::string>()) return std::move(*s);
  return display_key(a, 1);
}

Value map_put_owned(std::span<Value> a) {
  Object o = std::move(*a[0].get_if<Object>());
  o.set(owned_key(a), a.size() >= 3 ? std::move(a[2]) : Value());
  return o;
}

Value map_remove_owned(std::span<Value> a) {
  Object o = std::move(*a[0].get_if<Object>());
  o.erase(display_key(a, 1));  // no copy when there is nothing to remove
  return o;
}

Value map_extend_owned(std::span<Value> a) {
  Object o = std::move(*a[0].get_if<Object>());
  if (a.size() >= 2)
    if (const Object* more = a[1].get_if<Object>())
      for (const auto& [k, v] : more->entries()) o.set(k, v);
  return o;
}

static constexpr BuiltinCase kOptionRegexMapCases[] = {
    {38, &b_option_some},     {39, &b_option_none},        {40, &b_is_some},
    {41, &b_is_none},         {42, &b_unwrap_or},          {43, &b_result_ok},
    {44, &b_result_err},      {45, &b_is_ok},              {46, &b_is_err},
    {47, &b_regex_is_match},  {48, &b_regex_find},         {49, &b_regex_find_all},
    {50, &b_regex_captures},  {51, &b_regex_captures_all}, {52, &b_regex_replace},
    {53, &b_regex_replace_all}, {54, &b_regex_split},      {55, &b_regex_escape},
    {56, &b_glob_is_match},   {57, &b_map_new},            {58, &b_map_put},
    {59, &b_map_get},         {60, &b_map_remove},         {61, &b_map_contains_key},
    {62, &b_map_keys},        {63, &b_map_values},         {64, &b_map_items},
    {65, &b_map_len},         {66, &b_map_new},            {67, &b_map_extend},
};

}  // namespace

std::span<const BuiltinCase> option_regex_map_cases() { return kOptionRegexMapCases; }

OwnedFn map_owned_case(std::uint16_t id) {
  switch (id) {
    case 58: return &map_put_owned;
    case 60: return &map_remove_owned;
    case 67: return &map_extend_owned;
    default: return nullptr;
  }
}

}  // namespace qorv::vm::stdlib
