// The HTTP server against a real client on loopback: keep-alive, bodies,
// limits, hostile and broken requests (each answered or closed, the server
// serving on), the connection cap and the orderly stop.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "http_client.h"
#include "net/server.h"
#include "support/thread_priority.h"

namespace qorv::net {
namespace {

using namespace std::chrono_literals;
using testing::Conn;
using testing::http;

class RunningServer {
 public:
  explicit RunningServer(ServerOptions opt = options()) {
    auto router = std::make_shared<Router>();
    router->get("/health", [](Request&) { return Response::json("\"ok\""); });
    router->post_json("/echo", [](Request& r) { return Response::text(200, std::to_string(r.body.size())); });
    router->get("/slow", [this](Request&) {
      slow_started_ = true;
      std::this_thread::sleep_for(300ms);
      return Response::text(200, "slow");
    });
    auto s = Server::bind(router, std::move(opt));
    if (!s) throw std::runtime_error(s.error());
    server_ = std::move(*s);
    done_ = std::async(std::launch::async, [this] { return server_->serve(); });
  }
  ~RunningServer() {
    server_->stop();
    if (done_.valid()) done_.wait();
  }
  static ServerOptions options() {
    ServerOptions o;
    o.threads = 2;
    o.sizes.body = 1024;
    o.sizes.header = 4096;
    o.timeouts.header = 500ms;
    o.timeouts.body = 500ms;
    o.timeouts.drain = 2s;
    o.stop_on_signals = false;
    return o;
  }
  std::uint16_t port() const { return server_->port(); }
  Server& server() { return *server_; }
  // Whether a /slow request reached its handler within a generous bound.
  bool slow_started() const {
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (!slow_started_ && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(5ms);
    return slow_started_;
  }
  std::future<std::expected<void, std::string>>& done() { return done_; }

 private:
  std::atomic<bool> slow_started_ = false;
  std::unique_ptr<Server> server_;
  std::future<std::expected<void, std::string>> done_;
};

// Raw request bytes with "Host: x" lines naming the server's own address
// and "PORT" its port.
std::string with_host(std::string bytes, std::uint16_t port) {
  for (auto at = bytes.find("Host: x\r\n"); at != std::string::npos; at = bytes.find("Host: x\r\n", at))
    bytes.replace(at, 9, testing::host_line(port));
  for (auto at = bytes.find("PORT"); at != std::string::npos; at = bytes.find("PORT", at))
    bytes.replace(at, 4, std::to_string(port));
  return bytes;
}

void expect_serving(std::uint16_t port) {
  auto r = http(port, "GET", "/health");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "\"ok\"");
}

TEST(Server, BindsLoopbackAndReportsTheAddress) {
  RunningServer s;
  EXPECT_EQ(s.server().address(), "127.0.0.1:" + std::to_string(s.port()));
  EXPECT_NE(s.port(), 0);
  auto again = Server::bind(std::make_shared<Router>(), [&] {
    ServerOptions o = RunningServer::options();
    o.port = s.port();
    return o;
  }());
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "Address already in use");
  auto bad = Server::bind(std::make_shared<Router>(), [] {
    ServerOptions o = RunningServer::options();
    o.host = "localhost.example";
    return o;
  }());
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "'localhost.example' is not an IP address");
}

TEST(Server, KeepAliveHeadPipelinedAndChunked) {
  RunningServer s;
  Conn c(s.port());
  ASSERT_TRUE(c.ok());
  // HEAD: the GET's headers, no body; the connection stays in step.
  ASSERT_TRUE(c.send(with_host("HEAD /health HTTP/1.1\r\nHost: x\r\n\r\n", s.port())));
  c.expect_head();
  auto head = c.read_reply();
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(head->header("content-length"), "4");
  EXPECT_EQ(head->header("content-type"), "application/json");
  // Two requests in one write come back in order.
  ASSERT_TRUE(c.send(with_host("GET /health HTTP/1.1\r\nHost: x\r\n\r\nPOST /echo HTTP/1.1\r\nHost: x\r\n"
                     "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n"
                     "3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n",
                     s.port())));
  auto first = c.read_reply(), second = c.read_reply();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->body, "\"ok\"");
  EXPECT_EQ(second->status, 200);
  EXPECT_EQ(second->body, "5");
  EXPECT_EQ(second->header("content-type"), "text/plain; charset=utf-8");
  // 100-continue: the interim answer, then the body is read.
  ASSERT_TRUE(c.send(with_host("POST /echo HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                               "Content-Length: 2\r\nExpect: 100-continue\r\n\r\n",
                               s.port())));
  auto cont = c.read_reply();
  ASSERT_TRUE(cont);
  EXPECT_EQ(cont->status, 100);
  ASSERT_TRUE(c.send("{}"));
  auto echoed = c.read_reply();
  ASSERT_TRUE(echoed);
  EXPECT_EQ(echoed->body, "2");
}

TEST(Server, Http10ClosesUnlessKeptAlive) {
  RunningServer s;
  Conn c(s.port());
  ASSERT_TRUE(c.send(with_host("GET /health HTTP/1.0\r\nHost: x\r\n\r\n", s.port())));
  auto r = c.read_reply();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->header("connection"), "close");
  EXPECT_TRUE(c.closed_within(60s));
}

// Raw bytes → the status of the answer (0: closed without one), and the
// start of its body. After each, the server still serves.
struct Malformed {
  const char* name;
  std::string bytes;
  bool shut_write;  // the client stops sending after the bytes
  int status;
  const char* body_prefix;
};

class MalformedRequests : public ::testing::TestWithParam<Malformed> {};

TEST_P(MalformedRequests, AnsweredOrClosedAndServingGoesOn) {
  static RunningServer s;  // one server for the table: it must survive every row
  const Malformed& m = GetParam();
  Conn c(s.port());
  ASSERT_TRUE(c.ok());
  ASSERT_TRUE(c.send(with_host(m.bytes, s.port())));
  if (m.shut_write) c.shutdown_write();
  auto r = c.read_reply();
  if (m.status == 0) {
    EXPECT_FALSE(r) << m.name << ": " << (r ? r->status : 0);
    EXPECT_TRUE(c.closed_within(60s)) << m.name;
  } else {
    ASSERT_TRUE(r) << m.name;
    EXPECT_EQ(r->status, m.status) << m.name;
    EXPECT_TRUE(r->body.starts_with(m.body_prefix)) << m.name << ": " << r->body;
    if (m.status >= 400) {
      EXPECT_TRUE(c.closed_within(60s)) << m.name;
    }
  }
  expect_serving(s.port());
}

const std::string kJsonPost = "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n";

INSTANTIATE_TEST_SUITE_P(
    Table, MalformedRequests,
    ::testing::Values(
        Malformed{"garbage", "GARBAGE\r\n\r\n", false, 400, ""},
        Malformed{"no_version", "GET /health\r\n\r\n", false, 400, ""},
        Malformed{"bad_header_line", "GET /health HTTP/1.1\r\nBad Header\r\n\r\n", false, 400, ""},
        Malformed{"oversized_header", "GET /health HTTP/1.1\r\nX-Big: " + std::string(8000, 'a') + "\r\n\r\n",
                  false, 431, ""},
        Malformed{"bad_length", kJsonPost + "Content-Length: ten\r\n\r\n", false, 400, ""},
        Malformed{"length_and_chunked", kJsonPost + "Content-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\nabc",
                  false, 400, ""},
        Malformed{"length_over_limit", kJsonPost + "Content-Length: 1025\r\n\r\n", false, 413,
                  "Failed to buffer the request body: length limit exceeded"},
        Malformed{"chunked_over_limit",
                  kJsonPost + "Transfer-Encoding: chunked\r\n\r\n400\r\n" + std::string(1024, ' ') + "\r\n1\r\n ",
                  false, 413, "Failed to buffer the request body: length limit exceeded"},
        Malformed{"body_shorter_then_end", kJsonPost + "Content-Length: 10\r\n\r\nabc", true, 400,
                  "Failed to buffer the request body: "},
        Malformed{"body_shorter_then_silence", kJsonPost + "Content-Length: 10\r\n\r\nabc", false, 0, ""},
        Malformed{"header_sent_slowly", "GET /hea", false, 0, ""},
        Malformed{"not_json", "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n\r\n{}",
                  false, 415, "Expected request with `Content-Type: application/json`"},
        Malformed{"unknown_method", "BREW /health HTTP/1.1\r\nHost: x\r\n\r\n", false, 405, ""},
        Malformed{"body_on_get", "GET /health HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello", false, 200,
                  "\"ok\""},
        // The header's total bounds it, however many short fields make it up.
        Malformed{"many_short_fields", "GET /health HTTP/1.1\r\nHost: x\r\n" + [] {
                    std::string f;
                    for (int k = 0; k < 10'000; ++k) f += "X-" + std::to_string(k) + ": 1\r\n";
                    return f;
                  }() + "\r\n",
                  false, 431, ""},
        Malformed{"many_short_fields_then_close", "GET /health HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" + [] {
                    std::string f;
                    for (int k = 0; k < 10'000; ++k) f += "X-" + std::to_string(k) + ": 1\r\n";
                    return f;
                  }() + "\r\n",
                  false, 431, ""},
        // Only its own names: another Host (a rebound DNS name) or none is misdirected.
        Malformed{"foreign_host", "GET /health HTTP/1.1\r\nHost: evil.example:80\r\n\r\n", false, 421,
                  "Misdirected request"},
        Malformed{"no_host", "GET /health HTTP/1.1\r\n\r\n", false, 421, "Misdirected request"},
        // An absolute-form target names the server in place of Host, and is judged alike.
        Malformed{"absolute_target_foreign", "POST http://evil.example:PORT/echo HTTP/1.1\r\nHost: x\r\n"
                  "Content-Type: application/json\r\nContent-Length: 2\r\n\r\n{}", false, 421, "Misdirected request"},
        Malformed{"absolute_target_userinfo", "GET http://127.0.0.1:PORT@evil.example:PORT/health HTTP/1.1\r\n"
                  "Host: x\r\n\r\n", false, 421, "Misdirected request"},
        Malformed{"absolute_target_other_scheme", "GET https://127.0.0.1:PORT/health HTTP/1.1\r\nHost: x\r\n\r\n",
                  false, 421, "Misdirected request"},
        Malformed{"authority_target", "CONNECT evil.example:443 HTTP/1.1\r\nHost: x\r\n\r\n", false, 421,
                  "Misdirected request"},
        Malformed{"absolute_target_own", "GET http://127.0.0.1:PORT/health HTTP/1.1\r\nHost: evil.example\r\n\r\n",
                  false, 200, "\"ok\""},
        // One Host and one Origin: a second of either, ours first or not, is refused.
        Malformed{"two_hosts", "GET /health HTTP/1.1\r\nHost: x\r\nHost: evil.example:80\r\n\r\n", false, 400,
                  "Bad request: more than one Host field"},
        Malformed{"two_hosts_same", "GET /health HTTP/1.1\r\nHost: x\r\nhost: x\r\n\r\n", false, 400,
                  "Bad request: more than one Host field"},
        Malformed{"two_origins", kJsonPost + "Origin: http://127.0.0.1:PORT\r\nOrigin: http://evil.example\r\n"
                  "Content-Length: 2\r\n\r\n{}", false, 400, "Bad request: more than one Origin field"},
        // A page of another origin may not post.
        Malformed{"foreign_origin", kJsonPost + "Origin: http://evil.example\r\nContent-Length: 2\r\n\r\n{}", false,
                  403, "Cross-origin requests are not allowed"}),
    [](const auto& info) { return std::string(info.param.name); });

// At the cap the connection that has waited longest without a run in
// flight is closed for the new one: idle clients never hold a request back,
// and the server never holds more than the cap.
TEST(Server, ConnectionCapClosesTheLongestIdleForANewOne) {
  ServerOptions o = RunningServer::options();
  o.connections.max = 2;
  o.timeouts.header = 60s;  // only the cap may close them
  // One thread takes the completions in order: the first connection is
  // idle again (its reply's write done) before the second's request is
  // read. With two, a loaded machine may run the first's later.
  o.threads = 1;
  RunningServer s(o);
  Conn idle1(s.port());
  Conn idle2(s.port());
  ASSERT_TRUE(idle1.send(with_host("GET /health HTTP/1.1\r\nHost: x\r\n\r\n", s.port())));
  ASSERT_TRUE(idle1.read_reply());
  ASSERT_TRUE(idle2.send(with_host("GET /health HTTP/1.1\r\nHost: x\r\n\r\n", s.port())));
  ASSERT_TRUE(idle2.read_reply());
  Conn third(s.port());
  ASSERT_TRUE(third.send(with_host("GET /health HTTP/1.1\r\nHost: x\r\n\r\n", s.port())));
  auto r = third.read_reply();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  // The oldest went; the other is still served.
  EXPECT_FALSE(idle1.send(with_host("GET /health HTTP/1.1\r\nHost: x\r\n\r\n", s.port())) && idle1.read_reply());
  ASSERT_TRUE(idle2.send(with_host("GET /health HTTP/1.1\r\nHost: x\r\n\r\n", s.port())));
  EXPECT_TRUE(idle2.read_reply());
}

// Bodies and replies of all connections keep within buffer_memory: a body
// that would pass it is refused before it is read, and the server serves on.
TEST(Server, BuffersKeepWithinTheirBound) {
  ServerOptions o = RunningServer::options();
  o.sizes.buffer_memory = 900;
  RunningServer s(o);
  const std::string post = "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: ";
  Conn big(s.port());
  ASSERT_TRUE(big.send(with_host(post + "1000\r\n\r\n" + std::string(1000, ' '), s.port())));
  auto r = big.read_reply();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 503);
  EXPECT_EQ(r->header("retry-after"), "1");
  EXPECT_EQ(r->body, "The server is holding as much as it may: try again in a moment\n");
  // The refusal's own room is given back once it is written, before the
  // connection closes: wait for that, not for the client's read of it.
  EXPECT_TRUE(big.closed_within(60s));
  Conn small(s.port());
  ASSERT_TRUE(small.send(with_host(post + "100\r\n\r\n" + std::string(100, ' '), s.port())));
  auto ok = small.read_reply();
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);
  EXPECT_EQ(ok->body, "100");
}

// A POST head announcing `length` bytes that waits for 100 Continue: once
// that comes the server has read the head and chosen what the body holds.
std::string announced(std::uint16_t port, std::size_t length) {
  return with_host("POST /echo HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nExpect: 100-continue\r\n"
                   "Content-Length: " + std::to_string(length) + "\r\n\r\n",
                   port);
}

std::string post_echo(std::uint16_t port, std::size_t length) {
  return with_host("POST /echo HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: " +
                       std::to_string(length) + "\r\n\r\n" + std::string(length, ' '),
                   port);
}

// Whether a client from `from` is answered 200 on /health and on a whole
// POST (no 503, no reset).
void expect_served(std::uint16_t port, const char* from, std::size_t body) {
  Conn c(port, from);
  ASSERT_TRUE(c.send(with_host("GET /health HTTP/1.1\r\nHost: x\r\n\r\n", port))) << from;
  auto get = c.read_reply();
  ASSERT_TRUE(get) << from;
  EXPECT_EQ(get->status, 200) << from;
  ASSERT_TRUE(c.send(post_echo(port, body))) << from;
  auto post = c.read_reply();
  ASSERT_TRUE(post) << from;
  EXPECT_EQ(post->status, 200) << from << " " << post->body;
  EXPECT_EQ(post->body, std::to_string(body));
}

// Heads that announce bodies and send none hold nothing: one client's
// many of them leave the room of every other. Bytes that do arrive count
// against their client's share, and past it only that client is refused.
TEST(Server, AnnouncedBodiesHoldNothingAndEachClientKeepsToItsShare) {
  ServerOptions o = RunningServer::options();
  o.sizes.buffer_memory = 8 * 1024;  // bodies 6 KiB, one client 1 KiB (one whole body)
  o.timeouts.body = 600s;
  o.timeouts.body_idle = 600s;  // only the share may refuse here
  RunningServer s(o);
  std::vector<std::unique_ptr<Conn>> held;
  for (int k = 0; k < 32; ++k) {  // 32 KiB announced, four times the bound
    held.push_back(std::make_unique<Conn>(s.port(), "127.0.0.2"));
    ASSERT_TRUE(held.back()->send(announced(s.port(), 1024)));
    auto go = held.back()->read_reply();
    ASSERT_TRUE(go) << k;
    EXPECT_EQ(go->status, 100) << k;
  }
  expect_served(s.port(), "127.0.0.1", 1000);

  // The holder sends bytes on two bodies: past its share one of them (the
  // later to arrive) is refused.
  ASSERT_TRUE(held[0]->send(std::string(700, ' ')));
  ASSERT_TRUE(held[1]->send(std::string(700, ' ')));
  std::optional<testing::HttpReply> refused;
  int which = -1;
  for (const auto end = std::chrono::steady_clock::now() + 60s; which < 0 && std::chrono::steady_clock::now() < end;)
    for (int k : {0, 1})
      if ((refused = held[k]->read_reply(20ms))) {
        which = k;
        break;
      }
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 503);
  EXPECT_EQ(refused->body, "The server is holding as much as it may: try again in a moment\n");
  // Everyone else still is served, a body of the whole share included.
  expect_served(s.port(), "127.0.0.1", 1000);
  expect_served(s.port(), "127.0.0.3", 1000);
  Conn& other = *held[1 - which];
  ASSERT_TRUE(other.send(std::string(324, ' ')));
  auto whole = other.read_reply();
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->body, "1024");
}

// A body that stops arriving is cut after body_idle_timeout, long before
// the whole body's bound.
TEST(Server, ABodyThatStopsArrivingIsCut) {
  ServerOptions o = RunningServer::options();
  o.timeouts.body = 600s;
  o.timeouts.body_idle = 200ms;
  RunningServer s(o);
  Conn stalled(s.port(), "127.0.0.2");
  ASSERT_TRUE(stalled.send(announced(s.port(), 1000)));
  ASSERT_TRUE(stalled.read_reply());
  ASSERT_TRUE(stalled.send(std::string(10, ' ')));
  EXPECT_TRUE(stalled.closed_within(60s));
  expect_served(s.port(), "127.0.0.1", 1000);
}

// A full server makes room from idle connections, then from the client
// holding the most; a request part-way through arriving is never closed
// for a newcomer, however many come.
TEST(Server, AFullServerSparesRequestsPartWayThroughArriving) {
  ServerOptions o = RunningServer::options();
  o.connections.max = 8;
  o.timeouts.header = 600s;
  o.timeouts.body = 600s;
  o.timeouts.body_idle = 600s;  // only the cap may close them
  RunningServer s(o);
  // The upload has begun: its head is in and half its body.
  Conn upload(s.port(), "127.0.0.1");
  ASSERT_TRUE(upload.send(announced(s.port(), 1000)));
  ASSERT_TRUE(upload.read_reply());
  ASSERT_TRUE(upload.send(std::string(500, ' ')));

  // Churn: connections that send nothing, far past the cap.
  std::vector<std::unique_ptr<Conn>> churn;
  for (int k = 0; k < 40; ++k) churn.push_back(std::make_unique<Conn>(s.port(), "127.0.0.2"));
  expect_served(s.port(), "127.0.0.3", 100);

  // No idle connection left: heads part-way of one client fill the server,
  // and that client, holding the most, makes room.
  churn.clear();
  std::vector<std::unique_ptr<Conn>> heads;
  for (int k = 0; k < 12; ++k) {
    heads.push_back(std::make_unique<Conn>(s.port(), "127.0.0.2"));
    ASSERT_TRUE(heads.back()->send(with_host("GET /health HTTP/1.1\r\nHost: x\r\n", s.port())));
  }
  expect_served(s.port(), "127.0.0.3", 100);

  ASSERT_TRUE(upload.send(std::string(500, ' ')));
  auto done = upload.read_reply();
  ASSERT_TRUE(done);
  EXPECT_EQ(done->status, 200);
  EXPECT_EQ(done->body, "1000");
}

// One client holds at most client_connections: its idle ones make way for
// its new ones, and with none idle its new one is closed; others are served.
TEST(Server, OneClientKeepsToItsConnections) {
  ServerOptions o = RunningServer::options();
  o.connections.per_client = 4;
  o.timeouts.header = 600s;
  RunningServer s(o);
  std::vector<std::unique_ptr<Conn>> idle;
  for (int k = 0; k < 10; ++k) idle.push_back(std::make_unique<Conn>(s.port(), "127.0.0.2"));
  EXPECT_TRUE(idle.front()->closed_within(60s));
  ASSERT_TRUE(idle.back()->send(with_host("GET /health HTTP/1.1\r\nHost: x\r\n\r\n", s.port())));
  auto newest = idle.back()->read_reply();
  ASSERT_TRUE(newest);
  EXPECT_EQ(newest->status, 200);
  idle.clear();

  // Another client whose four are all part-way through a request.
  std::vector<std::unique_ptr<Conn>> busy;
  for (int k = 0; k < 4; ++k) {
    busy.push_back(std::make_unique<Conn>(s.port(), "127.0.0.4"));
    ASSERT_TRUE(busy.back()->send(announced(s.port(), 1000)));
    ASSERT_TRUE(busy.back()->read_reply());
  }
  Conn fifth(s.port(), "127.0.0.4");
  EXPECT_TRUE(fifth.closed_within(60s));
  expect_served(s.port(), "127.0.0.1", 100);
}

// A reply of shared pieces goes out whole, after the body, without a copy.
TEST(Server, SharedPiecesFollowTheBody) {
  auto router = std::make_shared<Router>();
  const auto piece = std::make_shared<const std::string>(std::string(300'000, 'x'));
  router->get("/shared", [piece](Request&) {
    Response r = Response::json("[");
    r.pieces = {piece, std::make_shared<const std::string>(","), piece,
                std::make_shared<const std::string>("]")};
    return r;
  });
  ServerOptions o = RunningServer::options();
  auto bound = Server::bind(router, o);
  ASSERT_TRUE(bound);
  std::unique_ptr<Server> server = std::move(*bound);
  auto done = std::async(std::launch::async, [&] { return server->serve(); });
  auto r = http(server->port(), "GET", "/shared");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "[" + *piece + "," + *piece + "]");
  EXPECT_EQ(r->header("content-length"), std::to_string(2 * piece->size() + 3));
  server->stop();
  done.wait();
}

TEST(Server, StopFinishesTheRequestInFlightAndClosesIdleOnes) {
  ServerOptions o = RunningServer::options();
  o.timeouts.drain = 60s;  // the request in flight must finish, however loaded the machine
  RunningServer s(o);
  Conn idle(s.port());
  ASSERT_TRUE(idle.send(with_host("GET /health HTTP/1.1\r\nHost: x\r\n\r\n", s.port())));
  ASSERT_TRUE(idle.read_reply());
  Conn busy(s.port());
  ASSERT_TRUE(busy.send(with_host("GET /slow HTTP/1.1\r\nHost: x\r\n\r\n", s.port())));
  ASSERT_TRUE(s.slow_started());
  s.server().stop();
  auto r = busy.read_reply();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "slow");
  EXPECT_EQ(r->header("connection"), "close");
  EXPECT_TRUE(idle.closed_within(60s));
  ASSERT_EQ(s.done().wait_for(60s), std::future_status::ready);
  EXPECT_TRUE(s.done().get().has_value());
  Conn after(s.port());
  EXPECT_FALSE(after.ok() && after.send(with_host("GET /health HTTP/1.1\r\nHost: x\r\n\r\n", s.port())) &&
               after.read_reply(300ms));
}

// A route that runs code: its handler loops until the request's stop flag
// is raised, and says which raised it.
class RunServed {
 public:
  explicit RunServed(std::size_t max_runs = 0, unsigned run_threads = 0,
                     const std::function<void(ServerOptions&)>& more = {}) {
    auto router = std::make_shared<Router>();
    router->get("/health", [](Request&) { return Response::json("\"ok\""); });
    router->post_json("/quick", [](Request&) { return Response::text(200, "quick"); }).runs();
    router
        ->post_json("/run",
                    [this](Request& r) {
                      started.fetch_add(1);
                      while (r.stop && r.stop->load() == 0) std::this_thread::sleep_for(1ms);
                      stopped_by.store(r.stop ? r.stop->load() : -1);
                      return Response::text(200, "stopped");
                    })
        .runs();
    // Works a processor until stopped.
    router
        ->post_json("/spin",
                    [](Request& r) {
                      volatile std::uint64_t n = 0;
                      while (r.stop && r.stop->load() == 0) n = n + 1;
                      return Response::text(200, "stopped");
                    })
        .runs();
    ServerOptions o = RunningServer::options();
    o.threads = 1;  // a run must not take the one thread that serves connections
    o.runs.max = max_runs;
    o.runs.threads = run_threads;
    o.runs.queue_wait = std::chrono::milliseconds(200);
    if (more) more(o);
    auto s = Server::bind(router, o);
    if (!s) throw std::runtime_error(s.error());
    server = std::move(*s);
    done = std::async(std::launch::async, [this] { return server->serve(); });
  }
  ~RunServed() {
    server->stop();
    if (done.valid()) done.wait();
  }
  std::string post(std::string_view path = "/run") const {
    return with_host("POST " + std::string(path) + " HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}",
                     server->port());
  }
  // Waits (boundedly) for a condition.
  static bool eventually(const std::function<bool()>& cond) {
    for (int k = 0; k < 2000 && !cond(); ++k) std::this_thread::sleep_for(5ms);
    return cond();
  }
  std::atomic<int> started{0}, stopped_by{0};
  std::unique_ptr<Server> server;
  std::future<std::expected<void, std::string>> done;
};

TEST(Server, ARunStopsWhenItsClientGoesAway) {
  RunServed s;
  {
    Conn c(s.server->port());
    ASSERT_TRUE(c.send(s.post()));
    ASSERT_TRUE(RunServed::eventually([&] { return s.started.load() == 1; }));
    // Meanwhile the server serves other requests.
    expect_serving(s.server->port());
  }
  ASSERT_TRUE(RunServed::eventually([&] { return s.stopped_by.load() != 0; }));
  EXPECT_EQ(s.stopped_by.load(), SIGPIPE);
}

TEST(Server, StopReachesEveryRunInFlight) {
  RunServed s;
  Conn a(s.server->port()), b(s.server->port());
  ASSERT_TRUE(a.send(s.post()));
  ASSERT_TRUE(b.send(s.post()));
  ASSERT_TRUE(RunServed::eventually([&] { return s.started.load() == 2; }));
  s.server->stop();
  for (Conn* c : {&a, &b}) {
    auto r = c->read_reply(5s);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, "stopped");
    EXPECT_EQ(r->header("connection"), "close");
  }
  EXPECT_EQ(s.stopped_by.load(), SIGTERM);
  ASSERT_EQ(s.done.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(s.done.get().has_value());
}

// Runs past the cap are refused at once (503, Retry-After), not queued
// behind runs that may take the whole time limit; a freed place is taken again.
TEST(Server, RunsPastTheCapAreRefusedAtOnce) {
  RunServed s(2);
  Conn a(s.server->port()), b(s.server->port());
  ASSERT_TRUE(a.send(s.post()));
  ASSERT_TRUE(b.send(s.post()));
  ASSERT_TRUE(RunServed::eventually([&] { return s.started.load() == 2; }));
  for (int k = 0; k < 3; ++k) {
    Conn c(s.server->port());
    ASSERT_TRUE(c.send(s.post()));
    auto r = c.read_reply();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 503);
    EXPECT_EQ(r->header("retry-after"), "1");
    EXPECT_EQ(r->body, "Too many runs at once: try again in a moment\n");
  }
  EXPECT_EQ(s.started.load(), 2);
  expect_serving(s.server->port());  // other routes are served meanwhile
  a.shutdown_write();                // its client goes: the run stops and its place is free
  ASSERT_TRUE(RunServed::eventually([&] { return s.stopped_by.load() != 0; }));
  // The place frees as the handler returns: until then a post may still be refused.
  std::vector<std::unique_ptr<Conn>> admitted;
  for (int k = 0; k < 600 && s.started.load() < 3; ++k) {
    auto c = std::make_unique<Conn>(s.server->port());
    ASSERT_TRUE(c->send(s.post()));
    if (auto r = c->read_reply(100ms)) {
      EXPECT_EQ(r->status, 503);
    } else {
      admitted.push_back(std::move(c));
    }
  }
  EXPECT_EQ(s.started.load(), 3);
}

// A run that would be refused (every slot taken, or its client's share)
// is refused on its head: the answer comes though the body never does, so
// a burst past its share never has the server read its bodies to say no.
TEST(Server, ARunPastTheCapOrItsShareIsRefusedBeforeItsBody) {
  struct Case {
    const char* name;
    std::size_t max_runs;
    std::size_t client_runs;
  };
  for (const Case c : {Case{"every slot taken", 1, 0}, Case{"the client's share taken", 4, 1}}) {
    SCOPED_TRACE(c.name);
    RunServed s(c.max_runs, 0, [&](ServerOptions& o) { o.runs.client_runs = c.client_runs; });
    Conn holder(s.server->port());
    ASSERT_TRUE(holder.send(s.post()));
    ASSERT_TRUE(RunServed::eventually([&] { return s.started.load() == 1; }));
    Conn late(s.server->port());
    ASSERT_TRUE(late.send(with_host("POST /run HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                                    "Content-Length: 1000\r\n\r\n",
                                    s.server->port())));
    auto r = late.read_reply();
    ASSERT_TRUE(r) << "no answer without the body";
    EXPECT_EQ(r->status, 503);
    EXPECT_EQ(r->header("retry-after"), "1");
    EXPECT_EQ(s.started.load(), 1);
    expect_serving(s.server->port());
  }
}

// A run that waits for a thread longer than the bound is answered 503 then,
// not when a thread frees; it never starts.
TEST(Server, ARunWaitingForAThreadIsRefusedAfterTheWaitBound) {
  RunServed s(4, 1);
  Conn a(s.server->port());
  ASSERT_TRUE(a.send(s.post()));
  ASSERT_TRUE(RunServed::eventually([&] { return s.started.load() == 1; }));
  Conn b(s.server->port());
  ASSERT_TRUE(b.send(s.post()));
  auto r = b.read_reply();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 503);
  EXPECT_EQ(r->header("retry-after"), "1");
  EXPECT_EQ(s.started.load(), 1);
  a.shutdown_write();  // the first run ends; the refused one still never starts
  ASSERT_TRUE(RunServed::eventually([&] { return s.stopped_by.load() != 0; }));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(s.started.load(), 1);
}

// Long runs keep to their share of the slots: one that would pass it is
// stopped and answered 503, and short runs still find room beside a burst.
TEST(Server, LongRunsKeepToTheirShare) {
  RunServed s(4, 0, [](ServerOptions& o) {
    o.runs.long_share = 50;  // two of four
    o.runs.long_after = 50ms;
  });
  Conn a(s.server->port()), b(s.server->port()), c(s.server->port());
  ASSERT_TRUE(a.send(s.post()));
  ASSERT_TRUE(b.send(s.post()));
  ASSERT_TRUE(RunServed::eventually([&] { return s.started.load() == 2; }));
  ASSERT_TRUE(c.send(s.post()));
  // Whichever of the three turns long last passes the share: it alone is answered.
  std::optional<testing::HttpReply> r;
  for (int k = 0; k < 1000 && !r; ++k)
    for (Conn* x : {&a, &b, &c})
      if (!r) r = x->read_reply(20ms);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 503);
  EXPECT_EQ(r->header("retry-after"), "1");
  EXPECT_EQ(s.stopped_by.load(), SIGTERM);
  for (int k = 0; k < 3; ++k) {
    Conn q(s.server->port());
    ASSERT_TRUE(q.send(s.post("/quick")));
    auto ok = q.read_reply();
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->status, 200);
    EXPECT_EQ(ok->body, "quick");
  }
}

// One client's long runs keep to its lane: past client_long the next one
// to work long_after is stopped and answered 503, and another client's long
// run is not. A run that only waits (as a short one does on a busy
// machine) never counts as long.
TEST(Server, OneClientsLongRunsKeepToItsLane) {
  RunServed s(8, 0, [](ServerOptions& o) {
    o.runs.client_long = 1;
    o.runs.long_after = 50ms;
  });
  Conn a(s.server->port(), "127.0.0.2"), b(s.server->port(), "127.0.0.2");
  ASSERT_TRUE(a.send(s.post("/spin")));
  ASSERT_TRUE(b.send(s.post("/spin")));
  std::optional<testing::HttpReply> r;
  for (int k = 0; k < 3000 && !r; ++k)
    for (Conn* x : {&a, &b})
      if (!r) r = x->read_reply(20ms);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 503);
  EXPECT_EQ(r->header("retry-after"), "1");
  // While its lane is full its next run is refused on its head.
  auto again = http(s.server->port(), "POST", "/quick", "{}", "application/json", "127.0.0.2");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 503);
  // Another client's long run beside the one that stays.
  Conn other(s.server->port(), "127.0.0.3");
  ASSERT_TRUE(other.send(s.post("/spin")));
  EXPECT_FALSE(other.read_reply(300ms)) << "another client's run was cut for this one's lane";
  Conn waits(s.server->port(), "127.0.0.4");
  ASSERT_TRUE(waits.send(s.post()));
  EXPECT_FALSE(waits.read_reply(300ms)) << "a run that only waits was cut as a long one";
}

}  // namespace
}  // namespace qorv::net

namespace qorv::net {
namespace {

int own_nice() { return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid())); }

// Waits for a condition, boundedly: a minute, far past what a busy machine needs.
bool within_a_minute(const std::function<bool()>& cond) {
  for (const auto end = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < end;
       std::this_thread::sleep_for(5ms))
    if (cond()) return true;
  return cond();
}

// Whether this process may raise a lowered thread back (root, or a
// permissive RLIMIT_NICE): the server does so when a run ends.
bool may_raise_back() {
  bool ok = false;
  std::thread([&] {
    const int base = own_nice();
    ok = ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), base + 1) == 0 &&
         ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), base) == 0;
  }).join();
  return ok;
}

// Heavy work gives way: a run that keeps a processor busy past yield_after
// is lowered, raised back at its deadline so it reaches its cut at full
// speed, and the next run on that thread starts at the pool's own
// priority. A run that waits (as a short one does on a busy machine) is
// never lowered, however long it takes.
TEST(Server, HeavyRunsAreLoweredAndShortOnesNever) {
  if (!may_raise_back()) GTEST_SKIP() << "no permission to raise a thread's priority back";
  const int base = [] {
    int n = 0;
    std::thread([&] { n = own_nice(); }).join();
    return n;
  }();
  if (base >= kYieldNice) GTEST_SKIP() << "the tests already run at nice " << base;
  std::atomic<bool> lowered{false}, raised{false};
  std::atomic<int> waited_at{-100};
  auto router = std::make_shared<Router>();
  router
      ->post_json("/spin",
                  [&](Request& r) {
                    volatile std::uint64_t work = 0;
                    while (r.stop && r.stop->load() == 0) {
                      for (int k = 0; k < 10000; ++k) work = work + 1;
                      const int n = own_nice();
                      if (n >= kYieldNice) lowered = true;
                      if (lowered && n == base) raised = true;
                    }
                    return Response::text(200, "spun");
                  })
      .runs();
  router
      ->post_json("/wait",
                  [&](Request&) {
                    // Ten times yield_after of wall time, next to no processor time.
                    int highest = own_nice();
                    for (int k = 0; k < 40; ++k) {
                      std::this_thread::sleep_for(10ms);
                      highest = std::max(highest, own_nice());
                    }
                    waited_at = highest;
                    return Response::text(200, std::to_string(highest));
                  })
      .runs();
  router->post_json("/nice", [](Request&) { return Response::text(200, std::to_string(own_nice())); }).runs();
  // A run that lowers itself (as the machine does past its own yield_after).
  router
      ->post_json("/lower",
                  [](Request&) {
                    support::lower_this_thread(kYieldNice);
                    return Response::text(200, std::to_string(own_nice()));
                  })
      .runs();
  ServerOptions o = RunningServer::options();
  o.threads = 1;
  o.runs.threads = 1;  // every run on one thread: what one left behind, the next finds
  o.runs.yield_after = 40ms;
  // Long beside yield_after, so even a starved spin is lowered well before it
  // and its loop sees the lowered priority before the raise.
  o.runs.deadline = 3s;
  auto bound = Server::bind(router, o);
  ASSERT_TRUE(bound) << bound.error();
  auto server = std::move(*bound);
  auto done = std::async(std::launch::async, [&] { return server->serve(); });
  const auto post = [&](std::string_view path) {
    return with_host("POST " + std::string(path) +
                         " HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}",
                     server->port());
  };
  {
    Conn spin(server->port());
    ASSERT_TRUE(spin.send(post("/spin")));
    ASSERT_TRUE(within_a_minute([&] { return raised.load(); })) << "lowered: " << lowered.load();
  }  // its client goes: the run stops
  int next = -100;
  ASSERT_TRUE(within_a_minute([&] {
    Conn c(server->port());
    if (!c.send(post("/nice"))) return false;
    auto r = c.read_reply();
    if (!r || r->status != 200) return false;  // the spinning run may hold the thread a moment longer
    next = std::stoi(r->body);
    return true;
  }));
  EXPECT_EQ(next, base) << "the next run starts lowered";
  Conn wait(server->port());
  ASSERT_TRUE(wait.send(post("/wait")));
  auto r = wait.read_reply();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, std::to_string(base)) << "a run that only waited was lowered";
  // One that lowered itself leaves the thread at the pool's own priority too.
  for (const char* path : {"/lower", "/nice"}) {
    Conn c(server->port());
    ASSERT_TRUE(c.send(post(path)));
    auto reply = c.read_reply();
    ASSERT_TRUE(reply && reply->status == 200) << path;
    EXPECT_EQ(reply->body, std::to_string(path == std::string_view("/lower") ? kYieldNice : base)) << path;
  }
  server->stop();
  EXPECT_EQ(done.wait_for(60s), std::future_status::ready);
}

}  // namespace
}  // namespace qorv::net
