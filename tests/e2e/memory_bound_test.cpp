// The memory bound swept one MiB at a time, on every road that runs a
// playbook: whatever the margin at which the bound refuses an allocation
// (inside a list's growth, a destructor, the unwinding), the run ends with
// the memory error and the process or server goes on.
#include <signal.h>

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include <nlohmann/json.hpp>

#include "../net/http_client.h"
#include "harness.h"
#include "server.h"

namespace qorv::e2e {
namespace {

using qorv::testing::http;

// Nests a list one level deeper each turn, next to a fresh text: freeing it
// walks every level, and the refusal comes at a different step at each bound.
const std::string kNest =
    "check nest\n  set l = []\n  while true\n"
    "    change l = [l, \"0123456789012345678901234567890123456789\"]\n  end\nend\n";
// The same with objects, freed through their entries.
const std::string kNestObjects =
    "check nest\n  set o = map_new()\n  while true\n"
    "    change o = map_put(map_put(map_new(), \"child\", o), \"t\", \"0123456789012345678901234567890123456789\")\n"
    "  end\nend\n";
// Lists grown by append: of numbers, the list's block grows where it
// stands; with texts, its items move to a new block at each growth.
const std::string kAppendNumbers =
    "check grow\n  set l = []\n  while true\n    change l = append(l, 1)\n  end\nend\n";
const std::string kAppendTexts =
    "check grow\n  set l = []\n  while true\n    change l = append(l, \"t\")\n  end\nend\n";

constexpr int kFrom = 8, kTo = 17;  // MiB, both included

std::string limit_error(int mib) { return "memory limit of " + std::to_string(mib) + " MiB exceeded"; }

TEST(MemoryBoundSweep, RunEndsWithTheMemoryErrorAtEveryBound) {
  for (const std::string* source : {&kNest, &kNestObjects, &kAppendNumbers, &kAppendTexts}) {
    for (int mib = kFrom; mib <= kTo; ++mib) {
      TempDir t;
      ASSERT_EQ(run_qorv({"init", "p"}, t.path()).status, 0);
      std::string toml = *t.read("p/qorv.toml");
      const std::string key = "max_blast_radius = 10\n";
      ASSERT_NE(toml.find(key), std::string::npos);
      toml.insert(toml.find(key) + key.size(),
                  "memory_limit_mib = " + std::to_string(mib) + "\ntime_limit_secs = 0\n");
      t.write("p/qorv.toml", toml);
      t.write("p/p.qorv", *source);
      const Outcome o = run_qorv({"run", "p.qorv"}, t.path() / "p");
      EXPECT_EQ(o.status, 1) << mib << " MiB\n" << o.err;
      EXPECT_NE(o.err.find("runtime error: " + limit_error(mib)), std::string::npos) << mib << " MiB\n" << o.err;
    }
  }
}

TEST(MemoryBoundSweep, PlaygroundServesOnAtEveryBound) {
  for (int mib = kFrom; mib <= kTo; ++mib) {
    PlaygroundProcess s({"--time-limit", "0", "--budget", "0", "--memory-limit", std::to_string(mib)},
                        {.merge_stderr = true});
    ASSERT_TRUE(s.ready()) << s.lines(2);
    const std::uint16_t port = s.port();
    auto reply = http(port, "POST", "/api/run", nlohmann::json{{"source", kNest}}.dump());
    ASSERT_TRUE(reply) << mib << " MiB";
    EXPECT_EQ(nlohmann::json::parse(reply->body)["errors"],
              nlohmann::json::array({"Runtime error: " + limit_error(mib)}))
        << mib << " MiB: " << reply->body;
    auto ok = http(port, "POST", "/api/run", nlohmann::json{{"source", "check c\n  print(\"still here\")\nend\n"}}.dump());
    ASSERT_TRUE(ok) << mib << " MiB";
    EXPECT_EQ(nlohmann::json::parse(ok->body)["output"][0]["message"], "still here");
    EXPECT_EQ(s.stop(SIGTERM), 0) << mib << " MiB";
  }
}

TEST(MemoryBoundSweep, DaemonServesOnAtEveryBound) {
  TempDir t;
  t.write("playbooks/nest.qorv", "-- @triggers: DDoS\n" + kNest);
  const nlohmann::json event = {{"id", "e1"},
                                {"timestamp", "2024-05-01T12:00:00Z"},
                                {"event_type", {{"type", "DDoS"}}},
                                {"source", "edr"},
                                {"severity", "High"},
                                {"source_ip", "203.0.113.7"},
                                {"raw_payload", nlohmann::json::object()}};
  static const std::regex notice(R"(\[ostrel\] daemon listening on http://[0-9.]+:(\d+)\n)");
  for (int mib = kFrom; mib <= kTo; ++mib) {
    ServerProcess d("daemon",
                    {"-p", "0", "-d", "playbooks", "--reload-interval", "0", "--time-limit", "0", "--budget", "0",
                     "--memory-limit", std::to_string(mib)},
                    {.cwd = t.path(), .drop_env = {"QORV_DAEMON_TOKEN"}});
    const std::uint16_t port = d.port_from(notice);
    ASSERT_NE(port, 0) << mib << " MiB";
    for (int k = 0; k < 2; ++k) {
      auto r = http(port, "POST", "/events", event.dump());
      ASSERT_TRUE(r) << mib << " MiB";
      EXPECT_EQ(r->status, 200) << mib << " MiB";
    }
    auto health = http(port, "GET", "/health");
    ASSERT_TRUE(health) << mib << " MiB";
    EXPECT_EQ(health->status, 200);
    EXPECT_EQ(d.stop(SIGTERM), 0) << mib << " MiB";
    EXPECT_NE(d.err_text().find("vm error in nest: " + limit_error(mib)), std::string::npos)
        << mib << " MiB\n" << d.err_text();
  }
}

}  // namespace
}  // namespace qorv::e2e
