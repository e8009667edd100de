/*
 * Runs the `qorv` binary as a child process and lets a test follow it from outside. The
 * constructor spawns the child on pipes; until(), lines() and port_from() then share one reading
 * loop that gathers its output in out_text_, so text read by one call is still there for the next.
 * A positive pid_ means a child not yet reaped: wait_exit() resets it, and the destructor kills
 * and reaps what is left. Call port_from() before other reads if the memory cap is to wait for the
 * start notice, since otherwise the first output sets it.
 */
#include "server.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <nlohmann/json.hpp>

#include "../net/http_client.h"
#include "harness.h"

extern char** environ;

namespace qorv::e2e {

using namespace std::chrono_literals;

ServerProcess::ServerProcess(std::string_view service, std::vector<std::string> args, ServerOptions opts) {
  std::vector<std::string> argv_s{"qorv", "--no-color", std::string(service)};
  argv_s.insert(argv_s.end(), std::make_move_iterator(args.begin()), std::make_move_iterator(args.end()));
  // Pointers are taken only once argv_s is complete: growing it could move the strings and leave
  // them dangling.
  std::vector<char*> argv;
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> env_s;
  for (char** e = environ; *e; ++e) {
    const std::string_view var(*e);
    const bool dropped = std::ranges::any_of(opts.drop_env, [&](const std::string& name) {
      // The '=' must follow the name directly: dropping PATH removes PATH=/bin but keeps PATHS=x.
      return var.size() > name.size() && var.starts_with(name) && var[name.size()] == '=';
    });
    if (!dropped) env_s.emplace_back(var);
  }
  // Added after the filter, so a name in both drop_env and env reaches the child once, with the
  // new value.
  env_s.insert(env_s.end(), opts.env.begin(), opts.env.end());
  std::vector<char*> envp;
  for (auto& e : env_s) envp.push_back(e.data());
  envp.push_back(nullptr);

  // err stays -1 when the streams are merged; err_text() and the destructor test for that.
  int out[2], err[2] = {-1, -1};
  // Close-on-exec keeps these ends out of other children; the copies dup2 makes as 1 and 2 stay
  // open across the exec.
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  if (!opts.merge_stderr && ::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_adddup2(&fa, opts.merge_stderr ? out[1] : err[1], 2);
  if (!opts.cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, opts.cwd.c_str());
  const std::string bin = qorv_bin().string();
  const int spawned = ::posix_spawn(&pid_, bin.c_str(), &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  ::close(out[1]);
  // The parent keeps no write end of either pipe, or its reads would never meet end of file.
  if (err[1] >= 0) ::close(err[1]);
  out_ = out[0];
  err_ = err[0];
  if (spawned != 0) {
    pid_ = -1;
    throw std::runtime_error("spawn");
  }
  memory_cap_ = opts.memory_cap;
}

// Once the server has started (it printed), its address space may grow by
// the cap and no more. Relative to what it holds then: AddressSanitizer
// reserves terabytes for its shadow before main, and a fixed bound would
// stop it from starting.
void ServerProcess::apply_memory_cap() {
  // Zero means no cap was asked for or it is already set, so repeated calls do nothing.
  if (memory_cap_ == 0 || pid_ <= 0) return;
  std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
  std::string line;
  std::uint64_t size_kb = 0;
  while (std::getline(in, line))
    if (line.starts_with("VmSize:")) size_kb = std::stoull(line.substr(7));
  // With VmSize at 500000 kB and a 3 GiB cap: 512000000 + 3221225472 = 3733225472 bytes, as both
  // soft and hard limit.
  const rlimit cap{size_kb * 1024 + memory_cap_, size_kb * 1024 + memory_cap_};
  ::prlimit(pid_, RLIMIT_AS, &cap, nullptr);
  memory_cap_ = 0;
}

std::chrono::milliseconds ServerProcess::cpu_time() const {
  std::ifstream in("/proc/" + std::to_string(pid_) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Fields after the command (which may hold blanks) start past its ')'.
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return std::chrono::milliseconds(0);
  // Skips the ')' and the blank after it, so the first field read is the third of the line.
  std::istringstream rest(stat.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int k = 3; k <= 15 && rest >> field; ++k) {
    if (k == 14) utime = std::stoull(field);
    if (k == 15) stime = std::stoull(field);
  }
  const long tick = ::sysconf(_SC_CLK_TCK);
  // Ticks to milliseconds, multiplied first to keep fractions of a second: 250 ticks at 100 a
  // second give 2500.
  return std::chrono::milliseconds((utime + stime) * 1000 / static_cast<unsigned long long>(tick > 0 ? tick : 100));
}

// SIGKILL cannot be caught, so the blocking waitpid comes to an end.
ServerProcess::~ServerProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  ::close(out_);
  if (err_ >= 0) ::close(err_);
}

const std::string& ServerProcess::read_until(const std::function<bool()>& enough, std::chrono::milliseconds wait) {
  const auto end = std::chrono::steady_clock::now() + wait;
  // The condition is tested before the clock and before reading: text that already satisfies it
  // returns at once. The result does not tell a match from a timeout, so callers look at the text.
  while (!enough() && std::chrono::steady_clock::now() < end) {
    pollfd p{out_, POLLIN, 0};
    // Polling in slices of 100 ms lets the deadline be checked while the server is silent.
    if (::poll(&p, 1, 100) <= 0) continue;
    char buf[4096];
    const ssize_t k = ::read(out_, buf, sizeof buf);
    if (k <= 0) break;
    out_text_.append(buf, static_cast<std::size_t>(k));
    if (!cap_at_notice_) apply_memory_cap();
  }
  return out_text_;
}

const std::string& ServerProcess::until(std::string_view needle, std::chrono::milliseconds wait) {
  // Searches all the text so far, so a needle split between two reads is found.
  return read_until([&] { return out_text_.find(needle) != std::string::npos; }, wait);
}

const std::string& ServerProcess::lines(std::size_t n, std::chrono::milliseconds wait) {
  // Counts newlines: a last line still being written does not count.
  return read_until([&] { return static_cast<std::size_t>(std::ranges::count(out_text_, '\n')) >= n; }, wait);
}

std::uint16_t ServerProcess::port_from(const std::regex& notice, std::chrono::milliseconds wait) {
  // A service's start notice follows its start: its threads and their
  // stacks are in place, and the cap bounds what serving adds to them.
  cap_at_notice_ = true;
  std::smatch m;
  // m points into out_text_. It stays valid because a match ends the loop before anything more is
  // appended.
  read_until([&] { return std::regex_search(out_text_, m, notice); }, wait);
  if (m.empty()) return 0;
  apply_memory_cap();
  return static_cast<std::uint16_t>(std::stoi(m[1]));
}

int ServerProcess::stop(int sig, std::chrono::milliseconds wait) {
  ::kill(pid_, sig);
  return wait_exit(wait);
}

int ServerProcess::wait_exit(std::chrono::milliseconds wait) {
  const auto end = std::chrono::steady_clock::now() + wait;
  int status = 0;
  while (std::chrono::steady_clock::now() < end) {
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      // A server that handles SIGTERM and exits by itself gives its own status; one killed by it
      // gives 128 + 15 = 143.
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::this_thread::sleep_for(10ms);
  }
  // pid_ is kept on a timeout, so the destructor still kills the process.
  return -1;
}

// Reading empties the pipe, so a second call returns only what came since. Non-blocking mode ends
// the loop at an empty pipe instead of waiting for the server.
std::string ServerProcess::err_text() {
  std::string text;
  if (err_ < 0) return text;
  char buf[4096];
  ssize_t k;
  ::fcntl(err_, F_SETFL, O_NONBLOCK);
  while ((k = ::read(err_, buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(k));
  return text;
}

bool accepts(std::uint16_t port, std::chrono::milliseconds wait) {
  const auto end = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (qorv::testing::Conn(port).ok()) return true;
    // Checked after the attempt, so even a wait of 0 tries once.
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(25ms);
  }
}

namespace {
std::vector<std::string> playground_args(std::vector<std::string> more) {
  std::vector<std::string> a{"-p", "0"};
  a.insert(a.end(), more.begin(), more.end());
  return a;
}
}  // namespace

PlaygroundProcess::PlaygroundProcess(std::vector<std::string> more, ServerOptions opts)
    : ServerProcess("playground", playground_args(std::move(more)), std::move(opts)) {}

bool PlaygroundProcess::ready() {
  port_ = playground_port(*this);
  // Port 0 means no notice came, and no connection is tried.
  return port_ != 0 && accepts(port_);
}

std::uint16_t playground_port(ServerProcess& s) {
  // The closing \n proves the number is complete: without it, a read that stops inside 8080 could
  // yield port 80.
  static const std::regex notice(R"(Qorv Playground on http://[^\s]*:(\d+)\n)");
  return s.port_from(notice);
}

bool busy_for(const ServerProcess& s, std::chrono::milliseconds from, std::chrono::milliseconds more) {
  // 1200 rounds of 50 ms: about a minute of sleep at most. `from` is an earlier cpu_time() of the
  // same server.
  for (int k = 0; k < 1200; ++k) {
    if (s.cpu_time() - from >= more) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

std::string playground_body(std::string_view source) { return nlohmann::json{{"source", source}}.dump(); }

// The doubled braces around "type" make an object; a single pair would make an array of two
// strings.
std::string event_body(std::string_view id, std::string_view source_ip, std::string_view type) {
  return nlohmann::json{{"id", id},
                        {"timestamp", "2024-05-01T12:00:00Z"},
                        {"event_type", {{"type", type}}},
                        {"source", "edr"},
                        {"severity", "High"},
                        {"source_ip", source_ip},
                        {"raw_payload", nlohmann::json::object()}}
      .dump();
}

DaemonProcess::DaemonProcess(std::vector<std::string> args, ServerOptions opts)
    : ServerProcess("daemon", std::move(args), [&] {
        // Runs before the base constructor, which builds the environment. A token given in
        // opts.env still reaches the daemon.
        opts.drop_env.push_back("QORV_DAEMON_TOKEN");
        return std::move(opts);
      }()) {}

std::uint16_t DaemonProcess::port() {
  static const std::regex notice(R"(\[ostrel\] daemon listening on http://[0-9.]+:(\d+)\n)");
  return port_from(notice);
}

}  // namespace qorv::e2e
