#include "cli/interrupt.h"

#include <csignal>

namespace qorv::cli {

namespace {

// A signal handler can only reach a global; it is written nowhere else.
std::atomic<int> g_signal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the flag is set from a signal handler");

struct sigaction g_old_int {}, g_old_term {};

extern "C" void on_stop_signal(int sig) { g_signal.store(sig, std::memory_order_relaxed); }

void install(int sig, struct sigaction* old) {
  struct sigaction sa {};
  sa.sa_handler = on_stop_signal;
  sigemptyset(&sa.sa_mask);
  // No SA_RESTART: a builtin blocked in a read returns, and the loop around
  // it meets the flag. SA_RESETHAND: a second signal is not ours to catch.
  sa.sa_flags = SA_RESETHAND;
  sigaction(sig, &sa, old);
}

}  // namespace

InterruptScope::InterruptScope() {
  g_signal.store(0, std::memory_order_relaxed);
  install(SIGINT, &g_old_int);
  install(SIGTERM, &g_old_term);
}

InterruptScope::~InterruptScope() {
  sigaction(SIGINT, &g_old_int, nullptr);
  sigaction(SIGTERM, &g_old_term, nullptr);
}

const std::atomic<int>& InterruptScope::flag() { return g_signal; }

}  // namespace qorv::cli
