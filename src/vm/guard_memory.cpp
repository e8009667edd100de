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
// touched in a few hundred faults rather than one per 4 KiB page (a list of
// a million values grows through blocks of tens of MiB).
constexpr std::size_t kHugeBlock = std::size_t{4} << 20;
constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;

void* allocate(std::size_t n) noexcept {
  void* p = std::malloc(n ? n : 1);
  if (!p) return nullptr;
  if (n >= kHugeBlock) {
    const auto from = (reinterpret_cast<std::uintptr_t>(p) + kHugePage - 1) & ~(kHugePage - 1);
    const auto to = (reinterpret_cast<std::uintptr_t>(p) + n) & ~(kHugePage - 1);
    if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
  }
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
