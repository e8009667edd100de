#pragma once
// The playground service: its route table and its start.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "net/http.h"
#include "playground/routes.h"

namespace qorv::playground {

// The pages (GET routes for the browser); extended with the editor, the
// examples and the reference.
void add_page_routes(net::Router& router);

// Every route, same-origin only: no cross-origin grant is ever sent, a
// preflight is answered without one, and the server refuses a POST from
// another origin (and any request naming another Host) before it runs.
std::shared_ptr<net::Router> build_router(const RunLimits& limits = {});

struct ServerOptions {
  std::string host = "127.0.0.1";
  std::uint16_t port = 8080;
  unsigned threads = 0;      // 0: one per processor
  unsigned run_threads = 0;  // threads for runs; 0: the server's default
  std::size_t max_runs = 0;  // runs at once, past which one is refused (503); 0: the server's default
  RunLimits limits;
  // Called once the socket is bound, before serving, with the address
  // really bound ("127.0.0.1", "::1") and its port (the one picked for 0).
  std::function<void(const std::string& address, std::uint16_t port)> listening;
};

// Binds and serves until SIGINT or SIGTERM; prints nothing itself. The error text
// is the system's reason binding or serving failed.
std::expected<void, std::string> run_server(const ServerOptions& options);

}  // namespace qorv::playground
