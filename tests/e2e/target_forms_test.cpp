// Targets read into one standard form or refused, from outside, in a project
// made by `qorv init` with every integration whose settings protect
// something enabled: each list holds its kind against its module's
// restricting verbs, the record keeps the canonical text, event values are
// judged alike, and a list entry that does not read stops the settings.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include <nlohmann/json.hpp>

#include "../net/http_client.h"
#include "harness.h"
#include "server.h"

namespace qorv::e2e {
namespace target_forms {

namespace fs = std::filesystem;
using nlohmann::json;
using qorv::testing::http;

// `qorv init`, with the integrations off by default that protect names
// turned on (their settings are written from the templates).
struct Project : InitProject {
  Project() {
    std::string manifest = with_name_integrations(slurp(root / "qorv.toml"));
    dir.write("soc/qorv.toml", manifest);
    EXPECT_EQ(qorv({"config", "show-summary"}).status, 0);
  }
};

struct Row {
  const char* name;
  const char* action;  // one statement inside `do`
  const char* refusal;  // a piece of the refusal every road shows; nullptr: it acts
};

// The rows of the integrations a new project leaves off (every road's
// table of the common ones is the entry points' test of the driver).
const Row kRows[] = {
    {"namespace_path", "kube delete namespace \"namespace/kube-system\"",
     "Safety: Cannot kube.delete 'namespace/kube-system' \u2014 the target"},
    {"namespace", "kube delete namespace \"Kube-System\"",
     "Safety: Cannot delete Kube-System \u2014 it matches kube-system in [safety] exclude_namespaces defined in "
     "integrations/kubernetes.toml."},
    {"pod", "kube delete pod \"coredns\"", "it matches coredns in [safety] exclude_pods"},
    {"gcloud_bucket_url", "gcloud delete bucket \"gs://public-assets\"",
     "Safety: Cannot gcloud.delete 'gs://public-assets' \u2014 the target"},
    {"gcloud_bucket", "gcloud delete bucket \"Public-Assets\"", "it matches public-assets in [storage] exclude_buckets"},
    {"gcloud_account", "gcloud disable account \"Terraform@My-Soc-Project.iam.gserviceaccount.com\"",
     "it matches terraform@my-soc-project.iam.gserviceaccount.com in [iam] exclude_accounts"},
    {"kavlo_scan", "kavlo scan \"10.0.0.1\"", "Safety: Cannot scan "},
    {"container", "docker stop \"QORV-DAEMON\"",
     "it matches qorv-daemon in [safety] exclude_containers defined in integrations/docker.toml."},
    // Standard forms act.
    {"address", "firewall block ip \"203.0.113.5\" for 24 hours", nullptr},
    {"ipv6", "firewall block \"2001:DB8::1\"", nullptr},
    {"host", "edr isolate host \"WS-1\"", nullptr},
    {"user", "iam lock user \"alice@corp.example\"", nullptr},
    {"path", "linux delete path \"/tmp/qorv-scratch\"", nullptr},
    {"namespace_other", "kube delete namespace \"staging\"", nullptr},
    {"kavlo_other", "kavlo scan \"203.0.113.7\"", nullptr},
};

std::string playbook(const Row& row) {
  return std::string("check ") + row.name + "\n  alert low \"before\"\n  do\n    " + row.action + "\n  end\nend\n";
}

TEST(TargetForms, EveryListOfTheSettingsHoldsItsKind) {
  Project p;
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    const std::string file = std::string(row.name) + ".qorv";
    p.dir.write("soc/" + file, playbook(row));
    const Outcome run = p.qorv({"--no-color", "run", file});
    const Outcome test = p.qorv({"--no-color", "test", file});
    const Outcome guard = p.qorv({"--no-color", "guard", file});
    if (!row.refusal) {
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_NE(run.out.find("ACTION"), std::string::npos) << run.out;
      EXPECT_EQ(test.status, 0) << test.out << test.err;
      EXPECT_EQ(guard.status, 0) << guard.out << guard.err;
      continue;
    }
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(row.refusal), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("before"), std::string::npos) << "acted before refusing:\n" << run.out;
    EXPECT_EQ(test.status, 1);
    EXPECT_NE(test.out.find(row.refusal), std::string::npos) << test.out;
    EXPECT_EQ(guard.status, 1);
    EXPECT_NE((guard.out + guard.err).find(row.refusal), std::string::npos) << guard.out << guard.err;
  }
}

TEST(TargetForms, TheRecordHoldsTheCanonicalText) {
  Project p;
  p.dir.write("soc/p.qorv",
              "check c\n  do\n    firewall block \"2001:DB8:0:0:0:0:0:1\"\n    edr isolate host \"WS-1.Corp.Example.\"\n"
              "  end\nend\n");
  const Outcome run = p.qorv({"--no-color", "run", "p.qorv"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("firewall.block 2001:db8::1"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("edr.isolate null ws-1.corp.example"), std::string::npos) << run.out;
  const Outcome exported = p.qorv({"export", "evidence"});
  EXPECT_NE(exported.out.find("2001:db8::1"), std::string::npos) << exported.out;
  EXPECT_EQ(exported.out.find("2001:DB8"), std::string::npos) << exported.out;
}

// Event values reach the daemon's playbooks as data, judged by the same gate.
TEST(TargetForms, TheDaemonJudgesEventValues) {
  Project p;
  p.dir.write("soc/playbooks/contain.qorv",
              "-- @triggers: BruteForce\ncheck contain\n  do\n    edr isolate host event.hostname\n  end\nend\n");
  ServerOptions in_project;
  in_project.cwd = p.root;
  in_project.drop_env = {"QORV_DAEMON_TOKEN"};
  ServerProcess d("daemon", {"-p", "0", "-d", "playbooks", "--reload-interval", "0"}, in_project);
  const std::uint16_t port = d.port_from(std::regex(R"(\[ostrel\] daemon listening on http://[0-9.]+:(\d+)\n)"));
  ASSERT_NE(port, 0) << d.err_text();
  const std::pair<const char*, const char*> cases[] = {
      {"domain-controller-*", "Safety: Cannot edr.isolate 'domain-controller-*'"},
      {"domain-controller-\u00ad01", "Safety: Cannot edr.isolate 'domain-controller-"},
      {"DOMAIN-CONTROLLER-01.corp.example", "it matches domain-controller-01 in exclude_hosts"},
  };
  int n = 0;
  for (const auto& [host, refusal] : cases) {
    const std::string event = json{{"id", "ev-" + std::to_string(n++)},
                                   {"timestamp", "2024-05-01T12:00:00Z"},
                                   {"event_type", {{"type", "BruteForce"}}},
                                   {"source", "edr"},
                                   {"severity", "High"},
                                   {"source_ip", "203.0.113.7"},
                                   {"hostname", host},
                                   {"raw_payload", json::object()}}
                                  .dump();
    auto reply = http(port, "POST", "/events", event);
    ASSERT_TRUE(reply && reply->status == 200);
    const json r = json::parse(reply->body);
    ASSERT_EQ(r["playbooks_failed"].size(), 1u) << reply->body;
    EXPECT_NE(r["playbooks_failed"][0]["error"].get<std::string>().find(refusal), std::string::npos) << reply->body;
    EXPECT_TRUE(r["actions_taken"].empty()) << reply->body;
  }
}

// A settings list whose entry reads as nothing anyone could name protects
// nothing: the settings do not load, and nothing runs.
TEST(TargetForms, AListEntryThatDoesNotReadStopsTheSettings) {
  Project p;
  const std::string edr = slurp(p.root / "integrations/edr.toml");
  std::string changed = edr;
  const auto at = changed.find("\"domain-controller-01\"");
  ASSERT_NE(at, std::string::npos);
  changed.replace(at, std::string("\"domain-controller-01\"").size(), "\"domain-controller-*\"");
  p.dir.write("soc/integrations/edr.toml", changed);
  p.playbook("check c\n  alert low \"hi\"\nend\n");
  for (const char* cmd : {"run", "guard", "test"}) {
    const Outcome o = p.qorv({cmd, "p.qorv"});
    EXPECT_EQ(o.status, 1) << cmd;
    EXPECT_NE((o.out + o.err).find("exclude_hosts: \"domain-controller-*\""), std::string::npos)
        << cmd << ": " << o.out << o.err;
    EXPECT_EQ(o.out.find("hi"), std::string::npos) << cmd;
  }
}

}  // namespace target_forms
}  // namespace qorv::e2e
