/*
 * Runs the HTTP daemon around one playbook engine. run_daemon opens the record, loads the
 * playbooks, starts the periodic reload and then serves the routes of build_router. A posted event
 * is parsed, checked against the room left in the record, processed by the engine, and its JSON
 * result is both stored and returned; the evidence route later pages through those stored results.
 * Handlers share the engine and the store through the pointers in AppState, and the store guards
 * its list with its own lock. When a token is set, it gates every route except health, which
 * merely says less without it.
 */
#include "daemon/daemon.h"

#include "support/address_range.h"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <thread>

#include <fmt/format.h>

#include "net/bind.h"
#include "net/server.h"
#include "support/ascii.h"

namespace qorv::daemon {

namespace {

// Compares in time that depends on the expected token's length only.
bool same_secret(std::string_view given, std::string_view expected) {
  // Differences are only ever added to diff, never cleared, and volatile keeps the compiler from
  // ending the loop at the first mismatch. A shorter guess is compared as if padded with zero
  // bytes, but the unequal length has already set diff to 1.
  volatile unsigned char diff = given.size() == expected.size() ? 0 : 1;
  for (std::size_t k = 0; k < expected.size(); ++k) {
    const unsigned char g = k < given.size() ? static_cast<unsigned char>(given[k]) : 0;
    diff = static_cast<unsigned char>(diff | (g ^ static_cast<unsigned char>(expected[k])));
  }
  return diff == 0;
}

bool authorized(const net::Request& req, const std::string& token) {
  const auto value = req.header("authorization");
  if (!value) return false;
  // The scheme includes its one space, so everything after it is the token, taken as it stands: a
  // second space would be compared as part of it.
  constexpr std::string_view scheme = "bearer ";
  if (!support::ascii_istarts_with(*value, scheme)) return false;
  return same_secret(value->substr(scheme.size()), token);
}

// Without a token the gate is empty. Otherwise nullopt lets the request through and a response
// answers in its place; the token is copied into the closure, so the gate does not depend on the
// caller's string.
net::Gate bearer_gate(const std::optional<std::string>& token) {
  if (!token) return {};
  return [token = *token](const net::Request& req) -> std::optional<net::Response> {
    if (authorized(req, token)) return std::nullopt;
    net::Response r = net::Response::empty(401);
    r.headers.push_back(net::Header{"WWW-Authenticate", "Bearer"});
    return r;
  };
}

// "?limit=&offset=" of GET /evidence; the refusal text otherwise.
struct Paging {
  std::size_t offset = 0;
  std::optional<std::size_t> limit;
};

std::expected<Paging, std::string> paging_of(std::string_view target) {
  Paging p;
  const auto q = target.find('?');
  if (q == std::string_view::npos) return p;
  std::string_view query = target.substr(q + 1);
  query = query.substr(0, query.find('#'));
  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    // The rest is cut before the pair is looked at, so the continue below still moves on. Empty
    // pairs, as in "a=1&&b=2", have an empty name and are passed over like unknown ones.
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    const auto eq = pair.find('=');
    const std::string name = net::percent_decode(pair.substr(0, eq));
    if (name != "limit" && name != "offset") continue;
    const std::string value = net::percent_decode(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
    std::size_t n = 0;
    const auto r = std::from_chars(value.data(), value.data() + value.size(), n);
    // The number must fill the whole value: "12x" stops early, "-1" and an empty value have no
    // digits to read, and a number too large for size_t sets the error code. When a name is
    // repeated, the last one wins.
    if (value.empty() || r.ec != std::errc{} || r.ptr != value.data() + value.size())
      return std::unexpected(fmt::format("Failed to deserialize query string: {}: invalid number", name));
    if (name == "limit")
      p.limit = n;
    else
      p.offset = n;
  }
  return p;
}

std::string playbooks_json(const std::vector<std::string>& names) {
  std::string out;
  support::JsonWriter w(out);
  w.object().key("count").number(names.size()).key("playbooks").array();
  for (const auto& name : names) w.text(name);
  w.end().end();
  return out;
}

// The periodic reload: a tick at once, then one every period, until stopped.
class ReloadTask {
  // Past this the clock would overflow; nobody waits a century for a reload.
  static constexpr std::uint64_t kLongest = std::uint64_t{100} * 365 * 24 * 3600;

 public:
  // The period is capped before it becomes a duration, at 3153600000 seconds, so that adding it to
  // the current time stays in range.
  ReloadTask(std::shared_ptr<OstrelEngine> engine, std::uint64_t period, Notices notices)
      : thread_([this, engine = std::move(engine), seconds = std::chrono::seconds(std::min<std::uint64_t>(period, kLongest)),
                 notices = std::move(notices)] {
          std::unique_lock lk(lock_);
          for (;;) {
            // The lock guards stop_ alone and is released while reloading, so the destructor can
            // set the flag even during a long reload.
            lk.unlock();
            if (const std::size_t n = engine->hot_reload(); n > 0)
              notices.notice(fmt::format("[ostrel] hot-reload: {} playbook(s) updated\n", n));
            lk.lock();
            // The predicate is tested before the first wait as well, so a stop set during the
            // reload ends the loop at once, and a spurious wake-up does not cause an early reload.
            if (wake_.wait_for(lk, seconds, [this] { return stop_; })) return;
          }
        }) {}
  ~ReloadTask() {
    {
      // Set under the lock, or the thread could test the flag, miss the notice and then sleep for
      // a whole period.
      std::lock_guard g(lock_);
      stop_ = true;
    }
    wake_.notify_all();
    // Waits for a reload in progress to finish, since the thread uses the members destroyed after
    // this.
    thread_.join();
  }

 private:
  std::mutex lock_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;  // last: it starts once the members above exist
};

}  // namespace

void ResponseStore::append(std::string json) {
  auto item = std::make_shared<const std::string>(std::move(json));
  std::vector<std::shared_ptr<const std::string>> dropped;  // freed after the lock
  std::lock_guard g(lock_);
  if (cap_ == 0) return;
  bytes_ += item->size();
  items_.push_back(std::move(item));
  // The oldest go first, until both the count and the bytes fit. The newest is kept even if it
  // alone exceeds the byte limit: it goes when the next one arrives.
  while (items_.size() > cap_ || (bytes_ > bytes_cap_ && items_.size() > 1)) {
    bytes_ -= items_.front()->size();
    dropped.push_back(std::move(items_.front()));
    items_.pop_front();
  }
}

net::Response ResponseStore::reply(std::size_t offset, std::optional<std::size_t> limit) const {
  // Each reader shares the stored texts: a reply holds pointers, not a copy
  // of the store, however many readers fetch it at once or however slowly.
  static const auto comma = std::make_shared<const std::string>(",");
  static const auto close = std::make_shared<const std::string>("]");
  net::Response r = net::Response::json("[");
  // Held only while pointers are copied. A text dropped from the store afterwards lives on until
  // the last reply holding it is gone.
  std::lock_guard g(lock_);
  if (offset < items_.size()) {
    // The offset is known to be below the size, so the subtraction cannot wrap. With 10 items,
    // offset 8 and limit 5, n is 2; an offset of 10 or more gives an empty array.
    const std::size_t n = std::min(items_.size() - offset, limit.value_or(items_.size()));
    r.pieces.reserve(2 * n + 1);
    for (std::size_t k = 0; k < n; ++k) {
      if (k) r.pieces.push_back(comma);
      r.pieces.push_back(items_[offset + k]);
    }
  }
  r.pieces.push_back(close);
  return r;
}

// Joins the pieces of reply, so both give the same bytes, and the copying is done after the lock
// has been released.
std::string ResponseStore::page(std::size_t offset, std::optional<std::size_t> limit) const {
  const net::Response r = reply(offset, limit);
  std::string out;
  out.reserve(r.size());
  out += r.body;
  for (const auto& p : r.pieces) out += *p;
  return out;
}

std::size_t ResponseStore::size() const {
  std::lock_guard g(lock_);
  return items_.size();
}

// Each handler captures its own copy of state, whose shared pointers keep the engine and the store
// alive as long as the router.
std::shared_ptr<net::Router> build_router(AppState state) {
  auto router = std::make_shared<net::Router>();
  const net::Gate gate = bearer_gate(state.token);
  router->add(
      net::Method::Post, "/events",
      [state](net::Request& req) {
        auto event = read_event(req.body);
        if (!event) {
          auto refusal = net::refuse_body(event.error());
          return net::Response::text(refusal.status, std::move(refusal.text));
        }
        // Nothing acts that the record could not keep: the source is told
        // to hold the event, which is not lost.
        if (auto full = state.engine->record_full()) return net::Response::text(507, std::move(*full));
        std::string body = to_json(state.engine->process_event(*event, req.stop));
        // Stored before the answer is returned, so a client that has its answer can already find
        // the result under /evidence, unless the store's limits dropped it.
        state.evidence_store->append(body);
        return net::Response::json(std::move(body));
      },
      net::BodyRule::Json, gate);
  router->runs();  // playbooks run on the run pool, stopped with their client
  router->add(
      net::Method::Get, "/playbooks",
      [state](net::Request&) { return net::Response::json(playbooks_json(state.engine->playbook_names())); },
      net::BodyRule::None, gate);
  router->add(
      net::Method::Get, "/evidence",
      [state](net::Request& req) {
        auto paging = paging_of(req.target);
        if (!paging) return net::Response::text(400, std::move(paging.error()));
        return state.evidence_store->reply(paging->offset, paging->limit);
      },
      net::BodyRule::None, gate);
  router->add(
      net::Method::Post, "/reload",
      [state](net::Request&) {
        std::string body;
        support::JsonWriter(body).object().key("reloaded").number(state.engine->hot_reload()).end();
        return net::Response::json(std::move(body));
      },
      net::BodyRule::None, gate);
  // Liveness for anyone; the details only with the token, when there is
  // one. No answer names a path or quotes the settings: their error may
  // hold a secret written on the broken line, and it is on standard error.
  router->get("/health", [state](net::Request& req) {
    std::string body;
    support::JsonWriter w(body);
    w.object().key("status").text("ok");
    // This route has no gate, so the token is checked here; a wrong or missing one shortens the
    // answer instead of refusing it.
    if (!state.token || authorized(req, *state.token)) {
      w.key("playbooks").number(state.engine->playbook_count());
      // Settings that stopped loading at a reload: the last ones that did hold.
      if (state.engine->stale_settings()) w.key("settings").text(kStaleSettings);
    }
    w.end();
    return net::Response::json(std::move(body));
  });
  return router;
}

bool is_loopback_address(std::string_view host) { return support::single_address(host) && support::is_loopback(host); }

// Returns the reason not to listen, or nullopt when there is none. The length of a token is
// checked on loopback addresses too, while having no token at all is accepted there.
std::optional<std::string> bind_refusal(std::string_view host, const std::optional<std::string>& token) {
  if (!net::is_ip_address(host)) return fmt::format("'{}' is not an IP address", host);
  // An empty token still counts as set, so it is refused for its length and not taken for no
  // token.
  if (token && token->size() < kMinTokenBytes)
    return fmt::format("QORV_DAEMON_TOKEN is {} byte(s) long: a token needs at least {}, so it cannot be guessed",
                       token->size(), kMinTokenBytes);
  if (!token && !is_loopback_address(host))
    return fmt::format(
        "refusing to listen on {} without QORV_DAEMON_TOKEN: anyone who reaches the port could run playbooks",
        host);
  return std::nullopt;
}

std::expected<void, std::string> run_daemon(DaemonOptions options) {
  const Notices notices = options.engine.notices;
  // A pool handed in by the caller is kept; otherwise one is made here, before the engine is built
  // from these options.
  if (!options.engine.pool) options.engine.pool = std::make_shared<vm::MemoryPool>(net::kRunCeiling);
  auto engine = std::make_shared<OstrelEngine>(options.engine);
  if (options.record_dir) {
    // Opened before any playbook is loaded or request served, so that events handled in an earlier
    // run are known by then; a failure ends the start.
    auto acted = engine->open_record(*options.record_dir);
    if (!acted) return std::unexpected(acted.error());
    if (*acted > 0)
      notices.notice(fmt::format("[ostrel] record of handled events: {} (event id, playbook) pair(s) in {}\n", *acted,
                                 options.record_dir->native()));
  }
  const std::string dir_text = options.playbooks_dir.native();
  std::error_code ec;
  // With the error code a failed check counts as no directory instead of throwing. A missing
  // directory is only warned about, while one that exists but fails to load ends the start.
  if (std::filesystem::is_directory(options.playbooks_dir, ec)) {
    auto loaded = engine->load_playbooks_from_dir(options.playbooks_dir);
    if (!loaded) return std::unexpected(loaded.error().message());
    notices.notice(fmt::format("[ostrel] loaded {} playbook(s) from {}\n", *loaded, dir_text));
  } else {
    notices.notice(
        fmt::format("[ostrel] warn: playbooks dir '{}' not found \u2014 continuing with no playbooks\n", dir_text));
  }

  AppState state{engine, std::make_shared<ResponseStore>(options.response_cap), options.token};
  net::tune_heap();
  // Declared before the server, so it is destroyed after it; every return below stops and joins
  // the reload thread. An interval of 0 starts no thread.
  std::optional<ReloadTask> reload;
  if (options.reload_interval > 0) reload.emplace(engine, options.reload_interval, notices);

  net::ServerOptions so = net::service_options(options.host, options.port, options.threads);
  net::serve_runs(so, options.max_runs, options.engine.rules.guard.bounds.time_limit);
  // Assigned after serve_runs, so these two values stand whatever that call put in the options.
  so.runs.client_runs = options.client_runs;
  so.runs.client_share = 50;  // when client_runs is 0
  auto server = net::Server::bind(build_router(std::move(state)), so);
  if (!server) {
    const bool v6 = options.host.find(':') != std::string::npos;
    const std::string address = (v6 ? "[" + options.host + "]" : options.host) + ":" + std::to_string(options.port);
    notices.notice(fmt::format("[ostrel] daemon listening on http://{}\n", address));
    return std::unexpected(server.error());
  }
  // The locals captured by reference, and the reload thread, last until serve has returned; its
  // result is the daemon's result.
  return (*server)->serve([&] {
    notices.notice(fmt::format("[ostrel] daemon listening on http://{}\n", (*server)->address()));
  });
}

}  // namespace qorv::daemon
