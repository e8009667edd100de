#include "playground/server.h"

#include "net/server.h"
#include "playground/api.h"

namespace qorv::playground {

namespace {

// A browser sends Origin with every POST; a request without one comes from
// a client that is not a web page (curl, a script) and is no cross-site risk.
bool same_origin(const net::Request& req) {
  const auto origin = req.header("origin");
  if (!origin) return true;
  const auto host = req.header("host");
  if (!host) return false;
  return *origin == "http://" + std::string(*host);
}

template <class F>
net::Handler post(F route) {
  return [route = std::move(route)](net::Request& req) {
    if (!same_origin(req)) return net::Response::text(403, "Cross-origin requests are not allowed");
    auto source = read_source(req.body);
    if (!source) return std::move(source.error());
    return route(*source);
  };
}

}  // namespace

std::shared_ptr<net::Router> build_router(const RunLimits& limits) {
  auto router = std::make_shared<net::Router>();
  add_page_routes(*router);
  router->post_json("/api/compile", post([limits](std::string_view source) { return compile(source, limits); }));
  router->post_json("/api/run", post([limits](std::string_view source) { return run(source, limits); }));
  router->post_json("/api/guard", post([limits](std::string_view source) { return guard(source, limits); }));
  router->post_json("/api/fmt", post(fmt));
  router->post_json("/api/tokens", post(tokens));
  router->post_json("/api/ast", post(ast));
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
  auto server = net::Server::bind(build_router(options.limits), std::move(opts));
  if (!server) return std::unexpected(server.error());
  return (*server)->serve();
}

}  // namespace qorv::playground
