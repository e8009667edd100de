// Replies and queues of the services under hostile requests, on the real
// servers under an address-space limit: debug routes whose reply grows
// faster than the source are refused past their bound; runs past the cap
// are refused at once (503, Retry-After) while other routes stay served;
// request targets and repeated fields that name another server are refused.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <thread>

#include <nlohmann/json.hpp>

#include "../net/http_client.h"
#include "harness.h"
#include "server.h"

namespace qorv::e2e {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
using qorv::testing::Conn;
using qorv::testing::http;
using qorv::testing::HttpReply;
using qorv::testing::request_text;

// Room for the server and its ordinary work, far below what the unbounded
// replies of these requests took.
constexpr std::uint64_t kCap = std::uint64_t{1} << 30;

// A sanitized build keeps freed blocks in a quarantine (256 MiB by default)
// that counts against the cap: the sanitizer's memory, not the server's.
std::string capped_asan_options() {
  const char* asan = std::getenv("ASAN_OPTIONS");
  return std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":quarantine_size_mb=16";
}

struct CappedPlayground : PlaygroundProcess {
  explicit CappedPlayground(std::vector<std::string> more = {})
      : PlaygroundProcess(std::move(more), {.env = {capped_asan_options()},
                                            .drop_env = {"ASAN_OPTIONS"},
                                            .merge_stderr = true,
                                            .memory_cap = kCap}) {}
};

// A list nested as deep as the parser takes, written once per line.
std::string nested_lists(int lines) {
  std::string s = "check c\n";
  for (int k = 0; k < lines; ++k) s += "  set x = " + [] {
    std::string l;
    for (int d = 0; d < 250; ++d) l += "[1, ";
    return l + std::string(250, ']');
  }() + "\n";
  return s + "end\n";
}

TEST(ServerReplyBounds, DebugDumpsAreRefusedPastTheirBound) {
  // The bound here is the reply's: a loaded machine must not meet the
  // work's deadline first.
  CappedPlayground s({"--time-limit", "600"});
  ASSERT_TRUE(s.ready()) << s.lines(2);
  struct Case {
    const char* name;
    const char* path;
    std::string source;
    const char* what;
  };
  const Case cases[] = {
      // 1.3 kB of source: a dump of tens of megabytes.
      {"ast_nested", "/api/ast", nested_lists(1), "syntax tree dump"},
      // 50 kB: hundreds of megabytes and more memory than the server may hold.
      {"ast_nested_lines", "/api/ast", nested_lists(40), "syntax tree dump"},
      // 2 MB of one-character tokens: about fifty megabytes of token items.
      {"tokens_many", "/api/tokens", [] {
         std::string t;
         for (int k = 0; k < 1'000'000; ++k) t += "1 ";
         return t;
       }(), "token list"},
      // Blocks nested as deep as the parser takes, one after another: each
      // line indented by its depth, about seventy times the source.
      {"fmt_nested_blocks", "/api/fmt", [] {
         std::string group;
         for (int d = 0; d < 200; ++d) group += "when true\n";
         for (int d = 0; d < 200; ++d) group += "end\n";
         std::string t = "check c\n";
         for (int k = 0; k < 300; ++k) t += group;
         return t + "end\n";
       }(), "formatted text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = http(s.port(), "POST", c.path, playground_body(c.source));
    ASSERT_TRUE(r) << c.name << ": " << s.err_text() << s.lines(1000, std::chrono::seconds(1));
    EXPECT_EQ(r->status, 413) << c.name;
    EXPECT_EQ(Json::parse(r->body),
              Json({{"error", std::string("reply too large: the ") + c.what +
                                  " of this source passes 8388608 bytes; send a smaller source"}}))
        << c.name << ": " << r->body.substr(0, 200);
  }
  // A dump within the bound is answered whole.
  auto ok = http(s.port(), "POST", "/api/ast", playground_body("check c\n  set x = [[[1]]]\nend\n"));
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);
  EXPECT_NE(Json::parse(ok->body)["ast"].get<std::string>().find("ListLiteral"), std::string::npos);
}

// Long runs keep to half the slots: of two endless runs at --max-runs 2 the
// second is stopped once it is long and refused like a run past the cap, so
// the other slot stays for short runs and the other routes. With the one
// slot of --max-runs 1 held, a run is refused at once while pages are served.
TEST(ServerReplyBounds, RunsPastTheCapAreRefusedAtOnceAndOthersServed) {
  const std::string hi = playground_body("check c\n  print(\"hi\")\nend\n");
  auto expect_busy = [](const std::optional<HttpReply>& r, const char* what) {
    ASSERT_TRUE(r) << what;
    EXPECT_EQ(r->status, 503) << what;
    EXPECT_EQ(r->header("retry-after"), "1") << what;
    EXPECT_EQ(r->body, "Too many runs at once: try again in a moment\n") << what;
  };
  {
    CappedPlayground s({"--max-runs", "2", "--budget", "0", "--time-limit", "0"});
    ASSERT_TRUE(s.ready()) << s.lines(2);
    const auto idle = s.cpu_time();
    Conn held(s.port());
    ASSERT_TRUE(held.send(request_text("POST", "/api/run", s.port(), playground_body(kEndless))));
    ASSERT_TRUE(busy_for(s, idle, 300ms));  // long by now, and holding its slot
    Conn second(s.port());
    ASSERT_TRUE(second.send(request_text("POST", "/api/run", s.port(), playground_body(kEndless))));
    expect_busy(second.read_reply(), "second long run");
    for (int k = 0; k < 3; ++k) {
      auto r = http(s.port(), "POST", "/api/run", hi);
      ASSERT_TRUE(r);
      EXPECT_EQ(r->status, 200) << r->body;
    }
    auto tokens = http(s.port(), "POST", "/api/tokens", playground_body("check c\nend\n"));
    ASSERT_TRUE(tokens);
    EXPECT_EQ(tokens->status, 200);
    EXPECT_EQ(s.stop(SIGTERM), 0);
  }
  CappedPlayground s({"--max-runs", "1", "--budget", "0", "--time-limit", "0"});
  ASSERT_TRUE(s.ready()) << s.lines(2);
  const auto idle = s.cpu_time();
  auto slow = std::make_unique<Conn>(s.port());
  ASSERT_TRUE(slow->send(request_text("POST", "/api/run", s.port(), playground_body(kEndless))));
  ASSERT_TRUE(busy_for(s, idle, 300ms));
  for (int k = 0; k < 3; ++k) expect_busy(http(s.port(), "POST", "/api/run", hi), "ordinary run");
  auto page = http(s.port(), "GET", "/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  // Once the slow run's client goes, an ordinary run is served again.
  slow.reset();
  int status = 0;
  for (int k = 0; k < 600 && status != 200; ++k) {
    auto r = http(s.port(), "POST", "/api/run", hi);
    status = r ? r->status : 0;
    if (status != 200) std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(status, 200);
  EXPECT_EQ(s.stop(SIGTERM), 0);
}

struct CappedDaemon : DaemonProcess {
  CappedDaemon(std::vector<std::string> args, const std::filesystem::path& cwd)
      : DaemonProcess(std::move(args), {.cwd = cwd, .memory_cap = kCap}) {}
};

std::string reply_event_json(std::string_view id) {
  return Json{{"id", id},
              {"timestamp", "2024-05-01T12:00:00Z"},
              {"event_type", {{"type", "DDoS"}}},
              {"source", "edr"},
              {"severity", "High"},
              {"source_ip", "203.0.113.7"},
              {"raw_payload", Json::object()}}
      .dump();
}

TEST(ServerReplyBounds, TheDaemonRefusesEventsPastTheCap) {
  TempDir t;
  t.write("playbooks/spin.qorv", kEndless);
  CappedDaemon d({"-p", "0", "-d", "playbooks", "--reload-interval", "0", "--budget", "0", "--time-limit", "0",
            "--max-runs", "1"},
           t.path());
  const std::uint16_t port = d.port();
  ASSERT_NE(port, 0) << d.err_text();
  const auto idle = d.cpu_time();
  Conn c(port);
  ASSERT_TRUE(c.send(request_text("POST", "/events", port, reply_event_json("e1"))));
  ASSERT_TRUE(busy_for(d, idle, 300ms));
  auto r = http(port, "POST", "/events", reply_event_json("e2"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 503);
  EXPECT_EQ(r->header("retry-after"), "1");
  EXPECT_EQ(http(port, "GET", "/health")->status, 200);
  EXPECT_EQ(d.stop(SIGTERM, 30s), 0);
}

// One Host, one Origin, and no request target naming another server, on both services.
TEST(ServerReplyBounds, TargetsAndRepeatedFieldsNamingAnotherServerAreRefused) {
  CappedPlayground s;
  ASSERT_TRUE(s.ready()) << s.lines(2);
  TempDir t;
  CappedDaemon d({"-p", "0", "-d", "playbooks", "--reload-interval", "0"}, t.path());
  const std::uint16_t dport = d.port();
  ASSERT_NE(dport, 0) << d.err_text();
  const std::string body = playground_body("check c\n  print(\"x\")\nend\n");
  struct Case {
    const char* name;
    std::string head;  // request line and fields; PORT is the server's port
    int status;
  };
  const Case cases[] = {
      {"absolute_foreign", "POST http://evil.example:PORT/api/run HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\n", 421},
      {"absolute_foreign_port", "POST http://127.0.0.1:1/api/run HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\n", 421},
      {"absolute_own", "POST http://127.0.0.1:PORT/api/run HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\n", 200},
      {"two_hosts_ours_first", "POST /api/run HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nHost: evil.example:PORT\r\n", 400},
      {"two_origins_ours_first",
       "POST /api/run HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nOrigin: http://127.0.0.1:PORT\r\n"
       "Origin: http://evil.example\r\n",
       400},
  };
  for (const Case& c : cases) {
    for (const bool daemon : {false, true}) {
      const std::uint16_t port = daemon ? dport : s.port();
      std::string head = std::regex_replace(c.head, std::regex("PORT"), std::to_string(port));
      if (daemon) head = std::regex_replace(head, std::regex("/api/run"), "/health");
      if (daemon) head = std::regex_replace(head, std::regex("^POST"), "GET");
      std::string req = head;
      if (!daemon)
        req += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
      else
        req += "\r\n";
      Conn conn(port);
      ASSERT_TRUE(conn.send(req));
      auto r = conn.read_reply();
      ASSERT_TRUE(r) << c.name;
      EXPECT_EQ(r->status, c.status) << c.name << (daemon ? " (daemon)" : " (playground)") << ": " << r->body;
    }
  }
}

}  // namespace
}  // namespace qorv::e2e
