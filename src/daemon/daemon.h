#pragma once
// The daemon's HTTP face and start: POST /events, GET /playbooks, GET
// /evidence, POST /reload and GET /health over the engine, the response
// store and the periodic reload.
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "daemon/engine.h"
#include "net/http.h"

namespace qorv::daemon {

// Responses kept for GET /evidence, by count and by size of their JSON
// text; the oldest goes first (the newest always stays).
inline constexpr std::size_t kResponseCap = 10'000;
inline constexpr std::size_t kResponseBytesCap = std::size_t{64} << 20;

// Every response produced, oldest first, kept as its JSON text.
class ResponseStore {
 public:
  explicit ResponseStore(std::size_t cap = kResponseCap, std::size_t bytes_cap = kResponseBytesCap)
      : cap_(cap), bytes_cap_(bytes_cap) {}
  void append(std::string json);
  // The JSON array of `limit` responses (none: all) from `offset` on, as a
  // reply that shares the stored texts.
  net::Response reply(std::size_t offset, std::optional<std::size_t> limit) const;
  // The same array as one text.
  std::string page(std::size_t offset, std::optional<std::size_t> limit) const;
  std::size_t size() const;

 private:
  std::size_t cap_;
  std::size_t bytes_cap_;
  mutable std::mutex lock_;
  std::size_t bytes_ = 0;
  std::deque<std::shared_ptr<const std::string>> items_;
};

struct AppState {
  std::shared_ptr<OstrelEngine> engine;
  std::shared_ptr<ResponseStore> evidence_store;
  // When set, POST /events, POST /reload and GET /evidence need
  // "Authorization: Bearer <token>".
  std::optional<std::string> token;
};

std::shared_ptr<net::Router> build_router(AppState state);

// Whether the text is an address of this machine's loopback interface.
bool is_loopback_address(std::string_view host);
// The shortest token the daemon starts with.
inline constexpr std::size_t kMinTokenBytes = 16;
// What GET /health says of settings that no longer load (their error is
// on standard error, never in an answer).
inline constexpr std::string_view kStaleSettings = "stale: the settings failed to load";

// Why the daemon must not start on this address with this token, if it must not.
std::optional<std::string> bind_refusal(std::string_view host, const std::optional<std::string>& token);

struct DaemonOptions {
  std::string host = "127.0.0.1";
  std::uint16_t port = 7681;
  Path playbooks_dir = "./playbooks";
  std::uint64_t reload_interval = 5;  // seconds; 0: reloads only on request
  std::optional<std::string> token;
  std::size_t response_cap = kResponseCap;
  unsigned threads = 0;  // 0: one per processor
  std::size_t max_runs = 0;  // events run at once, past which one is refused (503); 0: the server's default
  // Events one client (one address; for IPv6 its /64) may have run or
  // waiting at once, past which that client is refused (503) and the others
  // are served; 0: half of max_runs. The usual client is one forwarder, so
  // the default leaves it most of the slots.
  std::size_t client_runs = 0;
  EngineOptions engine;
  // The engine's record of handled events (OstrelEngine::open_record),
  // kept with the project; none: kept in memory only.
  std::optional<Path> record_dir;
};

// Loads the playbooks, starts the reload task, binds and serves until SIGINT
// or SIGTERM; the error text is why loading, binding or serving failed.
std::expected<void, std::string> run_daemon(DaemonOptions options);

}  // namespace qorv::daemon
