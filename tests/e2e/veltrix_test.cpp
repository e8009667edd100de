// `qorv veltrix-dev` as users run it: the real binary on a free loopback
// port, real HTTP clients, and a signal to stop it.
#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <regex>
#include <thread>

#include <nlohmann/json.hpp>

#include "../net/http_client.h"
#include "harness.h"
#include "server.h"

namespace qorv::e2e {
namespace {

using namespace std::chrono_literals;
using qorv::testing::Conn;
using qorv::testing::http;

// A running `qorv veltrix-dev`.
struct Service : ServerProcess {
  explicit Service(std::vector<std::string> args) : ServerProcess("veltrix-dev", std::move(args)) {}
  // The port of the listening notice.
  std::uint16_t port() {
    // The pattern ends with the newline, so a match means the whole line has arrived and the
    // port's digits are complete. Being static, it is compiled once for all services.
    static const std::regex notice(R"(\[veltrix-dev\] Veltrix simulator listening on http://127\.0\.0\.1:(\d+)\n)");
    return port_from(notice);
  }
};

// Only pack_id and file_hash vary: n keeps submissions for the same file apart, as in tx("f3", 7)
// with "pack-7". The hash is pasted in unescaped, so it must hold no quote or backslash.
std::string tx(std::string_view file_hash, int n = 0) {
  return R"({"tx_type":"EvidenceAnchor","pack_id":"pack-)" + std::to_string(n) +
         R"(","merkle_root":"m","timestamp":"2024-05-01T12:00:00Z","signer":"s","signature":"g","payload":{"file_hash":")" +
         std::string(file_hash) + "\"}}";
}

TEST(VeltrixDev, StartsOnLoopbackServesAndStopsOnSigterm) {
  Service s({"-p", "0"});
  // With -p 0 the system picks the port, so the number has to come from the listening notice
  // before any request can be sent. The starting line still shows the 0 that was asked for.
  const std::uint16_t port = s.port();
  ASSERT_NE(port, 0) << s.lines(2);
  EXPECT_TRUE(s.lines(2).starts_with("Starting Veltrix simulator on port 0 (http://localhost:0)\n")) << s.lines(2);

  auto health = http(port, "GET", "/health");
  ASSERT_TRUE(health);
  // An empty ledger stands at height 0, which is why the first submission below becomes block 1.
  EXPECT_EQ(health->body, R"({"status":"ok","block_height":0,"transactions":0})");

  auto receipt = http(port, "POST", "/api/v1/transactions", tx("abc"));
  ASSERT_TRUE(receipt);
  ASSERT_EQ(receipt->status, 200) << receipt->body;
  const auto r = nlohmann::json::parse(receipt->body);
  EXPECT_EQ(r["block_number"], 1);
  EXPECT_EQ(r["ledger_url"], "veltrix://local-simulator");
  auto stored = http(port, "GET", "/api/v1/transactions/" + r["tx_hash"].get<std::string>());
  ASSERT_TRUE(stored);
  // The time in the receipt and the time kept with the transaction must be one value, not two
  // readings of the clock.
  EXPECT_EQ(nlohmann::json::parse(stored->body)["stored_at"], r["timestamp"]);
  // Looking up by file hash gives the same body, byte for byte, as fetching by transaction hash.
  EXPECT_EQ(http(port, "GET", "/api/v1/lookup/hash/abc")->body, stored->body);
  // The match is case-sensitive, and a miss is answered with the JSON value null.
  EXPECT_EQ(http(port, "GET", "/api/v1/lookup/hash/ABC")->body, "null");

  // The body also lacks most of the fields that tx() sends, yet the answer is about the content
  // type: 415.
  auto refused = http(port, "POST", "/api/v1/transactions", R"({"tx_type":"Notarize"})", "text/plain");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 415);
  auto wrong = http(port, "GET", "/api/v1/transactions");
  ASSERT_TRUE(wrong);
  EXPECT_EQ(wrong->status, 405);
  EXPECT_EQ(wrong->header("allow"), "POST");

  EXPECT_EQ(s.stop(SIGTERM), 0);
}

TEST(VeltrixDev, EightClientsFiveHundredSubmissionsEachGetEveryHeightOnce) {
  Service s({"--port", "0"});
  const std::uint16_t port = s.port();
  ASSERT_NE(port, 0);
  constexpr int kClients = 8, kEach = 500;
  // All eight inner vectors exist before a thread starts, and each thread appends only to its own,
  // so no lock is needed. Growing the outer vector while they run would break that.
  std::vector<std::vector<std::uint64_t>> heights(kClients);
  std::vector<std::thread> clients;
  // The client number is captured by value, because the loop changes c while earlier threads are
  // still using it.
  for (int c = 0; c < kClients; ++c)
    clients.emplace_back([&, c] {
      Conn conn(port);  // one keep-alive connection per client
      for (int k = 0; k < kEach && conn.ok(); ++k) {
        // A failed send or reply just ends this client's loop. The failure shows after the join,
        // as a list with fewer than 500 heights.
        if (!conn.send(qorv::testing::request_text("POST", "/api/v1/transactions", port, tx("f" + std::to_string(c), k))))
          break;
        auto reply = conn.read_reply();
        if (!reply || reply->status != 200) break;
        heights[c].push_back(nlohmann::json::parse(reply->body)["block_number"].get<std::uint64_t>());
      }
    });
  // The lists may be read only once every thread has finished.
  for (auto& t : clients) t.join();
  std::vector<std::uint64_t> all;
  for (const auto& h : heights) {
    EXPECT_EQ(h.size(), static_cast<std::size_t>(kEach));
    EXPECT_TRUE(std::is_sorted(h.begin(), h.end()));  // one client's submissions rise
    all.insert(all.end(), h.begin(), h.end());
  }
  std::sort(all.begin(), all.end());
  ASSERT_EQ(all.size(), 4000u);
  // Once sorted, the 4000 heights must be exactly 1 to 4000: all[0] is 1 and all[3999] is 4000.
  // Two submissions given the same block would show as a repeat, and a skipped number as a gap.
  for (std::size_t k = 0; k < all.size(); ++k) ASSERT_EQ(all[k], k + 1) << "gap or repeat at " << k;
  EXPECT_EQ(http(port, "GET", "/health")->body, R"({"status":"ok","block_height":4000,"transactions":4000})");
  // Each client's file hash names its last submission.
  const auto last = nlohmann::json::parse(http(port, "GET", "/api/v1/lookup/hash/f3")->body);
  // Client 3 sent the hash f3 500 times, and the lookup must return the newest of them, whose
  // height is the last in its list.
  EXPECT_EQ(last["block_number"], heights[3].back());
  EXPECT_EQ(s.stop(SIGINT), 0);
}

TEST(VeltrixDev, BrokenAndSlowClientsDoNotStopTheService) {
  Service s({"-p", "0"});
  const std::uint16_t port = s.port();
  ASSERT_NE(port, 0);
  // A client that sends half a header and waits, one that promises a longer
  // body than it sends, and a flood of garbage: others are still served.
  Conn slow(port), short_body(port), garbage(port);
  // The request line never ends, so this connection stays unfinished until the service is stopped.
  ASSERT_TRUE(slow.send("GET /hea"));
  // The header promises 100 bytes but only 10 follow, so the service is left waiting for 90 more.
  ASSERT_TRUE(short_body.send("POST /api/v1/transactions HTTP/1.1\r\n" + qorv::testing::host_line(port) +
                              "Content-Type: application/json\r\n"
                              "Content-Length: 100\r\n\r\n{\"tx_type\""));
  ASSERT_TRUE(garbage.send("\x01\x02 garbage\r\n\r\n"));
  auto bad = garbage.read_reply(5s);
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->status, 400);
  // Both unfinished connections are still open during these 20 requests, so a service that handled
  // one client at a time would hang here.
  for (int k = 0; k < 20; ++k) {
    auto h = http(port, "GET", "/health");
    ASSERT_TRUE(h);
    EXPECT_EQ(h->status, 200);
  }
  // Closing only the sending side tells the service that no more body will come, while the reply
  // can still be read.
  short_body.shutdown_write();
  auto cut = short_body.read_reply(5s);
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->status, 400);
  EXPECT_TRUE(cut->body.starts_with("Failed to buffer the request body: ")) << cut->body;
  // The cut submission must leave no trace: the height and the count are still 0.
  EXPECT_EQ(http(port, "GET", "/health")->body, R"({"status":"ok","block_height":0,"transactions":0})");
  // A stop with the slow client still connected ends at once, status 0.
  EXPECT_EQ(s.stop(SIGTERM), 0);
}

// The header is bounded by its total size, however many short fields
// carry it and whatever they say; and only the server's own Host is served.
TEST(VeltrixDev, HeadersBoundedByTotalSizeAndOwnHostOnly) {
  Service s({"-p", "0"});
  const std::uint16_t port = s.port();
  ASSERT_NE(port, 0) << s.lines(2);
  std::string fields;
  // The fields are 8 to 11 bytes each and come to 108,890 bytes in all, so no single one is large
  // and only the sum can be refused.
  for (int k = 0; k < 10'000; ++k) fields += "X-" + std::to_string(k) + ": 1\r\n";
  for (const std::string lead : {"", "Connection: close\r\n", "Connection: keep-alive\r\n"}) {
    Conn c(port);
    ASSERT_TRUE(c.ok());
    // The result of send is not checked, since the service may answer and close before it has
    // taken the whole header. The reply decides.
    c.send("GET /health HTTP/1.1\r\n" + qorv::testing::host_line(port) + lead + fields + "\r\n");
    auto r = c.read_reply();
    ASSERT_TRUE(r) << lead;
    EXPECT_EQ(r->status, 431) << lead;
  }
  Conn c(port);
  // The port is the right one, so only the foreign host name can cause the 421.
  ASSERT_TRUE(c.send("GET /health HTTP/1.1\r\nHost: evil.example:" + std::to_string(port) + "\r\n\r\n"));
  auto r = c.read_reply();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 421);
  EXPECT_EQ(http(port, "GET", "/health")->status, 200);
  EXPECT_EQ(s.stop(SIGTERM), 0);
}

TEST(VeltrixDev, PortInUseReportsTheBindError) {
  Service first({"-p", "0"});
  const std::uint16_t port = first.port();
  ASSERT_NE(port, 0);
  Service second({"-p", std::to_string(port)});
  EXPECT_EQ(second.wait_exit(), 1);
  const std::string p = std::to_string(port);
  // Both notices come out although the bind fails, so with a fixed port the listening line alone
  // does not prove that the service is reachable.
  EXPECT_EQ(second.lines(2), "Starting Veltrix simulator on port " + p + " (http://localhost:" + p +
                                 ")\n[veltrix-dev] Veltrix simulator listening on http://127.0.0.1:" + p + "\n");
  EXPECT_EQ(second.err_text(), "Error: veltrix-dev error: Address already in use\n");
  EXPECT_EQ(first.stop(SIGTERM), 0);
}

TEST(VeltrixDev, HostMustBeAnAddress) {
  Service s({"--host", "example.org", "-p", "0"});
  EXPECT_EQ(s.wait_exit(), 1);
  // The address is checked before anything is announced: not even the starting line appears.
  EXPECT_EQ(s.lines(1, 1s), "");
  EXPECT_EQ(s.err_text(), "Error: veltrix-dev error: 'example.org' is not an IP address\n");
}

}  // namespace
}  // namespace qorv::e2e
