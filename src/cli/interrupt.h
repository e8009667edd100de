#pragma once
// Stop signals during a run: SIGINT, SIGTERM and SIGHUP stop the guard at its
// next loop turn, call or action, and the driver saves what was recorded
// before it ends with the signal's status (128 + its number). Signals that
// end the process outright (SIGUSR1, SIGALRM, SIGXCPU, ...) first note in
// the evidence journal which one ended the run.
#include <atomic>

namespace qorv::cli {

// While it lives, SIGINT, SIGTERM and SIGHUP set flag() to their number
// instead of ending the process. The handlers stay for the whole scope: a
// second signal (a supervisor signals a whole process group, `timeout` then
// the group again) only sets the flag again and cannot cut the save short.
class InterruptScope {
 public:
  InterruptScope();
  ~InterruptScope();
  InterruptScope(const InterruptScope&) = delete;
  InterruptScope& operator=(const InterruptScope&) = delete;

  static const std::atomic<int>& flag();

  // The open journal a deadly signal notes itself in (its end line, written
  // with one write(2) from the handler); -1: none. Set by the journal's
  // owner, cleared before the journal is sealed or closed.
  static void watch_journal(int fd);
};

// "SIGINT", "SIGKILL", ...; "signal N" for one without a name here.
const char* signal_name(int sig);

}  // namespace qorv::cli
