#pragma once
// A small blocking HTTP/1.1 client over loopback for the tests: raw bytes
// out, one reply (status, headers, body by Content-Length) back. It talks
// only to 127.0.0.1, from any loopback address.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace qorv::testing {

struct HttpReply {
  int status = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
};

class Conn {
 public:
  // `from`: the loopback address the connection comes from ("127.0.0.2"
  // stands for another client than the default 127.0.0.1).
  explicit Conn(std::uint16_t port, const char* from = nullptr) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (from) {
      sockaddr_in src{};
      src.sin_family = AF_INET;
      if (::inet_pton(AF_INET, from, &src.sin_addr) != 1 ||
          ::bind(fd_, reinterpret_cast<sockaddr*>(&src), sizeof src) != 0) {
        ::close(fd_);
        fd_ = -1;
        return;
      }
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
    int one = 1;
    if (fd_ >= 0) ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  ~Conn() {
    if (fd_ >= 0) ::close(fd_);
  }
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  bool ok() const { return fd_ >= 0; }

  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  void shutdown_write() { ::shutdown(fd_, SHUT_WR); }

  // One reply, or nothing when the connection ends (or stays silent for
  // `wait`) first.
  std::optional<HttpReply> read_reply(std::chrono::milliseconds wait = std::chrono::seconds(60)) {
    std::size_t head_end;
    while ((head_end = buf_.find("\r\n\r\n")) == std::string::npos)
      if (!fill(wait)) return std::nullopt;
    HttpReply r;
    std::string_view head(buf_.data(), head_end);
    const auto line_end = head.find("\r\n");
    const std::string_view status_line = head.substr(0, line_end);
    if (status_line.size() < 12) return std::nullopt;
    r.status = std::stoi(std::string(status_line.substr(9, 3)));
    std::string_view rest = line_end == std::string_view::npos ? std::string_view() : head.substr(line_end + 2);
    while (!rest.empty()) {
      const auto e = rest.find("\r\n");
      std::string_view line = rest.substr(0, e);
      const auto colon = line.find(':');
      std::string name(line.substr(0, colon));
      std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      r.headers[name] = std::string(value);
      if (e == std::string_view::npos) break;
      rest.remove_prefix(e + 2);
    }
    const std::size_t length = r.headers.count("content-length") ? std::stoul(r.headers["content-length"]) : 0;
    buf_.erase(0, head_end + 4);
    if (!head_only_) {
      while (buf_.size() < length)
        if (!fill(wait)) return std::nullopt;
      r.body = buf_.substr(0, length);
      buf_.erase(0, length);
    }
    head_only_ = false;
    return r;
  }
  // The next reply carries no body whatever its Content-Length (HEAD).
  void expect_head() { head_only_ = true; }

  // Whether the server closed the connection (reads end) within `wait`.
  bool closed_within(std::chrono::milliseconds wait) {
    const auto end = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < end) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) > 0) {
        char c[4096];
        const ssize_t n = ::recv(fd_, c, sizeof c, 0);
        if (n <= 0) return true;
        buf_.append(c, static_cast<std::size_t>(n));
      }
    }
    return false;
  }

 private:
  bool fill(std::chrono::milliseconds wait) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return false;
    char c[65536];
    const ssize_t n = ::recv(fd_, c, sizeof c, 0);
    if (n <= 0) return false;
    buf_.append(c, static_cast<std::size_t>(n));
    return true;
  }

  int fd_ = -1;
  std::string buf_;
  bool head_only_ = false;
};

// The Host a browser on this machine sends to a server on `port`.
inline std::string host_line(std::uint16_t port) { return "Host: 127.0.0.1:" + std::to_string(port) + "\r\n"; }

inline std::string request_text(std::string_view method, std::string_view path, std::uint16_t port,
                                std::string_view body = {}, std::string_view content_type = "application/json") {
  std::string r(method);
  r += ' ';
  r += path;
  r += " HTTP/1.1\r\n";
  r += host_line(port);
  if (!content_type.empty()) {
    r += "Content-Type: ";
    r += content_type;
    r += "\r\n";
  }
  if (!body.empty() || method == "POST") r += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  r += "\r\n";
  r += body;
  return r;
}

// One request on a fresh connection (from the loopback address `from`,
// when given).
inline std::optional<HttpReply> http(std::uint16_t port, std::string_view method, std::string_view path,
                                     std::string_view body = {}, std::string_view content_type = "application/json",
                                     const char* from = nullptr) {
  Conn c(port, from);
  if (!c.ok() || !c.send(request_text(method, path, port, body, content_type))) return std::nullopt;
  if (method == "HEAD") c.expect_head();
  // Every caller expects an answer: wait as long as a bounded run on a loaded machine may take.
  return c.read_reply(std::chrono::minutes(5));
}

}  // namespace qorv::testing
