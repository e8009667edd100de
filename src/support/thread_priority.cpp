/*
 * Keeps a per-thread flag that lower_this_thread() sets and take_lowered() reads and clears, so
 * one thread never sees another's.
 */
#include "support/thread_priority.h"

#include <sys/resource.h>
#include <unistd.h>

namespace qorv::support {
namespace {

thread_local bool lowered = false;

}  // namespace

pid_t this_thread_id() {
  thread_local const pid_t id = ::gettid();
  return id;
}

void lower_this_thread(int nice) {
  const id_t id = static_cast<id_t>(this_thread_id());
  lowered = true;
  // A larger nice value is a lower priority.
  if (::getpriority(PRIO_PROCESS, id) < nice) ::setpriority(PRIO_PROCESS, id, nice);
}

bool take_lowered() {
  const bool was = lowered;
  lowered = false;
  return was;
}

}  // namespace qorv::support
