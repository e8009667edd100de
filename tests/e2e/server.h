#pragma once
// A `qorv <service>` running in the background for an end-to-end test: the
// real binary, its output read as it comes, stopped by a signal or killed
// when the test is done with it.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace qorv::e2e {

struct ServerOptions {
  std::filesystem::path cwd{};          // empty: the test's own
  std::vector<std::string> env{};       // NAME=value, added to the inherited environment
  std::vector<std::string> drop_env{};  // names of inherited variables it does not get
  bool merge_stderr = false;          // standard error into the standard output pipe
  // A bound on the server's memory (`ulimit -v`, set once it has started:
  // at its start notice when port_from() reads one, else at its first output),
  // so a run that escapes its own bounds fails inside the server instead of
  // taking the machine down. 0: none.
  std::uint64_t memory_cap = std::uint64_t{3} << 30;
};

// How long a wait for something that must happen may take: a bound for a
// process that hangs, far above what a loaded machine under sanitizers needs.
inline constexpr std::chrono::milliseconds kPatience = std::chrono::minutes(2);

class ServerProcess {
 public:
  // Starts `qorv --no-color <service> <args...>` with /dev/null as input.
  ServerProcess(std::string_view service, std::vector<std::string> args, ServerOptions opts = {});
  // Kills the process if it still runs.
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // Standard output read until it holds `needle` (or the stream ends or
  // `wait` passes); the text read so far.
  const std::string& until(std::string_view needle, std::chrono::milliseconds wait = kPatience);
  // The same, until it holds `n` lines.
  const std::string& lines(std::size_t n, std::chrono::milliseconds wait = kPatience);
  // The port in the first group of `notice`, once the output shows it; 0 if
  // it never does.
  std::uint16_t port_from(const std::regex& notice, std::chrono::milliseconds wait = kPatience);

  // Sends the signal and waits for the exit: its status (128 + signal when
  // killed by one), or -1 after `wait`.
  int stop(int sig, std::chrono::milliseconds wait = kPatience);
  int wait_exit(std::chrono::milliseconds wait = kPatience);
  // What standard error holds by now (empty when merged into the output).
  std::string err_text();
  pid_t pid() const { return pid_; }
  // Processor time the server has used so far (user and system).
  std::chrono::milliseconds cpu_time() const;

 private:
  const std::string& read_until(const std::function<bool()>& enough, std::chrono::milliseconds wait);
  void apply_memory_cap();

  pid_t pid_ = -1;
  int out_ = -1, err_ = -1;
  std::string out_text_;
  std::uint64_t memory_cap_ = 0;
  bool cap_at_notice_ = false;  // the cap waits for the start notice (port_from)
};

// Whether a connection to the loopback `port` is accepted within `wait`.
bool accepts(std::uint16_t port, std::chrono::milliseconds wait = kPatience);

// `qorv playground -p 0` and `more` arguments: the server binds a port the
// system picks and names it in its start notice, so parallel tests never
// race for one.
class PlaygroundProcess : public ServerProcess {
 public:
  PlaygroundProcess(std::vector<std::string> more, ServerOptions opts);
  // Waits for its start notice, learns the port from it and waits until the
  // port answers.
  bool ready();
  // The port of the start notice (0 before ready()).
  std::uint16_t port() const { return port_; }

 private:
  std::uint16_t port_ = 0;
};

// The port a playground's start notice names, once its output shows it; 0
// if it never does.
std::uint16_t playground_port(ServerProcess& s);

// Whether `s` has spent `more` CPU time beyond `from` within a generous bound.
bool busy_for(const ServerProcess& s, std::chrono::milliseconds from, std::chrono::milliseconds more);

// The body of a POST /api/run of `source`.
std::string playground_body(std::string_view source);
// An event for the daemon, as a SIEM posts it: High, from edr, with an
// empty payload.
std::string event_body(std::string_view id, std::string_view source_ip = "203.0.113.7",
                       std::string_view type = "BruteForce");

// A playbook that never ends by itself.
inline const std::string kEndless = "check spin\n  while true\n    set x = 1\n  end\nend\n";

// `qorv daemon` and its arguments, never given the token of the shell that
// runs the tests. ServerOptions::drop_env gains QORV_DAEMON_TOKEN.
class DaemonProcess : public ServerProcess {
 public:
  DaemonProcess(std::vector<std::string> args, ServerOptions opts);
  // The port of its start notice.
  std::uint16_t port();
};

}  // namespace qorv::e2e
