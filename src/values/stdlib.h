#pragma once
// The builtin library's entry: dispatch by numeric id, the argument rules
// every builtin reads its arguments by, and the family tables the dispatch
// table is assembled from.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "facts/builtins.h"
#include "stdlib/pace.h"
#include "values/value.h"

namespace qorv::vm {
class FileChange;
class FileRails;
}

namespace qorv::vm::stdlib {

// What a builtin may reach besides its arguments. Builtins never see the
// guard; lines they print go to `out` (standard output by default), not to
// the guard's printed output.
struct Context {
  std::function<void(std::string_view line)> out;  // one line, without its line break
  // Milliseconds since the Unix epoch for the clock builtins and time-based
  // identifiers; the system clock when empty.
  std::function<std::int64_t()> clock_ms;
  // The guard-rail files, judged on the files a builtin opens; null: none.
  const FileRails* rails = nullptr;
  // Set when the run must stop; long reads poll it.
  const std::atomic<int>* interrupt = nullptr;
  // The run's wall-time bound: no wait of a builtin outlasts it, and a
  // builtin whose steps cannot be priced before they run looks at it between
  // them. A wait cut there sets `deadline_hit`, and the guard then ends the run.
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
  mutable bool deadline_hit = false;
  // The change of files the guard judged and recorded for this call: the
  // builtin acts on it and nothing else. Null: the builtin judges its own.
  const FileChange* change = nullptr;
  // A guard rail's refusal met inside a builtin, for the guard to raise.
  mutable std::optional<std::string> refusal;
  // Why a change of files did not complete, for the guard's record.
  mutable std::optional<std::string> failure;
  void print_line(std::string_view line) const;

  // The run's work meter. A builtin charges units in proportion to the work
  // it does (one unit is about 50 ns of CPU here); `allowance` is what the
  // run can still pay, so a builtin whose charge passes it skips the work
  // and the guard ends the run. The guard resets both before every call.
  mutable std::uint64_t charged = 0;
  std::uint64_t allowance = ~std::uint64_t{0};
  bool charge(std::uint64_t units) const {
    charged += units;
    return charged <= allowance;
  }
  // Whether the run must stop now: a stop signal, or its deadline passed.
  bool stopping() const;
  // The same by the coarse clock (see coarse_now), which may see a deadline
  // a few ticks late: for a look before work whose worst case is bounded.
  bool stopping_coarse() const;
  // For a builtin that ended its work early at the stop flag or the
  // deadline: the guard then ends the run, whatever the builtin answered.
  void give_up() const;
  // For a builtin that pays as it goes (a walk of items that may share
  // storage): charges `units`, and false when it must end its work, out of
  // budget, stopped or past its deadline.
  // A check for value walks (see WalkCheck) that stops at the stop flag or
  // the deadline.
  WalkCheck walk_check() const {
    return {[](const void* self) { return !static_cast<const Context*>(self)->stopping(); }, this};
  }
  // For a library computation that asks between its steps: goes on until
  // the stop flag or the deadline, then gives up (see give_up).
  qorv::stdlib::Pace pace() const {
    return {[](const void* self) {
              const auto* ctx = static_cast<const Context*>(self);
              if (!ctx->stopping()) return true;
              ctx->give_up();
              return false;
            },
            this};
  }
  bool pay(std::uint64_t units) const {
    if (stopping()) {
      give_up();
      return false;
    }
    return charge(units);
  }
};

// The monotonic clock as of its last update (steady_clock's epoch; behind
// the precise one by a tick or a few): a fifth of the precise reading's
// cost on a virtual machine, where a builtin call read that up to four times.
std::chrono::steady_clock::time_point coarse_now();

// A large text is built in fresh memory, and first touching it is slow on
// a busy machine (240 MB took 2.7-4.5 s at load 30, against 0.1 s idle),
// whatever its charge: a builtin that builds one looks at the stop flag and
// the deadline every kFreshStep bytes it writes, so no call outlasts them
// by more than one step's work.
inline constexpr std::size_t kFreshStep = std::size_t{4} << 20;
// Appends `piece` to `out` a step at a time; false once the run must stop
// (the builtin has given up, see Context::give_up). `check_at` is where the
// next look is due: start it at out.size() + kFreshStep.
bool append_fresh(std::string& out, std::string_view piece, std::size_t& check_at, const Context& ctx);

// For a loop whose steps cannot be priced before they run (a regular
// expression's search may scan the rest of the text for each match): it
// pays the time the work has taken past what the call already paid, at one
// unit per kNanosPerUnit with some slack for a slower build or a loaded
// machine, and ends the loop when the run cannot pay, is stopped or is out
// of time. An ordinary call never pays here: its prepaid charge covers it.
class TimedWork {
 public:
  static constexpr std::uint64_t kNanosPerUnit = 50;
  static constexpr std::uint64_t kSlack = 2;
  explicit TimedWork(const Context& ctx)
      : ctx_(ctx), start_(std::chrono::steady_clock::now()), prepaid_(ctx.charged) {}
  // After a step: false when the loop must end.
  bool step();

 private:
  const Context& ctx_;
  std::chrono::steady_clock::time_point start_;
  std::uint64_t prepaid_;
  std::uint64_t paid_ = 0;  // charged here so far
};

// The work of one call as the dispatch frame sees it, by the builtin's cost
// class: what its arguments make it do (charged before it runs, so a call
// the run cannot pay never starts) and what its result took to build.
// False when the run cannot pay for the arguments' part.
bool charge_args(std::uint16_t id, std::span<const Value> args, const Context& ctx);
void charge_result(std::uint16_t id, const Value& result, const Context& ctx);
// What charge_args charges for arguments other than a list key looked up by
// its text (paid apart), without charging it.
std::uint64_t args_units(std::uint16_t id, std::span<const Value> args);

// args_units of map_get(map, key) (`value` null) or map_put(map, key, value)
// with an object and a text key, inline for the dispatch loop's map calls:
// the same sum over the same shallow sizes, by the rows of the facts table.
inline std::uint64_t map_call_units(const Object& map, std::size_t key_bytes, const Value* value) {
  constexpr facts::CostRow kGet = facts::builtin(facts::id_named("map_get"))->cost;
  constexpr facts::CostRow kPut = facts::builtin(facts::id_named("map_put"))->cost;
  static_assert(kGet.cost == facts::Cost::Tail && kPut.cost == facts::Cost::Copy);
  // Far below the sizes the general sum saturates at (2^48).
  if (!value) return 1 + key_bytes * kGet.bytes / 1024;  // a get's sizes: the key alone
  std::uint64_t bytes = key_bytes, items = 0;
  switch (value->kind()) {
    case Kind::Text: bytes += value->text()->size(); break;
    case Kind::List: items += value->get_if<List>()->size(); break;
    case Kind::Object: items += value->get_if<Object>()->size(); break;
    case Kind::Ip: bytes += value->get_if<Ip>()->text.size(); break;
    default: break;
  }
  if (map.copies_on_write()) items += map.size();
  return 1 + bytes * kPut.bytes / 1024 + items * kPut.items / 64;
}

// charge_args of a builtin of the Linear cost class for arguments whose
// texts add up to `bytes` and whose lists to `items`, without the arguments
// at hand; false, charging nothing, for a builtin of another class.
bool charge_args_sized(std::uint16_t id, std::uint64_t bytes, std::uint64_t items, const Context& ctx);

// join(list, sep) on the list's items, given up by the caller, without the
// list: the same text, and the same charges as the builtin's own.
Value join_parts(std::span<Value> parts, std::string_view sep, const Context& ctx);
// The same where the parts stand, the first a text: the others are appended
// to it, which is then the text join answers. False when the run could not
// pay (join's answer is then null; the first holds a part of the text).
bool join_into_first(std::span<Value> parts, std::string_view sep, const Context& ctx);

// Number of ids with a table entry (every id the facts table has a row for);
// every id above falls through to Null.
inline constexpr std::size_t kBuiltinTableSize = facts::kIdLimit;

// Runs builtin `id` on `args` (source order). Total: never fails.
Value dispatch(std::uint16_t id, std::span<const Value> args, const Context& ctx);
Value dispatch(std::uint16_t id, std::span<const Value> args);  // default context
// Whether the id has a case of its own (an id without one answers Null).
bool has_case(std::uint16_t id);
// The same for a caller that gives the arguments up: append, map_put,
// map_remove and map_extend change the collection they are given in place
// when nothing else shares it, and join extends a text that leads its list,
// instead of copying them.
Value dispatch_owned(std::uint16_t id, std::span<Value> args, const Context& ctx);

// Argument rules. Position i counts from 0; a missing argument or one of
// another kind gives the rule's default.
std::string text_arg(std::span<const Value> args, std::size_t i);           // "" default
std::string_view text_view_arg(std::span<const Value> args, std::size_t i);  // "" default, no copy
List list_arg(std::span<const Value> args, std::size_t i);                  // empty default
double number_arg(std::span<const Value> args, std::size_t i);              // 0 default
Object object_arg(std::span<const Value> args, std::size_t i);              // empty default
std::string display_key(std::span<const Value> args, std::size_t i);       // "null" default
// The same for a builtin in a run: a list key, which may show megabytes,
// stops at the run's stop flag or deadline; false then (the run ends).
bool paid_display_key(std::span<const Value> args, std::size_t i, const Context& ctx, std::string& out);
Value value_arg(std::span<const Value> args, std::size_t i);                // Null default
// The number rule's reading of a text: decimal literal or inf/infinity/nan.
bool parse_number_text(std::string_view text, double& out);

// Wrapping of results shared by every family.
Value wrap_texts(std::span<const std::string> items);

// An encoder over a large text takes its input a step's worth at a time
// (whole groups of `Unit` bytes, so the pieces join into the encoding of
// the whole) and looks at the stop flag between steps (append_fresh).
// `Grow` bounds the output of an input byte; the result is reserved at
// Num/Den of the input.
template <std::string (*Fn)(std::string_view), std::size_t Unit, std::size_t Grow, std::size_t Num, std::size_t Den>
Value fresh_encoder(std::span<const Value> a, const Context& ctx) {
  const std::string_view text = text_view_arg(a, 0);
  if (text.size() * Grow < kFreshStep) return Value(Fn(text));
  const std::size_t step = kFreshStep / Grow / Unit * Unit;
  std::string out;
  out.reserve(text.size() / Den * Num + Num);
  std::size_t check_at = kFreshStep;
  for (std::size_t at = 0; at < text.size(); at += step)
    if (!append_fresh(out, Fn(text.substr(at, step)), check_at, ctx)) return Value(std::string());
  return Value(std::move(out));
}

Value wrap_optional_text(const std::optional<std::string>& s);

using BuiltinFn = Value (*)(std::span<const Value> args, const Context& ctx);
struct BuiltinCase {
  std::uint16_t id;
  BuiltinFn fn;
};

// A case that takes its arguments over; called only when the first one is
// of the kind the builtin reads (an Object for the map cases).
using OwnedFn = Value (*)(std::span<Value> args, const Context& ctx);
OwnedFn map_owned_case(std::uint16_t id);  // map_put, map_remove, map_extend; else null

// For a builtin of one number whose case is that function of its argument
// and whose call costs one unit (abs, round, floor, ceil, trunc, fract,
// sqrt): the function, so a call with a number can skip the frame; else null.
using NumberFn = double (*)(double);
NumberFn number_case(std::uint16_t id);

// Each family lists its cases; ids with no case return Null.
std::span<const BuiltinCase> text_list_cases();        // 0-9, 17, 19-24, 300-304
std::span<const BuiltinCase> math_random_cases();      // 10-15, 68-104
std::span<const BuiltinCase> option_regex_map_cases(); // 38-67
std::span<const BuiltinCase> time_log_cases();         // 25-37, 105-121
std::span<const BuiltinCase> fs_cases();               // 122-183
std::span<const BuiltinCase> stream_codec_cases();     // 184-215, 305
std::span<const BuiltinCase> data_format_cases();      // 216-259

}  // namespace qorv::vm::stdlib
