/*
 * Runs the qorv executable as a child process for end-to-end tests and checks what it did. A test
 * fills a TempDir and calls run_qorv, which builds the argument and environment arrays, spawns the
 * binary, drains its pipes and reaps it into an Outcome. spawn_qorv takes similar steps but sends
 * output to files or a given descriptor and returns at once, so waiting for the pid is the
 * caller's job. The project helpers build on run_qorv and record GoogleTest failures themselves.
 */
#include "harness.h"

#include <algorithm>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

extern char** environ;

namespace qorv::e2e {

namespace fs = std::filesystem;

TempDir::TempDir() {
  // mkdtemp overwrites the XXXXXX in place, so it needs this writable string, which then holds the
  // real name.
  std::string tmpl = (fs::temp_directory_path() / "qorv-e2e-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  // Symbolic links are resolved, so path_ matches what a child sees as its current directory.
  path_ = fs::canonical(tmpl);
}

TempDir::~TempDir() {
  // Error codes keep the destructor from throwing. Each directory regains its permissions before
  // the increment descends into it.
  std::error_code ec;
  // Make everything removable again (tests may drop write permission).
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  // The iterator visits only what lies below path_, so the top directory needs its own call.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

void TempDir::write(const fs::path& rel, const std::string& text) const {
  fs::path p = path_ / rel;
  fs::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary);
  f << text;
}

std::optional<std::string> TempDir::read(const fs::path& rel) const {
  std::ifstream f(path_ / rel, std::ios::binary);
  // Lets a test tell a missing file (nullopt) from an empty one ("").
  if (!f) return std::nullopt;
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

fs::path qorv_bin() {
  const char* bin = std::getenv("QORV_BIN");
  // An empty QORV_BIN counts as unset and falls back to the build tree.
  if (bin && *bin) return bin;
  return fs::path(QORV_BINARY_DIR) / "src" / "cli" / "qorv";
}

Outcome run_qorv(const std::vector<std::string>& args, const fs::path& cwd, const RunOptions& opts) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string_view kv = *e;
    auto name = kv.substr(0, kv.find('='));
    // Names set through opts.env are dropped here so that the child does not get two entries for
    // one name. A colour variable given there still arrives, since it is appended after the loop.
    if (name == "NO_COLOR" || name == "CLICOLOR" || name == "CLICOLOR_FORCE" || opts.env.contains(std::string(name)) ||
        std::find(opts.unset.begin(), opts.unset.end(), name) != opts.unset.end())
      continue;
    env.emplace_back(kv);
  }
  for (auto& [k, v] : opts.env) env.push_back(k + "=" + v);

  const std::string bin = qorv_bin().string();
  std::vector<std::string> argv_s{"qorv"};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  // These arrays point into argv_s and env, so neither may grow from here until the spawn.
  std::vector<char*> argv, envp;
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  int out_pipe[2], err_pipe[2];
  // Close-on-exec leaves the child only the copies on 1 and 2. If it inherited the read end of its
  // own stdout, close_stdout could not produce a broken pipe.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // File actions run in the order added, so a relative input path is opened before the change to
  // cwd.
  const std::string input = opts.input.empty() ? "/dev/null" : opts.input.string();
  posix_spawn_file_actions_addopen(&fa, 0, input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err_pipe[1], 2);
  posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
  // Closed before the spawn, so even the child's first write finds no reader.
  if (opts.close_stdout) ::close(out_pipe[0]);
  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, bin.c_str(), &fa, nullptr, argv.data(), envp.data());
  // The parent must also drop its write ends, or the reads below would never see end of file.
  posix_spawn_file_actions_destroy(&fa);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  // posix_spawn returns the error number instead of setting errno.
  if (rc != 0) throw std::runtime_error("posix_spawn " + bin + ": " + std::strerror(rc));

  Outcome o;
  // Both pipes are polled together: reading one to its end first could hang once the child fills
  // the other.
  std::vector<pollfd> fds;
  if (!opts.close_stdout) fds.push_back({out_pipe[0], POLLIN, 0});
  fds.push_back({err_pipe[0], POLLIN, 0});
  char buf[8192];
  while (!fds.empty()) {
    // Silence is no end: a sanitized run on a loaded machine may think for minutes.
    if (::poll(fds.data(), fds.size(), 600000) <= 0) break;
    for (std::size_t i = 0; i < fds.size();) {
      // revents also reports a hang-up, so a closed pipe reaches the read, gets 0 and is removed.
      if (fds[i].revents == 0) {
        ++i;
        continue;
      }
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        (fds[i].fd == err_pipe[0] ? o.err : o.out).append(buf, static_cast<std::size_t>(n));
        ++i;
      } else {
        ::close(fds[i].fd);
        // The next entry moves into slot i, so i stays put.
        fds.erase(fds.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
  }
  // Only descriptors left by a poll timeout or error are still open here.
  for (auto& f : fds) ::close(f.fd);
  int status = 0;
  struct rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  o.max_rss_kb = usage.ru_maxrss;
  o.cpu_secs = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  // A signal maps as in a shell: signal 11 gives 128 + 11 = 139.
  o.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return o;
}

// Unlike run_qorv it passes the environment unfiltered, colour variables included, and reports a
// failed spawn as -1 instead of throwing.
int spawn_qorv(const std::vector<std::string>& args, const std::filesystem::path& cwd, int out_fd) {
  const std::string bin = qorv_bin().string();
  const std::string out = (cwd / "run.out").string(), err = (cwd / "run.err").string();
  std::vector<std::string> words{"qorv"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  // The child gets a duplicate; out_fd itself stays open in the caller.
  if (out_fd >= 0)
    posix_spawn_file_actions_adddup2(&fa, out_fd, 1);
  else
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, bin.c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  return rc == 0 ? pid : -1;
}

std::string hex(const std::string& s) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  // unsigned char keeps bytes above 127 from becoming negative indexes: 0xC3 gives 12 and 3, so
  // "c3".
  for (unsigned char c : s) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string html_unescape(std::string s) {
  // &amp; must come last: "&amp;lt;" then becomes "&lt;", where an earlier turn would let it go on
  // to "<".
  const std::pair<std::string, std::string> ents[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}};
  for (const auto& [from, to] : ents)
    for (std::size_t p = 0; (p = s.find(from, p)) != std::string::npos; p += to.size()) s.replace(p, from.size(), to);
  return s;
}

// A name in `enabled` that is not in kIntegrationNames has no effect.
std::string project_manifest(std::string_view safety, const std::vector<std::string>& enabled) {
  std::string m =
      "[project]\nname = \"t\"\nversion = \"0.1.0\"\nauthor = \"a\"\ndescription = \"x\"\nqorv_version = \"1.2\"\n\n"
      "[safety]\n";
  m += safety;
  m += "\n[integrations]\n";
  for (const char* name : kIntegrationNames)
    m += std::string(name) + (std::ranges::find(enabled, name) != enabled.end() ? " = true\n" : " = false\n");
  return m;
}

InitProject::InitProject() {
  Outcome o = run_qorv({"init", "soc"}, dir.path());
  // A failed init is recorded but does not stop the constructor, so root is set either way.
  EXPECT_EQ(o.status, 0) << o.err;
  root = dir.path() / "soc";
}

void expect_roads_agree(const InitProject& p, const char* name, const char* source, const char* refusal) {
  SCOPED_TRACE(name);
  const std::string file = std::string(name) + ".qorv";
  p.dir.write("soc/" + file, source);
  const Outcome run = p.qorv({"run", file});
  const Outcome test = p.qorv({"test", file});
  const Outcome guard = p.qorv({"guard", file});
  if (!refusal) {
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(test.status, 0) << test.out << test.err;
    EXPECT_EQ(guard.status, 0) << guard.out << guard.err;
    return;
  }
  // The refusal is looked for where each command prints it: stderr for run, stdout for test,
  // either one for guard.
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find(refusal), std::string::npos) << run.err;
  EXPECT_EQ(run.out.find("ACTION"), std::string::npos) << run.out;  // nothing acted
  EXPECT_EQ(test.status, 1);
  EXPECT_NE(test.out.find(refusal), std::string::npos) << test.out;
  EXPECT_EQ(guard.status, 1);
  EXPECT_NE((guard.out + guard.err).find(refusal), std::string::npos) << guard.out << guard.err;
}

// Relies on the exact spelling "name = false"; if that is absent, the test fails and the manifest
// keeps its text.
std::string with_name_integrations(std::string manifest) {
  for (const char* name : {"gcloud", "kubernetes", "kavlo"}) {
    const std::string off = std::string(name) + " = false";
    const auto at = manifest.find(off);
    EXPECT_NE(at, std::string::npos) << name;
    if (at != std::string::npos) manifest.replace(at, off.size(), std::string(name) + " = true");
  }
  return manifest;
}

}  // namespace qorv::e2e
