#pragma once
// The bounds of one run: its instruction budget, its time, its memory, the
// bytes it records and the stop flag. The budget is paid in slices (kSlice
// units): inside a slice a step costs a compare and a subtraction, inline;
// at the end of each the clock and the memory meter are looked at, so
// those bounds cost nothing per instruction. A bound passed is answered
// with its error; the interpreter ends the run with it (no `try` catches it).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "vm/error.h"
#include "vm/guard_memory.h"
#include "vm/guard_options.h"

namespace qorv::vm {

class Meters {
 public:
  static constexpr std::uint64_t kUnbounded = ~std::uint64_t{0};
  // Units between two looks at the clock and the memory meter: about 3 ms
  // of work at most, a few microseconds at the usual pace of instructions.
  static constexpr std::uint64_t kSlice = std::uint64_t{1} << 16;

  explicit Meters(const GuardOptions& options);

  // Per step, inline: the dispatch loop's tests.
  bool interrupted() const { return over_output_ || stop_->load(std::memory_order_relaxed) != 0; }
  // The signal's number, 0 when none came (the output bound stopped the run).
  int stop_signal() const { return stop_->load(std::memory_order_relaxed); }
  // A loop turn of `cost` units: paid when the slice has room and neither a
  // stop nor the output bound needs a look. False: take the general way
  // (interrupted(), then take() or the slice's end).
  [[gnu::always_inline]] bool turn(std::size_t cost) {
    if (cost <= budget_left_ && !over_output_ && stop_->load(std::memory_order_relaxed) == 0) [[likely]] {
      budget_left_ -= cost;
      return true;
    }
    return false;
  }
  // Takes `cost` from this slice; false when it has not that much left.
  [[gnu::always_inline]] bool take(std::size_t cost) {
    if (cost <= budget_left_) {
      budget_left_ -= cost;
      return true;
    }
    return false;
  }
  // Units left in this slice, and their spending by a caller that looked.
  std::uint64_t slice_left() const { return budget_left_; }
  void spend(std::uint64_t units) { budget_left_ -= units; }
  // Whether the run has a deadline (builtins must then be priced against it).
  bool timed() const { return deadline_.has_value(); }
  const std::optional<std::chrono::steady_clock::time_point>& deadline() const { return deadline_; }
  // The memory meter, with a memory limit or a server's pool; null without.
  MemoryMeter* memory() const { return meter_.get(); }
  bool memory_tripped() const { return meter_ && meter_->tripped(); }

  // Counts what the run recorded against the output bound.
  void recorded(std::size_t bytes) {
    recorded_ += bytes;
    if (output_limit_ && recorded_ > output_limit_) over_output_ = true;
  }
  bool over_output() const { return over_output_; }

  // The end of a slice (or a step that must know now): the thread yields
  // once past its allowance; the memory and time bounds are looked at.
  std::optional<VmError> check();
  // A new slice for `cost`, once check() passed: the budget's error when
  // what is left cannot pay it.
  std::optional<VmError> refill(std::size_t cost);

  // What one builtin call may charge: the budget left, and no more units
  // than the time left to the deadline stands for, so a call priced before
  // it starts never runs far past the deadline.
  std::uint64_t call_allowance();
  // Whether what a call charged passed the time's share of its allowance
  // (then the deadline refused it, not the budget).
  bool past_time_allowance(std::uint64_t charged) const {
    return charged > time_allowance_ && time_allowance_ < affordable();
  }

  VmError time_error() const;
  VmError output_error() const;

 private:
  std::uint64_t affordable() const { return budget_left_ + budget_reserve_; }

  // The dispatch loop's fields first.
  std::uint64_t budget_left_ = 0;         // units left in this slice
  // options.interrupt, or a flag never set: a turn polls it without a test for null.
  const std::atomic<int>* stop_ = nullptr;
  bool over_output_ = false;
  bool yielded_ = false;                  // the thread's priority was lowered (yield_after)
  std::uint64_t budget_reserve_ = 0;      // units left after this slice
  std::optional<std::uint64_t> budget_;   // the whole budget; none: unbounded
  std::unique_ptr<MemoryMeter> meter_;
  std::optional<std::chrono::steady_clock::time_point> deadline_;
  std::chrono::milliseconds time_limit_{0};
  std::uint64_t time_allowance_ = kUnbounded;  // call_allowance()'s share from the deadline
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  std::chrono::milliseconds yield_after_{0};
  std::size_t recorded_ = 0;              // bytes recorded
  std::size_t output_limit_ = 0;
};

}  // namespace qorv::vm
