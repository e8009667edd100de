// The browser pages. For now one page that says where the API is; it is
// served from the API's own origin, so the API needs no cross-origin grant.
#include "playground/server.h"

namespace qorv::playground {

namespace {

constexpr std::string_view kIndex = R"(<!doctype html>
<html lang="en">
<head><meta charset="utf-8"><title>Qorv Playground</title></head>
<body>
<h1>Qorv Playground</h1>
<p>POST <code>{"source": "..."}</code> to /api/tokens, /api/ast, /api/fmt, /api/guard, /api/compile or /api/run.</p>
</body>
</html>
)";

}  // namespace

void add_page_routes(net::Router& router) {
  router.get("/", [](net::Request&) {
    net::Response r{200, "text/html; charset=utf-8", std::string(kIndex), {}};
    return r;
  });
}

}  // namespace qorv::playground
