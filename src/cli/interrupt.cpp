#include "cli/interrupt.h"

#include <unistd.h>

#include <array>
#include <csignal>
#include <string>

#include "evidence/journal.h"

namespace qorv::cli {

namespace {

// A signal handler can only reach globals; they are written nowhere else.
std::atomic<int> g_signal{0};
std::atomic<int> g_journal_fd{-1};
static_assert(std::atomic<int>::is_always_lock_free, "read and set from a signal handler");

constexpr std::array kStopSignals{SIGINT, SIGTERM, SIGHUP};
std::array<struct sigaction, kStopSignals.size()> g_old_stop{};

// Signals whose default ends the process and that a run does not catch to
// stop: the journal says which one ended it.
constexpr std::array kDeadlySignals{SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF};
// Their end lines, made before any handler can run: a handler may not allocate.
std::array<std::string, kDeadlySignals.size()> g_end_lines;
bool g_deadly_installed = false;

extern "C" void on_stop_signal(int sig) { g_signal.store(sig, std::memory_order_relaxed); }

extern "C" void on_deadly_signal(int sig) {
  const int saved = errno;
  const int fd = g_journal_fd.load(std::memory_order_relaxed);
  if (fd >= 0)
    for (std::size_t i = 0; i < kDeadlySignals.size(); ++i)
      if (kDeadlySignals[i] == sig) {
        const std::string& line = g_end_lines[i];
        (void)!::write(fd, line.data(), line.size());
      }
  errno = saved;
  // Then the signal's own end: its default action, as without us.
  std::signal(sig, SIG_DFL);
  ::raise(sig);
}

void install(int sig, void (*handler)(int), int flags, struct sigaction* old) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  // The stop signals wait for each other's handler to end.
  for (int s : kStopSignals) sigaddset(&sa.sa_mask, s);
  sa.sa_flags = flags;
  sigaction(sig, &sa, old);
}

// What sends it, where that is one thing.
const char* signal_cause(int sig) {
  switch (sig) {
    case SIGXCPU: return " (processor time limit)";
    case SIGXFSZ: return " (file size limit)";
    case SIGALRM: return " (a timer)";
    default: return "";
  }
}

}  // namespace

const char* signal_name(int sig) {
  switch (sig) {
    case SIGHUP: return "SIGHUP";
    case SIGINT: return "SIGINT";
    case SIGQUIT: return "SIGQUIT";
    case SIGKILL: return "SIGKILL";
    case SIGTERM: return "SIGTERM";
    case SIGUSR1: return "SIGUSR1";
    case SIGUSR2: return "SIGUSR2";
    case SIGALRM: return "SIGALRM";
    case SIGXCPU: return "SIGXCPU";
    case SIGXFSZ: return "SIGXFSZ";
    case SIGVTALRM: return "SIGVTALRM";
    case SIGPROF: return "SIGPROF";
    case SIGPIPE: return "SIGPIPE";
    case SIGSEGV: return "SIGSEGV";
    case SIGABRT: return "SIGABRT";
    default: return nullptr;
  }
}

InterruptScope::InterruptScope() {
  g_signal.store(0, std::memory_order_relaxed);
  // No SA_RESTART: a builtin blocked in a read returns, and the loop around
  // it meets the flag. No SA_RESETHAND: a second signal is caught as the first.
  for (std::size_t i = 0; i < kStopSignals.size(); ++i) install(kStopSignals[i], on_stop_signal, 0, &g_old_stop[i]);
}

InterruptScope::~InterruptScope() {
  for (std::size_t i = 0; i < kStopSignals.size(); ++i) sigaction(kStopSignals[i], &g_old_stop[i], nullptr);
}

const std::atomic<int>& InterruptScope::flag() { return g_signal; }

void InterruptScope::watch_journal(int fd) {
  if (fd >= 0 && !g_deadly_installed) {
    for (std::size_t i = 0; i < kDeadlySignals.size(); ++i)
      g_end_lines[i] = evidence::journal_end_line(std::string("ended by ") + signal_name(kDeadlySignals[i]) +
                                                  signal_cause(kDeadlySignals[i]));
    for (int sig : kDeadlySignals) {
      struct sigaction old {};
      sigaction(sig, nullptr, &old);
      // A signal the process was started with ignored stays ignored.
      if (old.sa_handler == SIG_IGN) continue;
      install(sig, on_deadly_signal, SA_RESETHAND, nullptr);
    }
    g_deadly_installed = true;
  }
  g_journal_fd.store(fd, std::memory_order_relaxed);
}

}  // namespace qorv::cli
