/*
 * Finds the route for a request by comparing its path with each pattern, segment by segment, in
 * the order the routes were added. The first route that fits both path and method wins and its
 * parameters are decoded; otherwise the methods seen on fitting paths decide between 404 and 405.
 * The rest builds plain replies, looks up headers and parameters, and judges content types and
 * JSON errors. A match points into the router's own storage, so routes have to be complete before
 * matching starts.
 */
#include <algorithm>
#include <array>

#include "net/bind.h"
#include "net/http.h"
#include "support/utf8.h"
#include "support/ascii.h"

namespace qorv::net {

namespace {

// The position of each name is its Method value, so this order must follow the enum; Other, the
// value after these, has no name here.
constexpr std::array<std::string_view, 7> kMethodNames{"GET", "HEAD", "POST", "PUT", "DELETE", "PATCH", "OPTIONS"};

using support::ascii_iequal;

// Splits "/a/b/" into "a", "b", "" (the leading slash dropped).
std::vector<std::string_view> segments(std::string_view path) {
  // The results are views into path, which must outlive them. "/a" gives one segment and "/a/"
  // two, so a trailing slash makes a different path; "/" gives one empty segment.
  std::vector<std::string_view> out;
  if (path.starts_with('/')) path.remove_prefix(1);
  for (;;) {
    const auto slash = path.find('/');
    out.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return out;
}

// The path of a request target: origin form as it is, absolute form
// without its scheme and authority, the query cut.
std::string_view path_of(std::string_view target) {
  if (const auto scheme = target.find("://"); scheme != std::string_view::npos && !target.starts_with('/')) {
    const auto slash = target.find('/', scheme + 3);
    target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
  }
  return target.substr(0, target.find_first_of("?#"));
}

bool matches(const Route& r, const std::vector<std::string_view>& segs) {
  const auto pat = segments(r.pattern);
  if (pat.size() != segs.size()) return false;
  for (std::size_t k = 0; k < pat.size(); ++k) {
    if (pat[k].starts_with(':')) {
      // A parameter needs at least one character: "/a/:id" does not match "/a/". Fixed segments
      // are compared as sent, before any percent-decoding.
      if (segs[k].empty()) return false;
    } else if (pat[k] != segs[k]) {
      return false;
    }
  }
  return true;
}

}  // namespace

Method method_from(std::string_view name) {
  for (std::size_t k = 0; k < kMethodNames.size(); ++k)
    if (kMethodNames[k] == name) return static_cast<Method>(k);
  return Method::Other;
}

std::string_view method_name(Method m) {
  const auto k = static_cast<std::size_t>(m);
  return k < kMethodNames.size() ? kMethodNames[k] : std::string_view("OTHER");
}

std::optional<std::string_view> Request::header(std::string_view name) const {
  for (const auto& h : headers)
    if (ascii_iequal(h.name, name)) return std::string_view(h.value);
  return std::nullopt;
}

std::string_view Request::param(std::string_view name) const {
  for (const auto& [k, v] : params)
    if (k == name) return v;
  // Captured parameters are never empty, so after a match an empty result means the route has no
  // such name.
  return {};
}

Response Response::json(std::string body) { return json(200, std::move(body)); }
Response Response::json(unsigned status, std::string body) {
  return Response{status, "application/json", std::move(body), {}, {}};
}
Response Response::text(unsigned status, std::string body) {
  return Response{status, "text/plain; charset=utf-8", std::move(body), {}, {}};
}
Response Response::empty(unsigned status) { return Response{status, {}, {}, {}, {}}; }
std::size_t Response::size() const {
  std::size_t n = body.size();
  // The server sends this sum as content-length, so it has to cover the pieces too; each pointer
  // must be non-null.
  for (const auto& p : pieces) n += p->size();
  return n;
}

Router& Router::add(Method m, std::string_view pattern, Handler h, BodyRule body, Gate gate) {
  // Growing the vector may move the routes and leave earlier RouteMatch pointers dangling.
  routes_.push_back(Route{m, std::string(pattern), std::move(h), body, std::move(gate), false});
  return *this;
}

Router& Router::runs() {
  if (!routes_.empty()) routes_.back().runs = true;
  return *this;
}

Router& Router::options(Handler h) {
  options_ = Route{Method::Options, "*", std::move(h), BodyRule::None, {}, false};
  return *this;
}

Router& Router::always(Header h) {
  common_.push_back(std::move(h));
  return *this;
}

RouteMatch Router::match(Method m, std::string_view target,
                         std::vector<std::pair<std::string, std::string>>& params) const {
  // The pattern "*" is not consulted, and params is left as the caller passed it.
  if (m == Method::Options && options_) return RouteMatch{&*options_, std::nullopt};
  const auto segs = segments(path_of(target));
  std::vector<Method> allowed;
  for (const auto& r : routes_) {
    if (!matches(r, segs)) continue;
    // Order decides here as well: a GET route added before a HEAD route for the same path answers
    // HEAD.
    if (r.method == m || (m == Method::Head && r.method == Method::Get)) {
      params.clear();
      const auto pat = segments(r.pattern);
      for (std::size_t k = 0; k < pat.size(); ++k) {
        if (!pat[k].starts_with(':')) continue;
        // Decoding comes after the split, so "x%2Fy" stays one segment and yields "x/y".
        std::string value = percent_decode(segs[k]);
        // A value such as "%FF" ends the search with 400; later routes are not tried.
        if (!support::is_valid_utf8(value))
          return RouteMatch{nullptr, Response::text(400, "Invalid URL: Invalid UTF-8 in `" +
                                                             std::string(pat[k].substr(1)) + "`")};
        params.emplace_back(std::string(pat[k].substr(1)), std::move(value));
      }
      return RouteMatch{&r, std::nullopt};
    }
    auto add = [&](Method x) {
      if (std::find(allowed.begin(), allowed.end(), x) == allowed.end()) allowed.push_back(x);
    };
    add(r.method);
    // Allow has to list HEAD, since GET routes answer it. GET and POST routes on one path give
    // "GET, HEAD, POST".
    if (r.method == Method::Get) add(Method::Head);
  }
  if (allowed.empty()) return RouteMatch{nullptr, Response::empty(404)};
  std::string allow;
  for (Method x : allowed) {
    if (!allow.empty()) allow += ", ";
    allow += method_name(x);
  }
  Response r = Response::empty(405);
  r.headers.push_back(Header{"Allow", std::move(allow)});
  return RouteMatch{nullptr, std::move(r)};
}

std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t k = 0; k < s.size(); ++k) {
    int hi, lo;
    // Both digits must lie inside the text, so a final "%4" is copied as it is. Decoding happens
    // once: "%2541" becomes "%41", not "A".
    if (s[k] == '%' && k + 2 < s.size() && (hi = support::hex_value(s[k + 1])) >= 0 && (lo = support::hex_value(s[k + 2])) >= 0) {
      out += static_cast<char>(hi * 16 + lo);
      k += 2;
    } else {
      out += s[k];
    }
  }
  return out;
}

bool is_json_content_type(std::optional<std::string_view> value) {
  if (!value) return false;
  std::string_view v = *value;
  auto trim = [](std::string_view t) {
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
    return t;
  };
  const auto semi = v.find(';');
  const std::string_view essence = trim(v.substr(0, semi));
  const auto slash = essence.find('/');
  if (slash == std::string_view::npos) return false;
  const std::string_view type = essence.substr(0, slash), sub = essence.substr(slash + 1);
  auto token = [](std::string_view t) {
    return !t.empty() && std::all_of(t.begin(), t.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
             std::string_view("!#$&-^_.+").find(c) != std::string_view::npos;
    });
  };
  if (!token(type) || !token(sub) || !ascii_iequal(type, "application")) return false;
  // Parameters must at least have the shape name=value.
  if (semi != std::string_view::npos) {
    std::string_view rest = v.substr(semi + 1);
    // A single trailing semicolon leaves nothing to check and is accepted; an empty parameter
    // between two semicolons has no '=' and is refused.
    while (!rest.empty()) {
      const auto next = rest.find(';');
      const std::string_view p = trim(rest.substr(0, next));
      const auto eq = p.find('=');
      if (eq == std::string_view::npos || !token(p.substr(0, eq)) || eq + 1 == p.size()) return false;
      if (next == std::string_view::npos) break;
      rest.remove_prefix(next + 1);
    }
  }
  if (ascii_iequal(sub, "json")) return true;
  // More than five characters, so "problem+json" passes but a bare "+json" does not.
  return sub.size() > 5 && ascii_iequal(sub.substr(sub.size() - 5), "+json");
}

BodyRefusal refuse_body(const support::JsonError& e) {
  // Malformed JSON is answered with 400, well-formed JSON of the wrong shape with 422.
  if (e.kind == support::JsonError::Kind::Syntax) return {400, "Failed to parse the request body as JSON: " + e.detail()};
  return {422, "Failed to deserialize the JSON body into the target type: " + e.detail()};
}

}  // namespace qorv::net
