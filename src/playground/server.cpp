#include "playground/server.h"

#include <algorithm>
#include <thread>

#include "net/server.h"
#include "playground/api.h"
#include "vm/guard_memory.h"

namespace qorv::playground {

namespace {

// The server answers a page of another origin before any route runs (its
// Host and Origin checks); a route only reads the posted source.
// Every posted source is work like a run: on the run pool, off the threads
// that serve connections, under the run's bounds (bounded()).
template <class F>
net::Handler post(const RunLimits& limits, F route, net::Response (*met)(std::string) = nullptr) {
  return [limits, route = std::move(route), met](net::Request& req) {
    return bounded(
        limits, req.stop,
        [&]() -> net::Response {
          auto source = read_source(req.body);
          if (!source) return std::move(source.error());
          return route(*source, req);
        },
        met ? std::function<net::Response(std::string)>(met) : nullptr);
  };
}

template <net::Response (*Route)(std::string_view)>
net::Handler stage(const RunLimits& limits) {
  return post(limits, [](std::string_view source, net::Request&) { return Route(source); });
}

}  // namespace

std::shared_ptr<net::Router> build_router(const RunLimits& limits) {
  auto router = std::make_shared<net::Router>();
  add_page_routes(*router);
  router->post_json("/api/compile", post(limits, [limits](std::string_view source, net::Request&) {
                      return compile(source, limits);
                    })).runs();
  router->post_json("/api/run", post(
                                    limits,
                                    [limits](std::string_view source, net::Request& req) {
                                      return run(source, limits, req.stop);
                                    },
                                    run_bound_met))
      .runs();
  router->post_json("/api/guard", post(limits, [limits](std::string_view source, net::Request&) {
                      return guard(source, limits);
                    })).runs();
  router->post_json("/api/fmt", stage<fmt>(limits)).runs();
  router->post_json("/api/tokens", stage<tokens>(limits)).runs();
  router->post_json("/api/ast", stage<ast>(limits)).runs();
  // A preflight is answered here, never granted: without an allow-origin
  // header the browser does not send the cross-origin request.
  router->options([](net::Request&) { return net::Response::empty(200); });
  router->always({"vary", "origin, access-control-request-method, access-control-request-headers"});
  return router;
}

std::expected<void, std::string> run_server(const ServerOptions& options) {
  net::ServerOptions opts = net::service_options(options.host, options.port, options.threads);
  net::serve_runs(opts, options.max_runs, options.limits.time);
  opts.runs.threads = options.run_threads;
  // Not lowered by the server: front-end work on a posted source lowered
  // on a busy machine misses its deadline (a syntax-tree dump that ends in
  // time unlowered answered "time limit of 5 s exceeded" at load 35); a
  // run lowers itself past 50 ms (vm::GuardOptions::yield_after).
  opts.runs.yield_after = std::chrono::milliseconds(0);
  // One client's burst takes at most about an eighth of the slots (by default one
  // run per processor): the others' runs and pages are served beside it.
  opts.runs.client_share = 13;
  // And of those, a quarter of the processors' worth of long work:
  // sixteen 2 MiB guard posts from one address raised ordinary runs' p99
  // from 26 to 174 ms beside them when its share ran whole.
  opts.runs.client_long = std::max(1u, std::thread::hardware_concurrency() / 4);
  // Large blocks go straight back to the system when freed, so a heavy run
  // leaves no heap behind it.
  net::tune_heap();
  RunLimits limits = options.limits;
  if (!limits.pool) limits.pool = std::make_shared<vm::MemoryPool>(net::kRunCeiling);
  auto server = net::Server::bind(build_router(limits), std::move(opts));
  if (!server) return std::unexpected(server.error());
  return (*server)->serve([&] {
    if (!options.listening) return;
    std::string address = (*server)->address();
    address.resize(address.rfind(':'));
    if (address.starts_with('[')) address = address.substr(1, address.size() - 2);
    options.listening(address, (*server)->port());
  });
}

}  // namespace qorv::playground
