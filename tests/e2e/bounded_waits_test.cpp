// Waits that must not outlive a run: reads of a FIFO whose writer stays
// idle, of a terminal or /dev/ptmx, writes into a FIFO nobody reads. Each
// ends at the run's deadline with the time-limit error, or at a stop
// signal; a server stopped with such a run (or a long call) in flight exits
// within its drain bound with status 0.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <thread>

#include <nlohmann/json.hpp>

#include "../net/http_client.h"
#include "harness.h"
#include "server.h"

namespace qorv::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qorv::testing::Conn;
using qorv::testing::http;
using qorv::testing::request_text;

// Far above the two seconds of the bound, on a loaded machine under sanitizers.
constexpr auto kGenerous = 90s;

// A FIFO in `dir` held open both ways by the test: a reader of it sees no
// end and no data, a writer fills it and then waits.
struct IdleFifo {
  explicit IdleFifo(const fs::path& path) {
    if (::mkfifo(path.c_str(), 0600) == 0) fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  }
  ~IdleFifo() {
    if (fd >= 0) ::close(fd);
  }
  int fd = -1;
};

// A terminal nobody types into: the slave side of a new pseudo-terminal.
struct IdleTerminal {
  IdleTerminal() {
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0)
      if (const char* name = ::ptsname(master)) path = name;
  }
  ~IdleTerminal() {
    if (master >= 0) ::close(master);
  }
  int master = -1;
  std::string path;
};

// The exit status of a process, or -1 when it is still running after
// `wait` (it is killed then).
int wait_bounded(pid_t pid, std::chrono::milliseconds wait) {
  const auto until = std::chrono::steady_clock::now() + wait;
  int status = 0;
  while (std::chrono::steady_clock::now() < until) {
    if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::this_thread::sleep_for(20ms);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  return -1;
}

// Whether process `pid` holds `path` open, within the generous bound.
bool holds_open(pid_t pid, const fs::path& path) {
  const fs::path want = fs::weakly_canonical(path);
  for (auto until = std::chrono::steady_clock::now() + kGenerous; std::chrono::steady_clock::now() < until;) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
      std::error_code lec;
      if (fs::read_symlink(e.path(), lec) == want) return true;
    }
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

std::string manifest_with(std::string_view safety) {
  std::string m = "[project]\nname = \"w\"\nversion = \"0.1.0\"\nauthor = \"t\"\ndescription = \"t\"\n"
                  "qorv_version = \"1.22\"\n\n";
  m += safety;
  m += "\n[integrations]\n";
  for (const char* name : {"firewall", "edr", "iam", "aws", "azure", "gcloud", "siem", "notifications", "tickets",
                           "veltrix", "nerith", "quiltar", "kavlo", "threat_intel", "docker", "kubernetes", "github",
                           "linux", "dns", "crypto", "ycf", "evidence"})
    m += std::string(name) + " = false\n";
  return m;
}

struct WaitCase {
  const char* name;
  const char* call;  // the statement that waits; PATH is the idle file
  bool terminal;     // PATH is a terminal, else a FIFO (or the call names its own)
};

// Every kind of wait ends at the deadline the project's [safety] sets.
TEST(BoundedWaits, EveryWaitEndsAtTheDeadline) {
  const WaitCase cases[] = {
      {"fifo_read", "  set x = fs_read(\"PATH\")\n", false},
      {"fifo_read_lines", "  set x = fs_read_lines(\"PATH\")\n", false},
      {"fifo_json", "  set x = json_read_file(\"PATH\")\n", false},
      {"fifo_module_read", "  do\n    fs read \"PATH\"\n  end\n", false},
      {"fifo_write", "  set x = fs_write(\"PATH\", repeat(\"x\", 1000000))\n", false},
      {"fifo_append", "  set x = fs_append(\"PATH\", repeat(\"x\", 1000000))\n", false},
      {"fifo_module_write", "  set big = repeat(\"x\", 1000000)\n  do\n    fs write \"PATH\" big\n  end\n", false},
      {"ptmx", "  set x = fs_read(\"/dev/ptmx\")\n", false},
      {"terminal", "  set x = fs_read(\"PATH\")\n", true},
  };
  {
    for (const WaitCase& c : cases) {
      TempDir dir;
      IdleFifo fifo(dir.path() / "pipe");
      ASSERT_GE(fifo.fd, 0);
      IdleTerminal tty;
      if (c.terminal && tty.path.empty()) GTEST_SKIP() << "no pseudo-terminal here";
      std::string call = c.call;
      const std::string path = c.terminal ? tty.path : (dir.path() / "pipe").string();
      call = std::regex_replace(call, std::regex("PATH"), path);
      dir.write("p.qorv", "check c\n" + call + "  print(\"after the wait\")\nend\n");
      dir.write("qorv.toml", manifest_with("[safety]\ntime_limit_secs = 2\n"));
      const pid_t pid = spawn_qorv({"run", "p.qorv"}, dir.path());
      ASSERT_GT(pid, 0);
      const int status = wait_bounded(pid, kGenerous);
      const std::string err = dir.read("run.err").value_or("");
      EXPECT_EQ(status, 1) << c.name << ": " << err;
      EXPECT_NE(err.find("time limit of 2 s exceeded"), std::string::npos) << c.name << ": " << err;
      EXPECT_EQ(dir.read("run.out").value_or("").find("after the wait"), std::string::npos) << c.name;
    }
  }
}

// Without a deadline, a stop signal ends the wait.
TEST(BoundedWaits, AStopSignalEndsAWaitWithoutADeadline) {
  TempDir dir;
  IdleFifo fifo(dir.path() / "pipe");
  ASSERT_GE(fifo.fd, 0);
  dir.write("p.qorv", "check c\n  set x = fs_read(\"pipe\")\n  print(\"after the wait\")\nend\n");
  const pid_t pid = spawn_qorv({"run", "p.qorv"}, dir.path());
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(holds_open(pid, dir.path() / "pipe"));
  ::kill(pid, SIGTERM);
  EXPECT_EQ(wait_bounded(pid, kGenerous), 143);
  EXPECT_EQ(dir.read("run.out").value_or("").find("after the wait"), std::string::npos);
  EXPECT_TRUE(dir.read("run.err").value_or("").ends_with("Error: interrupted by SIGTERM\n")) << *dir.read("run.err");
}

struct WaitsDaemon : DaemonProcess {
  WaitsDaemon(std::vector<std::string> args, const fs::path& cwd) : DaemonProcess(std::move(args), {.cwd = cwd}) {}
};

std::string event_json() {
  return nlohmann::json{{"id", "w1"},
                        {"timestamp", "2024-05-01T12:00:00Z"},
                        {"event_type", {{"type", "DDoS"}}},
                        {"source", "edr"},
                        {"severity", "High"},
                        {"source_ip", "203.0.113.7"},
                        {"raw_payload", nlohmann::json::object()}}
      .dump();
}

// The daemon's runs wait no longer than --time-limit, and a stop signal
// ends one that has none, the daemon exiting with status 0.
TEST(BoundedWaits, TheDaemonsRunsEndAtTheDeadlineAndAtAStop) {
  TempDir t;
  IdleFifo fifo(t.path() / "pipe");
  ASSERT_GE(fifo.fd, 0);
  t.write("playbooks/hold.qorv", "check hold\n  set x = fs_read(\"" + (t.path() / "pipe").string() +
                                     "\")\n  alert low \"after the wait\"\nend\n");
  {
    WaitsDaemon d({"-p", "0", "-d", "playbooks", "--reload-interval", "0", "--time-limit", "2"}, t.path());
    const std::uint16_t port = d.port();
    ASSERT_NE(port, 0) << d.err_text();
    auto r = http(port, "POST", "/events", event_json());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body.find("after the wait"), std::string::npos) << r->body;
    EXPECT_EQ(d.stop(SIGTERM, kGenerous), 0);
    const std::string err = d.err_text();
    EXPECT_NE(err.find("[ostrel] vm error in hold: time limit of 2 s exceeded"), std::string::npos) << err;
  }
  WaitsDaemon d({"-p", "0", "-d", "playbooks", "--reload-interval", "0", "--time-limit", "0"}, t.path());
  const std::uint16_t port = d.port();
  ASSERT_NE(port, 0) << d.err_text();
  Conn c(port);
  ASSERT_TRUE(c.send(request_text("POST", "/events", port, event_json())));
  ASSERT_TRUE(holds_open(d.pid(), t.path() / "pipe"));
  EXPECT_EQ(d.stop(SIGTERM, 30s), 0);
}

// A call that looks at no stop flag for a long while (a regex that
// backtracks over a long text) does not hold the playground's stop past
// its drain bound: it exits with status 0.
TEST(BoundedWaits, ThePlaygroundStopsWithALongCallInFlight) {
  ServerOptions o;
  o.merge_stderr = true;
  PlaygroundProcess s({"--budget", "0", "--time-limit", "0"}, o);
  ASSERT_TRUE(s.ready()) << s.lines(2);
  const std::uint16_t port = s.port();
  const auto idle = s.cpu_time();
  const std::string body = nlohmann::json{{"source",
                                           "check c\n  set n = len(regex_find_all(repeat(\"a\", 400000), "
                                           "\"a*b|a\"))\n  print(n)\nend\n"}}
                               .dump();
  Conn c(port);
  ASSERT_TRUE(c.send(request_text("POST", "/api/run", port, body)));
  // Stopped once the call is at work (a call that ends sooner only makes the stop easier).
  for (int k = 0; k < 200 && s.cpu_time() - idle < 300ms; ++k) std::this_thread::sleep_for(50ms);
  // The drain bound is five seconds; a loaded machine gets as much again.
  EXPECT_EQ(s.stop(SIGTERM, 15s), 0);
}

}  // namespace
}  // namespace qorv::e2e
