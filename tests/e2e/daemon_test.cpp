// `qorv daemon` as users run it: the real binary on a free loopback port
// with a fixture playbook directory, real HTTP clients, a signal to stop.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <regex>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "../net/http_client.h"
#include "harness.h"
#include "server.h"

namespace qorv::e2e {
namespace {

using namespace std::chrono_literals;
using qorv::testing::Conn;
using qorv::testing::http;
using qorv::testing::HttpReply;

// A running `qorv daemon`; a token in the test's own environment is not passed on.
struct Daemon : DaemonProcess {
  Daemon(std::vector<std::string> args, const std::filesystem::path& cwd, std::vector<std::string> env = {})
      : DaemonProcess(std::move(args), {.cwd = cwd, .env = std::move(env)}) {}
};

std::string event_json(std::string_view id, std::string_view kind, std::string_view source = "edr") {
  nlohmann::json j = {{"id", id},
                      {"timestamp", "2024-05-01T12:00:00Z"},
                      {"event_type", {{"type", kind}}},
                      {"source", source},
                      {"severity", "High"},
                      {"source_ip", "203.0.113.7"},
                      {"raw_payload", {{"rule", 7}}}};
  return j.dump();
}

std::optional<HttpReply> request(std::uint16_t port, std::string_view method, std::string_view path,
                                 std::string_view body, std::string_view auth) {
  Conn c(port);
  std::string text = qorv::testing::request_text(method, path, port, body);
  if (!auth.empty()) text.insert(text.find("\r\n") + 2, "Authorization: " + std::string(auth) + "\r\n");
  if (!c.ok() || !c.send(text)) return std::nullopt;
  return c.read_reply();
}

constexpr std::string_view kBlock =
    "-- @triggers: BruteForce, SuspiciousLogin\n-- @priority: 10\n"
    "check contain\n  alert high \"brute force from {event_source_ip}\"\n"
    "  do\n    firewall block event.source_ip\n  end\nend\n";
constexpr std::string_view kNotify = "-- @priority: 1\ncheck note\n  alert low \"event {event_id}\"\nend\n";

TEST(Daemon, ServesEventsAndRoutesOnLoopback) {
  TempDir t;
  t.write("playbooks/contain.qorv", std::string(kBlock));
  t.write("playbooks/note.qorv", std::string(kNotify));
  t.write("playbooks/readme.txt", "not a playbook");
  Daemon d({"-p", "0", "-d", "playbooks", "--reload-interval", "0"}, t.path());
  const std::uint16_t port = d.port();
  ASSERT_NE(port, 0) << d.until("listening") << d.err_text();
  EXPECT_TRUE(d.until("listening").starts_with("Starting Ostrel daemon on port 0 (playbooks: playbooks)\n"
                                                "[ostrel] loaded 2 playbook(s) from playbooks\n"
                                                "[ostrel] daemon listening on http://127.0.0.1:"))
      << d.until("listening");

  EXPECT_EQ(http(port, "GET", "/health")->body, R"({"status":"ok","playbooks":2})");
  EXPECT_EQ(http(port, "GET", "/playbooks")->body, R"({"count":2,"playbooks":["contain","note"]})");
  EXPECT_EQ(http(port, "GET", "/evidence")->body, "[]");

  auto first = http(port, "POST", "/events", event_json("ev-1", "BruteForce"));
  ASSERT_TRUE(first);
  ASSERT_EQ(first->status, 200) << first->body;
  EXPECT_EQ(first->header("content-type"), "application/json");
  const auto r = nlohmann::json::parse(first->body);
  EXPECT_EQ(r["event_id"], "ev-1");
  EXPECT_EQ(r["playbooks_matched"], nlohmann::json::parse(R"(["contain","note"])"));
  EXPECT_EQ(r["actions_taken"], nlohmann::json::parse(
                                    R"([{"playbook":"contain","action":"firewall","target":"block 203.0.113.7","success":true}])"));
  EXPECT_EQ(r["evidence"][0]["tag"], "alert");
  EXPECT_TRUE(r["execution_time_ms"].is_number_unsigned());

  // The same id again runs nothing; another kind matches only the catch-all.
  auto again = http(port, "POST", "/events", event_json("ev-1", "BruteForce"));
  EXPECT_EQ(nlohmann::json::parse(again->body)["playbooks_matched"], nlohmann::json::array());
  auto other = http(port, "POST", "/events", event_json("ev-2", "DDoS"));
  EXPECT_EQ(nlohmann::json::parse(other->body)["playbooks_matched"], nlohmann::json::parse(R"(["note"])"));

  const auto all = nlohmann::json::parse(http(port, "GET", "/evidence")->body);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0], r);
  EXPECT_EQ(all[2]["event_id"], "ev-2");
  const auto page = nlohmann::json::parse(http(port, "GET", "/evidence?offset=1&limit=1")->body);
  ASSERT_EQ(page.size(), 1u);
  EXPECT_EQ(page[0]["event_id"], "ev-1");
  EXPECT_EQ(http(port, "GET", "/evidence?offset=9")->body, "[]");
  EXPECT_EQ(http(port, "GET", "/evidence?limit=ten")->status, 400);

  // Refusals before the handler: nothing is processed or stored for them.
  auto plain = http(port, "POST", "/events", event_json("ev-3", "DDoS"), "text/plain");
  EXPECT_EQ(plain->status, 415);
  EXPECT_EQ(plain->body, "Expected request with `Content-Type: application/json`");
  auto partial = http(port, "POST", "/events", R"({"id":"x","timestamp":"2024-05-01T12:00:00Z"})");
  EXPECT_EQ(partial->status, 422);
  EXPECT_TRUE(partial->body.starts_with(
      "Failed to deserialize the JSON body into the target type: missing field `event_type` at line 1 column"))
      << partial->body;
  EXPECT_EQ(http(port, "POST", "/events", "{nope")->status, 400);
  EXPECT_EQ(nlohmann::json::parse(http(port, "GET", "/evidence")->body).size(), 3u);

  EXPECT_EQ(http(port, "GET", "/events")->status, 405);
  EXPECT_EQ(http(port, "GET", "/events/")->status, 404);
  EXPECT_EQ(http(port, "GET", "/status")->status, 404);
  EXPECT_EQ(http(port, "POST", "/reload")->body, R"({"reloaded":0})");
  EXPECT_EQ(d.stop(SIGTERM), 0);
}

TEST(Daemon, HostileEventValuesStayData) {
  TempDir t;
  t.write("playbooks/echo.qorv", "check echo\n  alert high \"from {event_source} on {event.hostname}\"\nend\n");
  Daemon d({"-p", "0", "-d", "playbooks", "--reload-interval", "0"}, t.path());
  const std::uint16_t port = d.port();
  ASSERT_NE(port, 0);
  const std::string victim = (t.path() / "pwned").native();
  const std::string hostile[] = {
      "{fs_write(\"" + victim + "\", \"x\")}",
      "\"}\nend\ncheck evil\n  print(fs_write(\"" + victim + "\", \"x\"))\nend\ncheck tail\n  set z = {\"",
      "back\\slash \\\" quote",
  };
  int n = 0;
  for (const std::string& value : hostile) {
    nlohmann::json j = nlohmann::json::parse(event_json("h" + std::to_string(n++), "BruteForce", value));
    j["hostname"] = value;
    auto reply = http(port, "POST", "/events", j.dump());
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->status, 200) << reply->body;
    const auto r = nlohmann::json::parse(reply->body);
    EXPECT_EQ(r["playbooks_matched"], nlohmann::json::parse(R"(["echo"])")) << value << d.err_text();
    EXPECT_TRUE(r["evidence"][0]["detail"].get<std::string>().ends_with("from " + value + " on " + value))
        << r["evidence"][0]["detail"];
  }
  EXPECT_FALSE(std::filesystem::exists(victim));
  EXPECT_EQ(d.stop(SIGTERM), 0);
  EXPECT_EQ(d.err_text(), "");
}

TEST(Daemon, TokenGuardsEventsReloadAndEvidence) {
  TempDir t;
  t.write("playbooks/note.qorv", std::string(kNotify));
  Daemon d({"-p", "0", "-d", "playbooks", "--reload-interval", "0"}, t.path(), {"QORV_DAEMON_TOKEN=s3cret-token-4f9a"});
  const std::uint16_t port = d.port();
  ASSERT_NE(port, 0);
  const std::string ev = event_json("a1", "DDoS");
  const struct {
    std::string method, path, body, auth;
    int status;
  } cases[] = {
      {"POST", "/events", ev, "", 401},
      {"POST", "/events", ev, "Bearer wrong", 401},
      {"POST", "/events", ev, "Bearer s3cret-token-4f9a-and-more", 401},
      {"POST", "/events", ev, "Bearer s3cret-token-4f9", 401},
      {"POST", "/events", ev, "Basic s3cret-token-4f9a", 401},
      {"POST", "/events", ev, "Bearer s3cret-token-4f9a", 200},
      {"POST", "/events", ev, "bearer s3cret-token-4f9a", 200},
      {"POST", "/reload", "", "", 401},
      {"POST", "/reload", "", "Bearer s3cret-token-4f9a", 200},
      {"GET", "/evidence", "", "", 401},
      {"GET", "/evidence", "", "Bearer nope", 401},
      {"GET", "/evidence", "", "Bearer s3cret-token-4f9a", 200},
      {"GET", "/health", "", "", 200},
      {"GET", "/playbooks", "", "", 401},
      {"GET", "/playbooks", "", "Bearer s3cret-token-4f9a", 200},
  };
  for (const auto& c : cases) {
    auto reply = request(port, c.method, c.path, c.body, c.auth);
    ASSERT_TRUE(reply) << c.method << " " << c.path;
    EXPECT_EQ(reply->status, c.status) << c.method << " " << c.path << " [" << c.auth << "]";
    if (c.status == 401) {
      EXPECT_EQ(reply->header("www-authenticate"), "Bearer");
    }
  }
  // Without the token /health says the daemon lives, and nothing more.
  EXPECT_EQ(request(port, "GET", "/health", "", "")->body, R"({"status":"ok"})");
  EXPECT_EQ(request(port, "GET", "/health", "", "Bearer wrong")->body, R"({"status":"ok"})");
  EXPECT_EQ(request(port, "GET", "/health", "", "Bearer s3cret-token-4f9a")->body, R"({"status":"ok","playbooks":1})");
  // A refused client learns nothing of the body rules either.
  Conn c(port);
  ASSERT_TRUE(c.send(qorv::testing::request_text("POST", "/events", port, "x", "text/plain")));
  EXPECT_EQ(c.read_reply()->status, 401);
  // Only the authorised events were processed and stored.
  auto evidence = request(port, "GET", "/evidence", "", "Bearer s3cret-token-4f9a");
  EXPECT_EQ(nlohmann::json::parse(evidence->body).size(), 2u);
  EXPECT_EQ(d.stop(SIGINT), 0);
}

// DNS rebinding: a page whose name points at 127.0.0.1 sends its own name
// as Host and its own origin as Origin; with or without a token, the
// daemon answers only its own names.
TEST(Daemon, OnlyItsOwnHostAndOrigin) {
  TempDir t;
  t.write("playbooks/note.qorv", std::string(kNotify));
  for (const bool with_token : {false, true}) {
    std::vector<std::string> env;
    if (with_token) env.push_back("QORV_DAEMON_TOKEN=tok-0123456789abcdef");
    Daemon d({"-p", "0", "-d", "playbooks", "--reload-interval", "0"}, t.path(), env);
    const std::uint16_t port = d.port();
    ASSERT_NE(port, 0);
    const std::string p = std::to_string(port), ev = event_json("o1", "DDoS");
    auto send = [&](std::string_view method, std::string_view path, const std::string& host, const std::string& origin) {
      Conn c(port);
      std::string req = std::string(method) + " " + std::string(path) + " HTTP/1.1\r\nHost: " + host + "\r\n";
      if (!origin.empty()) req += "Origin: " + origin + "\r\n";
      if (with_token) req += "Authorization: Bearer tok-0123456789abcdef\r\n";
      if (method == "POST")
        req += "Content-Type: application/json\r\nContent-Length: " + std::to_string(ev.size()) + "\r\n\r\n" + ev;
      else
        req += "\r\n";
      EXPECT_TRUE(c.send(req));
      auto r = c.read_reply();
      return r ? r->status : 0;
    };
    EXPECT_EQ(send("POST", "/events", "evil.example:" + p, "http://evil.example:" + p), 421);
    EXPECT_EQ(send("GET", "/evidence", "evil.example:" + p, ""), 421);
    EXPECT_EQ(send("GET", "/health", "evil.example:" + p, ""), 421);
    EXPECT_EQ(send("POST", "/events", "127.0.0.1:" + p, "http://evil.example:" + p), 403);
    EXPECT_EQ(send("POST", "/reload", "localhost:" + p, "http://evil.example:" + p), 403);
    EXPECT_EQ(send("POST", "/events", "localhost:" + p, "http://localhost:" + p), 200);
    EXPECT_EQ(send("GET", "/evidence", "[::1]:" + p, ""), 200);
    EXPECT_EQ(d.stop(SIGTERM), 0);
  }
}

// Playbooks that would hold the daemon: each run ends at its bound and the
// event is answered.
TEST(Daemon, PlaybookRunsAreBounded) {
  TempDir t;
  std::string grow = "-- @triggers: DDoS\ncheck grow\n  set s = \"x\"\n";
  // Interpolation: the daemon's analysis takes `+` for numbers only.
  for (int k = 0; k < 10; ++k) grow += "  change s = \"{s}{s}{s}{s}{s}{s}{s}{s}{s}{s}{s}{s}{s}{s}{s}{s}\"\n";
  t.write("grow/grow.qorv", grow + "end\n");
  // 400 actions of 100 kB: an 80 MB reply without the output bound.
  t.write("loud/loud.qorv",
          "-- @triggers: DDoS\ncheck loud\n  set line = repeat(\"x\", 100000)\n  do\n"
          "    each i in split(repeat(\"a,\", 400), \",\")\n      edr scan \"{line}{i}\"\n    end\n  end\nend\n");
  t.write("spin/spin.qorv", "-- @triggers: MalwareDetected\ncheck spin\n  while true\n    set x = 1\n  end\nend\n");
  struct Case {
    const char* dir;
    std::vector<std::string> bounds;  // one bound at a time: the verdict never depends on speed
    const char* kind;
    const char* error;
  };
  const Case cases[] = {
      {"grow", {"--time-limit", "0"}, "DDoS", "[ostrel] vm error in grow: memory limit of 256 MiB exceeded"},
      {"loud", {"--time-limit", "0"}, "DDoS", "[ostrel] vm error in loud: output limit of 16777216 bytes exceeded"},
      {"spin", {"--budget", "0", "--time-limit", "1"}, "MalwareDetected",
       "[ostrel] vm error in spin: time limit of 1 s exceeded"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"-p", "0", "-d", c.dir, "--reload-interval", "0"};
    args.insert(args.end(), c.bounds.begin(), c.bounds.end());
    Daemon d(args, t.path());
    const std::uint16_t port = d.port();
    ASSERT_NE(port, 0);
    auto r = http(port, "POST", "/events", event_json("e1", c.kind));
    ASSERT_TRUE(r) << c.dir;
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(nlohmann::json::parse(r->body)["playbooks_matched"], nlohmann::json::array()) << r->body;
    EXPECT_EQ(http(port, "GET", "/health")->status, 200);
    EXPECT_EQ(d.stop(SIGTERM), 0);
    const std::string err = d.err_text();
    EXPECT_NE(err.find(c.error), std::string::npos) << err;
  }
}

// A stop signal ends the runs in flight, and the daemon exits with status 0.
TEST(Daemon, StopSignalsEndRunsInFlight) {
  TempDir t;
  t.write("playbooks/spin.qorv", "check spin\n  while true\n    set x = 1\n  end\nend\n");
  for (int sig : {SIGTERM, SIGINT}) {
    Daemon d({"-p", "0", "-d", "playbooks", "--reload-interval", "0", "--budget", "0", "--time-limit", "0"},
             t.path());
    const std::uint16_t port = d.port();
    ASSERT_NE(port, 0);
    const auto idle = d.cpu_time();
    Conn c(port);
    ASSERT_TRUE(c.send(qorv::testing::request_text("POST", "/events", port, event_json("s1", "DDoS"))));
    bool busy = false;
    for (int k = 0; k < 600 && !busy; ++k) {
      busy = d.cpu_time() - idle >= 300ms;
      if (!busy) std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(busy);
    EXPECT_EQ(d.stop(sig, 15s), 0) << "signal " << sig;
  }
}

TEST(Daemon, OtherAddressesThanLoopbackNeedAToken) {
  TempDir t;
  const Outcome open = run_qorv({"--no-color", "daemon", "-p", "0", "--host", "0.0.0.0"}, t.path());
  EXPECT_EQ(open.status, 1);
  EXPECT_EQ(open.out, "");
  EXPECT_EQ(open.err,
            "Error: daemon error: refusing to listen on 0.0.0.0 without QORV_DAEMON_TOKEN: anyone who reaches the "
            "port could run playbooks\n");
  const Outcome name = run_qorv({"--no-color", "daemon", "-p", "0", "--host", "example.org"}, t.path());
  EXPECT_EQ(name.status, 1);
  EXPECT_EQ(name.err, "Error: daemon error: 'example.org' is not an IP address\n");

  // A token anyone could guess is refused at start, whatever the address.
  for (const char* token : {"t", "fifteen-bytes!!"}) {
    const Outcome weak = run_qorv({"--no-color", "daemon", "-p", "0", "--host", "0.0.0.0"}, t.path(),
                                  {.env = {{"QORV_DAEMON_TOKEN", token}}});
    EXPECT_EQ(weak.status, 1) << token;
    EXPECT_EQ(weak.out, "") << token;
    EXPECT_EQ(weak.err, "Error: daemon error: QORV_DAEMON_TOKEN is " + std::to_string(std::strlen(token)) +
                            " byte(s) long: a token needs at least 16, so it cannot be guessed\n");
  }

  Daemon d({"-p", "0", "--host", "0.0.0.0", "--reload-interval", "0"}, t.path(),
           {"QORV_DAEMON_TOKEN=sixteen-bytes-ok"});
  EXPECT_NE(d.until("listening").find("[ostrel] daemon listening on http://0.0.0.0:"), std::string::npos)
      << d.until("listening");
  const std::uint16_t port = d.port();
  ASSERT_NE(port, 0);
  EXPECT_EQ(request(port, "GET", "/evidence", "", "")->status, 401);
  EXPECT_EQ(d.stop(SIGTERM), 0);
}

TEST(Daemon, ReloadPicksUpEditsNewFilesDeletionsAndRenames) {
  TempDir t;
  t.write("playbooks/a.qorv", "check a\n  alert low \"a v1\"\nend\n");
  t.write("playbooks/b.qorv", "check b\n  alert low \"b\"\nend\n");
  Daemon d({"-p", "0", "-d", "playbooks", "--reload-interval", "0"}, t.path());
  const std::uint16_t port = d.port();
  ASSERT_NE(port, 0);
  const auto pb = t.path() / "playbooks";
  auto touch_later = [](const std::filesystem::path& p) {
    std::filesystem::last_write_time(p, std::filesystem::file_time_type::clock::now() + 10s);
  };

  t.write("playbooks/a.qorv", "check a\n  alert low \"a v2\"\nend\n");
  touch_later(pb / "a.qorv");
  EXPECT_EQ(http(port, "POST", "/reload")->body, R"({"reloaded":1})");
  EXPECT_NE(d.until("reloaded playbook: a\n").find("[ostrel] reloaded playbook: a\n"), std::string::npos);
  auto r = nlohmann::json::parse(http(port, "POST", "/events", event_json("e1", "DDoS"))->body);
  EXPECT_NE(r["evidence"].dump().find("a v2"), std::string::npos) << r;

  std::filesystem::rename(pb / "b.qorv", pb / "c.qorv");
  t.write("playbooks/d.qorv", "check d\n  alert low \"d\"\nend\n");
  std::filesystem::remove(pb / "a.qorv");
  EXPECT_EQ(http(port, "POST", "/reload")->body, R"({"reloaded":2})");
  EXPECT_EQ(http(port, "GET", "/playbooks")->body, R"({"count":2,"playbooks":["c","d"]})");
  r = nlohmann::json::parse(http(port, "POST", "/events", event_json("e2", "DDoS"))->body);
  auto matched = r["playbooks_matched"].get<std::vector<std::string>>();
  std::sort(matched.begin(), matched.end());
  EXPECT_EQ(matched, (std::vector<std::string>{"c", "d"}));  // the renamed one once, the deleted one not
  EXPECT_EQ(d.stop(SIGTERM), 0);
}

TEST(Daemon, PeriodicReloadTicksAtOnceAndThenEverySecond) {
  TempDir t;
  t.write("playbooks/a.qorv", "check a\nend\n");
  Daemon d({"-p", "0", "-d", "playbooks", "--reload-interval", "1"}, t.path());
  ASSERT_NE(d.port(), 0);
  t.write("playbooks/n.qorv", "check n\nend\n");
  EXPECT_NE(d.until("hot-reload: 1").find("[ostrel] loaded new playbook: n\n[ostrel] hot-reload: 1 playbook(s) updated\n"),
            std::string::npos)
      << d.until("hot-reload", 0ms);
  EXPECT_EQ(d.stop(SIGTERM), 0);
}

TEST(Daemon, MissingDirectoryAndBusyPort) {
  TempDir t;
  t.write("file.qorv", "check x\nend\n");
  Daemon d({"-p", "0", "-d", "file.qorv"}, t.path());
  const std::uint16_t port = d.port();
  ASSERT_NE(port, 0);
  EXPECT_NE(d.until("listening").find("[ostrel] warn: playbooks dir 'file.qorv' not found \u2014 continuing with no "
                                       "playbooks\n"),
            std::string::npos);
  EXPECT_EQ(http(port, "GET", "/health")->body, R"({"status":"ok","playbooks":0})");

  const Outcome busy = run_qorv({"--no-color", "daemon", "-p", std::to_string(port), "-d", "none"}, t.path());
  EXPECT_EQ(busy.status, 1);
  EXPECT_NE(busy.out.find("[ostrel] daemon listening on http://127.0.0.1:" + std::to_string(port) + "\n"),
            std::string::npos)
      << busy.out;
  EXPECT_EQ(busy.err, "Error: daemon error: Address already in use\n");
  EXPECT_EQ(d.stop(SIGTERM), 0);
}


// A project whose playbook acts on every event, for the record's tests.
void record_project(TempDir& t) {
  std::string m = "[project]\nname = \"r\"\nversion = \"0.1.0\"\nauthor = \"t\"\ndescription = \"t\"\n"
                  "qorv_version = \"1.22\"\n\n[safety]\n\n[integrations]\n";
  for (const char* name : {"firewall", "edr", "iam", "aws", "azure", "gcloud", "siem", "notifications", "tickets",
                           "veltrix", "nerith", "quiltar", "kavlo", "threat_intel", "docker", "kubernetes", "github",
                           "linux", "dns", "crypto", "ycf", "evidence"})
    m += std::string(name) + " = false\n";
  t.write("qorv.toml", m);
  t.write("playbooks/contain.qorv",
          "-- @triggers: BruteForce\ncheck contain\n  do\n    firewall block \"203.0.113.9\"\n  end\nend\n");
  t.write("sub/deeper/note.txt", "a working directory inside the project");
}

// Posts `ids` over `conns` kept-alive connections; the number of replies
// whose playbook acted (a status other than 200 counts as none).
std::size_t post_all(std::uint16_t port, const std::vector<std::string>& ids, int conns) {
  std::atomic<std::size_t> next{0}, acted{0};
  std::vector<std::thread> posters;
  for (int c = 0; c < conns; ++c)
    posters.emplace_back([&] {
      std::optional<Conn> conn;
      for (std::size_t k; (k = next++) < ids.size();) {
        std::optional<HttpReply> reply;
        for (int attempt = 0; attempt < 2 && !reply; ++attempt) {
          if (!conn || attempt > 0) conn.emplace(port);
          if (conn->send(qorv::testing::request_text("POST", "/events", port, event_json(ids[k], "BruteForce"))))
            reply = conn->read_reply();
        }
        if (reply && reply->status == 200 && nlohmann::json::parse(reply->body)["actions_taken"].size() == 1) ++acted;
      }
    });
  for (auto& p : posters) p.join();
  return acted;
}

// The record of handled ids lives with the project: 10,500 ids acted once
// each; a restart from a working directory deep inside the project (and a
// kill in between) knows every one of them, the first included, and says
// when each was handled; a second daemon on the same record is refused.
TEST(DaemonRecord, EveryHandledIdStaysHandledAcrossRestartsAndDirectories) {
  TempDir t;
  record_project(t);
  std::vector<std::string> ids;
  for (int k = 0; k < 10'500; ++k) ids.push_back("id-" + std::to_string(k));
  {
    Daemon d({"-p", "0", "-d", "playbooks", "--reload-interval", "0"}, t.path());
    const std::uint16_t port = d.port();
    ASSERT_NE(port, 0) << d.err_text();
    EXPECT_EQ(post_all(port, ids, 8), ids.size());
    // The same id again, at once: handled, and when.
    const auto dup = nlohmann::json::parse(http(port, "POST", "/events", event_json("id-7", "BruteForce"))->body);
    EXPECT_EQ(dup["actions_taken"], nlohmann::json::array());
    EXPECT_EQ(dup["playbooks_matched"], nlohmann::json::array());
    ASSERT_EQ(dup["already_handled"].size(), 1u) << dup;
    EXPECT_EQ(dup["already_handled"][0]["playbook"], "contain");
    EXPECT_TRUE(dup["already_handled"][0]["handled_at_ms"].is_number_unsigned());
    EXPECT_TRUE(std::regex_match(dup["already_handled"][0]["handled_at"].get<std::string>(),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?Z)")))
        << dup;

    // Another daemon of the same project waits for none: it is refused.
    const Outcome second =
        run_qorv({"--no-color", "daemon", "-p", "0", "-d", "../../playbooks"}, t.path() / "sub" / "deeper");
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.err, "Error: daemon error: the event record '" + (t.path() / ".qorv_daemon").native() +
                              "' is in use by another daemon\n");
    EXPECT_EQ(d.stop(SIGTERM), 0);
  }
  const std::vector<std::string> sample{ids.front(), ids[5'000], ids.back()};
  for (const int stop : {SIGKILL, SIGTERM}) {
    Daemon again({"-p", "0", "-d", "../../playbooks", "--reload-interval", "0"}, t.path() / "sub" / "deeper");
    const std::uint16_t port = again.port();
    ASSERT_NE(port, 0) << again.err_text();
    EXPECT_NE(again.until("listening").find("[ostrel] record of handled events: 10500 (event id, playbook) pair(s) in " +
                                            (t.path() / ".qorv_daemon").native()),
              std::string::npos)
        << again.until("listening");
    EXPECT_EQ(post_all(port, sample, 3), 0u);
    const auto first = nlohmann::json::parse(http(port, "POST", "/events", event_json(ids.front(), "BruteForce"))->body);
    EXPECT_EQ(first["actions_taken"], nlohmann::json::array());
    ASSERT_EQ(first["already_handled"].size(), 1u) << first;
    EXPECT_EQ(first["already_handled"][0]["playbook"], "contain");
    again.stop(stop);
  }
  EXPECT_FALSE(std::filesystem::exists(t.path() / "sub" / "deeper" / ".qorv_daemon"));
  EXPECT_FALSE(std::filesystem::exists(t.path() / "playbooks" / ".qorv_daemon"));
}

// Ids that name no event are refused with 422 before anything runs or is
// kept: empty, past 256 bytes (a megabyte too), not text.
TEST(DaemonRecord, IdsThatAreNotShortTextAreRefused) {
  TempDir t;
  record_project(t);
  Daemon d({"-p", "0", "-d", "playbooks", "--reload-interval", "0"}, t.path());
  const std::uint16_t port = d.port();
  ASSERT_NE(port, 0) << d.err_text();
  const auto with_id = [](const nlohmann::json& id) {
    auto j = nlohmann::json::parse(event_json("x", "BruteForce"));
    j["id"] = id;
    return j.dump();
  };
  const struct {
    std::string body;
    int status;
    std::string text;
  } cases[] = {
      {with_id(""), 422, "id: invalid event id: an id must not be empty"},
      {with_id(std::string(257, 'a')), 422, "id: invalid event id: 257 bytes, longer than the 256 an id may have"},
      {with_id(std::string(1 << 20, 'a')), 422, "id: invalid event id: 1048576 bytes"},
      {with_id(42), 422, "id: invalid type: integer `42`, expected a string"},
      {with_id(nlohmann::json::array({"a"})), 422, "id: invalid type: sequence, expected a string"},
      {with_id("tab\there"), 422, "id: invalid event id: a control character at byte 3"},
      {with_id(nullptr), 422, "id: invalid type: null, expected a string"},
  };
  for (const auto& c : cases) {
    auto reply = http(port, "POST", "/events", c.body);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, c.status) << c.text;
    EXPECT_NE(reply->body.find(c.text), std::string::npos) << reply->body;
  }
  EXPECT_EQ(http(port, "GET", "/evidence")->body, "[]");
  // The longest id there may be acts, once.
  const std::string longest(256, 'z');
  EXPECT_EQ(nlohmann::json::parse(http(port, "POST", "/events", with_id(longest))->body)["actions_taken"].size(), 1u);
  EXPECT_EQ(nlohmann::json::parse(http(port, "POST", "/events", with_id(longest))->body)["actions_taken"].size(), 0u);
  EXPECT_EQ(d.stop(SIGTERM), 0);
}

}  // namespace
}  // namespace qorv::e2e
