// The process's operator new and delete: malloc and free, plus the count of
// the run attached to the calling thread. With no meter attached the cost
// is one thread-local load; with one, malloc_usable_size on each side.
#include "vm/guard_memory.h"

#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <new>

namespace qorv::vm {
namespace {
// Which run's meter this thread's allocations count against, if any.
thread_local MemoryMeter* t_meter = nullptr;

// A block this big is mapped on its own: asked for in huge pages, it is
// touched in a few dozen faults rather than one per 4 KiB page (a list of
// a million values grows through blocks of tens of MiB). It starts on a
// huge page and fills its last one: malloc's own block began anywhere, and
// its unaligned head and tail took 4 KiB faults, half of each_sum's.
constexpr std::size_t kHugeBlock = std::size_t{4} << 20;
constexpr std::size_t kHugePage = std::size_t{2} << 20;

void* huge_block(std::size_t n) noexcept {
  const std::size_t size = (n + kHugePage - 1) & ~(kHugePage - 1);
  if (size < n) return nullptr;
  void* p = std::aligned_alloc(kHugePage, size);
  if (p) ::madvise(p, size, MADV_HUGEPAGE);
  return p;
}

void* allocate(std::size_t n) noexcept {
  void* p = n >= kHugeBlock ? huge_block(n) : std::malloc(n ? n : 1);
  if (!p) return nullptr;
  if (MemoryMeter* m = t_meter; m && !m->take(::malloc_usable_size(p))) {
    std::free(p);
    return nullptr;
  }
  return p;
}

void release(void* p) noexcept {
  if (!p) return;
  if (MemoryMeter* m = t_meter) m->give(::malloc_usable_size(p));
  std::free(p);
}

void* allocate_or_throw(std::size_t n) {
  for (;;) {
    if (void* p = allocate(n)) return p;
    // A refused run is not helped by a handler that frees caches elsewhere.
    if (t_meter && t_meter->refused()) throw std::bad_alloc();
    std::new_handler h = std::get_new_handler();
    if (!h) throw std::bad_alloc();
    h();
  }
}
}  // namespace

MemoryMeter::Attach::Attach(MemoryMeter* meter) : previous_(t_meter) { t_meter = meter; }
MemoryMeter::Attach::~Attach() { t_meter = previous_; }
MemoryMeter* MemoryMeter::current() noexcept { return t_meter; }

}  // namespace qorv::vm

void* operator new(std::size_t n) { return qorv::vm::allocate_or_throw(n); }
void* operator new[](std::size_t n) { return qorv::vm::allocate_or_throw(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return qorv::vm::allocate(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return qorv::vm::allocate(n); }
void operator delete(void* p) noexcept { qorv::vm::release(p); }
void operator delete[](void* p) noexcept { qorv::vm::release(p); }
void operator delete(void* p, std::size_t) noexcept { qorv::vm::release(p); }
void operator delete[](void* p, std::size_t) noexcept { qorv::vm::release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { qorv::vm::release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { qorv::vm::release(p); }
