#include "session.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace qorv::e2e {

Outcome run_session(const std::string& input, const TempDir& dir, const SessionOptions& opts) {
  dir.write(".session_input", input);
  std::map<std::string, std::string> set = opts.env;
  if (!set.contains("HOME")) set["HOME"] = dir.path().string();
  if (opts.plain_banner) set.emplace("QORV_PLAIN_BANNER", "");
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string_view kv = *e;
    const std::string name(kv.substr(0, kv.find('=')));
    if (name == "NO_COLOR" || name == "CLICOLOR" || name == "CLICOLOR_FORCE" || name == "QORV_PLAIN_BANNER" ||
        name == "USERPROFILE" || set.contains(name))
      continue;
    env.emplace_back(kv);
  }
  for (auto& [k, v] : set)
    if (v != "<unset>") env.push_back(k + "=" + v);
  std::vector<std::string> argv_s{"qorv"};
  argv_s.insert(argv_s.end(), opts.args.begin(), opts.args.end());
  std::vector<char*> argv, envp;
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  int out_pipe[2], err_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  const std::string in_path = (dir.path() / ".session_input").string();
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, in_path.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err_pipe[1], 2);
  posix_spawn_file_actions_addchdir_np(&fa, dir.path().c_str());
  pid_t pid = 0;
  const std::string bin = qorv_bin().string();
  const int rc = ::posix_spawn(&pid, bin.c_str(), &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  if (rc != 0) throw std::runtime_error("posix_spawn " + bin + ": " + std::strerror(rc));
  Outcome o;
  std::vector<pollfd> fds{{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  char buf[8192];
  while (!fds.empty()) {
    if (::poll(fds.data(), fds.size(), 60000) <= 0) break;
    for (std::size_t i = 0; i < fds.size();) {
      if (fds[i].revents == 0) {
        ++i;
        continue;
      }
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        (fds[i].fd == err_pipe[0] ? o.err : o.out).append(buf, static_cast<std::size_t>(n));
        ++i;
      } else {
        ::close(fds[i].fd);
        fds.erase(fds.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
  }
  for (auto& f : fds) ::close(f.fd);
  int status = 0;
  ::waitpid(pid, &status, 0);
  o.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return o;
}

}  // namespace qorv::e2e
