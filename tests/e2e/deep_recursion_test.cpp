// Recursion as deep as the operand stack on every road that runs code:
// `run`, `test`, the shell and the daemon print Ackermann's ack(3, 6) (509,
// some 500 calls deep) and a recursion 1,000 deep that is no tail call, the
// playground the latter; a runaway recursion ends with the stack's own
// error, never a crash.
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "../net/http_client.h"
#include "harness.h"
#include "server.h"

namespace qorv::e2e {
namespace {

using qorv::testing::http;
using nlohmann::json;

constexpr std::string_view kDefines =
    "define ack(m: number, n: number): number\n"
    "  when m == 0\n    return n + 1\n  end\n"
    "  when n == 0\n    return ack(m - 1, 1)\n  end\n"
    "  return ack(m - 1, ack(m, n - 1))\nend\n"
    "define deep(n: number): number\n"
    "  when n == 0\n    return 0\n  end\n"
    "  return 1 + deep(n - 1)\nend\n";

std::string deep_source() {
  return std::string(kDefines) + "check recursion\n  print(ack(3, 6))\n  print(deep(1000))\nend\n";
}

constexpr std::string_view kRunaway =
    "define up(n: number): number\n  return 1 + up(n + 1)\nend\n"
    "define down(n: number): number\n  return down(n + 1)\nend\n"
    "check runaway\n  try\n    down(0)\n  catch e\n    print(e)\n  end\n  print(up(0))\nend\n";

TEST(DeepRecursion, RunAndTestPrintTheResults) {
  TempDir t;
  t.write("deep.qorv", deep_source());
  const Outcome run = run_qorv({"run", "deep.qorv"}, t.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "509\n1000\n") << run.err;
  const Outcome test = run_qorv({"test", "deep.qorv"}, t.path());
  EXPECT_EQ(test.status, 0) << test.out << test.err;
  EXPECT_NE(test.out.find("509\n1000\n"), std::string::npos) << test.out;
  EXPECT_NE(test.out.find("PASS recursion"), std::string::npos) << test.out;
}

TEST(DeepRecursion, RunawayEndsWithTheStacksErrorOnRunAndTest) {
  TempDir t;
  t.write("runaway.qorv", std::string(kRunaway));
  const Outcome run = run_qorv({"run", "runaway.qorv"}, t.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "stack overflow (depth 4096)\n");
  EXPECT_TRUE(run.err.ends_with("Error: runtime error: stack overflow (depth 4096)\n")) << run.err;
  const Outcome test = run_qorv({"test", "runaway.qorv"}, t.path());
  EXPECT_EQ(test.status, 1);
  EXPECT_NE((test.out + test.err).find("stack overflow (depth 4096)"), std::string::npos) << test.out << test.err;
}

// A target named at the bottom of a recursion as deep as the machine runs
// calls is judged before the run, as the run judges it: a plain host is
// acted on, a protected one refused, and one call deeper than the machine
// runs is refused before anything acts.
std::string named_at(int depth, std::string_view host) {
  return "define name_at(n: number): text\n  when n == 0\n    return \"" + std::string(host) +
         "\"\n  end\n  return name_at(n - 1)\nend\n"
         "check deep_target\n  do\n    edr isolate host name_at(" +
         std::to_string(depth) + ")\n  end\nend\n";
}

TEST(DeepRecursion, GuardAndRunJudgeATargetNamedAtTheBottom) {
  TempDir t;
  ASSERT_EQ(run_qorv({"init", "p"}, t.path()).status, 0);
  const auto p = t.path() / "p";
  // name_at(4094) makes 4,095 calls below the check's frame: the most the
  // machine runs.
  t.write("p/plain.qorv", named_at(4094, "ws-deep"));
  t.write("p/protected.qorv", named_at(4094, "domain-controller-01"));
  t.write("p/deeper.qorv", named_at(4095, "ws-deep"));
  const Outcome plain = run_qorv({"guard", "plain.qorv"}, p);
  EXPECT_EQ(plain.status, 0) << plain.out << plain.err;
  const Outcome acted = run_qorv({"run", "plain.qorv"}, p);
  EXPECT_EQ(acted.status, 0) << acted.err;
  EXPECT_NE(acted.out.find("isolate null ws-deep"), std::string::npos) << acted.out;
  for (const char* road : {"guard", "run"}) {
    const Outcome o = run_qorv({road, "protected.qorv"}, p);
    EXPECT_EQ(o.status, 1) << road;
    EXPECT_NE((o.out + o.err).find("Cannot isolate domain-controller-01"), std::string::npos) << road << o.out << o.err;
    EXPECT_EQ(o.out.find("ACTION"), std::string::npos) << road << o.out;
    const Outcome deeper = run_qorv({road, "deeper.qorv"}, p);
    EXPECT_EQ(deeper.status, 1) << road;
    EXPECT_NE((deeper.out + deeper.err).find("deeper than the reading follows"), std::string::npos)
        << road << deeper.out << deeper.err;
    EXPECT_EQ(deeper.out.find("ACTION"), std::string::npos) << road << deeper.out;
  }
  // The playground reads posted sources on its own threads.
  PlaygroundProcess pg({}, {.cwd = p});
  ASSERT_TRUE(pg.ready());
  for (const auto& [file, acts] : {std::pair{"plain.qorv", 1u}, {"protected.qorv", 0u}, {"deeper.qorv", 0u}}) {
    const auto r = http(pg.port(), "POST", "/api/run", playground_body(*t.read(std::filesystem::path("p") / file)));
    ASSERT_TRUE(r) << file;
    const json reply = json::parse(r->body);
    EXPECT_EQ(reply["success"], acts == 1) << file << reply;
    EXPECT_EQ(reply["actions"].size(), acts) << file << reply;
  }
}

TEST(DeepRecursion, TheShellPrintsTheResults) {
  TempDir t;
  t.write("deep.qorv", deep_source());
  t.write("input.txt", ":load deep.qorv\n");
  RunOptions shell;
  shell.input = t.path() / "input.txt";
  shell.env = {{"HOME", t.path().string()}};
  const Outcome o = run_qorv({}, t.path(), shell);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find("509\n1000\n"), std::string::npos) << o.out << o.err;
}

TEST(DeepRecursion, TheDaemonRunsItPerEvent) {
  TempDir t;
  t.write("playbooks/deep.qorv",
          std::string(kDefines) + "check recursion\n  alert low \"ack {ack(3, 6)} deep {deep(1000)}\"\nend\n");
  DaemonProcess d({"-p", "0", "-d", "playbooks", "--reload-interval", "0"}, {.cwd = t.path()});
  const std::uint16_t port = d.port();
  ASSERT_NE(port, 0) << d.err_text();
  const json event = {{"id", "deep-1"},
                      {"timestamp", "2024-05-01T12:00:00Z"},
                      {"event_type", {{"type", "BruteForce"}}},
                      {"source", "edr"},
                      {"severity", "High"},
                      {"raw_payload", json::object()}};
  const auto r = http(port, "POST", "/events", event.dump());
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200) << r->body;
  const json reply = json::parse(r->body);
  EXPECT_EQ(reply["playbooks_matched"], json::parse(R"(["deep"])")) << reply;
  ASSERT_EQ(reply["evidence"].size(), 1u) << reply;
  EXPECT_TRUE(reply["evidence"][0]["detail"].get<std::string>().ends_with("ack 509 deep 1000")) << reply;
}

// The playground's runs have a few seconds each: the depth without the
// 170,000 calls of ack(3, 6), which a sanitized build on a loaded machine
// may not make in time.
TEST(DeepRecursion, ThePlaygroundRunsIt) {
  PlaygroundProcess p({}, {});
  ASSERT_TRUE(p.ready());
  const std::string source = std::string(kDefines) + "check recursion\n  print(ack(2, 3))\n  print(deep(1000))\nend\n";
  const auto r = http(p.port(), "POST", "/api/run", playground_body(source));
  ASSERT_TRUE(r);
  const json reply = json::parse(r->body);
  EXPECT_EQ(reply["output"], json::parse(R"([{"kind":"console","message":"9"},{"kind":"console","message":"1000"}])"))
      << reply;
  const auto runaway = http(p.port(), "POST", "/api/run", playground_body(kRunaway));
  ASSERT_TRUE(runaway);
  const json failed = json::parse(runaway->body);
  EXPECT_EQ(failed["success"], false) << failed;
  EXPECT_NE(failed.dump().find("stack overflow (depth 4096)"), std::string::npos) << failed;
}

}  // namespace
}  // namespace qorv::e2e
