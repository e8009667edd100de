#include "playground/server.h"

#include "net/server.h"
#include "playground/api.h"

namespace qorv::playground {

namespace {

// The server answers a page of another origin before any route runs (its
// Host and Origin checks); a route only reads the posted source.
template <class F>
net::Handler post(F route) {
  return [route = std::move(route)](net::Request& req) {
    auto source = read_source(req.body);
    if (!source) return std::move(source.error());
    return route(*source, req);
  };
}

template <net::Response (*Route)(std::string_view)>
net::Handler stage() {
  return post([](std::string_view source, net::Request&) { return Route(source); });
}

}  // namespace

std::shared_ptr<net::Router> build_router(const RunLimits& limits) {
  auto router = std::make_shared<net::Router>();
  add_page_routes(*router);
  router->post_json("/api/compile", post([limits](std::string_view source, net::Request&) {
                      return compile(source, limits);
                    }));
  router->post_json("/api/run", post([limits](std::string_view source, net::Request& req) {
                      return run(source, limits, req.stop);
                    })).runs();
  router->post_json("/api/guard", post([limits](std::string_view source, net::Request&) {
                      return guard(source, limits);
                    }));
  router->post_json("/api/fmt", stage<fmt>());
  router->post_json("/api/tokens", stage<tokens>());
  router->post_json("/api/ast", stage<ast>());
  // A preflight is answered here, never granted: without an allow-origin
  // header the browser does not send the cross-origin request.
  router->options([](net::Request&) { return net::Response::empty(200); });
  router->always({"vary", "origin, access-control-request-method, access-control-request-headers"});
  return router;
}

std::expected<void, std::string> run_server(const ServerOptions& options) {
  net::ServerOptions opts;
  opts.host = options.host;
  opts.port = options.port;
  opts.threads = options.threads;
  opts.run_threads = options.run_threads;
  opts.max_runs = options.max_runs;
  opts.exit_when_stuck = true;  // a stop never waits on a run that cannot look at its stop flag
  auto server = net::Server::bind(build_router(options.limits), std::move(opts));
  if (!server) return std::unexpected(server.error());
  if (options.listening) {
    std::string address = (*server)->address();
    address.resize(address.rfind(':'));
    if (address.starts_with('[')) address = address.substr(1, address.size() - 2);
    options.listening(address, (*server)->port());
  }
  return (*server)->serve();
}

}  // namespace qorv::playground
