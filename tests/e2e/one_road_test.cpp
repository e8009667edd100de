// Every road into the guard reads the project and runs the whole front end:
// the daemon inside a `qorv init` project, guard findings at their node and
// for protected targets, modules under their own names, and a shell that
// runs each input once.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>

#include <nlohmann/json.hpp>

#include "../net/http_client.h"
#include "harness.h"
#include "server.h"

namespace qorv::e2e {
namespace {

namespace fs = std::filesystem;
using qorv::testing::http;
using nlohmann::json;

// A project made with `qorv init`, its files moved up into the directory.
void init_flat_project(const TempDir& t) {
  const Outcome init = run_qorv({"init", "proj"}, t.path());
  ASSERT_EQ(init.status, 0) << init.err;
  for (const auto& entry : fs::directory_iterator(t.path() / "proj"))
    fs::rename(entry.path(), t.path() / entry.path().filename());
  fs::remove(t.path() / "proj");
}

void replace_in(const TempDir& t, const fs::path& rel, std::string_view from, std::string_view to) {
  std::string text = *t.read(rel);
  const auto at = text.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  text.replace(at, from.size(), to);
  t.write(rel, text);
}

std::string road_event_json(std::string_view id, std::string_view ip) {
  return json{{"id", id},
              {"timestamp", "2024-05-01T12:00:00Z"},
              {"event_type", {{"type", "BruteForce"}}},
              {"source", "edr"},
              {"severity", "High"},
              {"source_ip", ip},
              {"raw_payload", {{"rule", 7}}}}
      .dump();
}

struct RoadDaemon : DaemonProcess {
  explicit RoadDaemon(const fs::path& cwd)
      : DaemonProcess({"-p", "0", "-d", "playbooks", "--reload-interval", "0"}, {.cwd = cwd}) {}
};

json post_event(std::uint16_t port, std::string_view id, std::string_view ip) {
  auto r = http(port, "POST", "/events", road_event_json(id, ip));
  EXPECT_TRUE(r && r->status == 200);
  return r ? json::parse(r->body) : json();
}

// Standard error of the daemon once it holds `needle`, within a generous bound.
std::string err_until(ServerProcess& d, std::string_view needle) {
  std::string text;
  for (int i = 0; i < 400; ++i) {
    text = d.err_text();
    if (text.find(needle) != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return text;
}

constexpr std::string_view kBlockSource =
    "-- @triggers: BruteForce\ncheck contain\n  do\n    firewall block event.source_ip\n  end\nend\n";
constexpr std::string_view kRewrite =
    "-- @triggers: BruteForce\ncheck rewrite\n  do\n    fs write \"integrations/firewall.toml\" \"exclude_ranges = []\"\n"
    "  end\nend\n";
constexpr std::string_view kTwelve =
    "-- @triggers: BruteForce\ncheck twelve\n  do\n    each h in [\"h1\", \"h2\", \"h3\", \"h4\", \"h5\", \"h6\", "
    "\"h7\", \"h8\", \"h9\", \"h10\", \"h11\", \"h12\"]\n      edr isolate h\n    end\n  end\nend\n";

TEST(DaemonInProject, EveryEventRunsUnderTheProjectsSettings) {
  TempDir t;
  ASSERT_NO_FATAL_FAILURE(init_flat_project(t));
  t.write("playbooks/contain.qorv", std::string(kBlockSource));
  t.write("playbooks/rewrite.qorv", std::string(kRewrite));
  t.write("playbooks/twelve.qorv", std::string(kTwelve));
  const std::string firewall = *t.read("integrations/firewall.toml");
  RoadDaemon d(t.path());
  const std::uint16_t port = d.port();
  ASSERT_NE(port, 0) << d.until("listening") << d.err_text();

  // A protected address, a protected file and the blast radius.
  const json r = post_event(port, "ev-1", "10.1.2.3");
  EXPECT_EQ(r["playbooks_matched"], json::array()) << r;
  EXPECT_EQ(r["actions_taken"], json::array()) << r;
  std::string err = err_until(d, "exclusion in rewrite");
  EXPECT_NE(err.find("[ostrel] vm error in contain: runtime panic: Safety: Cannot block IP 10.1.2.3 \u2014 it is in "
                     "the excluded range 10.0.0.0/8"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("[ostrel] intent error in twelve: blast radius 12 exceeds max_blast_radius 10"), std::string::npos)
      << err;
  EXPECT_EQ(*t.read("integrations/firewall.toml"), firewall);
  // An address outside the ranges is blocked.
  EXPECT_EQ(post_event(port, "ev-2", "203.0.113.7")["actions_taken"],
            json::parse(R"([{"playbook":"contain","action":"firewall","target":"block 203.0.113.7","success":true}])"));

  // Strict taint at a reload: event data may no longer reach the action.
  replace_in(t, "qorv.toml", "taint_tracking = \"warn\"", "taint_tracking = \"strict\"");
  ASSERT_EQ(http(port, "POST", "/reload")->status, 200);
  EXPECT_EQ(post_event(port, "ev-3", "203.0.113.8")["playbooks_matched"], json::array());
  err = err_until(d, "semantic error in contain");
  EXPECT_NE(err.find("[ostrel] semantic error in contain: tainted value"), std::string::npos) << err;

  // Settings that break at a reload: the last ones that loaded stay, and say so.
  const std::string manifest = *t.read("qorv.toml");
  t.write("qorv.toml", manifest + "\n[safety\n");
  ASSERT_EQ(http(port, "POST", "/reload")->status, 200);
  const json health = json::parse(http(port, "GET", "/health")->body);
  ASSERT_TRUE(health.contains("settings")) << health;
  // The answer says only that they failed: the error names the project's
  // path and quotes the line, which may hold a secret.
  EXPECT_EQ(health["settings"], "stale: the settings failed to load") << health;
  EXPECT_EQ(http(port, "GET", "/health")->body.find(t.path().native()), std::string::npos);
  err = err_until(d, "settings no longer load");
  EXPECT_NE(err.find("[ostrel] settings no longer load, the last ones that did stay in force: config error: "),
            std::string::npos)
      << err;
  EXPECT_EQ(post_event(port, "ev-4", "203.0.113.9")["playbooks_matched"], json::array());  // still strict
  // Once they load again they hold.
  t.write("qorv.toml", manifest);
  replace_in(t, "qorv.toml", "taint_tracking = \"strict\"", "taint_tracking = \"warn\"");
  ASSERT_EQ(http(port, "POST", "/reload")->status, 200);
  EXPECT_FALSE(json::parse(http(port, "GET", "/health")->body).contains("settings"));
  EXPECT_EQ(post_event(port, "ev-5", "203.0.113.10")["playbooks_matched"], json::parse(R"(["contain"])"));
}

TEST(DaemonInProject, SettingsThatDoNotLoadStopTheStart) {
  TempDir t;
  ASSERT_NO_FATAL_FAILURE(init_flat_project(t));
  t.write("qorv.toml", *t.read("qorv.toml") + "\n[safety\n");
  RoadDaemon d(t.path());
  EXPECT_EQ(d.wait_exit(std::chrono::seconds(30)), 1);
  EXPECT_NE(d.err_text().find("Error: config error: "), std::string::npos) << d.err_text();
}

TEST(GuardInProject, ReportsProtectedLiteralTargetsAtTheArgument) {
  TempDir t;
  ASSERT_NO_FATAL_FAILURE(init_flat_project(t));
  t.write("p.qorv", "check p\n  do\n    firewall block \"10.1.2.3\"\n  end\nend\n");
  const Outcome json_form = run_qorv({"guard", "--json", "p.qorv"}, t.path());
  EXPECT_EQ(json_form.out.substr(0, 31), R"({"status":"fail","violations":[)") << json_form.out;
  EXPECT_NE(json_form.out.find("Safety: Cannot block IP 10.1.2.3"), std::string::npos);
  const Outcome plain = run_qorv({"--no-color", "guard", "p.qorv"}, t.path());
  EXPECT_EQ(plain.status, 1);
  EXPECT_NE(plain.err.find("p.qorv:3:20"), std::string::npos) << plain.err;
  // Outside the ranges it is safe.
  t.write("q.qorv", "check q\n  do\n    firewall block \"203.0.113.5\"\n  end\nend\n");
  EXPECT_EQ(run_qorv({"guard", "--json", "q.qorv"}, t.path()).out, "{\"status\":\"ok\",\"violations\":[]}\n");
}

TEST(GuardFindings, AreLabelledAtTheirNodeNeverByText) {
  TempDir t;
  t.write("p.qorv", "-- max_target is mentioned here first\nintent B {\n  max_target: 5\n}\n");
  const Outcome o = run_qorv({"--no-color", "guard", "p.qorv"}, t.path());
  EXPECT_NE(o.err.find("unknown key 'max_target' in intent 'B'"), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("p.qorv:3:3"), std::string::npos) << o.err;
  EXPECT_EQ(o.err.find("p.qorv:1:"), std::string::npos) << o.err;
}

TEST(Modules, KeepTheirNamesInTheEvidenceAndTheListing) {
  TempDir t;
  t.write("m.qorv", "check m\n  do\n    helm delete \"release-1\"\n    sbom scan \"image\"\n  end\nend\n");
  const Outcome o = run_qorv({"--no-color", "run", "m.qorv"}, t.path());
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find("[helm] delete release-1"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("domain_call: helm.delete release-1"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("domain_call: sbom.scan image"), std::string::npos) << o.out;
  EXPECT_EQ(o.out.find("unknown"), std::string::npos) << o.out;
}

}  // namespace
}  // namespace qorv::e2e
