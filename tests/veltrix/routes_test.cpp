// The simulator's routes over HTTP on loopback: answers, look-ups, the
// refusals taken before the handler, 404 and 405 with Allow.
#include <gtest/gtest.h>

#include <future>

#include <nlohmann/json.hpp>

#include "../net/http_client.h"
#include "net/server.h"
#include "veltrix/simulator.h"

namespace qorv::veltrix {
namespace {

using testing::http;

// Runs a real server around one simulator node for each test and talks to it over HTTP. The server
// is bound first, then serves on a task of its own while the test sends requests to the port it
// was given. The router works on the fixture's node, so a test can also read the height directly
// and see whether a request reached the ledger. Teardown has to stop the server before it waits
// for the task.
class Simulator : public ::testing::Test {
 protected:
  void SetUp() override {
    net::ServerOptions o;
    o.threads = 2;
    o.stop_on_signals = false;
    auto s = net::Server::bind(build_router(node_), o);
    ASSERT_TRUE(s) << s.error();
    server_ = std::move(*s);
    // serve() runs until the server is stopped, so it needs its own thread; the test thread goes
    // on to send requests.
    done_ = std::async(std::launch::async, [this] { return server_->serve(); });
    port_ = server_->port();
  }
  void TearDown() override {
    // The order matters: waiting first would block, since nothing else here ends serve().
    server_->stop();
    done_.wait();
  }
  std::optional<testing::HttpReply> post(std::string_view body, std::string_view type = "application/json") {
    return http(port_, "POST", "/api/v1/transactions", body, type);
  }

  // Declared before the server and so destroyed after it, which keeps the node alive as long as
  // the router that uses it.
  SimulatorNode node_;
  std::unique_ptr<net::Server> server_;
  std::future<std::expected<void, std::string>> done_;
  std::uint16_t port_ = 0;
};

// The timestamp carries an offset on purpose: 12:00 at +02:00 must come back from the ledger as
// 10:00Z.
const std::string kTx =
    R"({"tx_type":"FileAnchor","pack_id":"p","merkle_root":"m","timestamp":"2024-05-01T12:00:00+02:00","signer":"s","signature":"g","payload":{"file_hash":"f1"}})";

TEST_F(Simulator, SubmitThenLookUp) {
  auto h = http(port_, "GET", "/health");
  ASSERT_TRUE(h);
  EXPECT_EQ(h->status, 200);
  EXPECT_EQ(h->header("content-type"), "application/json");
  EXPECT_EQ(h->body, R"({"status":"ok","block_height":0,"transactions":0})");

  auto r = post(kTx);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200) << r->body;
  EXPECT_EQ(r->header("content-type"), "application/json");
  // ordered_json keeps the keys as they stand in the body. Plain nlohmann::json would sort them,
  // and the check of their order below would mean nothing.
  const auto receipt = nlohmann::ordered_json::parse(r->body);
  std::vector<std::string> keys;
  for (const auto& [k, v] : receipt.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"tx_hash", "block_number", "timestamp", "merkle_root", "pack_id", "signer",
                                            "signature", "ledger_url"}));
  EXPECT_EQ(receipt["block_number"], 1);
  EXPECT_EQ(receipt["ledger_url"], "veltrix://local-simulator");
  const std::string hash = receipt["tx_hash"];

  auto got = http(port_, "GET", "/api/v1/transactions/" + hash);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->status, 200);
  const auto stored = nlohmann::ordered_json::parse(got->body);
  EXPECT_EQ(stored["stored_at"], receipt["timestamp"]);
  EXPECT_EQ(stored["tx_hash"], hash);
  EXPECT_EQ(stored["tx"].dump(),
            R"({"tx_type":"FileAnchor","pack_id":"p","merkle_root":"m","timestamp":"2024-05-01T10:00:00Z","signer":"s","signature":"g","payload":{"file_hash":"f1"}})");

  auto by_file = http(port_, "GET", "/api/v1/lookup/hash/f1");
  ASSERT_TRUE(by_file);
  // Both look-ups must give the same bytes, not merely equal JSON.
  EXPECT_EQ(by_file->body, got->body);
  // The same transaction is accepted again at height 2. Its hash covers the height, so it differs,
  // and the file hash now leads to the later entry.
  auto second = post(kTx);
  ASSERT_TRUE(second);
  const std::string hash2 = nlohmann::json::parse(second->body)["tx_hash"];
  EXPECT_NE(hash2, hash);
  EXPECT_EQ(nlohmann::json::parse(http(port_, "GET", "/api/v1/lookup/hash/f1")->body)["tx_hash"], hash2);
  EXPECT_EQ(http(port_, "GET", "/health")->body, R"({"status":"ok","block_height":2,"transactions":2})");

  // HEAD answers like GET without the body.
  testing::Conn c(port_);
  ASSERT_TRUE(c.send("HEAD /api/v1/transactions/" + hash + " HTTP/1.1\r\n" + testing::host_line(port_) + "\r\n"));
  // The reply names the length of a body that does not follow, so the reader has to be told before
  // it reads.
  c.expect_head();
  auto head = c.read_reply();
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(head->header("content-length"), std::to_string(got->body.size()));
}

// Method, path → status, Allow (405) or body.
struct RouteCase {
  const char* method;
  const char* path;
  int status;
  const char* allow;
  const char* body;
};

TEST_F(Simulator, RouteTable) {
  // An unknown hash is not an error: the answer is 200 with null. %E2%82%AC decodes to a valid
  // character, while in %C3%28 the lead byte C3 is followed by 28, which is no continuation byte,
  // hence the 400. A known path with the wrong method gives 405, whereas an empty, extra or
  // trailing segment matches no route and gives 404.
  const RouteCase cases[] = {
      {"GET", "/api/v1/transactions/0000", 200, "", "null"},
      {"GET", "/api/v1/lookup/hash/never", 200, "", "null"},
      {"GET", "/api/v1/lookup/hash/%E2%82%AC", 200, "", "null"},
      {"GET", "/api/v1/lookup/hash/%C3%28", 400, "", "Invalid URL: Invalid UTF-8 in `hash`"},
      {"GET", "/api/v1/transactions", 405, "POST", ""},
      {"PUT", "/api/v1/transactions", 405, "POST", ""},
      {"POST", "/health", 405, "GET, HEAD", ""},
      {"DELETE", "/api/v1/transactions/abc", 405, "GET, HEAD", ""},
      {"POST", "/api/v1/lookup/hash/x", 405, "GET, HEAD", ""},
      {"GET", "/api/v1/lookup/hash/", 404, "", ""},
      {"GET", "/api/v1/transactions/a/b", 404, "", ""},
      {"GET", "/nothing", 404, "", ""},
      {"GET", "/health/", 404, "", ""},
  };
  for (const auto& c : cases) {
    auto r = http(port_, c.method, c.path, {}, {});
    ASSERT_TRUE(r) << c.method << " " << c.path;
    EXPECT_EQ(r->status, c.status) << c.method << " " << c.path;
    EXPECT_EQ(r->header("allow"), c.allow) << c.method << " " << c.path;
    EXPECT_EQ(r->body, c.body) << c.method << " " << c.path;
  }
}

TEST_F(Simulator, RefusalsBeforeTheHandlerUseNoHeight) {
  struct Case {
    std::string body;
    std::string type;
    int status;
    std::string text;
  };
  // One byte more than 2 MiB (2 * 1024 * 1024 = 2,097,152), the smallest body that must be
  // refused.
  const std::string big(2'097'153, ' ');
  // application/jsonp shows that the media type is not matched by its beginning. The columns count
  // from 1: in {"tx_type":5} the 5 is character 12, and in the Notarize body the missing field is
  // noticed at the closing brace, character 22. A value of the wrong type gives 400, a missing
  // field 422.
  const Case cases[] = {
      {kTx, "", 415, "Expected request with `Content-Type: application/json`"},
      {kTx, "text/plain", 415, "Expected request with `Content-Type: application/json`"},
      {kTx, "application/jsonp", 415, "Expected request with `Content-Type: application/json`"},
      {big, "application/json", 413, "Failed to buffer the request body: length limit exceeded"},
      {"{\"tx_type\":5}", "application/json", 400,
       "Failed to parse the request body as JSON: tx_type: expected value at line 1 column 12"},
      {R"({"tx_type":"Notarize"})", "application/json", 422,
       "Failed to deserialize the JSON body into the target type: missing field `pack_id` at line 1 column 22"},
  };
  for (const auto& c : cases) {
    auto r = post(c.body, c.type);
    ASSERT_TRUE(r) << c.text;
    EXPECT_EQ(r->status, c.status) << c.text;
    EXPECT_EQ(r->body, c.text);
    EXPECT_EQ(r->header("content-type"), "text/plain; charset=utf-8") << c.text;
  }
  // Read from the node itself: no refused request may use up a height.
  EXPECT_EQ(node_.block_height(), 0u);
  // The media type may carry parameters or a +json suffix.
  EXPECT_EQ(post(kTx, "application/json; charset=utf-8")->status, 200);
  EXPECT_EQ(post(kTx, "application/vnd.veltrix+json")->status, 200);
  // A body of exactly the limit is read (white space around the object).
  std::string at_limit = kTx;
  // Pads with spaces after the closing brace up to the limit, so the JSON stays valid and only the
  // size is tested.
  at_limit.resize(2'097'152, ' ');
  auto r = post(at_limit);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200) << r->body.substr(0, 200);
  // The three accepted posts, with charset, with the +json suffix and at the limit, account for
  // the whole height.
  EXPECT_EQ(node_.block_height(), 3u);
}

}  // namespace
}  // namespace qorv::veltrix
