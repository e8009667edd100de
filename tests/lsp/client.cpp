/*
 * Runs the server as a child process with a pipe on each standard stream and talks to it in
 * Content-Length framed JSON. Outgoing messages are framed by send and written by raw, while
 * incoming bytes gather in buf_, from which next_body cuts one body at a time for next, answer,
 * message and reply. Reading is strictly in arrival order, so a message consumed by one call is
 * gone for the next. The exit status kept by wait also tells the destructor that there is no child
 * left to kill.
 */
#include "client.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace qorv::lsp::testing {

namespace {

std::string qorv_bin() {
  const char* p = std::getenv("QORV_BIN");
  if (!p) throw std::runtime_error("QORV_BIN is not set");
  return p;
}

}  // namespace

// SIGPIPE is ignored for the whole test process, so writing to a server that has died fails in raw
// with an exception instead of ending the test run.
Client::Client() {
  ::signal(SIGPIPE, SIG_IGN);
  int in[2], out[2], err[2];
  // Close-on-exec keeps the six originals out of the child; only the dup2 copies on 0, 1 and 2
  // survive. Otherwise the child would hold a write end of its own input and never see it end.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err[1], 2);
  const std::string bin = qorv_bin();
  std::vector<std::string> args{"qorv", "lsp"};
  std::vector<char*> argv;
  // argv points into the strings of args, so args must stay unchanged until the spawn.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  if (::posix_spawn(&pid_, bin.c_str(), &fa, nullptr, argv.data(), environ) != 0)
    throw std::runtime_error("spawn");
  // The parent must drop its copies of the child's ends, or reads would never report end of file.
  posix_spawn_file_actions_destroy(&fa);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  in_ = in[1];
  out_ = out[0];
  err_ = err[0];
  ::fcntl(out_, F_SETFL, O_NONBLOCK);
  ::fcntl(err_, F_SETFL, O_NONBLOCK);
}

Client::~Client() {
  if (in_ >= 0) ::close(in_);
  // A child already reaped by wait must not be signalled, since its pid may be in use again.
  if (pid_ > 0 && !status_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  ::close(out_);
  ::close(err_);
}

void Client::raw(std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // A pipe may take only part of the bytes, so the loop goes on from where the last write
    // stopped.
    const ssize_t n = ::write(in_, bytes.data() + done, bytes.size() - done);
    if (n <= 0) throw std::runtime_error("write to the server failed");
    done += static_cast<std::size_t>(n);
  }
}

void Client::send(const Json& message) {
  const std::string body = message.dump();
  raw("Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
}

void Client::request(int id, std::string_view method, Json params) {
  send(Json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}});
}

void Client::notify(std::string_view method, Json params) {
  send(Json{{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}});
}

void Client::close_input() {
  if (in_ >= 0) ::close(in_);
  // The -1 keeps a second call or the destructor from closing a descriptor number that may have
  // been reused.
  in_ = -1;
}

std::optional<std::string> Client::next_body(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    const auto head = buf_.find("\r\n\r\n");
    if (head != std::string::npos) {
      const std::string header = buf_.substr(0, head);
      const std::string key = "Content-Length: ";
      const auto k = header.find(key);
      if (k == std::string::npos) throw std::runtime_error("answer without Content-Length: " + header);
      const std::size_t len = std::stoul(header.substr(k + key.size()));
      // For "Content-Length: 2", a blank line and "{}", head is 17 and the message takes 17 + 4 +
      // 2 = 23 bytes. With fewer buffered, the loop reads more; bytes beyond them stay for the
      // next call.
      if (buf_.size() >= head + 4 + len) {
        std::string body = buf_.substr(head + 4, len);
        buf_.erase(0, head + 4 + len);
        return body;
      }
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd p{out_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
    char chunk[65536];
    const ssize_t n = ::read(out_, chunk, sizeof chunk);
    // End of output gives nothing at once, so callers can't tell it from a timeout.
    if (n == 0) return std::nullopt;
    if (n > 0) buf_.append(chunk, static_cast<std::size_t>(n));
  }
}

std::optional<Json> Client::next(std::chrono::milliseconds timeout) {
  auto body = next_body(timeout);
  if (!body) return std::nullopt;
  return Json::parse(*body);
}

std::optional<Json> Client::answer(int id, std::vector<Json>* skipped) {
  while (auto m = next()) {
    // A message with a method is the server's own request or notification, even if its id happens
    // to match.
    if (m->contains("id") && (*m)["id"] == id && !m->contains("method")) return m;
    if (skipped) skipped->push_back(*m);
  }
  return std::nullopt;
}

Json Client::message() {
  auto m = next();
  if (!m) throw std::runtime_error("the server sent no message");
  return std::move(*m);
}

Json Client::reply(int id) {
  auto m = answer(id);
  if (!m) throw std::runtime_error("no answer to request " + std::to_string(id));
  return std::move(*m);
}

void Client::start() {
  request(0, "initialize", Json{{"processId", nullptr}, {"capabilities", Json::object()}});
  if (!answer(0)) throw std::runtime_error("no answer to initialize");
  notify("initialized");
  // Takes the one message expected after `initialized`, so that later reads don't meet it.
  if (!next()) throw std::runtime_error("no log message");
}

void Client::open(std::string_view uri, std::string_view text) {
  notify("textDocument/didOpen",
         Json{{"textDocument", Json{{"uri", uri}, {"languageId", "qorv"}, {"version", 1}, {"text", text}}}});
}

std::optional<int> Client::wait(std::chrono::milliseconds timeout) {
  if (status_) return status_;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    int st = 0;
    const pid_t r = ::waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
      // Death by signal is reported as 128 plus its number, so SIGKILL (9) gives 137.
      status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      return status_;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return std::nullopt;
}

// The pipe is non-blocking, so this returns what has arrived so far; call it after wait to get the
// full text.
std::string Client::err() {
  std::string s;
  char chunk[4096];
  ssize_t n;
  while ((n = ::read(err_, chunk, sizeof chunk)) > 0) s.append(chunk, static_cast<std::size_t>(n));
  return s;
}

Json pos(unsigned line, unsigned character) { return Json{{"line", line}, {"character", character}}; }

Json at(std::string_view uri, unsigned line, unsigned character) {
  return Json{{"textDocument", Json{{"uri", uri}}}, {"position", pos(line, character)}};
}

std::size_t Client::peak_resident() const {
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  std::string line;
  // The /proc entry vanishes once the child is reaped, so call this before wait succeeds.
  while (std::getline(status, line))
    if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6)) * 1024;  // "VmHWM:   1234 kB"
  throw std::runtime_error("no VmHWM for the server");
}

}  // namespace qorv::lsp::testing
