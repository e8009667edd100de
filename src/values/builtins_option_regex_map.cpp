// Option, result, regex, glob and map builtins: ids 38-67.
#include <algorithm>
#include <array>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "stdlib/glob.h"
#include "stdlib/regex.h"
#include "vm/guard_memory.h"
#include "values/stdlib.h"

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
// iteration by the time it takes (see TimedWork). One search cannot be cut
// from outside, and at worst (when RE2's DFA gives way to its NFA) it steps
// every instruction of its programs on every byte of the text: a call whose
// worst case the run could not pay does not start.
class CallWork final : public lib::RegexWork {
 public:
  // Units per RE2 instruction compiled; a program from the cache costs
  // its search only, which the call's time pays (see step).
  static constexpr std::uint64_t kUnitsPerInstruction = 3;
  // Bytes times instructions one unit stands for at worst, and the
  // instructions a byte costs at least: a small program whose DFA states
  // outgrow RE2's memory builds a state at almost every byte (bench/vm's
  // regex_worst cases: at most about 40 ns a unit).
  static constexpr std::uint64_t kStepsPerUnit = 64;
  static constexpr std::uint64_t kBaseSteps = 256;
  // Searches whose worst cases add up to at most this many units run
  // without a look at the clock (a read cost more than a search of a log
  // line); past it the call is timed from there on. About a millisecond at
  // the slowest pace a unit stands for.
  static constexpr std::uint64_t kUntimed = std::uint64_t{1} << 14;
  CallWork(const Context& ctx, std::size_t text_bytes) : ctx_(ctx), text_bytes_(text_bytes) {
    if (worst_case(text_bytes_, 0) > kUntimed) timed_.emplace(ctx_);
  }
  bool compiled(std::size_t program_size, bool fresh) override {
    program_size_ = program_size;
    const std::uint64_t worst = worst_case(text_bytes_, program_size);
    // Before searches bounded by kUntimed the coarse clock will do (what
    // it lags they cannot add much to); before a timed call, the precise.
    if (timed_ || worst > kUntimed ? ctx_.stopping() : ctx_.stopping_coarse()) {
      ctx_.give_up();
      return cut();
    }
    if (!ctx_.charge(fresh ? program_size * kUnitsPerInstruction : 0)) return cut();
    if (worst > ctx_.allowance - ctx_.charged) {
      ctx_.charge(worst);  // past what the run has left: the guard ends it
      return cut();
    }
    if (!timed_ && worst > kUntimed) timed_.emplace(ctx_);
    return true;
  }
  bool step() override {
    if (!timed_) {
      // Each search's worst case is known before it runs (a literal's find
      // counts as a program of none): the next one is timed when it could
      // take the untimed ones past their bound.
      const std::uint64_t worst = worst_case(text_bytes_, program_size_);
      untimed_ += worst;
      if (ctx_.stopping_coarse()) {
        ctx_.give_up();
        return cut();
      }
      if (untimed_ + worst > kUntimed) timed_.emplace(ctx_);
      return true;
    }
    return timed_->step() || cut();
  }
  void enter_re2() override { outside_.emplace(nullptr); }
  void leave_re2() override { outside_.reset(); }
  void hold(std::size_t bytes) override {
    MemoryMeter* m = MemoryMeter::current();
    if (!m) return;
    if (!m->take(bytes)) throw std::bad_alloc();  // the run's bound, as for an allocation
    held_ += bytes;
  }
  void let_go(std::size_t bytes) override {
    bytes = std::min(bytes, held_);
    held_ -= bytes;
    if (MemoryMeter* m = MemoryMeter::current()) m->give(bytes);
  }
  // Whether the work ended early: the answer is then thrown away.
  bool was_cut() const { return cut_; }

  static std::uint64_t worst_case(std::uint64_t bytes, std::uint64_t program_size) {
    constexpr std::uint64_t kHuge = std::uint64_t{1} << 48;
    const std::uint64_t per_byte = program_size + kBaseSteps;
    const std::uint64_t steps = bytes + 1 >= kHuge / per_byte ? kHuge : (bytes + 1) * per_byte;
    return steps / kStepsPerUnit;
  }

 private:
  bool cut() {
    cut_ = true;
    return false;
  }
  const Context& ctx_;
  std::optional<TimedWork> timed_;  // once the untimed searches passed kUntimed
  std::size_t text_bytes_;
  std::size_t program_size_ = 0;
  std::uint64_t untimed_ = 0;
  bool cut_ = false;
  std::optional<MemoryMeter::Attach> outside_;  // no meter while RE2 runs
  std::size_t held_ = 0;
};

Value b_regex_is_match(Args a, const Context& ctx) {
  CallWork work(ctx, text_view_arg(a, 0).size());
  const bool r = lib::regex_is_match(text_view_arg(a, 0), text_view_arg(a, 1), &work);
  return work.was_cut() ? Value() : Value(r);
}

Value b_regex_find(Args a, const Context& ctx) {
  CallWork work(ctx, text_view_arg(a, 0).size());
  auto r = lib::regex_find(text_view_arg(a, 0), text_view_arg(a, 1), &work);
  return work.was_cut() ? Value() : wrap_optional_text(r);
}

Value b_regex_find_all(Args a, const Context& ctx) {
  CallWork work(ctx, text_view_arg(a, 0).size());
  const auto r = lib::regex_find_all(text_view_arg(a, 0), text_view_arg(a, 1), &work);
  return work.was_cut() ? Value() : wrap_texts(r);
}

// A match's groups, kept in place for the few that most patterns have.
class Groups final : public lib::GroupSink {
 public:
  void group(std::string_view text) override {
    if (n_ < in_place_.size())
      in_place_[n_++] = text;
    else
      more_.push_back(text);
  }
  Value list() const {
    if (more_.empty()) return List::of(in_place_.begin(), in_place_.begin() + static_cast<std::ptrdiff_t>(n_));
    std::vector<std::string_view> all(in_place_.begin(), in_place_.end());
    all.insert(all.end(), more_.begin(), more_.end());
    return List::of(all.begin(), all.end());
  }

 private:
  std::array<std::string_view, 8> in_place_;
  std::size_t n_ = 0;
  std::vector<std::string_view> more_;
};

Value b_regex_captures(Args a, const Context& ctx) {
  CallWork work(ctx, text_view_arg(a, 0).size());
  Groups groups;  // views into the argument, made texts once, in the list
  lib::regex_captures_first_into(text_view_arg(a, 0), text_view_arg(a, 1), groups, &work);
  return work.was_cut() ? Value() : groups.list();
}

Value b_regex_captures_all(Args a, const Context& ctx) {
  CallWork work(ctx, text_view_arg(a, 0).size());
  const auto all = lib::regex_captures_all(text_view_arg(a, 0), text_view_arg(a, 1), &work);
  if (work.was_cut()) return Value();
  std::vector<Value> out;
  out.reserve(all.size());
  for (const auto& groups : all) out.push_back(wrap_texts(groups));
  return Value::list(std::move(out));
}

Value b_regex_replace(Args a, const Context& ctx) {
  CallWork work(ctx, text_view_arg(a, 0).size());
  auto r = lib::regex_replace(text_view_arg(a, 0), text_view_arg(a, 1), text_view_arg(a, 2), &work);
  return work.was_cut() ? Value() : Value(std::move(r));
}

Value b_regex_replace_all(Args a, const Context& ctx) {
  CallWork work(ctx, text_view_arg(a, 0).size());
  auto r = lib::regex_replace_all(text_view_arg(a, 0), text_view_arg(a, 1), text_view_arg(a, 2), &work);
  return work.was_cut() ? Value() : Value(std::move(r));
}

Value b_regex_split(Args a, const Context& ctx) {
  CallWork work(ctx, text_view_arg(a, 0).size());
  const auto r = lib::regex_split(text_view_arg(a, 0), text_view_arg(a, 1), &work);
  return work.was_cut() ? Value() : wrap_texts(r);
}

Value b_regex_escape(Args a, const Context&) { return lib::regex_escape_lit(text_view_arg(a, 0)); }

Value b_glob_is_match(Args a, const Context& ctx) {
  CallWork work(ctx, text_view_arg(a, 0).size());
  const bool r = lib::glob_is_match(text_view_arg(a, 0), text_view_arg(a, 1), &work);
  return work.was_cut() ? Value() : Value(r);
}

// ---- maps: every result is a new object; the argument stays as it was

// map_new and map_clear (and config_clear): the argument is not read.
Value b_map_new(Args, const Context&) { return Object(); }

Value b_map_put(Args a, const Context& ctx) {
  std::string key;
  if (!paid_display_key(a, 1, ctx, key)) return Value();
  Object o = object_arg(a, 0);
  o.set(std::move(key), a.size() >= 3 ? a[2] : Value());
  return o;
}

Value b_map_get(Args a, const Context& ctx) {
  if (a.empty()) return Value();
  const Object* o = a[0].get_if<Object>();
  if (!o) return Value();
  // A text key is its own display text: looked up where it stands.
  if (const std::string* t = a.size() >= 2 ? a[1].text() : nullptr) {
    const Value* v = o->find(*t);
    return v ? *v : Value();
  }
  std::string key;
  if (!paid_display_key(a, 1, ctx, key)) return Value();
  const Value* v = o->find(key);
  return v ? *v : Value();
}

Value b_map_remove(Args a, const Context& ctx) {
  std::string key;
  if (!paid_display_key(a, 1, ctx, key)) return Value();
  Object o = object_arg(a, 0);
  if (o.contains(key)) o.erase(key);  // no copy when there is nothing to remove
  return o;
}

Value b_map_contains_key(Args a, const Context& ctx) {
  if (a.empty()) return false;
  const Object* o = a[0].get_if<Object>();
  if (!o) return false;
  // A text key is its own display text: looked up where it stands.
  if (const std::string* t = a.size() >= 2 ? a[1].text() : nullptr) return o->contains(*t);
  std::string key;
  if (!paid_display_key(a, 1, ctx, key)) return Value();
  return o->contains(key);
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
bool owned_key(std::span<Value> a, const Context& ctx, std::string& key) {
  if (a.size() >= 2)
    if (auto* s = a[1].get_if<std::string>()) {
      key = std::move(*s);
      return true;
    }
  return paid_display_key(a, 1, ctx, key);
}

Value map_put_owned(std::span<Value> a, const Context& ctx) {
  std::string key;
  if (!owned_key(a, ctx, key)) return Value();
  Object o = std::move(*a[0].get_if<Object>());
  o.set(std::move(key), a.size() >= 3 ? std::move(a[2]) : Value());
  return o;
}

Value map_remove_owned(std::span<Value> a, const Context& ctx) {
  std::string key;
  if (!paid_display_key(a, 1, ctx, key)) return Value();
  Object o = std::move(*a[0].get_if<Object>());
  o.erase(key);  // no copy when there is nothing to remove
  return o;
}

Value map_extend_owned(std::span<Value> a, const Context&) {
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
