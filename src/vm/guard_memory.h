#pragma once
// The memory bound of one run. Every allocation the running thread makes
// while a meter is attached counts against it (the process's operator new
// is ours, see guard_memory.cpp); one that would pass the bound fails with
// std::bad_alloc and trips the meter, which ends the run. The other runs
// and the server, on their own threads or outside the run, never see it.
#include <malloc.h>
#include <sys/mman.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "support/memory.h"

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
  // For bytes already allocated: counted even past the limit.
  void force(std::size_t bytes) { used_.fetch_add(bytes, std::memory_order_relaxed); }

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
  bool take(std::size_t bytes) { return exchange(0, bytes); }
  // The same for a block that grows where it stands: `from` bytes given
  // back and `to` taken, tested as one.
  bool exchange(std::size_t from, std::size_t to) {
    if (watch_ && !keep_going()) return false;
    const std::int64_t want = used_ - static_cast<std::int64_t>(from) + static_cast<std::int64_t>(to);
    if (want > static_cast<std::int64_t>(limit_)) {
      tripped_ = true;
      return false;
    }
    if (pool_ && want > reserved_ && !reserve_for(want)) {
      tripped_ = true;
      return false;
    }
    used_ = want;
    return true;
  }
  // Takes back exchange(from, to) for a block that did not change.
  void undo(std::size_t from, std::size_t to) {
    used_ += static_cast<std::int64_t>(from) - static_cast<std::int64_t>(to);
  }
  // Counts bytes already allocated (realloc's slack past what was asked),
  // past the bound if it must: false then, and the meter is tripped.
  bool charge(std::size_t bytes) {
    used_ += static_cast<std::int64_t>(bytes);
    bool fits = used_ <= static_cast<std::int64_t>(limit_);
    if (pool_ && used_ > reserved_ && !reserve_for(used_)) {
      const std::int64_t more = step_up(used_ - reserved_);
      pool_->force(static_cast<std::size_t>(more));
      reserved_ += more;
      fits = false;
    }
    if (!fits) tripped_ = true;
    return fits;
  }
  void give(std::size_t bytes) { used_ -= static_cast<std::int64_t>(bytes); }

 private:
  static std::int64_t step_up(std::int64_t bytes) {
    constexpr std::int64_t kStep = std::int64_t{1} << 20;
    return (bytes + kStep - 1) / kStep * kStep;
  }
  // Takes from the pool, in whole steps, what `want` needs past reserved_.
  bool reserve_for(std::int64_t want) {
    const std::int64_t more = step_up(want - reserved_);
    if (!pool_->reserve(static_cast<std::size_t>(more))) return false;
    reserved_ += more;
    return true;
  }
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

namespace detail {
// Which run's meter this thread's allocations count against, if any. Here
// rather than in guard_memory.cpp so that the values library, which links
// without the machine, counts its lists' blocks too.
inline thread_local MemoryMeter* t_meter = nullptr;

// A block this big is mapped on its own: asked for in huge pages, it is
// touched in a few hundred faults rather than one per 4 KiB page (a list of
// a million values grows through blocks of tens of MiB).
inline constexpr std::size_t kHugeBlock = std::size_t{4} << 20;

// The same for a block that realloc may move by mremap, which takes a block
// in one mapping only: the advice covers its pages whole, so it does not
// split the mapping in three.
inline void advise_mapping(void* p, std::size_t n) noexcept {
  constexpr std::uintptr_t kPage = 4096;
  if (n < kHugeBlock) return;
  const auto from = reinterpret_cast<std::uintptr_t>(p) & ~(kPage - 1);
  const auto to = (reinterpret_cast<std::uintptr_t>(p) + ::malloc_usable_size(p) + kPage - 1) & ~(kPage - 1);
  ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}
}  // namespace detail

inline MemoryMeter* MemoryMeter::current() noexcept { return detail::t_meter; }

// Blocks of malloc counted against the calling thread's meter (by their
// usable size): what operator new gives, and a list's elements. Null when
// the bound refuses the block or memory runs out.
inline void* allocate_block(std::size_t n) noexcept {
  void* p = std::malloc(n ? n : 1);
  if (!p) return nullptr;
  support::note_heap_block(p);
  if (n >= detail::kHugeBlock) support::advise_huge_pages(p, n);
  if (MemoryMeter* m = detail::t_meter; m && !m->take(::malloc_usable_size(p))) {
    std::free(p);
    return nullptr;
  }
  return p;
}

inline void release_block(void* p) noexcept {
  if (!p) return;
  if (MemoryMeter* m = detail::t_meter) m->give(::malloc_usable_size(p));
  std::free(p);
}

// A block grown by realloc, for storage whose contents move as bytes: glibc
// moves a block mapped on its own with mremap, so the pages already written
// are neither copied nor touched again.
struct Regrown {
  void* block;   // null: refused or out of memory, and `p` is as it was
  bool refused;  // grown, but realloc's slack passed the bound: the meter is
                 // tripped and the caller keeps the block and ends the run
};
inline Regrown regrow_block(void* p, std::size_t n) noexcept {
  if (n == 0) n = 1;
  MemoryMeter* m = detail::t_meter;
  const std::size_t before = p ? ::malloc_usable_size(p) : 0;
  // The block is at least n: a growth the bound cannot take is refused
  // before it is made.
  if (m && !m->exchange(before, n)) return {nullptr, false};
  void* q = std::realloc(p, n);
  if (!q) {
    if (m) m->undo(before, n);
    return {nullptr, false};
  }
  detail::advise_mapping(q, n);
  const bool fits = !m || m->charge(::malloc_usable_size(q) - n);
  return {q, !fits};
}

}  // namespace qorv::vm
