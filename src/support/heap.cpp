#include "support/heap.h"

#include <algorithm>

#include "support/memory.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QORV_OWN_MALLOC 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define QORV_OWN_MALLOC 0
#endif
#endif
#if !defined(QORV_OWN_MALLOC) && defined(__GLIBC__)
#define QORV_OWN_MALLOC 1
#endif

#ifndef QORV_OWN_MALLOC
#define QORV_OWN_MALLOC 0
#endif

#if QORV_OWN_MALLOC
#include <malloc.h>
#include <unistd.h>

#include <sys/mman.h>

#include <climits>
#include <cstdlib>
#endif

namespace qorv::support {

void prepare_heap([[maybe_unused]] std::size_t expected_bytes) {
#if QORV_OWN_MALLOC
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  // Below a few huge pages the set-up costs more than the faults it saves.
  if (expected_bytes < 8 * kMiB) return;
  // The settings are ints; never reserve more than a quarter of the machine.
  std::size_t cap = static_cast<std::size_t>(INT_MAX) & ~(2 * kMiB - 1);
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGESIZE);
  if (pages > 0 && page_size > 0) cap = std::min(cap, static_cast<std::size_t>(pages) * page_size / 4);
  const std::size_t pad = std::min(expected_bytes, cap);
  if (pad < 8 * kMiB) return;

  // Freed memory stays in the arena: handing it back and touching it again
  // would pay the faults twice.
  mallopt(M_TRIM_THRESHOLD, INT_MAX);
  // Vectors that grow to a few MiB would otherwise get fresh mappings of
  // small pages each time they double.
  constexpr int kMmapThreshold = 32 << 20;
  mallopt(M_MMAP_THRESHOLD, kMmapThreshold);

  // The next extension of the arena's top adds `pad`: force it now with a
  // block just larger than the free top, so the whole region exists (and can
  // be advised) before anything touches it.
  const std::size_t top_free = mallinfo2().keepcost;
  if (top_free + kMiB >= static_cast<std::size_t>(kMmapThreshold)) return;  // already large
  mallopt(M_TOP_PAD, static_cast<int>(pad));
  char* const before = static_cast<char*>(sbrk(0));
  void* probe = std::malloc(top_free + kMiB);
  // A store the compiler must keep, or it drops the malloc/free pair.
  if (probe != nullptr) *static_cast<volatile char*>(probe) = 0;
  char* const after = static_cast<char*>(sbrk(0));
  std::free(probe);  // merges back into the top
  // Later growth, if any, goes back to ordinary steps.
  mallopt(M_TOP_PAD, 128 << 10);
  if (before != reinterpret_cast<char*>(-1) && after > before)
    advise_huge_pages(before, static_cast<std::size_t>(after - before));
#endif
}

bool native_heap() { return QORV_OWN_MALLOC != 0; }

void advise_heap_growth() {
#if QORV_OWN_MALLOC
  constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
  if (heap_growth::advised_end.load(std::memory_order_relaxed) != heap_growth::kOff) return;
  void* const brk = sbrk(0);
  if (brk == reinterpret_cast<void*>(-1)) return;
  // The heap grows four huge pages at a time (glibc's own huge-page
  // setting grows it in whole ones), so most of each step is advised
  // before anything touches it.
  mallopt(M_TOP_PAD, static_cast<int>(4 * kHuge));
  heap_growth::advised_end.store(reinterpret_cast<std::uintptr_t>(brk), std::memory_order_relaxed);
#endif
}

namespace heap_growth {

void advise_past([[maybe_unused]] std::uintptr_t block) noexcept {
#if QORV_OWN_MALLOC
  constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
  std::uintptr_t end = advised_end.load(std::memory_order_relaxed);
  if (end == kOff) return;
  const auto brk = reinterpret_cast<std::uintptr_t>(sbrk(0));
  // A block above the break is no part of the main heap (a mapping of its own).
  if (brk == static_cast<std::uintptr_t>(-1) || block >= brk || brk <= end) return;
  if (!advised_end.compare_exchange_strong(end, brk, std::memory_order_relaxed)) return;  // another thread does it
  // From the huge page the old end lies in: its untouched rest may be one too.
  const std::uintptr_t from = end & ~(kHuge - 1);
  madvise(reinterpret_cast<void*>(from), brk - from, MADV_HUGEPAGE);
#endif
}

}  // namespace heap_growth

}  // namespace qorv::support
