// The outgoing client against real peers on loopback: answers, limits,
// deadlines, refused URLs, and TLS that trusts only a certificate that is
// both trusted and issued for the host named.
#include <gtest/gtest.h>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>

#include <cstdlib>
#include <future>
#include <thread>

#include "net/client.h"
#include "net/server.h"

namespace qorv::net {
namespace {

using namespace std::chrono_literals;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// The build supplies QORV_SOURCE_DIR, so the certificates are found from any working directory.
// The closing slash is needed because file names are appended directly.
const std::string kTls = std::string(QORV_SOURCE_DIR) + "/tests/net/tls/";

class Served {
 public:
  Served() {
    auto router = std::make_shared<Router>();
    router->post_json("/echo", [](Request& r) {
      // Header and body come back in one string, so a single comparison covers both, and the
      // unusual 201 shows that the status is passed on as it came.
      return Response::text(201, std::string(r.header("authorization").value_or("")) + "|" + r.body);
    });
    router->post_json("/big", [](Request&) { return Response::text(200, std::string(10'000, 'x')); });
    ServerOptions o;
    // Port 0 lets the system choose a free port; url() asks the server which one it got.
    o.port = 0;
    o.threads = 1;
    o.stop_on_signals = false;
    auto s = Server::bind(router, o);
    if (!s) throw std::runtime_error(s.error());
    server_ = std::move(*s);
    done_ = std::async(std::launch::async, [this] { return server_->serve(); });
  }
  // serve() runs on another thread and uses server_, so it has to return before the members are
  // destroyed.
  ~Served() {
    server_->stop();
    done_.wait();
  }
  std::string url(std::string_view path) const { return "http://127.0.0.1:" + std::to_string(server_->port()) + std::string(path); }

 private:
  std::unique_ptr<Server> server_;
  std::future<std::expected<void, std::string>> done_;
};

// The 60 s are meant never to be reached; a test about deadlines or sizes sets its own limit on
// the result.
ClientRequest post(std::string url) {
  ClientRequest r;
  r.url = std::move(url);
  r.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer k"}};
  // RawPeer counts on exactly this 7-byte body to know when the request is complete, so the two
  // change together.
  r.body = R"({"a":1})";
  r.total_timeout = 60s;
  return r;
}

TEST(Client, PostsAndReadsAnyStatus) {
  Served s;
  // The query must not keep /echo from matching, and the fragment is no part of a request at all.
  auto got = http_post(post(s.url("/echo?x=1#frag")));
  ASSERT_TRUE(got) << got.error().text;
  EXPECT_EQ(got->status, 201u);
  EXPECT_EQ(got->body, R"(Bearer k|{"a":1})");
  got = http_post(post(s.url("/missing")));
  ASSERT_TRUE(got) << got.error().text;
  // A 404 is still an answer, so it arrives as a value; the error side is for requests that got no
  // usable reply.
  EXPECT_EQ(got->status, 404u);
}

TEST(Client, BodyOverTheLimitIsRefused) {
  Served s;
  auto r = post(s.url("/big"));
  r.max_response_bytes = 1000;
  auto got = http_post(r);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind, ClientFailure::TooLarge);
  EXPECT_EQ(got.error().text, "response larger than 1000 bytes");
}

// Bad header names and values count as the same kind of failure as a bad URL. Apart from the
// forbidden schemes and the user name, the rows break the syntax or the range, such as port 70000
// above the limit of 65535.
TEST(Client, RefusedBeforeSending) {
  struct Row {
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
  } rows[] = {
      {"file:///etc/passwd", {}},
      {"ftp://127.0.0.1/", {}},
      {"not a url", {}},
      {"http://user:pw@127.0.0.1:1/", {}},
      {"http://127.0.0.1:0/", {}},
      {"http://127.0.0.1:70000/", {}},
      {"http://127.0.0.1:8x/", {}},
      {"http:///path", {}},
      {"http://[::1/", {}},
      {"http://127.0.0.1:1/a b", {}},
      {"http://127.0.0.1:1/", {{"X-A", "1\r\nX-Injected: 1"}}},
      {"http://127.0.0.1:1/", {{"Bad Name", "1"}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.url);
    ClientRequest r;
    r.url = row.url;
    r.headers = row.headers;
    auto got = http_post(r);
    ASSERT_FALSE(got);
    // The kind tells a refusal of the request itself apart from a connection that was tried and
    // failed.
    EXPECT_EQ(got.error().kind, ClientFailure::Url) << got.error().text;
  }
}

// A peer that accepts and never answers, over plain HTTP and in the TLS
// handshake.
TEST(Client, SilentPeerEndsAtTheDeadline) {
  asio::io_context ioc;
  // Nothing ever calls accept: the listening socket is enough for the system to complete the
  // connection, so the client connects and then waits for bytes that do not come.
  tcp::acceptor acceptor(ioc, {asio::ip::address_v4::loopback(), 0});
  const auto port = acceptor.local_endpoint().port();
  for (const char* scheme : {"http", "https"}) {
    SCOPED_TRACE(scheme);
    auto r = post(std::string(scheme) + "://127.0.0.1:" + std::to_string(port) + "/");
    r.total_timeout = 300ms;
    const auto start = std::chrono::steady_clock::now();
    auto got = http_post(r);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, ClientFailure::Timeout) << got.error().text;
    // The bound is far above the 300 ms so that a loaded machine passes, but below the 60 s that
    // post() sets, so an ignored deadline would show.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
  }
}

// A peer that reads the whole request, writes `reply` as it is and closes:
// the reply's framing decides where the answer ends.
class RawPeer {
 public:
  // The acceptor is listening before the thread starts, so url() can be used at once. The thread
  // takes a single connection.
  explicit RawPeer(std::string reply) : acceptor_(ioc_, {asio::ip::address_v4::loopback(), 0}) {
    thread_ = std::thread([this, reply = std::move(reply)] {
      boost::system::error_code ec;
      tcp::socket sock(ioc_);
      acceptor_.accept(sock, ec);
      if (ec) return;
      std::string got;
      // read_until returns the length up to the blank line, but `got` may already hold part of the
      // body. With a head of 150 bytes and 153 read, 150 + 7 - 153 = 4 are still to come. Closing
      // with unread data could reset the connection and lose the reply.
      const std::size_t head = asio::read_until(sock, asio::dynamic_buffer(got), "\r\n\r\n", ec);
      const std::size_t body = std::string_view(R"({"a":1})").size();
      if (!ec && got.size() < head + body) asio::read(sock, asio::dynamic_buffer(got), asio::transfer_exactly(head + body - got.size()), ec);
      asio::write(sock, asio::buffer(reply), ec);
      // Only the sending side is closed, which gives the client its end of stream; reading goes on
      // until the client closes too.
      sock.shutdown(tcp::socket::shutdown_send, ec);
      char drain[256];
      while (!ec) sock.read_some(asio::buffer(drain), ec);
    });
  }
  // The thread uses ioc_ and acceptor_, so it is joined before they go. Destroying a std::thread
  // that was not joined would end the process.
  ~RawPeer() {
    acceptor_.close();
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()) + "/"; }

 private:
  asio::io_context ioc_;
  tcp::acceptor acceptor_;
  std::thread thread_;
};

// A Content-Length of 2 cuts the answer before "TRAILING", chunks of 5 and 1 join to "hello!", and
// without either the close ends the body. A close before the promised length is an error, and one
// before the first byte is a different error. The size limit holds for chunked bodies too.
TEST(Client, TheReplysFramingEndsTheAnswer) {
  struct Row {
    std::string reply;
    std::size_t limit;
    std::string want;  // "status|body", or the error text
  } rows[] = {
      {"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nto the end", 1000, "200|to the end"},
      {"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 2\r\n\r\nnoTRAILING", 1000, "502|no"},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n1\r\n!\r\n0\r\n\r\n", 1000, "200|hello!"},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", 4, "response larger than 4 bytes"},
      {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nshort", 1000, "partial message"},
      {"HTTP/1.1 200 OK\r\nContent-Le", 1000, "partial message"},
      {"", 1000, "end of stream"},
      {"HTTP/1.1 200 OK\r\nX-Big: " + std::string(70'000, 'x') + "\r\nContent-Length: 0\r\n\r\n", 1000, "header limit exceeded"},
      {"SMTP ready\r\n\r\n", 1000, "bad version"},
  };
  for (const Row& row : rows) {
    // The expected text names the row, as one of the replies is 70,000 bytes long.
    SCOPED_TRACE(row.want);
    // A peer serves one connection, so each row needs a new one.
    RawPeer peer(row.reply);
    auto r = post(peer.url());
    r.max_response_bytes = row.limit;
    auto got = http_post(r);
    // Success and failure are brought into the same text form, so one comparison serves every row.
    EXPECT_EQ(got ? std::to_string(got->status) + "|" + got->body : got.error().text, row.want);
  }
}

// One TLS exchange served with the named certificate; the handshake may fail.
class TlsPeer {
 public:
  // The certificate and key are in the context before the thread starts, as the handshake needs
  // both.
  explicit TlsPeer(const std::string& name) : ctx_(asio::ssl::context::tls_server), acceptor_(ioc_, {asio::ip::address_v4::loopback(), 0}) {
    ctx_.use_certificate_chain_file(kTls + name + ".crt");
    ctx_.use_private_key_file(kTls + name + ".key", asio::ssl::context::pem);
    thread_ = std::thread([this] {
      boost::system::error_code ec;
      tcp::socket sock(ioc_);
      acceptor_.accept(sock, ec);
      if (ec) return;
      asio::ssl::stream<tcp::socket> tls(std::move(sock), ctx_);
      tls.handshake(asio::ssl::stream_base::server, ec);
      // A client that rejects the certificate breaks the handshake off, and the thread then ends
      // without sending the reply.
      if (ec) return;
      asio::streambuf buf;
      asio::read_until(tls, buf, "\r\n\r\n", ec);
      const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 6\r\nConnection: close\r\n\r\nsecret";
      asio::write(tls, asio::buffer(reply), ec);
      tls.shutdown(ec);
    });
  }
  ~TlsPeer() {
    acceptor_.close();
    thread_.join();
  }
  std::string url() const { return "https://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()) + "/v1"; }

 private:
  asio::io_context ioc_;
  asio::ssl::context ctx_;
  tcp::acceptor acceptor_;
  std::thread thread_;
};

class TrustFile {
 public:
  // OpenSSL takes its default trusted certificates from the file named by this variable. It holds
  // for the whole process, so the object must be made before the request and live until it is
  // done.
  explicit TrustFile(const std::string& file) { ::setenv("SSL_CERT_FILE", file.c_str(), 1); }
  // Removing the variable at the end of the block keeps the trust of one case out of the next.
  ~TrustFile() { ::unsetenv("SSL_CERT_FILE"); }
};

TEST(Client, TlsNeedsATrustedCertificateForTheHost) {
  {
    TlsPeer peer("ok");  // a certificate nobody trusts
    auto got = http_post(post(peer.url()));
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, ClientFailure::Transfer);
    EXPECT_NE(got.error().text.find("TLS handshake failed"), std::string::npos) << got.error().text;
  }
  {
    TrustFile trust(kTls + "other.crt");  // trusted, but issued for another name
    TlsPeer peer("other");
    auto got = http_post(post(peer.url()));
    ASSERT_FALSE(got);
    EXPECT_NE(got.error().text.find("TLS handshake failed"), std::string::npos) << got.error().text;
  }
  {
    // This is the certificate that failed in the first block, now trusted. That it works here
    // shows that the first failure came from missing trust and not from the peer.
    TrustFile trust(kTls + "ok.crt");
    TlsPeer peer("ok");
    auto got = http_post(post(peer.url()));
    ASSERT_TRUE(got) << got.error().text;
    EXPECT_EQ(got->status, 200u);
    EXPECT_EQ(got->body, "secret");
  }
}

}  // namespace
}  // namespace qorv::net
