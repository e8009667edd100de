// `qorv nerith` as users run it: each subcommand and each --execute path
// through the real binary, byte for byte with colour off.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "harness.h"

namespace qorv::e2e {
namespace {

// One row of the table: the arguments to pass and the exact result. Both streams are compared
// whole, so one extra line or a changed space fails the row.
struct NerithCase {
  const char* name;
  std::vector<std::string> args;  // after "--no-color nerith"
  int status;
  std::string out;
  std::string err;
};

// The four decision texts are shared by the rows that only print a decision and the rows that add
// an execution report after it. They must stay above kCases, which copies them while it is being
// built: dynamic initialization within a file runs in order of definition.
const std::string kBrute =
    "NERITH NERITH Decision\n  Confidence : 92%\n  Reasoning  : High-frequency failed SSH logins indicate a brute force "
    "attack. Isolating the host is the correct immediate response.\n  Action     : \u2192 execute playbook "
    "'brute_force_response'\n";
// The fallback when no rule matches. Wording decides: "Repeated failed login attempts" gives the
// brute force decision, while "multiple failed SSH logins" ends up here.
const std::string kAlert =
    "NERITH NERITH Decision\n  Confidence : 73%\n  Reasoning  : Incident does not match high-confidence patterns. "
    "Generating alert for analyst review.\n  Action     : \u26a0 alert \u2014 Anomalous activity detected \u2014 "
    "manual review recommended\n";
// The count and the names must agree: 3 target(s), three names, and three ACTION investigate lines
// in the --execute row.
const std::string kInvestigate =
    "NERITH NERITH Decision\n  Confidence : 81%\n  Reasoning  : Scanning/enumeration pattern detected. Gather more "
    "context before taking action.\n  Action     : \U0001F50D investigate 3 target(s): source_ip, destination_ports, "
    "user_agent\n";
// Two prompts lead here, one passing --severity critical and one mentioning a zero-day with no
// severity given. The bracketed level is the escalation's own: it reads high even for the incident
// passed in as critical.
const std::string kEscalate =
    "NERITH NERITH Decision\n  Confidence : 88%\n  Reasoning  : Critical severity incident requires human review and "
    "escalation.\n  Action     : \U0001F6A8 escalate [high] \u2014 Critical severity incident detected\n";

const std::vector<NerithCase> kCases = {
    {"no indicators", {"extract-iocs", "all quiet"}, 0, "No IOCs found.\n", ""},
    {"cve then address",
     {"extract-iocs", "exploit of CVE-2024-3400 from 198.51.100.23"},
     0,
     "IOCs 2 IOC(s):\n  [Cve] CVE-2024-3400\n  [Ipv4] 198.51.100.23\n",
     ""},
    {"indicator values stay on their line",
     {"extract-iocs", "http://a.test/\x1b[2J"},
     0,
     "IOCs 1 IOC(s):\n  [Url] http://a.test/\\u{1b}[2J\n",
     ""},
    {"playbook decision", {"analyze", "Repeated failed login attempts on the VPN"}, 0, kBrute, ""},
    {"ssh logins match no rule", {"analyze", "multiple failed SSH logins"}, 0, kAlert, ""},
    {"severity and id pass through", {"analyze", "please escalate", "--severity", "critical", "--id", "INC-7"}, 0,
     kEscalate, ""},
    {"unsafe prompt",
     {"analyze", "attacker ran rm -rf / on db01"},
     1,
     "",
     "Error: NERITH analysis failed: unsafe prompt blocked: blocked pattern: rm -rf\n"},
    {"unsafe prompt in any case",
     {"analyze", "someone typed DROP TABLE users", "--execute"},
     1,
     "",
     "Error: NERITH analysis failed: unsafe prompt blocked: blocked pattern: drop table\n"},
    {"execute investigation",
     {"analyze", "Port scan from a single host", "--execute"},
     0,
     kInvestigate +
         "\nNERITH Execution complete\n  Output     : Investigating 3 target(s): source_ip, destination_ports, "
         "user_agent\n  ACTION investigate:source_ip\n  ACTION investigate:destination_ports\n  ACTION "
         "investigate:user_agent\n",
     ""},
    {"execute escalation",
     {"analyze", "zero-day in the VPN appliance", "--execute"},
     0,
     kEscalate +
         "\nNERITH Execution complete\n  Output     : Escalated (high): Critical severity incident detected\n  ACTION "
         "escalate[high]:Critical severity incident detected\n",
     ""},
    {"execute alert",
     {"analyze", "odd login hours", "--execute"},
     0,
     kAlert +
         "\nNERITH Execution complete\n  Output     : Anomalous activity detected \u2014 manual review recommended\n"
         "  ACTION alert:Anomalous activity detected \u2014 manual review recommended\n",
     ""},
};

TEST(Nerith, Table) {
  for (const NerithCase& c : kCases) {
    // The checks below do not stop the loop, so this name is what tells which rows failed.
    SCOPED_TRACE(c.name);
    // A new directory for each row, so nothing an --execute row leaves behind can reach the next
    // one.
    TempDir dir;
    std::vector<std::string> args{"--no-color", "nerith"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Outcome o = run_qorv(args, dir.path());
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(o.out, c.out);
    EXPECT_EQ(o.err, c.err);
  }
}

// The mock's playbooks name a host the incident never binds: the guard
// refuses the action, and the command says so and fails.
TEST(Nerith, FailedPlaybookFailsTheCommand) {
  TempDir dir;
  // An ordinary run first, so that there is evidence to preserve. Without it the last comparison
  // would hold between two absent files.
  dir.write("ok.qorv", "check ok\n  alert low \"earlier run\"\nend\n");
  ASSERT_EQ(run_qorv({"run", "ok.qorv"}, dir.path()).status, 0);
  const auto before = dir.read(".qorv_evidence.json");
  ASSERT_TRUE(before);
  Outcome o = run_qorv({"--no-color", "nerith", "analyze", "brute force on ssh", "--execute"}, dir.path());
  EXPECT_EQ(o.status, 1);
  // The same reason is expected on both streams, each with its own prefix: the execution report on
  // standard output and the final error on standard error.
  const std::string why =
      "playbook validation failed: vm: runtime panic: Safety: Cannot run edr.isolate without a target \u2014 every "
      "argument is null (a misspelt or undefined name?). Nothing was done.";
  EXPECT_EQ(o.out, kBrute + "\nNERITH Execution failed\n  Output     : Playbook execution error in "
                            "'brute_force_response': " + why + "\n");
  EXPECT_EQ(o.err, "Error: NERITH execution failed: " + why + "\n");
  // Refused before it acted, it recorded nothing: the project's evidence
  // is left as it was.
  EXPECT_EQ(dir.read(".qorv_evidence.json"), before);
}

// Settings that do not load stop a proposed playbook before it runs.
TEST(Nerith, BrokenSettingsStopThePlaybook) {
  TempDir dir;
  // The table header is never closed and the value is missing, so this cannot parse as TOML.
  dir.write("qorv.toml", "[project\nname = ");
  Outcome o = run_qorv({"--no-color", "nerith", "analyze", "ransomware on the file server", "--execute"}, dir.path());
  EXPECT_EQ(o.status, 1);
  // Only the prefix is compared, leaving the parser's own wording free to change.
  EXPECT_TRUE(o.err.starts_with("Error: config error")) << o.err;
  EXPECT_EQ(o.out.find("Execution complete"), std::string::npos);
  EXPECT_FALSE(dir.read(".qorv_evidence.json"));
}

TEST(Nerith, MockQueryPrintsTheDecision) {
  TempDir dir;
  Outcome o = run_qorv({"nerith", "mock-query", "ransomware on a file server"}, dir.path());
  ASSERT_EQ(o.status, 0) << o.err;
  ASSERT_TRUE(o.out.ends_with("}\n"));
  // Checked on the raw text, because parsing would lose the two-space indentation.
  EXPECT_TRUE(o.out.starts_with("{\n  \"action\": {\n    \"action_type\": \"execute_playbook\",\n"));
  // The ordered variant keeps keys as printed. Plain nlohmann::json sorts them, which would put
  // decided_at before reasoning and break the order check below.
  auto j = nlohmann::ordered_json::parse(o.out);
  EXPECT_EQ(j["action"]["name"], "ransomware_response");
  EXPECT_EQ(j["action"]["source"],
            "check ransomware_response\n  do\n    edr isolate event_hostname\n    aws snapshot event_hostname\n  "
            "end\nend\n");
  EXPECT_EQ(j["confidence"], 0.95);
  // The parsed check would also accept 0.950, so the printed digits are checked too.
  EXPECT_NE(o.out.find("\n  \"confidence\": 0.95,\n"), std::string::npos);
  std::vector<std::string> keys;
  for (auto& [k, v] : j.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"action", "confidence", "reasoning", "decided_at"}));
  // The time differs on each run, so only its UTC suffix is checked.
  EXPECT_TRUE(j["decided_at"].get<std::string>().ends_with("Z"));

  o = run_qorv({"nerith", "mock-query", "format c: now"}, dir.path());
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "Error: mock query failed: unsafe prompt blocked: blocked pattern: format c:\n");
}

TEST(Nerith, ColourWhenForced) {
  TempDir dir;
  RunOptions opts;
  opts.env["CLICOLOR_FORCE"] = "1";
  Outcome o = run_qorv({"nerith", "extract-iocs", "CVE-2024-0001"}, dir.path(), opts);
  // Bold cyan covers the heading word alone and is reset before the count, so the indicator lines
  // carry no codes.
  EXPECT_EQ(o.out, "\x1b[1;36mIOCs\x1b[0m 1 IOC(s):\n  [Cve] CVE-2024-0001\n");
}

}  // namespace
}  // namespace qorv::e2e
