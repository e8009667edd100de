#pragma once
// The memory bound of one run. Every allocation the running thread makes
// while a meter is attached counts against it (the process's operator new
// is ours, see guard_memory.cpp); one that would pass the bound fails with
// std::bad_alloc and trips the meter, which ends the run. The other runs
// and the server, on their own threads or outside the run, never see it.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace qorv::vm {

// What every run of a server may hold together: its stated ceiling. Meters
// take from it in steps of a MiB and give it back when they end, so the
// shared counter is touched once a MiB, not once an allocation.
class MemoryPool {
 public:
  explicit MemoryPool(std::size_t limit) : limit_(limit) {}
  MemoryPool(const MemoryPool&) = delete;
  MemoryPool& operator=(const MemoryPool&) = delete;
  std::size_t limit() const { return limit_; }
  std::size_t used() const { return used_.load(std::memory_order_relaxed); }
  bool reserve(std::size_t bytes) {
    if (used_.fetch_add(bytes, std::memory_order_relaxed) + bytes > limit_) {
      used_.fetch_sub(bytes, std::memory_order_relaxed);
      return false;
    }
    return true;
  }
  void release(std::size_t bytes) { used_.fetch_sub(bytes, std::memory_order_relaxed); }

 private:
  std::size_t limit_;
  std::atomic<std::size_t> used_{0};
};

class MemoryMeter {
 public:
  explicit MemoryMeter(std::size_t limit, MemoryPool* pool = nullptr) : limit_(limit), pool_(pool) {}
  ~MemoryMeter() {
    if (pool_) pool_->release(reserved_);
  }
  MemoryMeter(const MemoryMeter&) = delete;
  MemoryMeter& operator=(const MemoryMeter&) = delete;

  std::size_t limit() const { return limit_; }
  // Whether an allocation was refused for memory since the meter was made
  // (its own bound or its pool's).
  bool tripped() const { return tripped_; }
  // Whether an allocation was refused because the work had to stop.
  bool cut() const { return cut_; }
  bool refused() const { return tripped_ || cut_; }

  // Work with no stop checks of its own (lexing, parsing, checking,
  // formatting a posted source): its allocations are refused once `stop`
  // is raised or the deadline passes, which ends it by std::bad_alloc.
  void cut_on(const std::atomic<int>* stop, std::chrono::steady_clock::time_point deadline) {
    stop_ = stop;
    deadline_ = deadline;
    watch_ = true;
  }
  // Bytes allocated and not freed while attached (frees of older blocks
  // lower it: it is a bound, not a ledger).
  std::int64_t used() const { return used_; }

  // Counts this thread's allocations while it lives; nests (the previous
  // meter comes back at its end).
  class Attach {
   public:
    explicit Attach(MemoryMeter* meter);
    ~Attach();
    Attach(const Attach&) = delete;
    Attach& operator=(const Attach&) = delete;

   private:
    MemoryMeter* previous_;
  };

  // The meter this thread's allocations count against now, if any.
  static MemoryMeter* current() noexcept;

  // For the allocator: false (and tripped) when `bytes` more would pass the bound.
  bool take(std::size_t bytes) {
    if (watch_ && !keep_going()) return false;
    const std::int64_t want = used_ + static_cast<std::int64_t>(bytes);
    if (want > static_cast<std::int64_t>(limit_)) {
      tripped_ = true;
      return false;
    }
    if (pool_ && want > reserved_) {
      constexpr std::int64_t kStep = std::int64_t{1} << 20;
      const std::int64_t more = (want - reserved_ + kStep - 1) / kStep * kStep;
      if (!pool_->reserve(static_cast<std::size_t>(more))) {
        tripped_ = true;
        return false;
      }
      reserved_ += more;
    }
    used_ = want;
    return true;
  }
  void give(std::size_t bytes) { used_ -= static_cast<std::int64_t>(bytes); }

 private:
  // Looks at the clock once every 64 allocations: a few ns each.
  bool keep_going() {
    if (!cut_ && ((stop_ && stop_->load(std::memory_order_relaxed) != 0) ||
                  ((++polls_ & 63) == 0 && std::chrono::steady_clock::now() >= deadline_)))
      cut_ = true;
    return !cut_;
  }

  std::size_t limit_;
  MemoryPool* pool_;
  std::int64_t used_ = 0;
  std::int64_t reserved_ = 0;  // taken from the pool
  bool tripped_ = false;
  bool cut_ = false;
  bool watch_ = false;
  std::uint32_t polls_ = 0;
  const std::atomic<int>* stop_ = nullptr;
  std::chrono::steady_clock::time_point deadline_{};
};

}  // namespace qorv::vm
