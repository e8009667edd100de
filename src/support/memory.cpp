/*
 * Rounds a buffer inward to 2 MiB boundaries and passes that range to madvise.
 */
#include "support/memory.h"

#include <sys/mman.h>

#include <cstdint>

namespace qorv::support {

void advise_huge_pages(void* data, std::size_t bytes) {
  constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
  // From 4 MiB up, at least one whole block fits at any alignment.
  if (bytes < 2 * kHuge) return;
  const auto begin = (reinterpret_cast<std::uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(kHuge - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace qorv::support
