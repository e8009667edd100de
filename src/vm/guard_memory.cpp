// The process's operator new and delete: malloc and free, plus the count of
// the run attached to the calling thread. With no meter attached the cost
// is one thread-local load; with one, malloc_usable_size on each side.
#include "vm/guard_memory.h"

#include <new>

namespace qorv::vm {
namespace {
void* allocate_or_throw(std::size_t n) {
  for (;;) {
    if (void* p = allocate_block(n)) return p;
    // A refused run is not helped by a handler that frees caches elsewhere.
    if (MemoryMeter* m = detail::t_meter; m && m->refused()) throw std::bad_alloc();
    std::new_handler h = std::get_new_handler();
    if (!h) throw std::bad_alloc();
    h();
  }
}
}  // namespace

MemoryMeter::Attach::Attach(MemoryMeter* meter) : previous_(detail::t_meter) { detail::t_meter = meter; }
MemoryMeter::Attach::~Attach() { detail::t_meter = previous_; }

}  // namespace qorv::vm

void* operator new(std::size_t n) { return qorv::vm::allocate_or_throw(n); }
void* operator new[](std::size_t n) { return qorv::vm::allocate_or_throw(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return qorv::vm::allocate_block(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return qorv::vm::allocate_block(n); }
void operator delete(void* p) noexcept { qorv::vm::release_block(p); }
void operator delete[](void* p) noexcept { qorv::vm::release_block(p); }
void operator delete(void* p, std::size_t) noexcept { qorv::vm::release_block(p); }
void operator delete[](void* p, std::size_t) noexcept { qorv::vm::release_block(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { qorv::vm::release_block(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { qorv::vm::release_block(p); }
