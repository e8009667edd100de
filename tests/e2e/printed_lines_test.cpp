// Standard output is written in blocks whatever it is (a file, a pipe, a
// terminal), yet what a run printed is shown before the run waits on the
// world, and the record of each shown line is in the journal before it.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>

#include "harness.h"

namespace qorv::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Far above anything a run this small takes, on a loaded machine under sanitizers.
constexpr auto kShowBound = 90s;

enum class SinkKind { File, Pipe, Terminal };

// Where the run's standard output goes, and how the test reads what it got so far.
struct SinkOutput {
  explicit SinkOutput(SinkKind sink, const fs::path& dir) {
    switch (sink) {
      case SinkKind::File:
        write_fd = ::open((dir / "run.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        read_fd = ::open((dir / "run.out").c_str(), O_RDONLY | O_CLOEXEC);
        break;
      case SinkKind::Pipe: {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) == 0) {
          read_fd = fds[0];
          write_fd = fds[1];
        }
        break;
      }
      case SinkKind::Terminal:
        read_fd = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (read_fd >= 0 && ::grantpt(read_fd) == 0 && ::unlockpt(read_fd) == 0)
          if (const char* name = ::ptsname(read_fd)) write_fd = ::open(name, O_WRONLY | O_NOCTTY | O_CLOEXEC);
        break;
    }
    if (read_fd >= 0) ::fcntl(read_fd, F_SETFL, O_NONBLOCK);
  }
  ~SinkOutput() {
    if (read_fd >= 0) ::close(read_fd);
    if (write_fd >= 0) ::close(write_fd);
  }
  // Reads what has come until `want` is in it or the bound passes.
  bool wait_for(const std::string& want) {
    for (auto until = std::chrono::steady_clock::now() + kShowBound; std::chrono::steady_clock::now() < until;) {
      char buf[4096];
      const ssize_t n = ::read(read_fd, buf, sizeof buf);
      if (n > 0) {
        got.append(buf, static_cast<std::size_t>(n));
        if (got.find(want) != std::string::npos) return true;
        continue;
      }
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
  int read_fd = -1, write_fd = -1;
  std::string got;
};

bool still_running(pid_t pid) {
  int status = 0;
  return ::waitpid(pid, &status, WNOHANG) == 0;
}

int exit_within_bound(pid_t pid) {
  int status = 0;
  for (auto until = std::chrono::steady_clock::now() + kShowBound; std::chrono::steady_clock::now() < until;) {
    if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::this_thread::sleep_for(20ms);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  return -1;
}

class PrintedLines : public ::testing::TestWithParam<SinkKind> {};

// The run prints, raises an alert and then reads a FIFO nobody writes: it
// waits there for good. Both lines are shown while it waits (nothing is
// withheld past the wait), the alert's record is in the journal already,
// and the line after the wait is not. A stop signal then ends the run with
// what it showed on record.
TEST_P(PrintedLines, AreShownBeforeTheRunWaits) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir.path() / "pipe").c_str(), 0600), 0);
  const int idle = ::open((dir.path() / "pipe").c_str(), O_RDWR | O_CLOEXEC);  // the writer that never writes
  ASSERT_GE(idle, 0);
  dir.write("p.qorv",
            "check c\n"
            "  print(\"before the wait\")\n"
            "  alert high \"looked at {1 + 1} hosts\"\n"
            "  set x = fs_read(\"pipe\")\n"
            "  print(\"after the wait\")\n"
            "end\n");
  SinkOutput out(GetParam(), dir.path());
  if (GetParam() == SinkKind::Terminal && out.write_fd < 0) GTEST_SKIP() << "no pseudo-terminal here";
  ASSERT_GE(out.write_fd, 0);
  const pid_t pid = spawn_qorv({"run", "p.qorv"}, dir.path(), out.write_fd);
  ASSERT_GT(pid, 0);
  ::close(std::exchange(out.write_fd, -1));

  EXPECT_TRUE(out.wait_for("[HIGH] looked at 2 hosts")) << out.got;
  EXPECT_TRUE(still_running(pid)) << "the run should still be waiting on the FIFO";
  EXPECT_NE(out.got.find("before the wait"), std::string::npos) << out.got;
  EXPECT_EQ(out.got.find("after the wait"), std::string::npos) << out.got;
  const std::string journal = dir.read(".qorv_evidence.journal").value_or("");
  EXPECT_NE(journal.find("\"detail\":\"HIGH: looked at 2 hosts\""), std::string::npos) << journal;

  ::kill(pid, SIGTERM);
  EXPECT_EQ(exit_within_bound(pid), 143);
  ::close(idle);
  const std::string cache = dir.read(".qorv_evidence.json").value_or("");
  EXPECT_NE(cache.find("HIGH: looked at 2 hosts"), std::string::npos) << cache;
}

INSTANTIATE_TEST_SUITE_P(Sinks, PrintedLines, ::testing::Values(SinkKind::File, SinkKind::Pipe, SinkKind::Terminal),
                         [](const ::testing::TestParamInfo<SinkKind>& i) {
                           switch (i.param) {
                             case SinkKind::File: return "File";
                             case SinkKind::Pipe: return "Pipe";
                             case SinkKind::Terminal: return "Terminal";
                           }
                           return "Unknown";
                         });

}  // namespace
}  // namespace qorv::e2e
