#pragma once
// Recursions as deep as the machine runs calls (the static reading follows
// them) go on, once the thread's stack runs low, on a stack of their own.
#include <cstddef>
#include <type_traits>
#include <utility>

namespace qorv::support {

// Bytes left on the calling thread's stack, above its lowest usable page.
std::size_t stack_left() noexcept;

// Runs `run(arg)` on a new thread whose stack holds `size` bytes, waiting
// for it; an exception it throws is thrown here. False, and nothing run,
// when no such thread can be made.
bool on_new_stack(std::size_t size, void (*run)(void*), void* arg);

// `f()` where it is called when `need` bytes of stack are left, else on a
// new stack of `size` bytes. Thread-local state `f` relies on is the
// caller's to carry over. False, and `f` not run, when neither can be had.
template <class F>
[[nodiscard]] bool with_stack_room(std::size_t need, std::size_t size, F&& f) {
  if (stack_left() >= need) {
    std::forward<F>(f)();
    return true;
  }
  using Fn = std::remove_reference_t<F>;
  return on_new_stack(size, [](void* p) { (*static_cast<Fn*>(p))(); }, &f);
}

}  // namespace qorv::support
