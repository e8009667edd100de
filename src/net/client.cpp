#include "net/client.h"

#include <openssl/ssl.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <charconv>
#include <optional>

#include "support/ascii.h"

namespace qorv::net {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

struct Url {
  bool tls = false;
  std::string host;  // without the brackets of an IPv6 literal
  std::string port;
  std::string host_field;  // as the Host header carries it
  std::string target;
};


bool clean(std::string_view v) {
  for (unsigned char c : v)
    if (c <= 0x20 || c == 0x7f) return false;
  return true;
}

std::expected<Url, std::string> parse_url(std::string_view text) {
  Url url;
  if (support::ascii_istarts_with(text, "https://")) {
    url.tls = true;
    text.remove_prefix(8);
  } else if (support::ascii_istarts_with(text, "http://")) {
    text.remove_prefix(7);
  } else {
    return std::unexpected("only http and https URLs are supported");
  }
  if (!clean(text)) return std::unexpected("the URL holds a space or control character");
  const std::size_t end = text.find_first_of("/?#");
  std::string_view authority = text.substr(0, end);
  std::string_view rest = end == std::string_view::npos ? std::string_view{} : text.substr(end);
  if (authority.find('@') != std::string_view::npos)
    return std::unexpected("a URL with credentials in it is not supported");
  std::string_view port;
  if (authority.starts_with('[')) {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::unexpected("unclosed IPv6 address in the URL");
    url.host = authority.substr(1, close - 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return std::unexpected("malformed URL authority");
      port = after.substr(1);
    }
  } else {
    const std::size_t colon = authority.rfind(':');
    url.host = authority.substr(0, colon);
    if (colon != std::string_view::npos) port = authority.substr(colon + 1);
  }
  if (url.host.empty()) return std::unexpected("the URL names no host");
  if (!port.empty()) {
    unsigned n = 0;
    auto [p, ec] = std::from_chars(port.data(), port.data() + port.size(), n);
    if (ec != std::errc{} || p != port.data() + port.size() || n == 0 || n > 65535)
      return std::unexpected("invalid port in the URL");
    url.port = std::to_string(n);
  } else {
    url.port = url.tls ? "443" : "80";
  }
  url.host_field = std::string(authority);
  if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
  url.target = rest.empty() ? "/" : (rest.starts_with('?') ? "/" + std::string(rest) : std::string(rest));
  return url;
}

bool valid_header(std::string_view name, std::string_view value) {
  if (name.empty()) return false;
  for (unsigned char c : name)
    if (c <= 0x20 || c >= 0x7f || c == ':') return false;
  for (unsigned char c : value)
    if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
  return true;
}

struct Outcome {
  std::optional<std::expected<ClientResponse, ClientError>> result;
};

std::unexpected<ClientError> fail(ClientFailure kind, std::string text) {
  return std::unexpected(ClientError{kind, std::move(text)});
}

ClientError from_code(const boost::system::error_code& ec, std::size_t limit) {
  if (ec == beast::error::timeout) return {ClientFailure::Timeout, "the request timed out"};
  if (ec == http::error::body_limit || ec == http::error::buffer_overflow)
    return {ClientFailure::TooLarge, "response larger than " + std::to_string(limit) + " bytes"};
  return {ClientFailure::Transfer, ec.message()};
}

// Write the request, read the reply; the stream's deadline bounds both.
template <class Stream>
asio::awaitable<std::expected<ClientResponse, ClientError>> exchange(Stream& stream,
                                                                     const http::request<http::string_body>& req,
                                                                     std::size_t limit) {
  if (auto [ec, n] = co_await http::async_write(stream, req, kTuple); ec) co_return std::unexpected(from_code(ec, limit));
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  parser.header_limit(64 * 1024);
  parser.body_limit(limit);
  if (auto [ec, n] = co_await http::async_read(stream, buffer, parser, kTuple); ec)
    co_return std::unexpected(from_code(ec, limit));
  auto& res = parser.get();
  co_return ClientResponse{res.result_int(), std::move(res.body())};
}

asio::awaitable<void> run(const ClientRequest& request, const Url& url, ssl::context* tls, Outcome& out) {
  const auto deadline = std::chrono::steady_clock::now() + request.total_timeout;
  auto ex = co_await asio::this_coro::executor;

  http::request<http::string_body> req{http::verb::post, url.target, 11};
  req.set(http::field::host, url.host_field);
  req.set(http::field::user_agent, "qorv");
  for (const auto& [name, value] : request.headers) req.set(name, value);
  req.body() = request.body;
  req.keep_alive(false);
  req.prepare_payload();

  tcp::resolver resolver(ex);
  auto [rec, endpoints] = co_await resolver.async_resolve(url.host, url.port, kTuple);
  if (rec) {
    out.result = fail(ClientFailure::Connect, "could not resolve host " + url.host + ": " + rec.message());
    co_return;
  }
  beast::tcp_stream tcp_stream(ex);
  tcp_stream.expires_after(std::min<std::chrono::steady_clock::duration>(
      request.connect_timeout, deadline - std::chrono::steady_clock::now()));
  if (auto [ec, ep] = co_await tcp_stream.async_connect(endpoints, kTuple); ec) {
    out.result = ec == beast::error::timeout ? fail(ClientFailure::Timeout, "connecting timed out")
                                             : fail(ClientFailure::Connect, "could not connect: " + ec.message());
    co_return;
  }
  tcp_stream.expires_at(deadline);
  if (!tls) {
    out.result = co_await exchange(tcp_stream, req, request.max_response_bytes);
    co_return;
  }
  // Asio's own TLS stream: Beast's wrapper only merges small writes for
  // speed, and its layer cost a tenth of this file's compile time.
  ssl::stream<beast::tcp_stream> stream(std::move(tcp_stream), *tls);
  // Name indication for the server, and the certificate checked against the host.
  if (!::SSL_set_tlsext_host_name(stream.native_handle(), url.host.c_str())) {
    out.result = fail(ClientFailure::Transfer, "could not set the TLS server name");
    co_return;
  }
  stream.set_verify_callback(ssl::host_name_verification(url.host));
  if (auto [ec] = co_await stream.async_handshake(ssl::stream_base::client, kTuple); ec) {
    out.result = fail(ec == beast::error::timeout ? ClientFailure::Timeout : ClientFailure::Transfer,
                      "TLS handshake failed: " + ec.message());
    co_return;
  }
  out.result = co_await exchange(stream, req, request.max_response_bytes);
}

}  // namespace

std::expected<ClientResponse, ClientError> http_post(const ClientRequest& request) {
  auto url = parse_url(request.url);
  if (!url) return fail(ClientFailure::Url, url.error());
  for (const auto& [name, value] : request.headers)
    if (!valid_header(name, value)) return fail(ClientFailure::Url, "header " + name + " is not a valid header");

  std::optional<ssl::context> tls;
  if (url->tls) {
    tls.emplace(ssl::context::tls_client);
    tls->set_default_verify_paths();
    tls->set_verify_mode(ssl::verify_peer);
  }
  Outcome out;
  {
    asio::io_context ioc(1);
    asio::co_spawn(ioc, run(request, *url, tls ? &*tls : nullptr, out), asio::detached);
    // Name resolution cannot be cancelled: the whole exchange is bounded here.
    ioc.run_for(request.total_timeout + std::chrono::milliseconds(50));
  }
  if (!out.result) return fail(ClientFailure::Timeout, "the request timed out");
  return std::move(*out.result);
}

}  // namespace qorv::net
