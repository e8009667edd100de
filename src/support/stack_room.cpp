#include "support/stack_room.h"

#include <pthread.h>
#include <sys/resource.h>

#include <cstdint>
#include <exception>

namespace qorv::support {
namespace {

// Where the process's first stack begins (its highest used address), set
// by the C library at start-up.
extern "C" void* __libc_stack_end;

// The lowest address of this thread's stack, read once a thread; 0 when
// the system does not say, which reads as no room left (a new stack is
// taken, whose bounds are known).
std::uintptr_t stack_low() noexcept {
  thread_local const std::uintptr_t low = [] {
    const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    // The first thread's stack grows down to its limit; the library would
    // read /proc for it. Arguments and environment above the start count
    // against the limit: at most a quarter of it.
    rlimit r{};
    const auto top = reinterpret_cast<std::uintptr_t>(__libc_stack_end);
    if (getrlimit(RLIMIT_STACK, &r) == 0) {
      const std::uintptr_t limit = r.rlim_cur == RLIM_INFINITY ? std::uintptr_t{8} << 20 : r.rlim_cur;
      const std::uintptr_t usable = limit - limit / 4;
      if (here <= top && top - here < usable) return top - usable;
    }
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return std::uintptr_t{0};
    void* addr = nullptr;
    std::size_t size = 0, guard = 0;
    const bool ok = pthread_attr_getstack(&attr, &addr, &size) == 0;
    pthread_attr_getguardsize(&attr, &guard);
    pthread_attr_destroy(&attr);
    const auto bottom = reinterpret_cast<std::uintptr_t>(addr);
    // A thread not the first whose bounds hold where it stands.
    return ok && here > bottom && here - bottom <= size ? bottom + guard : std::uintptr_t{0};
  }();
  return low;
}

struct Job {
  void (*run)(void*);
  void* arg;
  std::exception_ptr failed;
};

void* start(void* p) {
  auto* job = static_cast<Job*>(p);
  try {
    job->run(job->arg);
  } catch (...) {
    job->failed = std::current_exception();
  }
  return nullptr;
}

}  // namespace

std::size_t stack_left() noexcept {
  const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  const std::uintptr_t low = stack_low();
  return here > low ? here - low : 0;
}

bool on_new_stack(std::size_t size, void (*run)(void*), void* arg) {
  Job job{run, arg, nullptr};
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  pthread_t thread;
  const bool made = pthread_attr_setstacksize(&attr, size) == 0 && pthread_create(&thread, &attr, start, &job) == 0;
  pthread_attr_destroy(&attr);
  if (!made) return false;
  pthread_join(thread, nullptr);
  if (job.failed) std::rethrow_exception(job.failed);
  return true;
}

}  // namespace qorv::support
