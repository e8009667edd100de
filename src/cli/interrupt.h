#pragma once
// SIGINT and SIGTERM during a run: the guard stops at its next loop turn,
// call or action, and the driver saves what was recorded before it ends
// with the signal's status (128 + its number).
#include <atomic>

namespace qorv::cli {

// While it lives, SIGINT and SIGTERM set flag() to their number instead of
// ending the process. Each handler is installed for one signal only: a second
// signal of the same kind ends the process as it would without us.
class InterruptScope {
 public:
  InterruptScope();
  ~InterruptScope();
  InterruptScope(const InterruptScope&) = delete;
  InterruptScope& operator=(const InterruptScope&) = delete;

  static const std::atomic<int>& flag();
};

}  // namespace qorv::cli
