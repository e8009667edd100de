// The router: method and path to a route, 404, 405 with Allow, parameters
// percent-decoded.
#include <gtest/gtest.h>

#include "net/http.h"

namespace qorv::net {
namespace {

Router sample() {
  Router r;
  auto named = [](std::string name) {
    return [name](Request& req) { return Response::text(200, name + ":" + std::string(req.param("id"))); };
  };
  r.get("/health", named("health"));
  r.post_json("/items", named("create"));
  r.get("/items/:id", named("item"));
  r.add(Method::Delete, "/items/:id", named("delete"));
  r.get("/items/:id/tags", named("tags"));
  return r;
}

struct RouteCase {
  Method method;
  const char* target;
  unsigned status;
  const char* body_or_allow;  // the handler's answer for 200, the Allow header for 405
};

class Routes : public ::testing::TestWithParam<RouteCase> {};

TEST_P(Routes, MatchOrAnswer) {
  const Router r = sample();
  const RouteCase& c = GetParam();
  Request req;
  RouteMatch m = r.match(c.method, c.target, req.params);
  if (m.route) {
    EXPECT_EQ(c.status, 200u) << c.target;
    EXPECT_EQ(m.route->handler(req).body, c.body_or_allow) << c.target;
    return;
  }
  ASSERT_TRUE(m.answer);
  EXPECT_EQ(m.answer->status, c.status) << c.target;
  if (c.status == 405) {
    ASSERT_EQ(m.answer->headers.size(), 1u);
    EXPECT_EQ(m.answer->headers[0].name, "Allow");
    EXPECT_EQ(m.answer->headers[0].value, c.body_or_allow);
  } else if (c.status == 400) {
    EXPECT_EQ(m.answer->body, c.body_or_allow);
  } else {
    EXPECT_TRUE(m.answer->body.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Routes,
    ::testing::Values(
        RouteCase{Method::Get, "/health", 200, "health:"},
        RouteCase{Method::Head, "/health", 200, "health:"},
        RouteCase{Method::Get, "/health?x=1", 200, "health:"},
        RouteCase{Method::Get, "http://127.0.0.1:9/health", 200, "health:"},
        RouteCase{Method::Post, "/health", 405, "GET, HEAD"},
        RouteCase{Method::Get, "/health/", 404, ""},
        RouteCase{Method::Get, "/HEALTH", 404, ""},
        RouteCase{Method::Get, "/", 404, ""},
        RouteCase{Method::Get, "*", 404, ""},
        RouteCase{Method::Get, "/items", 405, "POST"},
        RouteCase{Method::Other, "/items", 405, "POST"},
        RouteCase{Method::Post, "/items", 200, "create:"},
        RouteCase{Method::Get, "/items/7", 200, "item:7"},
        RouteCase{Method::Delete, "/items/7", 200, "delete:7"},
        RouteCase{Method::Put, "/items/7", 405, "GET, HEAD, DELETE"},
        RouteCase{Method::Get, "/items/", 404, ""},
        RouteCase{Method::Get, "/items/a%2Fb%20c", 200, "item:a/b c"},
        RouteCase{Method::Get, "/items/%C3%A9", 200, "item:\xC3\xA9"},
        RouteCase{Method::Get, "/items/100%", 200, "item:100%"},
        RouteCase{Method::Get, "/items/%zz", 200, "item:%zz"},
        RouteCase{Method::Get, "/items/%FF", 400, "Invalid URL: Invalid UTF-8 in `id`"},
        RouteCase{Method::Get, "/items/7/tags", 200, "tags:7"},
        RouteCase{Method::Get, "/items/7/other", 404, ""}));

TEST(ContentType, JsonAndPlusJsonWithParameters) {
  for (const char* yes : {"application/json", "application/json; charset=utf-8", "Application/JSON",
                          "application/vnd.api+json", "application/problem+json;charset=UTF-8"})
    EXPECT_TRUE(is_json_content_type(std::string_view(yes))) << yes;
  for (const char* no : {"", "text/plain", "application/jsonx", "text/json", "application/+json", "application",
                         "application/json; charset", "json"})
    EXPECT_FALSE(is_json_content_type(std::string_view(no))) << no;
  EXPECT_FALSE(is_json_content_type(std::nullopt));
}

}  // namespace
}  // namespace qorv::net
