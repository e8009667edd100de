/*
 * Holds a run to its budget, deadline, memory and output bounds. The constructor splits the budget
 * into a first slice and a reserve; at a slice's end check() looks at memory and time, then
 * refill() cuts the next slice from what remains. call_allowance() caps one builtin call by both
 * the budget and the time left.
 */
#include "vm/meters.h"

#include <string>

#include <fmt/format.h>

#include "support/thread_priority.h"
#include "values/stdlib.h"

namespace qorv::vm {

namespace {
// The stop flag of a run that was given none.
const std::atomic<int> kNeverStopped{0};

std::string amount_text(double amount) { return fmt::format("{}", amount); }
}  // namespace

Meters::Meters(const GuardOptions& options)
    : stop_(options.interrupt ? options.interrupt : &kNeverStopped),
      budget_(options.bounds.instruction_budget),
      time_limit_(options.bounds.time_limit),
      yield_after_(options.yield_after),
      output_limit_(options.bounds.output_limit) {
  const std::uint64_t total = budget_.value_or(kUnbounded);
  // A budget of 100000 gives a slice of 65536 and a reserve of 34464; one below kSlice leaves the
  // reserve at 0.
  budget_left_ = std::min(total, kSlice);
  budget_reserve_ = total - budget_left_;
  const GuardOptions::Bounds& b = options.bounds;
  // A run with a pool but no limit of its own is metered against the pool's limit.
  if (b.memory_limit || b.memory_pool)
    meter_ = std::make_unique<MemoryMeter>(b.memory_limit ? b.memory_limit : b.memory_pool->limit(), b.memory_pool);
  if (time_limit_.count() > 0) deadline_ = std::chrono::steady_clock::now() + time_limit_;
}

std::optional<VmError> Meters::check() {
  if (yield_after_.count() > 0 && !yielded_ && std::chrono::steady_clock::now() - started_ >= yield_after_) {
    yielded_ = true;
    support::lower_this_thread(10);
  }
  // Looked at before the deadline, so a run past both bounds reports memory.
  if (memory_tripped()) {
    // The error is built outside the bound it reports.
    const MemoryMeter::Attach uncounted(nullptr);
    return VmError::limit_exceeded("memory limit of " + amount_text(static_cast<double>(meter_->limit()) / (1 << 20)) +
                                   " MiB exceeded");
  }
  if (deadline_ && std::chrono::steady_clock::now() >= *deadline_) return time_error();
  return std::nullopt;
}

std::optional<VmError> Meters::refill(std::size_t cost) {
  // Units unspent in the old slice count again: 100 left and 34464 in reserve, less a cost of 300,
  // make a slice of 34264.
  std::uint64_t left = budget_left_ + budget_reserve_;
  if (!budget_) {
    left = kUnbounded;  // unbounded: start the count again
  } else if (cost > left) {
    // Both parts are emptied, so take() and turn() refuse any later step that costs something.
    budget_left_ = budget_reserve_ = 0;
    return VmError::runtime_panic("instruction budget of " + std::to_string(*budget_) + " exceeded");
  }
  left -= cost;
  budget_left_ = std::min(left, kSlice);
  budget_reserve_ = left - budget_left_;
  return std::nullopt;
}

std::uint64_t Meters::call_allowance() {
  time_allowance_ = kUnbounded;
  if (deadline_) {
    // Read at every builtin call: the coarse clock while the deadline is
    // far, less a margin far past how much it lags (a few ticks when busy);
    // near it, the precise clock.
    constexpr auto kCoarseMargin = std::chrono::seconds(1);
    // With 5 s to go this prices the call at about 4 s; within the last second the result is not
    // positive and the precise clock decides.
    auto left = *deadline_ - stdlib::coarse_now() - kCoarseMargin;
    if (left <= decltype(left)::zero()) left = *deadline_ - std::chrono::steady_clock::now();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    // A deadline already passed gives 0; cast to unsigned, a negative time would become a huge
    // allowance.
    time_allowance_ = ns <= 0 ? 0 : static_cast<std::uint64_t>(ns) / stdlib::TimedWork::kNanosPerUnit;
  }
  return std::min(affordable(), time_allowance_);
}

VmError Meters::time_error() const {
  const MemoryMeter::Attach uncounted(nullptr);
  return VmError::limit_exceeded("time limit of " + amount_text(static_cast<double>(time_limit_.count()) / 1000) +
                                 " s exceeded");
}

// Names the limit, not the bytes recorded: recorded() adds a whole record before comparing, so the
// count may lie beyond it.
VmError Meters::output_error() const {
  return VmError::limit_exceeded("output limit of " + std::to_string(output_limit_) + " bytes exceeded");
}

}  // namespace qorv::vm
