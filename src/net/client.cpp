/*
 * Sends one HTTP or HTTPS POST and blocks until there is a response or an error. The URL and
 * headers are checked before any network work; then a single-threaded event loop drives an
 * Exchange through resolving, connecting, an optional TLS handshake, writing and reading. Each
 * step starts the next from its completion handler, and every handler that ends the exchange goes
 * through finish, which stores the result and lets the loop run dry. Redirects are not followed:
 * whatever status arrives is returned with its body.
 */
#include "net/client.h"

#include <openssl/ssl.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include <charconv>
#include <optional>
#include <sstream>

#include "support/ascii.h"

namespace qorv::net {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

struct Url {
  bool tls = false;
  std::string host;  // without the brackets of an IPv6 literal
  std::string port;
  std::string host_field;  // as the Host header carries it
  std::string target;
};


// Host and target are copied into the request line and the Host header, where a space or line
// break would end the field early. Bytes above 0x7f pass.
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
    // The colons inside the brackets belong to the address, so a port is looked for only after the
    // closing bracket. The resolver gets the host without brackets, while host_field keeps them.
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
  // An empty port, as in "host:", falls back to the scheme's default, just like a missing one.
  if (!port.empty()) {
    unsigned n = 0;
    auto [p, ec] = std::from_chars(port.data(), port.data() + port.size(), n);
    // The end pointer check refuses trailing text such as "80x", which from_chars would otherwise
    // read as 80.
    if (ec != std::errc{} || p != port.data() + port.size() || n == 0 || n > 65535)
      return std::unexpected("invalid port in the URL");
    url.port = std::to_string(n);
  } else {
    url.port = url.tls ? "443" : "80";
  }
  url.host_field = std::string(authority);
  // A fragment is for the client's own use and is not sent to the server.
  if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
  url.target = rest.empty() ? "/" : (rest.starts_with('?') ? "/" + std::string(rest) : std::string(rest));
  return url;
}

// A line break in a value would end the header line early, so control characters are refused, tab
// excepted. Names are held to visible ASCII without a colon, since the colon separates name from
// value.
bool valid_header(std::string_view name, std::string_view value) {
  if (name.empty()) return false;
  for (unsigned char c : name)
    if (c <= 0x20 || c >= 0x7f || c == ':') return false;
  for (unsigned char c : value)
    if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
  return true;
}

std::unexpected<ClientError> fail(ClientFailure kind, std::string text) {
  return std::unexpected(ClientError{kind, std::move(text)});
}

// The limit serves only the message text. Exceeding the parser's header limit is a separate Beast
// error and so reads as Transfer, not TooLarge.
ClientError from_code(const boost::system::error_code& ec, std::size_t limit) {
  if (ec == beast::error::timeout) return {ClientFailure::Timeout, "the request timed out"};
  if (ec == http::error::body_limit || ec == http::error::buffer_overflow)
    return {ClientFailure::TooLarge, "response larger than " + std::to_string(limit) + " bytes"};
  return {ClientFailure::Transfer, ec.message()};
}

// One exchange as a chain of plain completion handlers on one thread. One
// timer holds the deadline and closes the socket when it passes, so a pending
// operation ends at once; its error then reads as a timeout. The request is
// serialized once and the reply fed to Beast's parser by hand: Beast's
// composed reads and writes, instantiated over both stream types inside
// coroutines, were most of this file's compile time.
class Exchange {
 public:
  // The deadline is fixed here, before resolution starts, so time spent on name lookup counts
  // against the total.
  Exchange(asio::io_context& ioc, const ClientRequest& request, const Url& url, ssl::context* tls)
      : request_(request), url_(url), tls_(tls), resolver_(ioc), socket_(ioc), timer_(ioc),
        deadline_(std::chrono::steady_clock::now() + request.total_timeout) {}

  void start() {
    resolver_.async_resolve(url_.host, url_.port, [this](const boost::system::error_code& ec, tcp::resolver::results_type found) {
      if (ec) return finish(fail(ClientFailure::Connect, "could not resolve host " + url_.host + ": " + ec.message()));
      connect(found);
    });
  }

  // Empty until finish runs; http_post takes an empty result after the loop has stopped as a
  // timeout.
  std::optional<std::expected<ClientResponse, ClientError>> result;

 private:
  // Arms the one timer; a wait it replaces finds the new expiry still ahead and does nothing.
  void expire_at(std::chrono::steady_clock::time_point when) {
    timer_.expires_at(when);
    timer_.async_wait([this](const boost::system::error_code& ec) {
      if (ec || timer_.expiry() > std::chrono::steady_clock::now()) return;
      timed_out_ = true;
      boost::system::error_code ignored;
      // Once the handshake has begun, the connection lives inside stream_ and socket_ is only a
      // moved-from shell, so the close must reach the stream's own socket.
      if (stream_)
        stream_->lowest_layer().close(ignored);
      else
        socket_.close(ignored);
    });
  }

  // Closing the socket makes the pending operation fail with an abort or similar error; this turns
  // it into a timeout when the timer was the cause. Success passes through unchanged.
  boost::system::error_code seen(const boost::system::error_code& ec) const {
    return ec && timed_out_ ? boost::system::error_code(beast::error::timeout) : ec;
  }

  void connect(const tcp::resolver::results_type& found) {
    // The connect limit may shorten the total but not extend it: 10 s to connect with 4 s left of
    // the total gives 4 s.
    expire_at(std::min<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now() + request_.connect_timeout,
                                                              deadline_));
    asio::async_connect(socket_, found, [this](const boost::system::error_code& raw, const tcp::endpoint&) {
      if (const auto ec = seen(raw))
        return finish(ec == beast::error::timeout ? fail(ClientFailure::Timeout, "connecting timed out")
                                                  : fail(ClientFailure::Connect, "could not connect: " + ec.message()));
      // Connected: the short connect limit gives way to the overall deadline, which covers
      // handshake, write and read together.
      expire_at(deadline_);
      prepare();
      if (!tls_) return send(socket_);
      handshake();
    });
  }

  // Asio's own TLS stream: Beast's wrapper only merges small writes for
  // speed, and its layer cost a tenth of this file's compile time.
  void handshake() {
    // The socket moves into the TLS stream only after connecting, so nothing may use socket_ from
    // here on.
    stream_.emplace(std::move(socket_), *tls_);
    // Name indication for the server, and the certificate checked against the host.
    if (!::SSL_set_tlsext_host_name(stream_->native_handle(), url_.host.c_str()))
      return finish(fail(ClientFailure::Transfer, "could not set the TLS server name"));
    // Chain verification alone would accept a valid certificate issued for another host; this
    // callback also requires the name to match. It must be set before the handshake starts.
    stream_->set_verify_callback(ssl::host_name_verification(url_.host));
    stream_->async_handshake(ssl::stream_base::client, [this](const boost::system::error_code& raw) {
      if (const auto ec = seen(raw))
        return finish(fail(ec == beast::error::timeout ? ClientFailure::Timeout : ClientFailure::Transfer,
                           "TLS handshake failed: " + ec.message()));
      send(*stream_);
    });
  }

  void prepare() {
    http::request<http::string_body> req{http::verb::post, url_.target, 11};
    req.set(http::field::host, url_.host_field);
    req.set(http::field::user_agent, "qorv");
    // set replaces a field of the same name, so a caller's header overrides the Host and
    // User-Agent above. The connection and length fields are written afterwards and win over the
    // caller's.
    for (const auto& [name, value] : request_.headers) req.set(name, value);
    req.body() = request_.body;
    // One request per connection: the server is asked to close after replying.
    req.keep_alive(false);
    req.prepare_payload();
    std::ostringstream wire;
    wire << req;
    wire_ = std::move(wire).str();
    // Limits must be in place before the first bytes are parsed. Eager mode lets one put continue
    // from the header into the body instead of stopping after each part.
    parser_.header_limit(64 * 1024);
    parser_.body_limit(request_.max_response_bytes);
    parser_.eager(true);
  }

  template <class Stream>
  void send(Stream& stream) {
    asio::async_write(stream, asio::buffer(wire_), [this, &stream](const boost::system::error_code& ec, std::size_t) {
      if (ec) return finish(std::unexpected(from_code(seen(ec), request_.max_response_bytes)));
      receive(stream);
    });
  }

  // Parses what is buffered and reads more until the reply is whole; the end
  // of the stream completes a reply that runs to it, as Beast's read does.
  template <class Stream>
  void receive(Stream& stream) {
    for (;;) {
      if (parser_.is_done()) {
        auto& res = parser_.get();
        return finish(ClientResponse{res.result_int(), std::move(res.body())});
      }
      if (buffer_.size() == 0) break;
      boost::system::error_code ec;
      const std::size_t used = parser_.put(buffer_.data(), ec);
      buffer_.consume(used);
      // An incomplete header stays unconsumed in buffer_, and the next read appends to it, so the
      // parser sees it again as one contiguous piece. That is why consume takes only the used
      // bytes.
      if (ec == http::error::need_more) break;
      if (ec) return finish(std::unexpected(from_code(ec, request_.max_response_bytes)));
      // No progress without an error would spin here forever; reading more breaks the loop.
      if (used == 0) break;
    }
    stream.async_read_some(buffer_.prepare(kReadSize), [this, &stream](boost::system::error_code ec, std::size_t n) {
      buffer_.commit(n);
      if (ec == asio::error::eof) {
        ec = {};
        // put_eof accepts a body delimited by the end of the stream but reports an error if a
        // declared length was not reached. A connection closed before any reply byte is reported
        // as end_of_stream.
        if (parser_.got_some())
          parser_.put_eof(ec);
        else
          ec = http::error::end_of_stream;
      }
      if (ec) return finish(std::unexpected(from_code(seen(ec), request_.max_response_bytes)));
      receive(stream);
    });
  }

  void finish(std::expected<ClientResponse, ClientError> outcome) {
    result = std::move(outcome);
    // Without the cancel, the pending wait would keep the event loop running until the deadline
    // even though the result is ready.
    timer_.cancel();
  }

  static constexpr std::size_t kReadSize = 64 * 1024;
  // Request and URL are held by reference, so both must outlive the exchange; http_post keeps them
  // alive while the loop runs. The wire text, buffer and parser are members because pending
  // operations use them after the function that started them has returned.
  const ClientRequest& request_;
  const Url& url_;
  ssl::context* tls_;
  tcp::resolver resolver_;
  tcp::socket socket_;
  std::optional<ssl::stream<tcp::socket>> stream_;
  asio::steady_timer timer_;
  std::chrono::steady_clock::time_point deadline_;
  bool timed_out_ = false;
  std::string wire_;
  beast::flat_buffer buffer_;
  http::response_parser<http::string_body> parser_;
};

}  // namespace

std::expected<ClientResponse, ClientError> http_post(const ClientRequest& request) {
  auto url = parse_url(request.url);
  if (!url) return fail(ClientFailure::Url, url.error());
  for (const auto& [name, value] : request.headers)
    if (!valid_header(name, value)) return fail(ClientFailure::Url, "header " + name + " is not a valid header");

  // Engaged only for https; a null pointer tells the exchange to send in plain text. It is
  // declared before the exchange, which points to it, so it is destroyed later.
  std::optional<ssl::context> tls;
  if (url->tls) {
    tls.emplace(ssl::context::tls_client);
    // Loads OpenSSL's default trust roots, which verify_peer needs to accept a server's chain.
    tls->set_default_verify_paths();
    tls->set_verify_mode(ssl::verify_peer);
  }
  asio::io_context ioc(1);
  Exchange exchange(ioc, request, *url, tls ? &*tls : nullptr);
  exchange.start();
  // Name resolution cannot be cancelled: the whole exchange is bounded here.
  ioc.run_for(request.total_timeout + std::chrono::milliseconds(50));
  if (!exchange.result) return fail(ClientFailure::Timeout, "the request timed out");
  return std::move(*exchange.result);
}

}  // namespace qorv::net
