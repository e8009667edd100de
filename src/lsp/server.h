#pragma once
// The language server: lifecycle, the store of open documents, and the
// routing of each message to its feature. Messages are handled one at a
// time in the order the editor sent them; every answer and notification is
// handed to the sink with its size, its bytes written in pieces.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "lsp/wire.h"

namespace qorv::lsp {

// What the server holds and spends, so that no editor (or anything
// writing to its input) can grow it past its ceiling: a document larger
// than kMaxDocumentBytes, or one that would bring the documents held past
// kMaxHeldBytes, is not kept (a diagnostic says why); the work on one
// message (reading it, analysing a document, building the answer) may
// allocate up to kMaxWorkBytes, past which that message alone fails; the
// message being read is at most kMaxBodyBytes (framing.h). What a document
// holds is its text and its line table (four bytes a line). Together about
// 1 GiB: the figure `qorv lsp --help` states.
inline constexpr std::size_t kMaxDocumentBytes = std::size_t{64} << 20;
inline constexpr std::size_t kMaxHeldBytes = std::size_t{256} << 20;
inline constexpr std::size_t kMaxWorkBytes = std::size_t{512} << 20;

struct Limits {
  std::size_t document = kMaxDocumentBytes;
  std::size_t held = kMaxHeldBytes;
  std::size_t work = kMaxWorkBytes;
};

// Where the server's messages go: each announced by its size, then its
// bytes handed over by `write`, which may be called once.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual void message(std::size_t size, const std::function<void(JsonSink&)>& write) = 0;
};

class Server {
 public:
  // Each message whole, as one text.
  using Collect = std::function<void(std::string body)>;
  explicit Server(Collect collect, Limits limits = {});
  // `sink` outlives the server.
  explicit Server(Sink& sink, Limits limits = {});
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // One message body as it came off the wire (dropped once read).
  void handle(std::string body);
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
