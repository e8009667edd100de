// Hostile clients against the real servers on loopback: every heavy post
// ends by its bound with the bound's text while ordinary requests are
// answered, idle and slow connections never hold a new request back, the
// memory stays under the ceiling `--help` states, and a stop signal ends
// each server with work in flight.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "../net/http_client.h"
#include "harness.h"
#include "server.h"

namespace qorv::e2e {
namespace server_bounds {

using namespace std::chrono_literals;
using Json = nlohmann::json;
using qorv::testing::Conn;
using qorv::testing::http;
using qorv::testing::request_text;

// The ceilings the servers' `--help` states, in KiB.
constexpr std::uint64_t kPlaygroundCeilingKb = 1536 * 1024;
constexpr std::uint64_t kDaemonCeilingKb = 1600 * 1024;
// What the playground's `--help` says it keeps once its work has ended.
constexpr std::uint64_t kPlaygroundKeptKb = 256 * 1024;

std::uint64_t status_kb(pid_t pid, std::string_view field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with(field)) return std::stoull(line.substr(field.size()));
  return 0;
}

// A server started on port 0 (it picks one) and the port its notice names.
struct Started {
  std::unique_ptr<ServerProcess> process;
  std::uint16_t port = 0;
};

// `fds`: the descriptor limit the server starts under (its connection cap
// follows from it); 0: the test's own.
Started start(std::string_view service, std::vector<std::string> args, const std::regex& notice,
              const std::filesystem::path& cwd, rlim_t fds = 0, std::vector<std::string> env = {},
              std::vector<std::string> drop_env = {}) {
  rlimit own{};
  ::getrlimit(RLIMIT_NOFILE, &own);
  if (fds) {
    rlimit low = own;
    low.rlim_cur = fds;
    ::setrlimit(RLIMIT_NOFILE, &low);
  }
  ServerOptions o;
  o.cwd = cwd;
  o.drop_env = std::move(drop_env);
  o.drop_env.push_back("QORV_DAEMON_TOKEN");
  o.env = std::move(env);
  Started s;
  s.process = std::make_unique<ServerProcess>(service, std::move(args), o);
  if (fds) ::setrlimit(RLIMIT_NOFILE, &own);
  s.port = s.process->port_from(notice);
  return s;
}

const std::regex kPlaygroundNotice(R"(Playground on http://localhost:(\d+)\n)");
const std::regex kDaemonNotice(R"(\[ostrel\] daemon listening on http://[0-9.]+:(\d+)\n)");
const std::regex kVeltrixNotice(R"(\[veltrix-dev\] Veltrix simulator listening on http://[0-9.]+:(\d+)\n)");

const std::string kOrdinary = "check c\n  print(\"ordinary\")\nend\n";

// An ordinary page and an ordinary run, each answered in full.
void expect_ordinary(std::uint16_t port, const std::string& when) {
  auto page = http(port, "GET", "/", {}, "");
  ASSERT_TRUE(page) << when;
  EXPECT_EQ(page->status, 200) << when;
  auto run = http(port, "POST", "/api/run", playground_body(kOrdinary));
  ASSERT_TRUE(run) << when;
  ASSERT_EQ(run->status, 200) << when << ": " << run->body;
  EXPECT_EQ(Json::parse(run->body)["output"][0]["message"], "ordinary") << when;
}

// About 2 MiB of small checks: every stage has work on each.
std::string huge_source(std::size_t bytes = 1'700'000) {
  std::string s;
  for (int k = 0; s.size() < bytes; ++k)
    s += "check c" + std::to_string(k) + "\n  set x = [1, 2, 3, \"a\"]\n  when len(x) > 2\n    alert low \"{x}\"\n  end\nend\n";
  return s;
}

std::string deep_source(int depth) {
  return "check c\n  set x = " + std::string(depth, '[') + "1" + std::string(depth, ']') + "\nend\n";
}

// A list of 2^19 shared items written out as JSON: far past a small memory bound.
std::string json_bomb() {
  std::string s = "check c\n  set l = [repeat(\"x\", 776)]\n";
  for (int k = 0; k < 19; ++k) s += "  change l = [l, l]\n";
  return s + "  print(len(json_write(l)))\nend\n";
}

const std::string kTimeText = "time limit of 5 s exceeded";
const std::string kMemoryText = "memory limit of 32 MiB exceeded";

struct Shape {
  const char* name;
  const char* route;
  std::string source;
  // Texts of which the reply must hold one: the bounds this shape can meet.
  std::vector<std::string> texts;
};

std::vector<Shape> hostile_shapes() {
  const std::string huge = huge_source();
  return {
      {"huge source to the guard", "/api/guard", huge, {kTimeText, kMemoryText}},
      {"huge source to the compiler", "/api/compile", huge, {kTimeText, kMemoryText}},
      {"huge source to the formatter", "/api/fmt", huge, {kTimeText, kMemoryText}},
      {"huge source to the tokens", "/api/tokens", huge, {kTimeText, kMemoryText, "reply too large"}},
      {"huge source to the syntax tree", "/api/ast", huge, {kTimeText, kMemoryText, "reply too large"}},
      {"huge source to a run", "/api/run", huge, {kTimeText, kMemoryText}},
      {"deep nesting to the formatter", "/api/fmt", deep_source(200'000), {kTimeText, kMemoryText}},
      {"deep nesting to the syntax tree", "/api/ast", deep_source(200'000), {kTimeText, kMemoryText, "nesting depth"}},
      {"regex over a large text", "/api/run",
       "check c\n  set alts = join(split(repeat(\"x,\", 1000), \",\"), \"a|\")\n  set p = \"({alts}b)+c\"\n"
       "  print(regex_is_match(p, repeat(\"ab\", 8000000)))\nend\n",
       {kTimeText, kMemoryText}},
      {"glob over a large text", "/api/run",
       "check c\n  set q = repeat(\"?\", 1000)\n  set p = \"*a{q}\"\n  print(glob_is_match(p, repeat(\"b\", 3000000)))\nend\n",
       {kTimeText, kMemoryText}},
  };
}

TEST(ServerBounds, PlaygroundEndsEachHostileShapeByItsBoundAndServesMeanwhile) {
  TempDir dir;
  auto s = start("playground", {"-p", "0", "--time-limit", "5", "--memory-limit", "32", "--budget", "0"},
                 kPlaygroundNotice, dir.path());
  ASSERT_NE(s.port, 0) << s.process->err_text();
  for (const auto& shape : hostile_shapes()) {
    Conn hostile(s.port);
    ASSERT_TRUE(hostile.send(request_text("POST", shape.route, s.port, playground_body(shape.source)))) << shape.name;
    // Served meanwhile: on other threads than the hostile work.
    expect_ordinary(s.port, std::string("beside ") + shape.name);
    // The reply itself is the condition: a shape its bounds did not end
    // would leave it unanswered past this generous bound.
    const auto reply = hostile.read_reply(kPatience);
    ASSERT_TRUE(reply) << shape.name;
    // Front-end work on a large source may also finish inside its bounds;
    // a bound, when met, is named.
    bool named = shape.route != std::string_view("/api/run") && reply->status == 200 &&
                 reply->body.find("\"error\"") == std::string::npos;
    for (const auto& t : shape.texts) named = named || reply->body.find(t) != std::string::npos;
    EXPECT_TRUE(named) << shape.name << ": " << reply->status << " " << reply->body.substr(0, 300);
    expect_ordinary(s.port, std::string("after ") + shape.name);
  }
  EXPECT_EQ(s.process->stop(SIGTERM), 0);
}

// A text written from one list shared 2^19 times counts as memory while it
// is written: the memory bound ends it, with no time bound to meet first.
TEST(ServerBounds, JsonWrittenFromSharedItemsMeetsTheMemoryBound) {
  TempDir dir;
  auto s = start("playground", {"-p", "0", "--time-limit", "0", "--memory-limit", "32", "--budget", "0"},
                 kPlaygroundNotice, dir.path());
  ASSERT_NE(s.port, 0) << s.process->err_text();
  Conn c(s.port);
  ASSERT_TRUE(c.send(request_text("POST", "/api/run", s.port, playground_body(json_bomb()))));
  const auto reply = c.read_reply(kPatience);
  ASSERT_TRUE(reply);
  EXPECT_NE(reply->body.find(kMemoryText), std::string::npos) << reply->status << " " << reply->body.substr(0, 300);
  EXPECT_EQ(s.process->stop(SIGTERM), 0);
}

// The priority of each of a process's threads (their nice values).
std::vector<int> thread_nices(pid_t pid) {
  std::vector<int> out;
  std::error_code ec;
  for (const auto& t : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream in(t.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(stat.substr(close + 1));
    std::string f;
    // The fields after the name start at the third; the nice value is the 19th.
    for (int k = 3; k <= 19 && fields >> f; ++k)
      if (k == 19) out.push_back(std::stoi(f));
  }
  return out;
}

// A heavy run gives way: a run that keeps a processor busy is lowered
// while an ordinary request is answered beside it, ends by its bound's
// text, and leaves no thread of the server lowered for the next one.
TEST(ServerBounds, PlaygroundLowersHeavyWorkAndRaisesItBack) {
  const int base = ::getpriority(PRIO_PROCESS, 0);
  if (base >= 10) GTEST_SKIP() << "the tests already run at nice " << base;
  TempDir dir;
  auto s = start("playground", {"-p", "0", "--time-limit", "10", "--budget", "0"}, kPlaygroundNotice, dir.path());
  ASSERT_NE(s.port, 0) << s.process->err_text();
  const pid_t pid = s.process->pid();
  const auto lowered = [&] {
    for (const int n : thread_nices(pid))
      if (n > base) return true;
    return false;
  };
  struct Case {
    const char* route;
    std::string source;
    const char* text;  // what the reply must hold; none: any answer of the route
  };
  const Case cases[] = {
      {"/api/run", "check spin\n  while true\n    set x = 1\n  end\nend\n", "time limit of 10 s exceeded"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.route);
    ASSERT_FALSE(lowered());
    Conn heavy(s.port);
    ASSERT_TRUE(heavy.send(request_text("POST", c.route, s.port, playground_body(c.source))));
    bool seen = false;
    for (const auto end = std::chrono::steady_clock::now() + kPatience;
         !seen && std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(2ms))
      seen = lowered();
    ASSERT_TRUE(seen) << "the heavy post was never lowered";
    expect_ordinary(s.port, "beside a lowered post");
    const auto reply = heavy.read_reply(kPatience);
    ASSERT_TRUE(reply);
    if (c.text) {
      EXPECT_NE(reply->body.find(c.text), std::string::npos) << reply->body.substr(0, 300);
    }
    EXPECT_TRUE(reply->status == 200 || reply->status == 422) << reply->status << " " << reply->body.substr(0, 300);
    bool raised = false;
    for (const auto end = std::chrono::steady_clock::now() + kPatience;
         !raised && std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(5ms))
      raised = !lowered();
    EXPECT_TRUE(raised) << "a thread stayed lowered after its post";
  }
  expect_ordinary(s.port, "after them");
  EXPECT_EQ(s.process->stop(SIGTERM), 0);
}

// A thousand hostile posts from eight clients at once: the server stays
// within its stated ceiling (and keeps nothing they compiled), answers
// ordinary requests after them, and a stop signal ends it.
TEST(ServerBounds, PlaygroundStaysWithinItsCeilingOverAThousandHostilePosts) {
  TempDir dir;
  auto s = start("playground", {"-p", "0", "--time-limit", "3", "--memory-limit", "32"}, kPlaygroundNotice, dir.path());
  ASSERT_NE(s.port, 0) << s.process->err_text();
  const std::string big = huge_source(100'000);
  std::atomic<int> next{0}, answered{0};
  std::vector<std::thread> clients;
  const std::string from[] = {"127.0.0.1", "127.0.0.2", "127.0.0.3", "127.0.0.4",
                              "127.0.0.5", "127.0.0.6", "127.0.0.7", "127.0.0.8"};
  for (int c = 0; c < 8; ++c)
    clients.emplace_back([&, c] {
      for (int k; (k = next.fetch_add(1)) < 1000;) {
        std::string route = "/api/run", source;
        switch (k % 4) {
          case 0: source = json_bomb(); break;
          case 1:  // a new large pattern each time: nothing compiled may stay behind
            source = "check c\n  set alts = join(split(repeat(\"x,\", 2000), \",\"), \"q|\")\n  set p = \"(" +
                     std::to_string(k) + "{alts})\"\n  print(regex_is_match(p, repeat(\"ab\", 1000)))\nend\n";
            break;
          case 2: route = "/api/guard", source = big; break;  // 100 KB: a check each
          default: route = "/api/fmt", source = deep_source(2000); break;
        }
        if (auto r = http(s.port, "POST", route, playground_body(source), "application/json", from[c].c_str());
            r && r->status != 0)
          answered.fetch_add(1);
      }
    });
  for (auto& t : clients) t.join();
  EXPECT_EQ(answered.load(), 1000);
  const std::uint64_t rss = status_kb(s.process->pid(), "VmRSS:");
  EXPECT_GT(rss, 0u);
  EXPECT_LE(rss, kPlaygroundCeilingKb) << "resident after a thousand hostile posts";
  expect_ordinary(s.port, "after a thousand hostile posts");
  EXPECT_EQ(s.process->stop(SIGTERM), 0);
}

// Heavy syntax-tree, format and guard posts from four clients at once
// (2 MiB of source each) take the server far past what it keeps when idle;
// once they are answered it gives that memory back, down to what --help
// says it keeps.
TEST(ServerBounds, PlaygroundGivesItsMemoryBackOnceHeavyPostsEnd) {
  TempDir dir;
  // A sanitized build keeps a stack of its own beside each thread that ran
  // deep, for the thread's life: the sanitizer's memory, not the server's.
  const char* asan = std::getenv("ASAN_OPTIONS");
  auto s = start("playground", {"-p", "0", "--time-limit", "60", "--budget", "0", "--memory-limit", "600"},
                 kPlaygroundNotice, dir.path(), 0,
                 {std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":detect_stack_use_after_return=0"},
                 {"ASAN_OPTIONS"});
  ASSERT_NE(s.port, 0) << s.process->err_text();
  const std::string huge = playground_body(huge_source());
  std::atomic<int> answered{0};
  std::vector<std::thread> clients;
  // The front end's heavy work, and one run holding a text past what the
  // server keeps: the peak passes it however lean the front end becomes.
  const std::string big_text = playground_body(
      "check c\n  set t = repeat(\"x\", 200000000)\n  set u = repeat(\"y\", 200000000)\n  print(len(t) + len(u))\nend\n");
  const std::tuple<const char*, const char*, const std::string*> posts[] = {{"127.0.0.1", "/api/ast", &huge},
                                                                            {"127.0.0.2", "/api/fmt", &huge},
                                                                            {"127.0.0.3", "/api/guard", &huge},
                                                                            {"127.0.0.4", "/api/guard", &huge},
                                                                            {"127.0.0.5", "/api/run", &big_text}};
  for (const auto& [from, route, body] : posts)
    clients.emplace_back([&, from, route, body] {
      if (auto r = http(s.port, "POST", route, *body, "application/json", from); r && r->status != 0)
        answered.fetch_add(1);
    });
  for (auto& t : clients) t.join();
  EXPECT_EQ(answered.load(), 5);
  // The work was heavy: its peak passed what the server keeps.
  EXPECT_GT(status_kb(s.process->pid(), "VmHWM:"), kPlaygroundKeptKb);
  std::uint64_t rss = 0;
  for (const auto end = std::chrono::steady_clock::now() + kPatience; std::chrono::steady_clock::now() < end;
       std::this_thread::sleep_for(50ms))
    if ((rss = status_kb(s.process->pid(), "VmRSS:")) <= kPlaygroundKeptKb) break;
  EXPECT_LE(rss, kPlaygroundKeptKb) << "resident once the heavy posts ended";
  expect_ordinary(s.port, "after heavy posts");
  EXPECT_EQ(s.process->stop(SIGTERM), 0);
}

// A burst past its client's share: the one request answered is refused at
// once with Retry-After; it leaves the burst, the others stay held.
void take_refusal(std::vector<std::unique_ptr<Conn>>& burst) {
  std::optional<qorv::testing::HttpReply> refused;
  std::size_t which = 0;
  for (const auto end = std::chrono::steady_clock::now() + kPatience; !refused && std::chrono::steady_clock::now() < end;)
    for (which = 0; which < burst.size() && !(refused = burst[which]->read_reply(20ms)); ++which) {
    }
  ASSERT_TRUE(refused) << "no request of the burst was refused";
  EXPECT_EQ(refused->status, 503);
  EXPECT_EQ(refused->header("retry-after"), "1");
  burst.erase(burst.begin() + static_cast<std::ptrdiff_t>(which));
}

// One client's burst of slow runs holds its share of the run slots (about an
// eighth of --max-runs, at least four) and no more: its next request is
// refused at once with Retry-After, while another client's run and page
// are answered. Once its runs end, that client is served again.
TEST(ServerBounds, OneClientsBurstLeavesOtherClientsServed) {
  TempDir dir;
  auto s = start("playground", {"-p", "0", "--time-limit", "0", "--budget", "0", "--max-runs", "16"},
                 kPlaygroundNotice, dir.path());
  ASSERT_NE(s.port, 0) << s.process->err_text();
  // Five endless runs from one client: four hold its share, one is refused.
  std::vector<std::unique_ptr<Conn>> burst;
  for (int k = 0; k < 5; ++k) {
    burst.push_back(std::make_unique<Conn>(s.port, "127.0.0.2"));
    ASSERT_TRUE(burst.back()->send(request_text("POST", "/api/run", s.port, playground_body(kEndless))));
  }
  ASSERT_NO_FATAL_FAILURE(take_refusal(burst));
  // The same client again: past its share, refused at once.
  const std::string hi = playground_body(kOrdinary);
  auto again = http(s.port, "POST", "/api/run", hi, "application/json", "127.0.0.2");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 503);
  EXPECT_EQ(again->header("retry-after"), "1");
  // Others are served beside the burst.
  auto other = http(s.port, "POST", "/api/run", hi, "application/json", "127.0.0.3");
  ASSERT_TRUE(other);
  ASSERT_EQ(other->status, 200) << other->body;
  EXPECT_EQ(Json::parse(other->body)["output"][0]["message"], "ordinary");
  auto page = http(s.port, "GET", "/", {}, "", "127.0.0.3");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  expect_ordinary(s.port, "beside another client's burst");
  // The burst's client goes: its runs stop and its share is free again.
  burst.clear();
  int status = 0;
  for (const auto end = std::chrono::steady_clock::now() + kPatience; status != 200 && std::chrono::steady_clock::now() < end;) {
    auto r = http(s.port, "POST", "/api/run", hi, "application/json", "127.0.0.2");
    status = r ? r->status : 0;
    if (status != 200) std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(status, 200);
  EXPECT_EQ(s.process->stop(SIGTERM), 0);
}

// The daemon's share per client: one forwarder's burst of endless events
// holds its share of the run slots (--client-runs, or half of --max-runs by
// default) and no more; its next event is refused at once with Retry-After
// while another address's event is run, and once the burst's connections go
// that client is served again.
struct DaemonShare {
  std::vector<std::string> flags;
  int held;  // endless events one client may hold
};

TEST(ServerBounds, DaemonKeepsOneClientToItsShare) {
  const DaemonShare cases[] = {{{"--max-runs", "16", "--client-runs", "2"}, 2}, {{"--max-runs", "8"}, 4}};
  const auto event = [](std::string_view id, std::string_view type) {
    return R"({"id":")" + std::string(id) + R"(","timestamp":"2024-05-01T12:00:00Z","event_type":{"type":")" +
           std::string(type) + R"("},"source":"edr","severity":"High","raw_payload":{}})";
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags.back());
    TempDir dir;
    dir.write("playbooks/spin.qorv", "-- @triggers: DDoS\ncheck spin\n  while true\n    set x = 1\n  end\nend\n");
    dir.write("playbooks/note.qorv", "-- @triggers: MalwareDetected\ncheck note\n  alert low \"seen\"\nend\n");
    std::vector<std::string> args{"-p", "0", "-d", "playbooks", "--time-limit", "0", "--budget", "0"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto s = start("daemon", args, kDaemonNotice, dir.path());
    ASSERT_NE(s.port, 0) << s.process->err_text();
    // One more endless event than the share: exactly one is refused.
    std::vector<std::unique_ptr<Conn>> burst;
    for (int k = 0; k <= c.held; ++k) {
      burst.push_back(std::make_unique<Conn>(s.port, "127.0.0.2"));
      ASSERT_TRUE(burst.back()->send(request_text("POST", "/events", s.port, event("spin" + std::to_string(k), "DDoS"))));
    }
    ASSERT_NO_FATAL_FAILURE(take_refusal(burst));
    for (auto& held : burst) EXPECT_FALSE(held->read_reply(50ms)) << "a held event was answered";
    // The same client again: refused at once; another address: run.
    auto again = http(s.port, "POST", "/events", event("n1", "MalwareDetected"), "application/json", "127.0.0.2");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 503);
    EXPECT_EQ(again->header("retry-after"), "1");
    auto other = http(s.port, "POST", "/events", event("n2", "MalwareDetected"), "application/json", "127.0.0.3");
    ASSERT_TRUE(other);
    ASSERT_EQ(other->status, 200) << other->body;
    EXPECT_EQ(Json::parse(other->body)["playbooks_matched"], Json::array({"note"}));
    // The burst goes: its runs stop and its client is served again.
    burst.clear();
    int status = 0;
    for (const auto end = std::chrono::steady_clock::now() + kPatience; status != 200 && std::chrono::steady_clock::now() < end;) {
      auto r = http(s.port, "POST", "/events", event("n3", "MalwareDetected"), "application/json", "127.0.0.2");
      status = r ? r->status : 0;
      if (status != 200) std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(status, 200);
    EXPECT_EQ(s.process->stop(SIGTERM), 0);
  }
}

// Connections that send nothing, or a header a byte at a time, beyond the
// server's connection cap: a new request is still answered, long before
// they would time out (30 s).
struct Idle {
  const char* service;
  std::vector<std::string> args;
  const std::regex* notice;
  std::string probe;  // an ordinary GET path
};

TEST(ServerBounds, IdleAndSlowConnectionsNeverHoldANewRequestBack) {
  TempDir dir;
  const Idle servers[] = {
      {"playground", {"-p", "0"}, &kPlaygroundNotice, "/"},
      {"daemon", {"-p", "0", "-d", "playbooks"}, &kDaemonNotice, "/health"},
      {"veltrix-dev", {"-p", "0"}, &kVeltrixNotice, "/health"},
  };
  for (const auto& sv : servers) {
    // 256 descriptors: the server takes at most 192 connections.
    auto s = start(sv.service, sv.args, *sv.notice, dir.path(), 256);
    ASSERT_NE(s.port, 0) << sv.service << ": " << s.process->err_text();
    std::vector<std::unique_ptr<Conn>> held;
    for (int k = 0; k < 300; ++k) {
      held.push_back(std::make_unique<Conn>(s.port));
      // Every other one starts a request and stops half-way.
      if (k % 2) held.back()->send("GET / HTTP/1.1\r\nHo");
    }
    Conn fresh(s.port);
    ASSERT_TRUE(fresh.send(request_text("GET", sv.probe, s.port, {}, "")));
    auto r = fresh.read_reply(20s);
    ASSERT_TRUE(r) << sv.service << ": a new request waited behind idle connections";
    EXPECT_EQ(r->status, 200) << sv.service;
    held.clear();
    EXPECT_EQ(s.process->stop(SIGTERM), 0) << sv.service;
  }
}

// A stop signal ends every server with work in flight: front-end work on
// a huge source and endless runs on the playground, endless event runs on
// the daemon. Ctrl+C and SIGTERM alike end it in order, with status 0.
TEST(ServerBounds, StopSignalEndsEachServerWithWorkInFlight) {
  for (const int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    TempDir dir;  // each round's daemon has its own record of events
    dir.write("playbooks/spin.qorv", "-- @triggers: DDoS\ncheck spin\n  while true\n    set x = 1\n  end\nend\n");
    {
      auto s = start("playground", {"-p", "0", "--time-limit", "0", "--budget", "0"}, kPlaygroundNotice, dir.path());
      ASSERT_NE(s.port, 0);
      const auto idle = s.process->cpu_time();
      std::vector<std::unique_ptr<Conn>> work;
      const std::string huge = playground_body(huge_source());
      for (const char* route : {"/api/guard", "/api/fmt", "/api/run"}) {
        work.push_back(std::make_unique<Conn>(s.port));
        ASSERT_TRUE(work.back()->send(request_text("POST", route, s.port, huge)));
      }
      work.push_back(std::make_unique<Conn>(s.port));
      ASSERT_TRUE(work.back()->send(request_text("POST", "/api/run", s.port, playground_body(kEndless))));
      ASSERT_TRUE(busy_for(*s.process, idle, 300ms));
      EXPECT_EQ(s.process->stop(sig), 0) << "playground";
    }
    {
      auto s = start("daemon", {"-p", "0", "-d", "playbooks", "--time-limit", "0", "--budget", "0"}, kDaemonNotice,
                     dir.path());
      ASSERT_NE(s.port, 0);
      const auto idle = s.process->cpu_time();
      const std::string event =
          R"({"id":"e1","timestamp":"2024-05-01T12:00:00Z","event_type":{"type":"DDoS"},"source":"edr","severity":"High","raw_payload":{}})";
      std::vector<std::unique_ptr<Conn>> work;
      for (int k = 0; k < 3; ++k) {
        work.push_back(std::make_unique<Conn>(s.port));
        ASSERT_TRUE(work.back()->send(request_text("POST", "/events", s.port, event)));
      }
      ASSERT_TRUE(busy_for(*s.process, idle, 300ms));
      EXPECT_EQ(s.process->stop(sig), 0) << "daemon";
    }
  }
}

// Slow readers of /evidence share the stored responses: forty of them
// holding the reply do not make the daemon hold forty copies, and an
// ordinary request is answered meanwhile.
TEST(ServerBounds, DaemonSharesEvidenceWithSlowReaders) {
  TempDir dir;
  // A large record that prints nothing (the server's output is read only at
  // its start): each response carries 400 kB of evidence.
  dir.write("playbooks/note.qorv",
            "-- @priority: 1\ncheck note\n  set pad = repeat(\"p\", 400000)\n  evidence record pad\nend\n");
  auto s = start("daemon", {"-p", "0", "-d", "playbooks"}, kDaemonNotice, dir.path());
  ASSERT_NE(s.port, 0);
  // About 30 MB of responses.
  for (int k = 0; k < 75; ++k) {
    const Json e = {{"id", "e" + std::to_string(k)}, {"timestamp", "2024-05-01T12:00:00Z"},
                    {"event_type", {{"type", "BruteForce"}}},     {"source", "edr"},
                    {"severity", "Low"},                    {"raw_payload", Json::object()}};
    auto r = http(s.port, "POST", "/events", e.dump());
    ASSERT_TRUE(r) << "event " << k << ": " << s.process->err_text();
    ASSERT_EQ(r->status, 200) << r->body.substr(0, 200);
  }
  auto whole = http(s.port, "GET", "/evidence", {}, "");
  ASSERT_TRUE(whole);
  const std::uint64_t reply_kb = whole->body.size() / 1024;
  ASSERT_GT(reply_kb, 20'000u);
  const std::uint64_t before = status_kb(s.process->pid(), "VmRSS:");
  // Readers that ask and then read nothing: each reply has started to come
  // (its first bytes are waiting) and the rest is held back by the reader.
  std::vector<int> readers;
  for (int k = 0; k < 40; ++k) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int small = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(s.port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    const std::string req = request_text("GET", "/evidence", s.port, {}, "");
    ASSERT_EQ(::send(fd, req.data(), req.size(), MSG_NOSIGNAL), static_cast<ssize_t>(req.size()));
    readers.push_back(fd);
  }
  for (int fd : readers) {
    pollfd p{fd, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, static_cast<int>(std::chrono::milliseconds(kPatience).count())), 1);
  }
  auto health = http(s.port, "GET", "/health", {}, "");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 200);
  const std::uint64_t during = status_kb(s.process->pid(), "VmRSS:");
  // Forty copies would add forty times the reply; shared, the readers add
  // little more than their socket buffers.
  EXPECT_LT(during, before + 8 * reply_kb) << "reply " << reply_kb << " KiB, before " << before << " KiB";
  EXPECT_LE(during, kDaemonCeilingKb);
  for (int fd : readers) ::close(fd);
  EXPECT_EQ(s.process->stop(SIGTERM), 0);
}

}  // namespace server_bounds
}  // namespace qorv::e2e
