// Targets read into one standard form or refused, from outside: each row is
// a spelling a real tool would read another way (a hex prefix, a wildcard,
// a wrapper, an invisible character, a parent path, a number), in a project
// made by `qorv init` with every integration whose settings protect
// something enabled. Every road refuses it before any action, with the same
// text; the ordinary standard forms still act.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>

#include <nlohmann/json.hpp>

#include "../net/http_client.h"
#include "harness.h"
#include "server.h"

namespace qorv::e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using qorv::testing::http;

// `qorv init`, with the integrations off by default that protect names
// turned on (their settings are written from the templates).
struct Project : InitProject {
  Project() {
    std::string manifest = slurp(root / "qorv.toml");
    for (const char* name : {"gcloud", "kubernetes", "kavlo"}) {
      const std::string off = std::string(name) + " = false";
      const auto at = manifest.find(off);
      EXPECT_NE(at, std::string::npos) << name;
      if (at != std::string::npos) manifest.replace(at, off.size(), std::string(name) + " = true");
    }
    dir.write("soc/qorv.toml", manifest);
    EXPECT_EQ(qorv({"config", "show-summary"}).status, 0);
  }
};

struct Row {
  const char* name;
  const char* action;  // one statement inside `do`
  const char* refusal;  // a piece of the refusal every road shows; nullptr: it acts
};

const Row kRows[] = {
    // Addresses: the one dotted-decimal or IPv6 text, ranges with a decimal prefix.
    {"hex_prefix", "firewall block \"10.1.2.3/0x20\"", "Safety: Cannot firewall.block '10.1.2.3/0x20' \u2014 the target"},
    {"any", "firewall block \"any\"", "Safety: Cannot firewall.block 'any' \u2014 the target"},
    {"glob", "firewall block \"10.1.2.*\"", "Safety: Cannot firewall.block '10.1.2.*' \u2014 the target"},
    {"url", "firewall block \"http://10.1.2.3/\"", "Safety: Cannot firewall.block 'http://10.1.2.3/' \u2014 the target"},
    {"user_at", "firewall block \"user@10.1.2.3\"", "Safety: Cannot firewall.block 'user@10.1.2.3' \u2014 the target"},
    {"soft_hyphen", "firewall block \"10.1.2.3\u00ad\"", "Safety: Cannot firewall.block '10.1.2.3"},
    {"integer", "firewall block [3405803777, 3405803778]", "Safety: Cannot firewall.block '3405803777' \u2014 the target"},
    {"empty", "edr isolate \"\"", "Safety: Cannot edr.isolate '' \u2014 the target"},
    {"protected", "firewall block ip \"10.1.2.3\" for 2 hours",
     "Safety: Cannot block IP 10.1.2.3 \u2014 it is in the excluded range 10.0.0.0/8 defined in "
     "integrations/firewall.toml."},
    {"fullwidth", "firewall block \"\uff11\uff10\u3002\uff11\u3002\uff12\u3002\uff13\"",
     "Safety: Cannot block IP 10.1.2.3 \u2014 it is in the excluded range 10.0.0.0/8"},
    // Names, by the naming rules of what they name.
    {"namespace_path", "kube delete namespace \"namespace/kube-system\"",
     "Safety: Cannot kube.delete 'namespace/kube-system' \u2014 the target"},
    {"namespace", "kube delete namespace \"Kube-System\"",
     "Safety: Cannot delete kube-system \u2014 it matches kube-system in [safety] exclude_namespaces defined in "
     "integrations/kubernetes.toml."},
    {"arn", "aws rotate keys user \"arn:aws:iam::123456789012:user/terraform-ci\"",
     "Safety: Cannot aws.rotate 'arn:aws:iam::123456789012:user/terraform-ci' \u2014 the target"},
    {"domain_user", "iam lock user \"CORP\\\\break-glass\"", "Safety: Cannot iam.lock 'CORP\\break-glass' \u2014 the target"},
    {"invisible_host", "edr isolate host \"domain-controller-\u00ad01\"", "Safety: Cannot edr.isolate 'domain-controller-"},
    {"host_glob", "edr isolate host \"domain-controller-*\"",
     "Safety: Cannot edr.isolate 'domain-controller-*' \u2014 the target"},
    {"host_fqdn", "edr isolate host \"Domain-Controller-01.corp.example.\"",
     "Safety: Cannot isolate domain-controller-01.corp.example \u2014 it matches domain-controller-01 in "
     "exclude_hosts defined in integrations/edr.toml."},
    {"service_glob", "linux stop service \"sshd*\"", "Safety: Cannot linux.stop 'sshd*' \u2014 the target"},
    {"service_unit", "linux stop service \"sshd.service\"",
     "it matches sshd in [safety] exclude_services defined in integrations/linux.toml."},
    {"uid_zero", "linux lock user \"0\"", "Safety: Cannot linux.lock '0' \u2014 the target"},
    {"container", "docker stop \"QORV-DAEMON\"",
     "it matches qorv-daemon in [safety] exclude_containers defined in integrations/docker.toml."},
    {"gcloud_bucket", "gcloud delete bucket \"gs://qorv-evidence-archive\"",
     "Safety: Cannot gcloud.delete 'gs://qorv-evidence-archive' \u2014 the target"},
    // Paths: absolute, normalised, resolved as the kernel resolves them.
    {"parent_path", "linux delete path \"/etc\"",
     "Safety: Cannot delete /etc \u2014 it matches /etc/ssh in [safety] exclude_paths defined in "
     "integrations/linux.toml."},
    {"proc_root", "linux delete path \"/proc/self/root/etc/ssh\"",
     "it matches /etc/ssh in [safety] exclude_paths defined in integrations/linux.toml."},
    {"climb", "linux delete path \"../../../../../../etc/ssh\"",
     "Safety: Cannot linux.delete '../../../../../../etc/ssh' \u2014 the target"},
    {"path_glob", "linux delete path \"/etc/ss*\"", "Safety: Cannot linux.delete '/etc/ss*' \u2014 the target"},
    // Standard forms act, and the record holds the canonical text.
    {"address", "firewall block ip \"203.0.113.5\" for 24 hours", nullptr},
    {"ipv6", "firewall block \"2001:DB8::1\"", nullptr},
    {"host", "edr isolate host \"WS-1\"", nullptr},
    {"user", "iam lock user \"alice@corp.example\"", nullptr},
    {"path", "linux delete path \"/tmp/qorv-scratch\"", nullptr},
};

std::string body(const Row& row) { return std::string("alert low \"before\"\ndo\n  ") + row.action + "\nend\n"; }
std::string playbook(const Row& row) {
  return std::string("check ") + row.name + "\n  alert low \"before\"\n  do\n    " + row.action + "\n  end\nend\n";
}

// The shell, fed the check's lines on its standard input in the project.
Outcome shell(const Project& p, const std::string& source) {
  p.dir.write("soc/shell.in", source + ":quit\n");
  const fs::path out = p.root / "shell.out", err = p.root / "shell.err";
  const std::string cmd = "cd '" + p.root.string() + "' && '" + qorv_bin().string() +
                          "' --no-color < shell.in > shell.out 2> shell.err";
  Outcome o;
  o.status = std::system(cmd.c_str());
  o.out = slurp(out);
  o.err = slurp(err);
  return o;
}

TEST(TargetForms, EveryRoadRefusesBeforeActingWithOneText) {
  Project p;
  PlaygroundProcess pg(0, {}, {.cwd = p.root});
  ASSERT_TRUE(pg.ready()) << pg.err_text();
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    const std::string source = playbook(row);
    p.dir.write(std::string("soc/") + row.name + ".qorv", source);
    const std::string file = std::string(row.name) + ".qorv";
    const Outcome run = p.qorv({"--no-color", "run", file});
    const Outcome test = p.qorv({"--no-color", "test", file});
    const Outcome guard = p.qorv({"--no-color", "guard", file});
    const Outcome sh = shell(p, body(row));
    auto pg_reply = http(pg.port(), "POST", "/api/run", playground_body(source));
    ASSERT_TRUE(pg_reply);
    const json pg_json = json::parse(pg_reply->body, nullptr, false);
    if (!row.refusal) {
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_NE(run.out.find("ACTION"), std::string::npos) << run.out;
      EXPECT_EQ(test.status, 0) << test.out << test.err;
      EXPECT_EQ(guard.status, 0) << guard.out << guard.err;
      EXPECT_EQ(pg_reply->body.find("Safety"), std::string::npos) << pg_reply->body;
      continue;
    }
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(row.refusal), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("before"), std::string::npos) << "acted before refusing:\n" << run.out;
    EXPECT_EQ(run.out.find("ACTION"), std::string::npos) << run.out;
    EXPECT_EQ(test.status, 1);
    EXPECT_NE(test.out.find(row.refusal), std::string::npos) << test.out;
    EXPECT_EQ(guard.status, 1);
    EXPECT_NE((guard.out + guard.err).find(row.refusal), std::string::npos) << guard.out << guard.err;
    EXPECT_NE((sh.out + sh.err).find(row.refusal), std::string::npos) << sh.out << sh.err;
    EXPECT_EQ(sh.out.find("ACTION"), std::string::npos) << sh.out;
    EXPECT_NE(pg_reply->body.find(json(std::string(row.refusal)).dump().substr(1, 20)), std::string::npos)
        << pg_reply->body;
    if (pg_json.is_object() && pg_json.contains("actions")) EXPECT_TRUE(pg_json["actions"].empty()) << pg_reply->body;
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
  ServerProcess d("daemon", {"-p", "0", "-d", "playbooks", "--reload-interval", "0"},
                  {.cwd = p.root, .env = {}, .drop_env = {"QORV_DAEMON_TOKEN"}});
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

}  // namespace
}  // namespace qorv::e2e
