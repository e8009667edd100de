#pragma once
// The HTTP services' common shapes: a request as handlers see it, a reply,
// and the router (a table of method, path pattern and handler). A service is
// a router plus its state; the server (net/server.h) does the sockets.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qorv::net {

enum class Method : std::uint8_t { Get, Head, Post, Put, Delete, Patch, Options, Other };

Method method_from(std::string_view name);
std::string_view method_name(Method m);

struct Header {
  std::string name;
  std::string value;
};

struct Request {
  Method method = Method::Get;
  std::string target;  // as sent: path and query
  std::vector<Header> headers;
  std::string body;
  std::vector<std::pair<std::string, std::string>> params;  // percent-decoded `:name` segments
  // For a route that runs code (Route::runs): raised while its handler runs,
  // to the signal's number when the server stops and to SIGPIPE when the
  // client goes away. A run polls it and ends early. Null elsewhere.
  const std::atomic<int>* stop = nullptr;

  // The first header of that name (names compare without case).
  std::optional<std::string_view> header(std::string_view name) const;
  std::string_view param(std::string_view name) const;
};

struct Response {
  unsigned status = 200;
  std::string content_type;  // empty: none
  std::string body;
  std::vector<Header> headers;  // besides Content-Type and Content-Length
  // Sent after `body`, in order, without a copy: a large reply that many
  // readers fetch at once (the daemon's evidence) is held once, by its owner.
  std::vector<std::shared_ptr<const std::string>> pieces;

  static Response json(std::string body);
  static Response json(unsigned status, std::string body);
  // Plain text, "text/plain; charset=utf-8".
  static Response text(unsigned status, std::string body);
  static Response empty(unsigned status);
  std::size_t size() const;
};

// What a route reads of the request body before its handler runs. With
// Json, the server refuses a request whose Content-Type is not JSON (415)
// and a body above the limit (413) without reading it, and one whose body
// cannot be received (400).
enum class BodyRule : std::uint8_t { None, Json };

using Handler = std::function<Response(Request&)>;
// Runs on the request's head before any body is read; an answer it gives
// (a refused credential, say) is the request's answer.
using Gate = std::function<std::optional<Response>(const Request&)>;

struct Route {
  Method method;
  std::string pattern;  // "/a/:name/b": exact segments and one-segment parameters
  Handler handler;
  BodyRule body = BodyRule::None;
  Gate gate;  // empty: none
  // The handler runs submitted code: it takes a thread of the server's run
  // pool, not one that serves connections, and its request's stop flag is
  // raised when the client goes away or the server stops.
  bool runs = false;
};

// Where a request goes: its route (with the parameters filled in), or the
// answer the router gives itself (404, 405 with Allow, 400 for a parameter
// that does not decode to UTF-8).
struct RouteMatch {
  const Route* route = nullptr;
  std::optional<Response> answer;
};

class Router {
 public:
  // Routes are tried in the order they are added. A GET route also answers HEAD.
  Router& add(Method m, std::string_view pattern, Handler h, BodyRule body = BodyRule::None, Gate gate = {});
  Router& get(std::string_view pattern, Handler h) { return add(Method::Get, pattern, std::move(h)); }
  Router& post_json(std::string_view pattern, Handler h) {
    return add(Method::Post, pattern, std::move(h), BodyRule::Json);
  }
  // Marks the route added last as one that runs code (Route::runs).
  Router& runs();

  // The path of `target` (its query cut) is matched segment by segment;
  // parameters are percent-decoded into `params`.
  RouteMatch match(Method m, std::string_view target,
                   std::vector<std::pair<std::string, std::string>>& params) const;

  // Every OPTIONS request, whatever its path, goes to this handler (a
  // preflight answered by the service itself, before any route).
  Router& options(Handler h);
  // Headers every answer of the server carries, its own refusals included.
  Router& always(Header h);
  const std::vector<Header>& common_headers() const { return common_; }

 private:
  std::vector<Route> routes_;
  std::optional<Route> options_;
  std::vector<Header> common_;
};

// Percent-decoding: "%hh" becomes its byte; a '%' not followed by two hex
// digits stays as it is.
std::string percent_decode(std::string_view s);

// Whether a Content-Type header names JSON: application/json or a type with
// the +json suffix, parameters allowed, case ignored.
bool is_json_content_type(std::optional<std::string_view> value);

// The texts of the body refusals (before the binder's own).
inline constexpr std::string_view kExpectJson = "Expected request with `Content-Type: application/json`";
inline constexpr std::string_view kBufferFailed = "Failed to buffer the request body: ";
inline constexpr std::string_view kLengthLimit = "length limit exceeded";
inline constexpr std::string_view kCrossOrigin = "Cross-origin requests are not allowed";
inline constexpr std::string_view kBusy = "Too many runs at once: try again in a moment\n";
inline constexpr std::string_view kFull = "The server is holding as much as it may: try again in a moment\n";

}  // namespace qorv::net
