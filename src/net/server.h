#pragma once
// The HTTP/1.1 server every service runs: keep-alive, Content-Length and
// chunked bodies, HEAD on GET routes, bounded inputs and time, a cap on
// connections, only its own Host and Origin (net/site.h), handlers that run
// code on a pool of their own with a stop flag, and an orderly stop on
// SIGINT/SIGTERM that reaches every run in flight. Boost stays inside
// server.cpp.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "net/http.h"

namespace qorv::net {

struct ServerOptions {
  std::string host = "127.0.0.1";  // an IPv4 or IPv6 address literal
  std::uint16_t port = 0;          // 0: any free port
  unsigned threads = 0;            // 0: one per processor

  // Route::runs handlers: how many, on which threads, and how their share
  // of the processors is kept.
  struct Runs {
    // Runs at work or waiting for a thread: past it a request is refused
    // at once (503 with Retry-After) rather than queued behind runs that
    // may each take the whole time limit. 0: eight per processor, at least 16.
    std::size_t max = 0;
    // Threads for the runs; 0: one per run admitted, so a short run never
    // queues behind long ones (a long run lowers its own priority and gives
    // the processors way).
    unsigned threads = 0;
    // A run still at work after `long_after` is a long one; long ones may
    // hold at most `long_share` percent of `max` at once (0: no share, any
    // slot may hold one). One that would pass that share is stopped and
    // answered 503 with Retry-After, so a burst of heavy runs always leaves
    // the rest of the slots to short requests.
    std::chrono::milliseconds long_after{200};
    unsigned long_share = 0;
    // A run still at work after `yield_after` is lowered to nice kYieldNice,
    // whatever it does (front-end work on a posted source as well as a run),
    // so short requests and pages keep their latency beside heavy ones; its
    // thread is raised back when it ends. 0: never lowered.
    std::chrono::milliseconds yield_after{50};
    // The handlers' own time bound, if they have one: a lowered run is
    // raised back then, so it reaches its cut and answers without waiting
    // on a busy machine. 0: none.
    std::chrono::milliseconds deadline{0};
    // Runs at work or waiting that one client (one remote address; for IPv6
    // its /64) may hold at once, in percent of `max`, at least four so a
    // page's few requests at once always pass (0: no share). Past it that
    // client is answered 503 with Retry-After at once, and the rest of the
    // slots stay for everyone else.
    unsigned client_share = 0;
    // The same share as a number of runs; when set it is used in place of
    // client_share (and may be as small as one).
    std::size_t client_runs = 0;
    // Long runs (past long_after of processor time) one client may have at
    // once; one past it is stopped and answered 503 with Retry-After, and
    // while the client has them its new runs are refused on their head, so
    // a client's flood of heavy work takes about this many processors from
    // the rest (0: no lane).
    std::size_t client_long = 0;
    // A run that waited this long for a thread is refused the same way, so
    // an answer never waits long on a burst of slow runs.
    std::chrono::milliseconds queue_wait{500};
  };
  Runs runs;

  struct Sizes {
    // Request bodies being read or held and replies being written, all
    // connections together (a reply shared with its owner, Response::pieces,
    // is not counted again): past it a request is answered 503 with
    // Retry-After (kFull), so slow clients cannot make the server hold more.
    // A body holds only the bytes that have arrived, never what its head
    // announced; bodies together hold at most three quarters, so replies
    // (a page, /health) always find room, and one client's bodies at most
    // an eighth of that (at least one whole body): past its share that
    // client is answered kFull, and the others are not.
    std::size_t buffer_memory = std::size_t{256} << 20;
    std::size_t body = 2'097'152;
    std::size_t header = 16 * 1024;  // request line and header fields together
  };
  Sizes sizes;

  struct Timeouts {
    // From the end of one request (or the connection's start) to the end
    // of the next request's header; and for the body once the header is in.
    std::chrono::milliseconds header{30'000};
    std::chrono::milliseconds body{30'000};
    // A body that sends nothing for this long is cut: a client cannot hold
    // a connection with a head and a trickle.
    std::chrono::milliseconds body_idle{5'000};
    std::chrono::milliseconds write{30'000};
    // On stop, requests in flight get this long to finish before they are cut.
    std::chrono::milliseconds drain{5'000};
  };
  Timeouts timeouts;

  struct Connections {
    // Lowered to what the descriptor limit allows. When full, a new
    // connection is made room for by closing, in this order: the connection
    // idle longest (open, or kept alive, with no byte of a request), else
    // one of the client holding the most connections that has no run in
    // flight. A request part-way through arriving (a slow upload) is never
    // closed for it; with nothing to close, new connections wait in the
    // listen queue.
    std::size_t max = 4096;
    // Connections one client (as for Runs::client_share) may hold at once:
    // past it its own idle connection goes for the new one, or the new one
    // is closed. 0: a sixteenth of `max`, at least 64.
    std::size_t per_client = 0;
  };
  Connections connections;

  bool stop_on_signals = true;  // SIGINT and SIGTERM stop the server
  // A run told to stop gets the drain bound and a quarter second more to end.
  // One still working then (a call that cannot look at its stop flag) is
  // not waited for: with this set the process ends at once with status 0,
  // its output flushed; without, serve() returns and the server object and
  // its run threads are left to the process's end.
  bool exit_when_stuck = false;
};

// What a service of ours (the daemon, the playground, the simulator) serves
// with: a stop that ends within kStopWithin and never waits on a run that
// cannot look at its stop flag, and bodies and replies within kBufferCeiling.
ServerOptions service_options(std::string host, std::uint16_t port, unsigned threads);
// For a service whose routes run code: at most `max_runs` at once (0: the
// server's default), each bound to `deadline`, and half the slots kept for
// short requests whatever a burst of long ones holds.
void serve_runs(ServerOptions& options, std::size_t max_runs, std::chrono::milliseconds deadline);

// The priority a run is lowered to (ServerOptions::Runs::yield_after): a tenth
// of the processor's share of an ordinary thread beside it.
inline constexpr int kYieldNice = 10;

// What each server of ours keeps within, stated in its --help: the runs
// and the front-end work on posted sources together (vm::MemoryPool), the
// bodies and replies of every connection (ServerOptions::Sizes::buffer_memory),
// and the rest (connections, the process) below kOtherCeiling.
inline constexpr std::size_t kRunCeiling = std::size_t{1024} << 20;
inline constexpr std::size_t kBufferCeiling = std::size_t{256} << 20;
inline constexpr std::size_t kOtherCeiling = std::size_t{256} << 20;
// A stop (SIGINT, SIGTERM) gives requests in flight this long, then cuts
// them: every server ends within a second.
inline constexpr std::chrono::milliseconds kStopWithin{500};
// Freed large blocks go straight back to the system and the heap is kept
// to two arenas a processor, so a heavy request leaves no heap behind it; what is
// freed in the middle of the heap goes back once the work that used it ends
// (the server trims the heap when its runs fall idle).
void tune_heap();
// What a server keeps once its work has ended: the heap is given back to
// the system down to this, whatever the work before (stated in --help).
inline constexpr std::size_t kIdleCeiling = std::size_t{256} << 20;

class Server {
 public:
  // Binds and listens; the error text is the system's reason.
  static std::expected<std::unique_ptr<Server>, std::string> bind(std::shared_ptr<const Router> router,
                                                                 ServerOptions options);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // The address actually bound, as "127.0.0.1:9333" or "[::1]:9333".
  std::string address() const;
  std::uint16_t port() const;

  // Serves on the calling thread and the pool until stop() or a signal,
  // then drains; the error text says why serving could not go on. `ready`
  // runs once every thread is up, just before the first request is taken:
  // where a start notice goes, so whoever waits for it finds the server
  // whole (its threads and their memory in place, stop signals handled).
  std::expected<void, std::string> serve(const std::function<void()>& ready = {});
  // Stops accepting and ends serve(); any thread may call it.
  void stop();

 private:
  struct Impl;
  explicit Server(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
  bool abandoned_ = false;  // runs outlived the stop: impl_ is left to the process's end
};

// Whether a text is an IPv4 or IPv6 address literal.
bool is_ip_address(std::string_view host);
// Where a browser on this machine reaches a server bound to `host`: the
// loopback name for the loopback and every-interface addresses, the address
// itself otherwise (an IPv6 one in brackets).
std::string browse_host(std::string_view host);

}  // namespace qorv::net
