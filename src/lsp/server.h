#pragma once
// The language server: lifecycle, the store of open documents, and the
// routing of each message to its feature. Messages are handled one at a
// time in the order the editor sent them; every answer and notification is
// handed to the sink as a complete JSON body.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace qorv::lsp {

class Server {
 public:
  using Sink = std::function<void(std::string body)>;
  explicit Server(Sink sink);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // One message body as it came off the wire.
  void handle(std::string_view body);
  // A message whose framing was broken (`detail` says how): answered with
  // the protocol's parse error.
  void framing_error(std::string_view detail);

  // The editor sent `exit`.
  bool exited() const;
  // The process's status once done: 0 after shutdown then exit (or the end
  // of input), 1 for an exit that no shutdown preceded.
  int exit_status() const;

 private:
  struct State;
  std::unique_ptr<State> s_;
};

// Serves the protocol on two file descriptors until exit or the end of
// input; returns the exit status.
int serve(int in_fd, int out_fd);

}  // namespace qorv::lsp
