#pragma once
// The memory bound of one run. Every allocation the running thread makes
// while a meter is attached counts against it (the process's operator new
// is ours, see guard_memory.cpp); one that would pass the bound fails with
// std::bad_alloc and trips the meter, which ends the run. The other runs
// and the server, on their own threads or outside the run, never see it.
#include <cstddef>
#include <cstdint>

namespace qorv::vm {

class MemoryMeter {
 public:
  explicit MemoryMeter(std::size_t limit) : limit_(limit) {}
  MemoryMeter(const MemoryMeter&) = delete;
  MemoryMeter& operator=(const MemoryMeter&) = delete;

  std::size_t limit() const { return limit_; }
  // Whether an allocation was refused since the meter was made.
  bool tripped() const { return tripped_; }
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
    if (used_ + static_cast<std::int64_t>(bytes) > static_cast<std::int64_t>(limit_)) {
      tripped_ = true;
      return false;
    }
    used_ += static_cast<std::int64_t>(bytes);
    return true;
  }
  void give(std::size_t bytes) { used_ -= static_cast<std::int64_t>(bytes); }

 private:
  std::size_t limit_;
  std::int64_t used_ = 0;
  bool tripped_ = false;
};

}  // namespace qorv::vm
