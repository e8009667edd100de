#include "net/server.h"

#include "support/address_range.h"
#include "support/thread_priority.h"

#include <malloc.h>
#if defined(__SANITIZE_ADDRESS__)
#define QORV_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QORV_ASAN 1
#endif
#endif
#ifndef QORV_ASAN
#define QORV_ASAN 0
#endif
#if QORV_ASAN
#include <sanitizer/allocator_interface.h>
#endif
#include <pthread.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <ctime>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include "net/site.h"

namespace qorv::net {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

std::string_view reason_phrase(unsigned status) {
  switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 413: return "Payload Too Large";
    case 415: return "Unsupported Media Type";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    case 507: return "Insufficient Storage";
    default: return "Unknown";
  }
}

// The Date header's value, rebuilt at most once a second per thread.
std::string_view http_date() {
  thread_local std::time_t last = 0;
  thread_local char buf[40];
  const std::time_t now = std::time(nullptr);
  if (now != last) {
    last = now;
    std::tm tm{};
    gmtime_r(&now, &tm);
    std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  }
  return buf;
}

// Who a run counts against: the peer's address (an IPv4 one however it
// came), or the /64 an IPv6 peer may pick any address from.
std::string client_of(const tcp::endpoint& ep) {
  auto addr = ep.address();
  if (addr.is_v6() && addr.to_v6().is_v4_mapped()) addr = asio::ip::make_address_v4(asio::ip::v4_mapped, addr.to_v6());
  if (addr.is_v4()) {
    const auto b = addr.to_v4().to_bytes();
    return std::string(reinterpret_cast<const char*>(b.data()), b.size());
  }
  const auto b = addr.to_v6().to_bytes();
  return std::string(reinterpret_cast<const char*>(b.data()), 8) + "/64";
}

std::string endpoint_text(const tcp::endpoint& ep) {
  const auto addr = ep.address();
  std::string host = addr.to_string();
  if (addr.is_v6()) host = "[" + host + "]";
  return host + ":" + std::to_string(ep.port());
}

}  // namespace

std::string browse_host(std::string_view host) {
  // Read by the one address reader: any spelling of loopback or of "every
  // interface" is browsed as localhost.
  if (const auto a = support::single_address(host); a && (support::is_loopback(host) || *a == 0 ||
                                                          *a == support::mapped_ipv4(0)))
    return "localhost";
  if (host.find(':') != std::string_view::npos) return "[" + std::string(host) + "]";
  return std::string(host);
}

// Freed memory back to the system. A sanitized build has an allocator of
// its own, which holds freed blocks back until it is told to let them go.
static void give_back_heap() {
#if QORV_ASAN
  __sanitizer_purge_allocator();
#else
  ::malloc_trim(0);
#endif
}

void tune_heap() {
  ::mallopt(M_MMAP_THRESHOLD, 256 * 1024);
  ::mallopt(M_TRIM_THRESHOLD, 4 * 1024 * 1024);
  // Two arenas a processor: a short run that shares its arena with heavy
  // work (lowered, so slow to let go of the arena's lock) waits on it; with
  // eight arenas for every thread the ordinary /api/run p99 beside heavy
  // formatting was 330-370 ms, with sixteen or more 90-140 ms (load 25-30).
  ::mallopt(M_ARENA_MAX, static_cast<int>(std::max(8u, 2 * std::thread::hardware_concurrency())));
}

ServerOptions service_options(std::string host, std::uint16_t port, unsigned threads) {
  ServerOptions o;
  o.host = std::move(host);
  o.port = port;
  o.threads = threads;
  o.exit_when_stuck = true;
  o.timeouts.drain = kStopWithin;
  o.sizes.buffer_memory = kBufferCeiling;
  return o;
}

void serve_runs(ServerOptions& options, std::size_t max_runs, std::chrono::milliseconds deadline) {
  options.runs.max = max_runs;
  options.runs.deadline = deadline;
  options.runs.long_share = 50;
}

bool is_ip_address(std::string_view host) { return support::single_address(host).has_value(); }

class Session;

// The authority of an absolute-form target ("http://a:1/p" gives "a:1"),
// nothing for the origin form. Any other scheme names another server.
std::optional<std::string_view> absolute_authority(std::string_view target) {
  if (target.starts_with('/') || target == "*") return std::nullopt;
  const auto sep = target.find("://");
  if (sep == std::string_view::npos) return std::string_view();  // authority form: no server of ours
  if (!beast::iequals(target.substr(0, sep), "http")) return std::string_view();
  const std::string_view rest = target.substr(sep + 3);
  return rest.substr(0, rest.find_first_of("/?#"));
}

// The name of a field that must appear once and appears more often.
std::optional<std::string_view> repeated_field(const std::vector<Header>& headers) {
  bool host = false;
  bool origin = false;
  for (const auto& h : headers) {
    bool* seen = beast::iequals(h.name, "host") ? &host : beast::iequals(h.name, "origin") ? &origin : nullptr;
    if (!seen) continue;
    if (*seen) return seen == &host ? std::string_view("Host") : std::string_view("Origin");
    *seen = true;
  }
  return std::nullopt;
}

// Methods a page may not use on another site's server.
bool changes_state(Method m) { return m != Method::Get && m != Method::Head && m != Method::Options; }

// Who may start a Route::runs handler now: every slot, each client's share
// of them, and the long runs.
struct RunSlots {
  std::atomic<std::size_t> running{0};  // handlers at work or queued
  std::atomic<std::uint64_t> begun{0};
  std::size_t max = 0;
  std::atomic<std::size_t> long_running{0};  // runs past ServerOptions::Runs::long_after
  std::size_t long_cap = 0;
  std::size_t client_cap = 0;   // ServerOptions::Runs::client_share in runs; 0: none
  std::size_t client_long = 0;  // ServerOptions::Runs::client_long
  std::mutex clients_lock;
  std::unordered_map<std::string, std::size_t> clients;  // runs of each client that has one
  std::unordered_map<std::string, std::size_t> long_of;  // long runs of each client that has one

  // A run slot of this client's share; false when it holds its share already.
  bool take_client_slot(const std::string& client) {
    if (client_cap == 0) return true;
    std::lock_guard g(clients_lock);
    auto& n = clients[client];
    if (n >= client_cap) return false;
    ++n;
    return true;
  }
  // Whether a run of this client would be refused now (its share or every
  // slot taken): asked on the request's head, so a burst past its share is
  // refused before its body is read.
  // A client whose lane of long runs is full is refused too, until one ends.
  bool would_refuse(const std::string& client) {
    if (running.load(std::memory_order_relaxed) >= max) return true;
    if (client_cap == 0 && client_long == 0) return false;
    std::lock_guard g(clients_lock);
    if (client_long != 0)
      if (const auto it = long_of.find(client); it != long_of.end() && it->second >= client_long) return true;
    const auto it = clients.find(client);
    return client_cap != 0 && it != clients.end() && it->second >= client_cap;
  }
  // The long runs a client may have at once (ServerOptions::Runs::client_long):
  // false when it has them, and the next one is stopped.
  bool take_long_slot(const std::string& client) {
    if (client_long == 0) return true;
    std::lock_guard g(clients_lock);
    auto& n = long_of[client];
    if (n >= client_long) return false;
    ++n;
    return true;
  }
  void release_long_slot(const std::string& client) {
    if (client_long == 0) return;
    std::lock_guard g(clients_lock);
    if (auto it = long_of.find(client); it != long_of.end() && --it->second == 0) long_of.erase(it);
  }
  void release_client_slot(const std::string& client) {
    if (client_cap == 0) return;
    std::lock_guard g(clients_lock);
    if (auto it = clients.find(client); it != clients.end() && --it->second == 0) clients.erase(it);
  }
};

// The bytes of bodies and replies held (ServerOptions::Sizes::buffer_memory).
struct BufferRoom {
  std::atomic<std::size_t> buffered{0};  // in use
  std::atomic<std::size_t> bodies{0};    // of buffered: request bodies
  std::size_t body_room = 0;             // bound of bodies
  std::size_t client_body = 0;           // bound of one Holder::body
};

// The connections and what each client holds of them.
struct ConnectionTable {
  std::atomic<std::size_t> active{0};
  std::mutex lock;  // guards all below, and each Holder
  std::map<std::uint64_t, std::weak_ptr<Session>> sessions;  // oldest first
  std::uint64_t next_id = 0;

  // What each client holds: its connections, the body bytes it has sent
  // that are held, and its connections idle now (keys of `idle`).
  struct Holder {
    std::size_t conns = 0;
    std::size_t body = 0;
    std::set<std::uint64_t> idle;
  };
  std::unordered_map<std::string, Holder> holders;
  // Connections with no byte of a request, by when they became idle: the
  // first to go when the server is full.
  std::map<std::uint64_t, std::weak_ptr<Session>> idle;
  std::uint64_t next_idle = 1;
  std::size_t client_conns = 0;  // bound of one Holder::conns

  // Forgets a client that holds nothing. Under `lock`.
  void drop_if_empty(const std::string& client) {
    const auto it = holders.find(client);
    if (it != holders.end() && it->second.conns == 0 && it->second.body == 0 && it->second.idle.empty())
      holders.erase(it);
  }
};

// What the server and its sessions share.
struct Shared {
  std::shared_ptr<const Router> router;
  ServerOptions opt;
  std::optional<Site> site;
  asio::thread_pool* run_pool = nullptr;  // where handlers of Route::runs go
  RunSlots slots;
  BufferRoom room;
  ConnectionTable conns;
  std::atomic<int> stop_signal{0};  // the signal (or SIGTERM for stop()) once stopping
  std::atomic<bool> stopping{false};

  // Work that ended left its heap freed but mapped: the allocator keeps
  // free pages in the middle of its arenas. Given back once no run has
  // been at work for kTrimQuiet, never while runs come and go: a trim holds
  // each arena's lock while it walks it (after heavy posts 0.4-1.7 s),
  // and every run allocating in that arena waited it out. The trim has a
  // thread of its own, so neither a run thread nor a stop waits on it.
  static constexpr std::chrono::milliseconds kTrimQuiet{500};
  struct Trim {
    std::optional<asio::strand<asio::io_context::executor_type>> strand;
    std::optional<asio::steady_timer> timer;  // on strand
  };
  Trim trim;

  static void after_run(const std::shared_ptr<Shared>& self) {
    if (self->slots.running.load() != 0 || !self->trim.strand) return;
    const std::uint64_t begun = self->slots.begun.load();
    asio::post(*self->trim.strand, [weak = std::weak_ptr<Shared>(self), begun] {
      const auto s = weak.lock();
      if (!s) return;
      s->trim.timer->expires_after(kTrimQuiet);  // a later idle moment puts it off again
      s->trim.timer->async_wait([weak, begun](beast::error_code ec) {
        const auto s = weak.lock();
        if (ec || !s || s->stopping.load() || s->slots.running.load() != 0 || s->slots.begun.load() != begun) return;
        static std::atomic<bool> trimming{false};
        if (trimming.exchange(true)) return;
        try {
          std::thread([] {
            give_back_heap();
            trimming.store(false);
          }).detach();
        } catch (const std::exception&) {
          trimming.store(false);  // no thread to be had: the next quiet moment tries again
        }
      });
    });
  }
};

class Session : public std::enable_shared_from_this<Session> {
  const std::string client_;  // client_of() the peer

 public:
  Session(tcp::socket&& socket, std::shared_ptr<Shared> shared, std::string client)
      : client_(std::move(client)),
        stream_(std::move(socket)),
        shared_(std::move(shared)),
        timers_(stream_.get_executor()) {}

  ~Session() {
    unhold();
    std::lock_guard g(shared_->conns.lock);
    unlist_idle_locked();
    shared_->conns.sessions.erase(id_);
    if (auto it = shared_->conns.holders.find(client_); it != shared_->conns.holders.end() && it->second.conns > 0)
      --it->second.conns;
    shared_->conns.drop_if_empty(client_);
    shared_->conns.active.fetch_sub(1, std::memory_order_relaxed);
  }

  const std::string& client() const { return client_; }

  // From the accept loop, for a full server: closes this connection for a
  // new one unless a run of its own is in flight (with `only_idle`, unless
  // a byte of a request came meanwhile). False when it cannot go.
  bool evictable() const { return !in_run_.load(std::memory_order_acquire) && !evicted_.load(); }
  bool evict(bool only_idle) {
    if (in_run_.load(std::memory_order_acquire) || evicted_.exchange(true)) return false;
    asio::post(stream_.get_executor(), [self = shared_from_this(), only_idle] {
      if (!self->run_.running && (self->idle_ || !only_idle)) return self->close();
      self->evicted_.store(false);  // a request began meanwhile: it stays
    });
    return true;
  }
  // Off the idle list, for whoever takes it off. Under ConnectionTable::lock.
  void unlist_idle_locked() {
    if (idle_seq_ == 0) return;
    shared_->conns.idle.erase(idle_seq_);
    auto& holders = shared_->conns.holders;
    if (auto it = holders.find(client_); it != holders.end()) it->second.idle.erase(idle_seq_);
    idle_seq_ = 0;
  }

  void start() {
    {
      std::lock_guard g(shared_->conns.lock);
      id_ = shared_->conns.next_id++;
      shared_->conns.sessions.emplace(id_, weak_from_this());
      // Idle from the start, before the next connection is taken: a client
      // past its share finds this one among those it may lose.
      list_idle_locked();
    }
    asio::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->read_header(); });
  }

  // On the session's strand: an idle connection closes now, one in the
  // middle of a request closes after its answer; a run in flight is told to stop.
  void on_stop(bool cut) {
    if (run_.running) raise(shared_->stop_signal.load());
    if (cut || idle_) close();
  }
  auto executor() { return stream_.get_executor(); }

 private:
  const ServerOptions& opt() const { return shared_->opt; }

  void read_header() {
    if (shared_->stopping.load(std::memory_order_relaxed)) return close();
    in_.parser.emplace();
    in_.parser->header_limit(static_cast<std::uint32_t>(opt().sizes.header));
    in_.parser->body_limit(boost::none);  // the body is checked after routing
    idle_ = in_.buffer.size() == 0;
    if (idle_)
      list_idle();
    else
      idle_turn_ = 0;
    in_.header_bytes = 0;
    stream_.expires_after(opt().timeouts.header);
    read_header_part();
  }

  // The header in parts, counting the bytes the parser takes: it drops
  // each field once parsed, so its own limit bounds one field, not their sum.
  void read_header_part() {
    http::async_read_some(stream_, in_.buffer, *in_.parser,
                          [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                            self->on_header_part(ec, n);
                          });
  }

  void list_idle() {
    std::lock_guard g(shared_->conns.lock);
    list_idle_locked();
  }
  void list_idle_locked() {
    if (idle_seq_ != 0) return;
    idle_seq_ = idle_turn_ != 0 ? std::exchange(idle_turn_, 0) : shared_->conns.next_idle++;
    shared_->conns.idle.emplace(idle_seq_, weak_from_this());
    shared_->conns.holders[client_].idle.insert(idle_seq_);
  }
  void unlist_idle() {
    std::lock_guard g(shared_->conns.lock);
    unlist_idle_locked();
  }

  void on_header_part(beast::error_code ec, std::size_t n) {
    if (n > 0 && idle_) {
      idle_ = false;
      unlist_idle();
    }
    in_.header_bytes += n;
    if (!ec && in_.header_bytes > opt().sizes.header) ec = http::error::header_limit;
    if (!ec && !in_.parser->is_header_done()) return read_header_part();
    on_header(ec);
  }

  void on_header(beast::error_code ec) {
    if (idle_) {
      idle_ = false;
      unlist_idle();
    }
    if (ec) {
      // A closed, reset, timed-out or stopped connection gets no answer;
      // a request that breaks the protocol gets one and the connection ends.
      if (ec == http::error::end_of_stream || ec == asio::error::eof || ec == beast::error::timeout ||
          ec == asio::error::operation_aborted || ec == asio::error::connection_reset ||
          ec == asio::error::bad_descriptor || ec == http::error::partial_message)
        return close();
      in_.keep_alive = false;
      return respond(Response::empty(ec == http::error::header_limit ? 431 : 400), true);
    }
    auto& msg = in_.parser->get();
    in_.req = Request{};
    in_.req.method = method_from(std::string_view(msg.method_string().data(), msg.method_string().size()));
    in_.req.target.assign(msg.target().data(), msg.target().size());
    for (const auto& f : msg.base())
      in_.req.headers.push_back(Header{std::string(f.name_string()), std::string(f.value())});
    in_.keep_alive = in_.parser->keep_alive();
    in_.head = in_.req.method == Method::Head;

    const auto length = in_.parser->content_length();
    const bool has_body = in_.parser->chunked() || (length && *length > 0);
    // Two Host or two Origin fields leave open which one a check judged and
    // which one a proxy or a later reader takes: the request is refused.
    if (const auto twice = repeated_field(in_.req.headers)) {
      in_.keep_alive = false;
      return respond(Response::text(400, "Bad request: more than one " + std::string(*twice) + " field\n"), true);
    }
    // Only this server's own names, whatever the route: a page of another
    // site that reaches it through a rebound DNS name is told no. The
    // authority of an absolute-form target takes the place of Host.
    const auto authority = absolute_authority(in_.req.target);
    if (!shared_->site->host_allowed(authority ? authority : in_.req.header("host"))) {
      in_.keep_alive = false;
      return respond(Response::text(421, shared_->site->host_refusal()), true);
    }
    if (changes_state(in_.req.method) && !shared_->site->origin_allowed(in_.req.header("origin")))
      return respond(Response::text(403, std::string(kCrossOrigin)), has_body);
    RouteMatch m = shared_->router->match(in_.req.method, in_.req.target, in_.req.params);
    // A body nobody reads leaves the connection unusable for the next request.
    if (!m.route) return respond(*m.answer, has_body);
    in_.route = m.route;
    if (in_.route->gate)
      if (auto refused = in_.route->gate(in_.req)) return respond(*refused, has_body);
    if (in_.route->body == BodyRule::None) return run_handler(has_body);

    if (!is_json_content_type(in_.req.header("content-type")))
      return respond(Response::text(415, std::string(kExpectJson)), has_body);
    if (length && *length > opt().sizes.body)
      return respond(Response::text(413, std::string(kBufferFailed) + std::string(kLengthLimit)), true);
    if (!has_body) return run_handler(false);
    // A run that would be refused is refused on its head: a client bursting
    // past its share never has the server read its bodies only to say no.
    if (in_.route->runs && shared_->slots.would_refuse(client_)) return respond(busy(), true);
    // The body's room is taken as its bytes arrive (read_body_part): an
    // announced length alone holds nothing.

    const auto expect = in_.req.header("expect");
    if (expect && expect->size() == 12 && beast::iequals(*expect, "100-continue")) {
      out_.text = "HTTP/1.1 100 Continue\r\n\r\n";
      stream_.expires_after(opt().timeouts.write);
      return asio::async_write(stream_, asio::buffer(out_.text),
                               [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                 if (ec) return self->close();
                                 self->read_body();
                               });
    }
    read_body();
  }

  void read_body() {
    in_.parser->body_limit(static_cast<std::uint64_t>(opt().sizes.body));
    in_.body_deadline = std::chrono::steady_clock::now() + opt().timeouts.body;
    read_body_part();
  }

  // The body in parts: each part's bytes are held as they come, and a body
  // that sends nothing for timeouts.body_idle is cut.
  void read_body_part() {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(in_.body_deadline - std::chrono::steady_clock::now());
    stream_.expires_after(std::max(std::chrono::milliseconds(1), std::min(opt().timeouts.body_idle, left)));
    http::async_read_some(stream_, in_.buffer, *in_.parser,
                          [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_body_part(ec); });
  }

  void on_body_part(beast::error_code ec) {
    if (!ec) {
      // What the body holds: its bytes parsed and those still buffered.
      const std::size_t have = in_.parser->get().body().size() + in_.buffer.size();
      if (have > held_.body && !hold_body(have - held_.body)) return respond(full(), true);
      if (!in_.parser->is_done()) return read_body_part();
    }
    on_body(ec);
  }

  // Bytes of a body or reply taken from ServerOptions::Sizes::buffer_memory.
  bool hold(std::size_t bytes) {
    if (shared_->room.buffered.fetch_add(bytes, std::memory_order_relaxed) + bytes > opt().sizes.buffer_memory) {
      shared_->room.buffered.fetch_sub(bytes, std::memory_order_relaxed);
      return false;
    }
    held_.bytes += bytes;
    return true;
  }
  // Bytes of a body: within the bodies' room and this client's share of it.
  // A refused body lets go of what it held in the same step, so another body
  // of its client checked just after is not refused for bytes being dropped.
  bool hold_body(std::size_t bytes) {
    std::lock_guard g(shared_->conns.lock);
    auto& mine = shared_->conns.holders[client_];
    if (mine.body + bytes > shared_->room.client_body ||
        shared_->room.bodies.load(std::memory_order_relaxed) + bytes > shared_->room.body_room || !hold(bytes)) {
      unhold_body_locked();
      return false;
    }
    mine.body += bytes;
    shared_->room.bodies.fetch_add(bytes, std::memory_order_relaxed);
    held_.body += bytes;
    return true;
  }
  void unhold_body_locked() {
    if (held_.body == 0) return;
    if (auto it = shared_->conns.holders.find(client_); it != shared_->conns.holders.end())
      it->second.body -= std::min(it->second.body, held_.body);
    shared_->room.bodies.fetch_sub(held_.body, std::memory_order_relaxed);
    shared_->room.buffered.fetch_sub(held_.body, std::memory_order_relaxed);
    held_.bytes -= held_.body;
    held_.body = 0;
  }
  void unhold() {
    if (held_.body != 0) {
      std::lock_guard g(shared_->conns.lock);
      unhold_body_locked();
    }
    shared_->room.buffered.fetch_sub(held_.bytes, std::memory_order_relaxed);
    held_.bytes = 0;
  }
  static Response full() {
    Response r = Response::text(503, std::string(kFull));
    r.headers.push_back(Header{"retry-after", "1"});
    return r;
  }

  void on_body(beast::error_code ec) {
    if (ec == http::error::body_limit)
      return respond(Response::text(413, std::string(kBufferFailed) + std::string(kLengthLimit)), true);
    if (ec == beast::error::timeout || ec == asio::error::operation_aborted || ec == asio::error::bad_descriptor)
      return close();  // the stream is closed already: no answer can go out
    if (ec) return respond(Response::text(400, std::string(kBufferFailed) + ec.message()), true);
    in_.req.body = std::move(in_.parser->get().body());
    run_handler(false);
  }

  void run_handler(bool close_after) {
    if (in_.route->runs) return run_code(close_after);
    Response res;
    try {
      res = in_.route->handler(in_.req);
    } catch (const std::exception&) {
      res = Response::empty(500);
    }
    respond(res, close_after);
  }

  void respond(const Response& given, bool close_after) {
    // The request's body is done with: its room goes to the reply.
    in_.req.body = std::string();
    unhold();
    const Response* chosen = &given;
    const std::size_t own = given.body.size();
    Response refusal;
    if (!in_.head && !hold(own + 512)) {
      refusal = full();
      (void)hold(refusal.body.size() + 512);  // small: may pass the bound by this much
      chosen = &refusal;
    }
    const Response& res = *chosen;
    out_.pieces = res.pieces;
    out_.close_after = close_after || !in_.keep_alive || shared_->stopping.load(std::memory_order_relaxed);
    out_.text.clear();
    out_.text.reserve(160 + res.body.size());
    out_.text += "HTTP/1.1 ";
    out_.text += std::to_string(res.status);
    out_.text += ' ';
    out_.text += reason_phrase(res.status);
    out_.text += "\r\n";
    for (const auto& h : shared_->router->common_headers()) {
      out_.text += h.name;
      out_.text += ": ";
      out_.text += h.value;
      out_.text += "\r\n";
    }
    for (const auto& h : res.headers) {
      out_.text += h.name;
      out_.text += ": ";
      out_.text += h.value;
      out_.text += "\r\n";
    }
    if (!res.content_type.empty()) {
      out_.text += "content-type: ";
      out_.text += res.content_type;
      out_.text += "\r\n";
    }
    out_.text += "content-length: ";
    out_.text += std::to_string(res.size());
    out_.text += "\r\ndate: ";
    out_.text += http_date();
    out_.text += out_.close_after ? "\r\nconnection: close\r\n\r\n" : "\r\n\r\n";
    if (!in_.head) out_.text += res.body;
    out_.bufs.clear();
    out_.bufs.push_back(asio::buffer(out_.text));
    if (in_.head) out_.pieces.clear();
    for (const auto& p : out_.pieces) out_.bufs.push_back(asio::buffer(*p));
    // Its place among the idle is taken before its client can see the
    // answer: a connection answered first has waited longest, whichever
    // write ends first.
    if (!out_.close_after) {
      std::lock_guard g(shared_->conns.lock);
      idle_turn_ = shared_->conns.next_idle++;
    }
    stream_.expires_after(opt().timeouts.write);
    asio::async_write(stream_, out_.bufs, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      self->out_.pieces.clear();
      self->unhold();
      // A large body or reply leaves no buffer behind on a connection that stays.
      if (self->out_.text.capacity() > 64 * 1024) self->out_.text = std::string();
      if (self->in_.buffer.size() == 0 && self->in_.buffer.capacity() > 64 * 1024) self->in_.buffer.shrink_to_fit();
      self->in_.parser.reset();
      if (ec) return self->close();
      if (self->out_.close_after) return self->linger_close();
      self->read_header();
    });
  }

  // A handler that runs submitted code goes to the run pool, so the threads
  // that serve connections stay free; meanwhile the connection is watched,
  // and the run is told to stop when its client goes away or the server stops.
  void run_code(bool close_after) {
    // Full: refused now, so a burst of slow runs never makes others wait long.
    // A client past its own share is refused before it counts against all.
    if (!shared_->slots.take_client_slot(client_)) return respond(busy(), close_after);
    if (shared_->slots.running.fetch_add(1) >= shared_->slots.max) {
      shared_->slots.running.fetch_sub(1);
      shared_->slots.release_client_slot(client_);
      return respond(busy(), close_after);
    }
    shared_->slots.begun.fetch_add(1);
    run_.stop = std::make_shared<std::atomic<int>>(0);
    in_.req.stop = run_.stop.get();
    run_.running = true;
    in_run_.store(true, std::memory_order_release);
    run_.cut_for_share = false;
    // Past long_after the run is a long one, and long ones keep to their share.
    timers_.long_run.expires_after(opt().runs.long_after);
    timers_.long_run.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (ec || !self->run_.running || self->run_.long_counted) return;
      if (self->shared_->slots.long_running.fetch_add(1) >= self->shared_->slots.long_cap) {
        self->shared_->slots.long_running.fetch_sub(1);
        self->run_.cut_for_share = true;
        self->raise(SIGTERM);
        return;
      }
      self->run_.long_counted = true;
    });
    if (shared_->slots.client_long != 0) watch_lane();
    run_.number = run_.worker->next();
    // Past yield_after the run gives way: its thread is lowered, so what
    // heavy work there is never holds short requests back.
    if (opt().runs.yield_after.count() > 0) {
      watch_yield(run_.number, std::chrono::steady_clock::now());
    } else if (opt().runs.deadline.count() > 0) {
      // Lowered by itself or for its client's lane, a run is raised back at
      // its deadline, so it reaches its cut at once: four lowered 240 MB
      // fills answered 14 s after a 2 s deadline at load 30.
      timers_.yield.expires_after(opt().runs.deadline);
      timers_.yield.async_wait([worker = run_.worker, run = run_.number](beast::error_code ec) {
        if (!ec) worker->restore(run);
      });
    }
    run_.client_gone = false;
    run_.close_after = close_after;
    if (shared_->stopping.load()) raise(shared_->stop_signal.load());
    watch_client();
    // Counted out when the handler ends, or when a stopped pool drops it unrun.
    std::shared_ptr<void> slot(nullptr, [shared = shared_, client = client_](void*) {
      shared->slots.release_client_slot(client);
      shared->slots.running.fetch_sub(1);
    });
    // 0: waiting for a thread, 1: running, 2: refused while it waited.
    auto turn = std::make_shared<std::atomic<int>>(0);
    // Slow runs holding every thread: refused rather than kept waiting longer.
    timers_.wait.expires_after(opt().runs.queue_wait);
    timers_.wait.async_wait([self = shared_from_this(), turn](beast::error_code ec) {
      int waiting = 0;
      if (ec || !turn->compare_exchange_strong(waiting, 2)) return;
      self->on_run_done(busy());
    });
    asio::post(*shared_->run_pool, [self = shared_from_this(), slot = std::move(slot), turn,
                                worker = run_.worker]() mutable {
      if (int waiting = 0; !turn->compare_exchange_strong(waiting, 1)) return;  // answered already
      // A long run has its thread lowered (ServerOptions::Runs::yield_after, and
      // vm::GuardOptions::yield_after from inside a run); the next run
      // starts at the pool's own again, where the system lets us raise it
      // back.
      const pid_t tid = support::this_thread_id();
      // The pool's own priority, read once a thread; read again only after
      // a run that was lowered (by itself or for its client's lane).
      thread_local int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
      worker->begin(tid, nice);
      Response res;
      try {
        res = self->in_.route->handler(self->in_.req);
      } catch (const std::exception&) {
        res = Response::empty(500);
      }
      const bool lowered_here = worker->end();  // both asked: each clears its mark
      if (support::take_lowered() || lowered_here)
        if (const int now = ::getpriority(PRIO_PROCESS, static_cast<id_t>(tid)); now != nice)
          if (::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice) != 0) nice = now;  // the system keeps it low
      slot.reset();  // free before the answer leaves, so the client's next run finds room
      // Taken before the session is handed on: the order in which a call's
      // arguments are made is not fixed.
      auto shared = self->shared_;
      auto ex = self->stream_.get_executor();
      asio::post(ex, [self = std::move(self), res = std::move(res)]() mutable { self->on_run_done(std::move(res)); });
      Shared::after_run(shared);
    });
  }

  // A client's runs that have worked long_after (processor time: on a busy
  // machine a short run waits long for a processor) keep to its lane; one
  // past it is stopped like one past the long share. Lowered instead, they
  // still took the heap's and the memory map's locks from everyone
  // (ordinary p99 118 ms beside sixteen 2 MiB guard posts of one address).
  void watch_lane() {
    timers_.lane.expires_after(opt().runs.long_after);
    timers_.lane.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (ec || !self->run_.running || self->run_.long_lane || self->run_.cut_for_share) return;
      const auto worked = self->run_.worker->worked(self->run_.number);
      if (!worked || *worked < self->opt().runs.long_after) return self->watch_lane();  // waiting, or short so far
      if (self->shared_->slots.take_long_slot(self->client_)) {
        self->run_.long_lane = true;
        return;
      }
      self->run_.cut_for_share = true;
      self->raise(SIGTERM);
    });
  }

  // Lowers the run once its thread has worked yield_after (processor time,
  // not wall time: on a busy machine a short run waits long for a
  // processor, and lowering it then would only make it wait longer); looked
  // at every yield_after of wall time.
  void watch_yield(std::uint64_t run, std::chrono::steady_clock::time_point began) {
    timers_.yield.expires_after(opt().runs.yield_after);
    timers_.yield.async_wait([self = shared_from_this(), run, began](beast::error_code ec) {
      if (ec) return;
      const auto worked = self->run_.worker->worked(run);
      if (!worked) return;  // ended
      if (*worked < self->opt().runs.yield_after) return self->watch_yield(run, began);
      if (!self->run_.worker->lower(run)) return;
      const auto deadline = self->opt().runs.deadline;
      const auto passed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
      if (deadline.count() <= 0) return;
      // At its deadline it is raised back, so it reaches its cut and its
      // answer at once even on a busy machine.
      self->timers_.yield.expires_after(std::max(deadline - passed, std::chrono::milliseconds(0)));
      self->timers_.yield.async_wait([worker = self->run_.worker, run](beast::error_code e) {
        if (!e) worker->restore(run);
      });
    });
  }

  static Response busy() {
    Response r = Response::text(503, std::string(kBusy));
    r.headers.push_back(Header{"retry-after", "1"});
    return r;
  }

  void watch_client() {
    stream_.socket().async_wait(tcp::socket::wait_read,
                                [self = shared_from_this()](beast::error_code ec) { self->on_readable(ec); });
  }

  void on_readable(beast::error_code ec) {
    if (!run_.running || ec == asio::error::operation_aborted) return;
    if (!ec) {
      char c;
      const ssize_t n = ::recv(stream_.socket().native_handle(), &c, 1, MSG_PEEK | MSG_DONTWAIT);
      if (n > 0) return;  // the next request already: the client is still there
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return watch_client();
    }
    run_.client_gone = true;
    raise(SIGPIPE);
  }

  void raise(int sig) {
    if (!run_.stop) return;
    int none = 0;
    run_.stop->compare_exchange_strong(none, sig != 0 ? sig : SIGTERM, std::memory_order_relaxed);
    run_.worker->restore();  // a run told to stop ends at full speed
  }

  void on_run_done(Response res) {
    run_.running = false;
    in_run_.store(false, std::memory_order_release);
    timers_.wait.cancel();
    timers_.long_run.cancel();
    timers_.yield.cancel();
    timers_.lane.cancel();
    if (run_.long_lane) {
      run_.long_lane = false;
      shared_->slots.release_long_slot(client_);
    }
    if (run_.long_counted) {
      run_.long_counted = false;
      shared_->slots.long_running.fetch_sub(1);
    }
    if (run_.cut_for_share && !shared_->stopping.load()) res = busy();
    beast::error_code ec;
    stream_.socket().cancel(ec);
    in_.req.stop = nullptr;
    if (run_.client_gone) return close();
    respond(res, run_.close_after);
  }

  // Ends the connection after an answer. Unread request bytes would make
  // the kernel reset the connection, and the client could lose the answer:
  // the sending side is shut and what still arrives is read and dropped for
  // a short while.
  void linger_close() {
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    if (ec) return close();
    out_.drain.resize(16 * 1024);
    stream_.expires_after(std::chrono::seconds(2));
    drain_some();
  }

  void drain_some() {
    stream_.async_read_some(asio::buffer(out_.drain), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
      self->out_.drained += n;
      if (ec || self->out_.drained > 4 * self->opt().sizes.body) return self->close();
      self->drain_some();
    });
  }

  void close() {
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
    stream_.socket().close(ec);
  }

  beast::tcp_stream stream_;
  std::shared_ptr<Shared> shared_;
  struct Timers {
    explicit Timers(const beast::tcp_stream::executor_type& ex) : wait(ex), long_run(ex), yield(ex), lane(ex) {}
    asio::steady_timer wait;      // bounds a run's wait for a thread
    asio::steady_timer long_run;  // marks a run long (ServerOptions::Runs::long_after)
    asio::steady_timer yield;     // lowers a run (ServerOptions::Runs::yield_after)
    asio::steady_timer lane;      // keeps a client's long runs to its lane (ServerOptions::Runs::client_long)
  };
  Timers timers_;
  // The thread a run of this session is on, for the yield timer. Its own
  // object, kept by the run: a thread lowered after the run let go of it
  // would start the next one low.
  struct Worker {
    std::mutex lock;
    pid_t tid = 0;  // 0: no run at work
    int base = 0;   // the thread's priority when the run began
    clockid_t clock{};  // the thread's processor-time clock
    bool lowered = false;  // lower() ran for this run
    std::uint64_t run = 0;  // which of the session's runs: a late timer lowers no later one
    std::uint64_t next() {
      std::lock_guard g(lock);
      return ++run;
    }
    void begin(pid_t t, int nice) {
      clockid_t c{};
      const bool timed = ::pthread_getcpuclockid(::pthread_self(), &c) == 0;
      std::lock_guard g(lock);
      tid = t;
      base = nice;
      clock = timed ? c : CLOCK_MONOTONIC;  // no clock of its own: wall time
      ::clock_gettime(clock, &started);
    }
    timespec started{};  // the clock when the run began
    // The processor time the run has used (none once it ended).
    std::optional<std::chrono::milliseconds> worked(std::uint64_t which) {
      std::lock_guard g(lock);
      if (tid == 0 || which != run) return std::nullopt;
      timespec ts{};
      if (::clock_gettime(clock, &ts) != 0) return std::chrono::milliseconds::max();
      const auto ms = [](const timespec& t) { return std::chrono::milliseconds(t.tv_sec * 1000 + t.tv_nsec / 1'000'000); };
      return ms(ts) - ms(started);
    }
    // Whether the run was lowered while it worked.
    bool end() {
      std::lock_guard g(lock);
      tid = 0;
      return std::exchange(lowered, false);
    }
    // Whether the run is still at work (and now low).
    bool lower(std::uint64_t which) {
      std::lock_guard g(lock);
      if (tid == 0 || which != run) return false;
      lowered = true;
      if (::getpriority(PRIO_PROCESS, static_cast<id_t>(tid)) < kYieldNice)
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), kYieldNice);
      return true;
    }
    // Back to the pool's own priority (0 for which: whatever run is at work).
    void restore(std::uint64_t which = 0) {
      std::lock_guard g(lock);
      if (tid == 0 || (which != 0 && which != run)) return;
      if (::getpriority(PRIO_PROCESS, static_cast<id_t>(tid)) != base)
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), base);
    }
  };
  // The Route::runs handler of this session, while one is in flight.
  struct Run {
    std::shared_ptr<Worker> worker = std::make_shared<Worker>();
    std::shared_ptr<std::atomic<int>> stop;  // its stop flag (Request::stop)
    std::uint64_t number = 0;                // its number with `worker`
    bool running = false;                    // at work
    bool long_counted = false;               // counted in RunSlots::long_running
    bool long_lane = false;                  // holds one of its client's RunSlots::client_long slots
    bool cut_for_share = false;              // stopped for passing the long share
    bool client_gone = false;
    bool close_after = false;  // the connection closes after its answer
  };
  Run run_;
  std::atomic<bool> in_run_{false};   // run_.running, for the accept loop
  std::atomic<bool> evicted_{false};  // closed for a newer connection
  // What this connection holds of BufferRoom::buffered, and of that the
  // body's bytes (BufferRoom::bodies).
  struct Held {
    std::size_t bytes = 0;
    std::size_t body = 0;
  };
  Held held_;
  std::uint64_t idle_seq_ = 0;  // key in ConnectionTable::idle; 0: not listed (under its lock)
  std::uint64_t idle_turn_ = 0;  // the key taken when its answer went out; 0: none
  std::uint64_t id_ = 0;
  bool idle_ = true;  // waiting for the first byte of a request
  // The request being read.
  struct Reading {
    beast::flat_buffer buffer;
    std::optional<http::request_parser<http::string_body>> parser;
    Request req;
    const Route* route = nullptr;
    std::size_t header_bytes = 0;
    std::chrono::steady_clock::time_point body_deadline;
    bool keep_alive = true;
    bool head = false;
  };
  Reading in_;
  // The answer being written, and what is read and dropped after it.
  struct Writing {
    std::string text;
    std::vector<std::shared_ptr<const std::string>> pieces;  // of the reply (Response::pieces)
    std::vector<asio::const_buffer> bufs;
    bool close_after = false;
    std::vector<char> drain;
    std::size_t drained = 0;
  };
  Writing out_;
};

struct Server::Impl {
  asio::io_context io;
  tcp::acceptor acceptor{io};
  asio::signal_set signals{io};
  asio::steady_timer accept_timer{io};
  asio::steady_timer drain_timer{io};
  std::shared_ptr<Shared> shared = std::make_shared<Shared>();
  tcp::endpoint local;
  std::size_t max_connections = 0;
  std::chrono::steady_clock::time_point drain_deadline;

  void accept() {
    if (shared->stopping.load()) return;
    if (shared->conns.active.load(std::memory_order_relaxed) >= max_connections && !room_possible()) {
      // Full of runs: new connections wait in the listen queue until one ends.
      accept_timer.expires_after(std::chrono::milliseconds(10));
      accept_timer.async_wait([this](beast::error_code ec) {
        if (!ec) accept();
      });
      return;
    }
    acceptor.async_accept(asio::make_strand(io), [this](beast::error_code ec, tcp::socket socket) {
      if (ec == asio::error::operation_aborted || shared->stopping.load()) return;
      if (ec) {
        // Out of descriptors or a connection that went away before it was
        // taken: wait a moment and go on accepting.
        accept_timer.expires_after(std::chrono::milliseconds(50));
        accept_timer.async_wait([this](beast::error_code e) {
          if (!e) accept();
        });
        return;
      }
      beast::error_code ignored;
      const auto peer = socket.remote_endpoint(ignored);
      std::string client = ignored ? std::string() : client_of(peer);
      if (!admit(client)) {
        // Its client holds its share, all at work: this one is not taken.
        socket.close(ignored);
        return accept();
      }
      socket.set_option(tcp::no_delay(true), ignored);
      shared->conns.active.fetch_add(1, std::memory_order_relaxed);
      std::make_shared<Session>(std::move(socket), shared, std::move(client))->start();
      accept();
    });
  }

  // Counts a new connection of `client`, making room for it: within the
  // client's own share its idle connection goes first; in a full server
  // the one idle longest, else one of the client holding the most. False
  // when the client is at its share with nothing idle.
  bool admit(const std::string& client) {
    std::vector<std::shared_ptr<Session>> seen;  // released after the lock
    std::lock_guard g(shared->conns.lock);
    auto& mine = shared->conns.holders[client];
    if (mine.conns >= shared->conns.client_conns) {
      if (!evict_idle(&mine, seen)) {
        shared->conns.drop_if_empty(client);
        return false;
      }
    } else if (shared->conns.active.load(std::memory_order_relaxed) >= max_connections) {
      if (!evict_idle(nullptr, seen)) (void)evict_top_holder(true, seen);
    }
    ++mine.conns;
    return true;
  }

  // Closes the connection idle longest (of one client, or of any). Under
  // the lock; an entry whose session is on its way out is left to its
  // destructor, which waits for the lock.
  bool evict_idle(ConnectionTable::Holder* of, std::vector<std::shared_ptr<Session>>& seen) {
    const auto take = [&](std::uint64_t key) {
      auto s = shared->conns.idle.at(key).lock();
      if (!s) return false;
      s->unlist_idle_locked();
      const bool gone = s->evict(true);
      seen.push_back(std::move(s));
      return gone;
    };
    if (of) {
      for (auto it = of->idle.begin(); it != of->idle.end();)
        if (take(*it++)) return true;
      return false;
    }
    for (auto it = shared->conns.idle.begin(); it != shared->conns.idle.end();)
      if (take((it++)->first)) return true;
    return false;
  }

  // Closes a connection without a run in flight of the client holding the
  // most connections (with `now` false, only whether there is one). Under
  // the lock.
  bool evict_top_holder(bool now, std::vector<std::shared_ptr<Session>>& seen) {
    const std::string* top = nullptr;
    std::size_t most = 0;
    for (const auto& [client, h] : shared->conns.holders)
      if (h.conns > most) {
        most = h.conns;
        top = &client;
      }
    if (!top) return false;
    for (auto& [id, weak] : shared->conns.sessions) {
      auto s = weak.lock();
      if (!s) continue;
      const bool mine = s->client() == *top && s->evictable();
      const bool gone = mine && (!now || s->evict(false));
      seen.push_back(std::move(s));
      if (gone) return true;
    }
    return false;
  }

  // Whether a new connection could be made room for now.
  bool room_possible() {
    std::vector<std::shared_ptr<Session>> seen;
    std::lock_guard g(shared->conns.lock);
    return !shared->conns.idle.empty() || evict_top_holder(false, seen);
  }

  // Runs on the io_context: stop accepting, tell every session (and every
  // run in flight), then wait for them within the drain bound.
  void begin_stop(int sig) {
    shared->stop_signal.store(sig);
    if (shared->stopping.exchange(true)) return;
    beast::error_code ec;
    acceptor.close(ec);
    signals.cancel(ec);
    accept_timer.cancel();
    notify_sessions(false);
    drain_deadline = std::chrono::steady_clock::now() + shared->opt.timeouts.drain;
    wait_drained();
  }

  void notify_sessions(bool cut) {
    std::vector<std::shared_ptr<Session>> live;
    {
      std::lock_guard g(shared->conns.lock);
      for (auto& [id, weak] : shared->conns.sessions)
        if (auto s = weak.lock()) live.push_back(std::move(s));
    }
    for (auto& s : live) {
      // On the session's own strand, like all its work.
      auto ex = s->executor();
      asio::post(ex, [s = std::move(s), cut] { s->on_stop(cut); });
    }
  }

  void wait_drained() {
    if (shared->conns.active.load() == 0) return io.stop();
    if (std::chrono::steady_clock::now() >= drain_deadline) {
      notify_sessions(true);
      drain_timer.expires_after(std::chrono::milliseconds(100));
      drain_timer.async_wait([this](beast::error_code) { io.stop(); });
      return;
    }
    drain_timer.expires_after(std::chrono::milliseconds(10));
    drain_timer.async_wait([this](beast::error_code ec) {
      if (!ec) wait_drained();
    });
  }

  void run_loop() {
    for (;;) {
      try {
        io.run();
        return;
      } catch (const std::exception&) {
        // A failure inside one connection's work must not end the service.
      }
    }
  }
};

Server::Server(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Server::~Server() {
  if (abandoned_) (void)impl_.release();  // run threads still at work use it
}

std::expected<std::unique_ptr<Server>, std::string> Server::bind(std::shared_ptr<const Router> router,
                                                                 ServerOptions options) {
  auto impl = std::make_unique<Impl>();
  beast::error_code ec;
  // The one address reader says what the host names; the socket layer is
  // given that address in its plain form.
  const auto named = support::single_address(options.host);
  if (!named) return std::unexpected("'" + options.host + "' is not an IP address");
  const auto addr = asio::ip::make_address(support::address_text(*named), ec);
  if (ec) return std::unexpected("'" + options.host + "' is not an IP address");
  const tcp::endpoint ep(addr, options.port);
  auto& a = impl->acceptor;
  a.open(ep.protocol(), ec);
  if (!ec) a.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) a.bind(ep, ec);
  if (!ec) a.listen(asio::socket_base::max_listen_connections, ec);
  if (!ec) impl->local = a.local_endpoint(ec);
  if (ec) return std::unexpected(ec.message());
  // A stop signal from the moment the port is bound ends the server in
  // order; one that comes before serve() waits in the set until then.
  if (options.stop_on_signals) {
    impl->signals.add(SIGINT, ec);
    if (!ec) impl->signals.add(SIGTERM, ec);
    if (ec) return std::unexpected(ec.message());
  }

  // Each connection holds a descriptor; keep some for everything else.
  std::size_t cap = options.connections.max;
  rlimit lim{};
  if (::getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY)
    cap = std::min<std::size_t>(cap, lim.rlim_cur > 96 ? lim.rlim_cur - 64 : 32);
  impl->max_connections = std::max<std::size_t>(cap, 1);
  auto& sh = *impl->shared;
  sh.conns.client_conns = options.connections.per_client != 0 ? options.connections.per_client
                                                              : std::max<std::size_t>(64, impl->max_connections / 16);
  sh.room.body_room = options.sizes.buffer_memory / 4 * 3;
  sh.room.client_body = std::max(sh.room.body_room / 8, std::min(sh.room.body_room, options.sizes.body));
  impl->shared->router = std::move(router);
  impl->shared->site.emplace(options.host, impl->local.port());
  impl->shared->opt = std::move(options);
  return std::unique_ptr<Server>(new Server(std::move(impl)));
}

std::string Server::address() const { return endpoint_text(impl_->local); }
std::uint16_t Server::port() const { return impl_->local.port(); }

std::expected<void, std::string> Server::serve(const std::function<void()>& ready) {
  Impl& m = *impl_;
  if (m.shared->opt.stop_on_signals)
    m.signals.async_wait([&m](beast::error_code ec, int sig) {
      if (!ec) m.begin_stop(sig);
    });
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  RunSlots& slots = m.shared->slots;
  const ServerOptions::Runs& want = m.shared->opt.runs;
  slots.max = want.max ? want.max : std::max<std::size_t>(16, 8 * std::size_t{cores});
  if (want.client_runs != 0)
    slots.client_cap = std::min(want.client_runs, slots.max);
  else if (want.client_share != 0)
    slots.client_cap = std::max<std::size_t>(std::min<std::size_t>(4, slots.max),
                                             slots.max * std::min(want.client_share, 100u) / 100);
  slots.client_long = want.client_long;
  slots.long_cap = want.long_share == 0 ? slots.max
                                        : std::max<std::size_t>(1, slots.max * std::min(want.long_share, 100u) / 100);
  // Runs are CPU-bound and may take seconds: a thread for each one
  // admitted, so the system shares the processors out (a long run lowers
  // its own priority) and a short run never waits for a long one to end.
  const unsigned run_threads =
      want.threads ? want.threads : static_cast<unsigned>(std::min<std::size_t>(slots.max, 1024));
  auto runs = std::make_unique<asio::thread_pool>(run_threads);
  m.shared->run_pool = runs.get();
  m.shared->trim.strand.emplace(asio::make_strand(m.io));
  m.shared->trim.timer.emplace(*m.shared->trim.strand);
  m.accept();

  unsigned n = m.shared->opt.threads ? m.shared->opt.threads : std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::thread> pool;
  try {
    for (unsigned k = 1; k < n; ++k) pool.emplace_back([&m] { m.run_loop(); });
  } catch (const std::exception&) {
    // Fewer threads serve as well, only slower.
  }
  if (ready) ready();
  m.run_loop();
  for (auto& t : pool) t.join();
  // Every run was told to stop; queued ones never start. One that does not
  // end just past the drain bound is left behind (ServerOptions::
  // exit_when_stuck), so a stop never waits on a call for minutes.
  runs->stop();
  const auto until = std::max(m.drain_deadline, std::chrono::steady_clock::now()) + std::chrono::milliseconds(250);
  while (m.shared->slots.running.load() != 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (m.shared->slots.running.load() != 0) {
    if (m.shared->opt.exit_when_stuck) {
      std::fflush(nullptr);
      std::_Exit(0);
    }
    // The threads still use the pool, the sessions and the io_context.
    (void)runs.release();
    abandoned_ = true;
    return {};
  }
  runs->join();
  return {};
}

void Server::stop() {
  asio::post(impl_->io, [m = impl_.get()] { m->begin_stop(SIGTERM); });
}

}  // namespace qorv::net
