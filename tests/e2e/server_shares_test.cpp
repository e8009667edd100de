// What one client can hold on the real servers rather than run, and what
// the servers let out: heads that announce bodies and send none, connection
// churn beside slow uploads, one call filling fresh memory beside its
// deadline, hostile event text on the daemon's own output, the token's
// rules and the playground's page headers read by curl.
#include <signal.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../net/http_client.h"
#include "harness.h"
#include "server.h"

namespace qorv::e2e {
namespace server_shares {

using namespace std::chrono_literals;
using Json = nlohmann::json;
using qorv::testing::Conn;
using qorv::testing::http;
using qorv::testing::request_text;

const std::regex kPlaygroundNotice(R"(Playground on http://localhost:(\d+)\n)");
const std::regex kDaemonNotice(R"(\[ostrel\] daemon listening on http://[0-9.]+:(\d+)\n)");

struct Started {
  std::unique_ptr<ServerProcess> process;
  std::uint16_t port = 0;
};

// `fds`: the descriptor limit the server starts under (its connection cap
// follows from it); 0: the test's own.
Started start(std::string_view service, std::vector<std::string> args, const std::regex& notice,
              const std::filesystem::path& cwd, rlim_t fds = 0, std::vector<std::string> env = {}) {
  rlimit own{};
  ::getrlimit(RLIMIT_NOFILE, &own);
  if (fds) {
    rlimit low = own;
    low.rlim_cur = fds;
    ::setrlimit(RLIMIT_NOFILE, &low);
  }
  ServerOptions o;
  o.cwd = cwd;
  o.env = std::move(env);
  o.drop_env.push_back("QORV_DAEMON_TOKEN");
  Started s;
  s.process = std::make_unique<ServerProcess>(service, std::move(args), o);
  if (fds) ::setrlimit(RLIMIT_NOFILE, &own);
  s.port = s.process->port_from(notice);
  return s;
}

std::string event(std::string_view id, std::string_view hostname = "web-1") {
  Json j = {{"id", id},
            {"timestamp", "2024-05-01T12:00:00Z"},
            {"event_type", {{"type", "DDoS"}}},
            {"source", "edr"},
            {"severity", "High"},
            {"hostname", hostname},
            {"raw_payload", Json::object()}};
  return j.dump();
}

// The two servers that take bodies from anyone, with an ordinary request
// of each that must be answered 200 from `from`.
struct Service {
  const char* name;
  std::vector<std::string> args;
  const std::regex* notice;
  const char* post_path;
  std::function<std::string()> ordinary_body;
  const char* get_path;
};

std::vector<Service> services() {
  return {
      {"playground", {"-p", "0"}, &kPlaygroundNotice, "/api/run",
       [] { return playground_body("check c\n  print(\"ordinary\")\nend\n"); }, "/"},
      {"daemon", {"-p", "0", "-d", "playbooks", "--reload-interval", "0"}, &kDaemonNotice, "/events",
       [] {
         static int n = 0;
         return event("ordinary-" + std::to_string(++n));
       },
       "/health"},
  };
}

void expect_ordinary(const Service& sv, std::uint16_t port, const char* from, const std::string& when) {
  auto page = http(port, "GET", sv.get_path, {}, "", from);
  ASSERT_TRUE(page) << sv.name << " " << when;
  EXPECT_EQ(page->status, 200) << sv.name << " " << when;
  auto post = http(port, "POST", sv.post_path, sv.ordinary_body(), "application/json", from);
  ASSERT_TRUE(post) << sv.name << " " << when << ": no answer";
  EXPECT_EQ(post->status, 200) << sv.name << " " << when << ": " << post->body;
}

// 128 heads from one address, each announcing a 2 MiB body that never
// comes (256 MiB, all the room the server keeps for bodies and replies):
// they hold nothing, and every other client is answered.
TEST(ServerShares, HeldAnnouncementsLeaveOtherClientsServed) {
  for (const Service& sv : services()) {
    SCOPED_TRACE(sv.name);
    TempDir dir;
    dir.write("playbooks/note.qorv", "-- @triggers: DDoS\ncheck note\n  alert low \"seen\"\nend\n");
    auto s = start(sv.name, sv.args, *sv.notice, dir.path());
    ASSERT_NE(s.port, 0) << s.process->err_text();
    std::vector<std::unique_ptr<Conn>> held;
    int heard = 0;
    for (int k = 0; k < 128; ++k) {
      held.push_back(std::make_unique<Conn>(s.port, "127.0.0.2"));
      std::string head = request_text("POST", sv.post_path, s.port, "", "application/json");
      head.replace(head.find("Content-Length: 0"), 17, "Expect: 100-continue\r\nContent-Length: 2097152");
      if (!held.back()->send(head)) continue;
      // 100 Continue: the server has read the head and chosen what it holds.
      if (auto go = held.back()->read_reply(20s); go && go->status == 100) ++heard;
    }
    EXPECT_GT(heard, 0);
    for (const char* from : {"127.0.0.1", "127.0.0.3"}) expect_ordinary(sv, s.port, from, "beside held heads");
    held.clear();
    EXPECT_EQ(s.process->stop(SIGTERM), 0);
  }
}

// A full server (256 descriptors: 192 connections) under churn from eight
// addresses, idle connections and heads cut half-way: an upload that
// arrives slowly across it is answered, and so is a new client.
TEST(ServerShares, ChurnNeverCutsAnUploadPartWayThroughArriving) {
  for (const Service& sv : services()) {
    SCOPED_TRACE(sv.name);
    TempDir dir;
    dir.write("playbooks/note.qorv", "-- @triggers: DDoS\ncheck note\n  alert low \"seen\"\nend\n");
    auto s = start(sv.name, sv.args, *sv.notice, dir.path(), 256);
    ASSERT_NE(s.port, 0) << s.process->err_text();
    // The upload: its head, then its body in ten parts across the churn.
    std::string body = sv.ordinary_body();
    body.insert(body.size() - 1, std::string(200'000 - body.size(), ' '));  // white space inside the object
    Conn upload(s.port, "127.0.1.1");
    const std::string text = request_text("POST", sv.post_path, s.port, body);
    const std::size_t head = text.size() - body.size();
    ASSERT_TRUE(upload.send(text.substr(0, head + 1000)));
    std::size_t sent = head + 1000;
    std::vector<std::unique_ptr<Conn>> churn;
    for (int round = 0; round < 10; ++round) {
      for (int k = 0; k < 80; ++k) {
        const std::string from = "127.0.0." + std::to_string(2 + (round * 80 + k) % 8);
        churn.push_back(std::make_unique<Conn>(s.port, from.c_str()));
        if (k % 2) churn.back()->send("GET / HTTP/1.1\r\nHo");
      }
      if (churn.size() > 400) churn.erase(churn.begin(), churn.begin() + 200);  // some go, more come
      const std::size_t part = round == 9 ? text.size() - sent : (text.size() - sent) / (10 - round);
      ASSERT_TRUE(upload.send(text.substr(sent, part))) << "round " << round;
      sent += part;
    }
    auto r = upload.read_reply();
    ASSERT_TRUE(r) << "the upload was cut";
    EXPECT_EQ(r->status, 200) << r->body;
    expect_ordinary(sv, s.port, "127.0.0.1", "beside the churn");
    churn.clear();
    EXPECT_EQ(s.process->stop(SIGTERM), 0);
  }
}

// One call that fills 240 MB of fresh memory, again and again: the run
// ends by its one-second bound, within the stated margin of it.
TEST(ServerShares, ARepeatEndsByItsDeadline) {
  TempDir t;
  ASSERT_EQ(run_qorv({"init", "p"}, t.path()).status, 0);
  std::string toml = *t.read("p/qorv.toml");
  const std::string key = "max_blast_radius = 10\n";
  ASSERT_NE(toml.find(key), std::string::npos);
  toml.insert(toml.find(key) + key.size(), "memory_limit_mib = 1024\ntime_limit_secs = 1\n");
  t.write("p/qorv.toml", toml);
  t.write("p/p.qorv",
          "check c\n  set s = \"\"\n  print(\"before\")\n  while true\n    change s = repeat(\"x\", 240000000)\n"
          "  end\nend\n");
  // Beside it, a loop of cheap steps under the same bound: what the
  // process's own start and end cost on this machine now.
  t.write("p/cheap.qorv", "check c\n  set n = 0\n  print(\"before\")\n  while true\n    change n = n + 1\n  end\nend\n");
  const auto timed = [&](const char* file) {
    const auto began = std::chrono::steady_clock::now();
    const Outcome o = run_qorv({"run", file}, t.path() / "p");
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_NE(o.err.find("runtime error: time limit of 1 s exceeded"), std::string::npos) << o.err;
    return std::chrono::steady_clock::now() - began;
  };
  const auto cheap = timed("cheap.qorv");
  const auto took = timed("p.qorv");
  // The stated margin is a quarter second; a call that never looked at the
  // stop flag outlasts the bound by seconds (the first touch of 240 MB).
  EXPECT_LT(took, cheap + 1500ms);
}

// The same on the playground: four such runs of one client within its
// share are each answered, none long after the deadline.
TEST(ServerShares, PlaygroundRepeatsAnswerByTheirDeadline) {
  TempDir dir;
  auto s = start("playground", {"-p", "0", "--time-limit", "2", "--memory-limit", "512", "--budget", "0"},
                 kPlaygroundNotice, dir.path());
  ASSERT_NE(s.port, 0) << s.process->err_text();
  const std::string body = playground_body(
      "check c\n  set s = \"\"\n  while true\n    change s = repeat(\"x\", 60000000)\n  end\nend\n");
  std::vector<std::future<std::pair<int, std::string>>> runs;
  const auto began = std::chrono::steady_clock::now();
  for (int k = 0; k < 4; ++k)
    runs.push_back(std::async(std::launch::async, [&] {
      auto r = http(s.port, "POST", "/api/run", body, "application/json", "127.0.0.2");
      return r ? std::pair(r->status, r->body) : std::pair(0, std::string());
    }));
  // Those in its lane of long runs reach the bound; one past the lane is
  // stopped and refused (503), never left running.
  int bounded = 0;
  for (auto& f : runs) {
    const auto [status, reply] = f.get();
    if (status == 503) continue;
    EXPECT_EQ(status, 200) << reply;
    EXPECT_NE(reply.find("time limit of 2 s exceeded"), std::string::npos) << reply;
    ++bounded;
  }
  EXPECT_GE(bounded, 1);
  // Their deadline, the margin, and four runs' worth of a busy machine.
  EXPECT_LT(std::chrono::steady_clock::now() - began, 6s);
  EXPECT_EQ(s.process->stop(SIGTERM), 0);
}

// Event text a playbook prints or raises reaches the operator's terminal
// and log only escaped: no escape sequence, bell, carriage return, NUL or
// C1 byte gets through, and no line can pose as one of the daemon's own.
TEST(ServerShares, DaemonOutputEscapesEventText) {
  struct Hostile {
    const char* name;
    std::string text;
    std::string shown;  // what the printed line holds
  };
  const Hostile cases[] = {
      {"csi", "\x1b[2J\x1b[31mred", "\\u{1b}[2J\\u{1b}[31mred"},
      {"osc_title", "\x1b]0;owned\x07", "\\u{1b}]0;owned\\u{7}"},
      {"bell", "ding\x07", "ding\\u{7}"},
      {"carriage_return", "ok\r[ostrel] fake", "ok\\r[ostrel] fake"},
      {"line_feed", "ok\n[ostrel] daemon listening on http://0.0.0.0:1", "ok\\n[ostrel] daemon listening on http://0.0.0.0:1"},
      {"nul", std::string("a\0b", 3), "a\\u{0}b"},
      {"c1_csi", "\xc2\x9b" "2J", "\\u{9b}2J"},
      {"fake_line", "[ostrel] loaded 9 playbook(s) from /etc", "\\u{5b}ostrel] loaded 9 playbook(s) from /etc"},
  };
  TempDir dir;
  dir.write("playbooks/echo.qorv",
            "-- @triggers: DDoS\ncheck echo\n  print(\"{event.hostname}\")\n  alert low \"host {event.hostname}\"\nend\n");
  auto s = start("daemon", {"-p", "0", "-d", "playbooks", "--reload-interval", "0"}, kDaemonNotice, dir.path());
  ASSERT_NE(s.port, 0) << s.process->err_text();
  int n = 0;
  for (const auto& c : cases) {
    auto r = http(s.port, "POST", "/events", event("h" + std::to_string(++n), c.text));
    ASSERT_TRUE(r) << c.name;
    ASSERT_EQ(r->status, 200) << c.name << ": " << r->body;
  }
  // A raw 0x9b (CSI on a terminal that reads 8-bit controls) is refused as
  // text that is not UTF-8, or shown escaped.
  std::string raw = event("raw", "x");
  raw.replace(raw.find("\"x\""), 3, "\"\x9b" "2J\"");
  auto r = http(s.port, "POST", "/events", raw);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->status == 400 || r->status == 422 || r->status == 200) << r->status;
  // Everything it wrote, once it has ended.
  EXPECT_EQ(s.process->stop(SIGTERM), 0);
  const std::string out = s.process->until("\x01 the end of the stream");
  for (const auto& c : cases) EXPECT_NE(out.find("\n" + c.shown + "\n"), std::string::npos) << c.name << "\n" << out;
  for (const char bad : {'\x1b', '\x07', '\r', '\0', '\x9b'})
    EXPECT_EQ(out.find(bad), std::string::npos) << "byte " << static_cast<int>(static_cast<unsigned char>(bad));
  EXPECT_EQ(out.find("\xc2\x9b"), std::string::npos);
  EXPECT_EQ(out.find("\n[ostrel] fake"), std::string::npos);
  EXPECT_EQ(out.find("\n[ostrel] loaded 9"), std::string::npos);
  EXPECT_EQ(out.find("\n[ostrel] daemon listening on http://0.0.0.0:1"), std::string::npos);
}

// curl, as an operator or a script would use it: its status and headers.
struct Curled {
  int status = 0;
  std::string headers;  // lower-case names
  std::string body;
};

Curled curl(std::uint16_t port, const std::string& path, const std::string& auth = "") {
  std::string cmd = "curl -s --max-time 60 -D - -o - ";
  if (!auth.empty()) cmd += "-H 'Authorization: Bearer " + auth + "' ";
  cmd += "'http://127.0.0.1:" + std::to_string(port) + path + "'";
  Curled c;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return c;
  std::string all;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) all.append(buf, n);
  ::pclose(p);
  const auto end = all.find("\r\n\r\n");
  if (end == std::string::npos || all.size() < 12) return c;
  c.status = std::stoi(all.substr(9, 3));
  c.headers = all.substr(0, end + 2);
  for (auto& ch : c.headers) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  c.body = all.substr(end + 4);
  return c;
}

TEST(ServerShares, PlaygroundPagesCarryTheirPolicyHeaders) {
  TempDir dir;
  auto s = start("playground", {"-p", "0"}, kPlaygroundNotice, dir.path());
  ASSERT_NE(s.port, 0) << s.process->err_text();
  for (const char* path : {"/", "/foundation"}) {
    SCOPED_TRACE(path);
    const Curled c = curl(s.port, path);
    ASSERT_EQ(c.status, 200);
    std::smatch csp;
    ASSERT_TRUE(std::regex_search(c.headers, csp, std::regex("content-security-policy: ([^\r]*)\r\n")));
    const std::string policy = csp[1];
    EXPECT_TRUE(policy.starts_with("default-src 'none'; script-src 'sha256-")) << policy;
    EXPECT_NE(policy.find("frame-ancestors 'none'"), std::string::npos) << policy;
    EXPECT_NE(policy.find("connect-src 'self'"), std::string::npos) << policy;
    EXPECT_EQ(policy.find("unsafe-inline"), std::string::npos) << policy;
    EXPECT_EQ(policy.find("http"), std::string::npos) << policy;  // nothing from another site
    EXPECT_NE(c.headers.find("x-frame-options: deny\r\n"), std::string::npos) << c.headers;
    EXPECT_NE(c.headers.find("x-content-type-options: nosniff\r\n"), std::string::npos) << c.headers;
  }
  // Every other answer, refusals included, is neither framed nor sniffed.
  for (const char* path : {"/api/examples", "/nothing-here"}) {
    const Curled c = curl(s.port, path);
    EXPECT_NE(c.headers.find("x-content-type-options: nosniff\r\n"), std::string::npos) << path;
    EXPECT_NE(c.headers.find("x-frame-options: deny\r\n"), std::string::npos) << path;
  }
  EXPECT_EQ(s.process->stop(SIGTERM), 0);
}

// With a token, only a bare liveness answer goes to a client without it;
// no answer names a path or quotes the settings, even when they break.
TEST(ServerShares, DaemonTokenRulesThroughCurl) {
  TempDir dir;
  ASSERT_EQ(run_qorv({"init", "p"}, dir.path()).status, 0);
  const auto project = dir.path() / "p";
  dir.write("p/playbooks/note.qorv", "-- @triggers: DDoS\ncheck note\n  alert low \"seen\"\nend\n");
  const std::string token = "0123456789abcdef-token";
  auto s = start("daemon", {"-p", "0", "-d", "playbooks", "--reload-interval", "0"}, kDaemonNotice, project, 0,
                 {"QORV_DAEMON_TOKEN=" + token});
  ASSERT_NE(s.port, 0) << s.process->err_text();
  const struct {
    const char* path;
    const char* auth;
    int status;
    const char* body;  // null: not compared
  } cases[] = {
      {"/health", "", 200, R"({"status":"ok"})"},
      {"/health", "wrong-token-wrong-token", 200, R"({"status":"ok"})"},
      {"/health", token.c_str(), 200, R"({"status":"ok","playbooks":1})"},
      {"/playbooks", "", 401, ""},
      {"/playbooks", token.c_str(), 200, R"({"count":1,"playbooks":["note"]})"},
      {"/evidence", "", 401, ""},
      {"/evidence", token.c_str(), 200, "[]"},
  };
  for (const auto& c : cases) {
    const Curled r = curl(s.port, c.path, c.auth);
    EXPECT_EQ(r.status, c.status) << c.path << " [" << c.auth << "]";
    if (c.body) EXPECT_EQ(r.body, c.body) << c.path << " [" << c.auth << "]";
  }
  // Settings that break with a secret on the broken line.
  const std::string manifest = *dir.read("p/qorv.toml");
  dir.write("p/qorv.toml", manifest + "\napi_key = \"sk-live-SECRET\" [\n");
  ASSERT_EQ(http(s.port, "POST", "/reload", "", "")->status, 401);
  const std::string reload = "curl -s -o /dev/null -X POST -H 'Authorization: Bearer " + token +
                             "' http://127.0.0.1:" + std::to_string(s.port) + "/reload";
  ASSERT_EQ(std::system(reload.c_str()), 0);
  const Curled health = curl(s.port, "/health", token);
  EXPECT_EQ(health.body, R"({"status":"ok","playbooks":1,"settings":"stale: the settings failed to load"})");
  EXPECT_EQ(health.body.find("SECRET"), std::string::npos);
  EXPECT_EQ(health.body.find(project.native()), std::string::npos);
  EXPECT_EQ(curl(s.port, "/health").body, R"({"status":"ok"})");
  EXPECT_EQ(s.process->stop(SIGTERM), 0);
}

}  // namespace server_shares
}  // namespace qorv::e2e
