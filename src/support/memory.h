#pragma once
// Memory hints for large, freshly allocated buffers. First-touch page faults
// are costly on virtual machines; huge pages turn thousands of them into a few.
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace qorv::support {

// Advises the whole 2 MiB blocks inside [data, data + bytes) to be backed by
// huge pages. A hint: failure (or a small range) changes nothing.
void advise_huge_pages(void* data, std::size_t bytes);

// Huge pages for the main heap as it grows. A run's values are many small
// blocks spread over tens of MiB; on a virtual machine the misses of the
// translation buffer over 4 KiB pages cost a map or list walk more than its
// own work (bench/suite: event_counts, json_walk, regex_logs about twice as
// fast in huge pages). The allocator tells each block it hands out to
// note_heap_block(), which is one comparison until a block lies past the
// part of the heap advised so far; the new part is then advised whole.
// Process-wide: only the command-line driver starts it, for a run.
void advise_heap_growth();

namespace heap_growth {
inline constexpr std::uintptr_t kOff = std::uintptr_t{1} << 63;  // no user address lies near it
inline constexpr std::uintptr_t kWindow = std::uintptr_t{1} << 30;
// The end of the heap advised so far; kOff: not started.
inline std::atomic<std::uintptr_t> advised_end{kOff};
void advise_past(std::uintptr_t block) noexcept;
}  // namespace heap_growth

inline void note_heap_block(const void* block) noexcept {
  const std::uintptr_t end = heap_growth::advised_end.load(std::memory_order_relaxed);
  // Only a block just past the advised end (the heap grown under it) asks more.
  const auto at = reinterpret_cast<std::uintptr_t>(block);
  if (at - end < heap_growth::kWindow) [[unlikely]]
    heap_growth::advise_past(at);
}

}  // namespace qorv::support
