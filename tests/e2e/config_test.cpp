// `config` and the project configuration as `run` sees it.
#include <gtest/gtest.h>

#include <algorithm>

#include "harness.h"

namespace qorv::e2e {
namespace {

// A manifest with the given integrations enabled and every other disabled.
std::string manifest(std::initializer_list<std::string_view> enabled = {}) {
  std::string m = R"(-- a small project
[project]
name = "demo"
version = "0.3.0"
author = "SOC"
description = "tests"
qorv_version = "1.22"

[safety]
kinetic_enforcement = "strict"
taint_tracking = "warn"
max_blast_radius = 7

[integrations]
)";
  for (const char* name : kIntegrationNames) {
    bool on = std::find(enabled.begin(), enabled.end(), name) != enabled.end();
    m += std::string(name) + (on ? " = true\n" : " = false\n");
  }
  return m;
}
const std::string kManifest = manifest();

TEST(Config, NeedsAProject) {
  TempDir dir;
  for (std::vector<std::string> args : {std::vector<std::string>{"config", "show-summary"},
                                        {"config", "validate"}, {"config", "show", "firewall"},
                                        {"config", "init", "edr"}}) {
    Outcome o = run_qorv(args, dir.path());
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "Error: No qorv.toml found. Run 'qorv init' to create a project.\n");
  }
}

TEST(Config, SummaryWithEverythingDisabled) {
  TempDir dir;
  dir.write("qorv.toml", kManifest);
  Outcome o = run_qorv({"config", "show-summary"}, dir.path());
  std::string expected =
      "Project: demo v0.3.0\nQorv: 1.22\nSafety: kinetic=Strict, taint=Warn, blast_radius=7\n\nIntegrations:\n";
  for (const char* name : kIntegrationNames) {
    std::string padded = name;
    if (padded.size() < 12) padded.resize(12, ' ');
    expected += "  \u2717 " + padded + " (disabled)\n";
  }
  EXPECT_EQ(o.out, expected);
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.status, 0);
}

TEST(Config, LoadingWritesMissingTemplatesAndSummaryShowsDetails) {
  TempDir dir;
  dir.write("qorv.toml", manifest({"firewall", "linux", "azure", "threat_intel"}));
  Outcome o = run_qorv({"config", "show-summary"}, dir.path() / ".");
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.err.find("Created integrations/firewall.toml from template. Edit it with your settings.\n"),
            std::string::npos);
  EXPECT_NE(o.out.find("  \u2713 firewall     paloalto\n"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("  \u2713 azure        \n"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("  \u2713 threat_intel "), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("  \u2713 linux        targets: "), std::string::npos) << o.out;
  EXPECT_TRUE(dir.read("integrations/firewall.toml"));
  // The file now exists: init leaves it alone.
  Outcome again = run_qorv({"config", "init", "firewall"}, dir.path());
  EXPECT_EQ(again.out, "integrations/firewall.toml already exists\n");
  EXPECT_EQ(again.status, 0);
}

TEST(Config, ValidateReadsTheProjectEnvFile) {
  TempDir dir;
  dir.write("qorv.toml", manifest({"firewall"}));
  dir.write("integrations/firewall.toml",
            "provider = \"paloalto\"\n[paloalto]\napi_url = \"https://fw\"\napi_key_env = \"QORV_E2E_PAN_KEY\"\n");
  Outcome o = run_qorv({"config", "validate"}, dir.path());
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, "  \u26a0 Missing env var QORV_E2E_PAN_KEY for firewall.paloalto\n");
  dir.write(".qorv.env", "QORV_E2E_PAN_KEY=secret\n");
  Outcome fixed = run_qorv({"config", "validate"}, dir.path());
  EXPECT_EQ(fixed.status, 0);
  EXPECT_EQ(fixed.out, "");
}

TEST(Config, ShowMasksSecretLines) {
  TempDir dir;
  dir.write("qorv.toml", kManifest);
  dir.write("integrations/siem.toml",
            "[splunk]\r\nurl = \"https://siem\"\n-- token_env holds the token\ntoken_env = \"T\"\nlast = 1");
  Outcome o = run_qorv({"config", "show", "siem"}, dir.path());
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out,
            "[splunk]\nurl = \"https://siem\"\n-- secret env var (masked)\n-- secret env var (masked)\nlast = 1\n");
  dir.write("integrations/empty.toml", "");
  EXPECT_EQ(run_qorv({"config", "show", "empty"}, dir.path()).out, "\n");
  Outcome missing = run_qorv({"config", "show", "nope"}, dir.path());
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "Error: No such integration file: " + (dir.path() / "integrations" / "nope.toml").string() + "\n");
}

TEST(Config, InitFromTemplates) {
  TempDir dir;
  dir.write("qorv.toml", kManifest);
  Outcome o = run_qorv({"config", "init", "edr"}, dir.path());
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, "Created integrations/edr.toml from template\n");
  EXPECT_TRUE(dir.read("integrations/edr.toml"));
  EXPECT_EQ(run_qorv({"config", "init", "edr"}, dir.path()).out, "integrations/edr.toml already exists\n");
  EXPECT_EQ(run_qorv({"config", "init", "qorv"}, dir.path()).out, "Created integrations/qorv.toml from template\n");
  Outcome bad = run_qorv({"config", "init", "Firewall"}, dir.path());
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.err, "Error: No embedded template for integration 'Firewall'\n");
}

// The manifest with its [safety] table in place of the given text.
std::string with_safety(std::string_view safety) {
  std::string m = kManifest;
  const auto from = m.find("[safety]\n");
  const auto to = m.find("\n\n", from);
  m.erase(from, to + 2 - from);
  return std::string(safety) + "\n" + m;
}

// The run bounds are read by key only: an array written for the three
// fields before them keeps its meaning, surplus elements ignored, and the
// summary shows the bounds that are set.
TEST(Config, SafetyBoundsAreReadByKeyOnly) {
  struct Case {
    const char* safety;
    const char* summary_line;  // the Safety line and what follows it
  };
  const Case cases[] = {
      {"safety = [\"warn\", \"off\", 10, 1]", "Safety: kinetic=Warn, taint=Off, blast_radius=10\n\nIntegrations:"},
      {"safety = [\"warn\", \"off\", 10, true]", "Safety: kinetic=Warn, taint=Off, blast_radius=10\n\nIntegrations:"},
      {"safety = [\"warn\", \"off\", 10, 1, 2, \"x\"]",
       "Safety: kinetic=Warn, taint=Off, blast_radius=10\n\nIntegrations:"},
      {"[safety]\nmemory_limit_mib = 64\ntime_limit_secs = 30",
       "Safety: kinetic=Strict, taint=Strict, blast_radius=0\nRun bounds: memory_limit_mib=64, "
       "time_limit_secs=30\n\nIntegrations:"},
      {"[safety]\ntime_limit_secs = 9",
       "Safety: kinetic=Strict, taint=Strict, blast_radius=0\nRun bounds: memory_limit_mib=none, "
       "time_limit_secs=9\n\nIntegrations:"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.write("qorv.toml", with_safety(c.safety));
    // About 4 MiB of text: more than a bound of 1 MiB would let it hold.
    dir.write("p.qorv", "check a\n  set s = repeat(\"x\", 4000000)\n  print(len(s))\nend\n");
    Outcome summary = run_qorv({"config", "show-summary"}, dir.path());
    EXPECT_EQ(summary.status, 0) << c.safety << ": " << summary.err;
    EXPECT_NE(summary.out.find(c.summary_line), std::string::npos) << c.safety << ":\n" << summary.out;
    Outcome run = run_qorv({"run", "p.qorv"}, dir.path());
    EXPECT_EQ(run.status, 0) << c.safety << ": " << run.err;
    EXPECT_NE(run.out.find("4000000"), std::string::npos) << c.safety << ": " << run.out;
  }
}

TEST(Config, LoadErrorIsAReport) {
  TempDir dir;
  dir.write("qorv.toml", "[project\n");
  Outcome o = run_qorv({"config", "show-summary"}, dir.path());
  EXPECT_EQ(o.status, 1);
  EXPECT_TRUE(o.err.starts_with("Error: config error: Error parsing ")) << o.err;
}

// Without its settings no exclusion would hold: the run stops before anything runs.
TEST(RunInProject, LoadFailureStopsTheRun) {
  TempDir dir;
  dir.write("qorv.toml", "[project\n");
  dir.write("p.qorv", "check a\n  print(\"ran\")\nend\n");
  Outcome o = run_qorv({"run", "p.qorv"}, dir.path());
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
  EXPECT_TRUE(o.err.starts_with("Error: config error: Error parsing ")) << o.err;
}

TEST(RunInProject, RootIsSearchedFromTheWorkingDirectory) {
  TempDir dir;
  dir.write("proj/qorv.toml", kManifest);
  dir.write("proj/sub/.keep", "");
  dir.write("proj/p.qorv", "check a\n  print(\"ran\")\nend\n");
  Outcome inside = run_qorv({"run", "../p.qorv"}, dir.path() / "proj" / "sub");
  EXPECT_EQ(inside.status, 0);
  EXPECT_EQ(inside.err, "");
  Outcome outside = run_qorv({"run", "proj/p.qorv"}, dir.path());
  EXPECT_EQ(outside.err, "\u2139 No qorv.toml found. Using mock adapters. Run 'qorv init' to create a project.\n");
}

// The project's firewall exclusion ranges protect addresses in `run`, and in
// `test`, which runs the checks under the same settings.
TEST(RunInProject, ExcludedAddressIsRefused) {
  TempDir dir;
  dir.write("qorv.toml", manifest({"firewall"}));
  dir.write("integrations/firewall.toml", "provider = \"mock\"\nexclude_ranges = [\"10.0.0.0/8\"]\n");
  dir.write("p.qorv", "check guard_rail\n  do\n    firewall block ip \"10.1.2.3\"\n  end\nend\n");
  Outcome o = run_qorv({"run", "p.qorv"}, dir.path());
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
  // The source fixes the address: refused before anything runs.
  EXPECT_EQ(o.err,
            "Error: Safety: Cannot block IP 10.1.2.3 \u2014 it is in the excluded "
            "range 10.0.0.0/8 defined in integrations/firewall.toml. This is a safety exclusion and cannot be "
            "overridden by playbook code.\n");
  Outcome t = run_qorv({"test", "p.qorv"}, dir.path());
  EXPECT_EQ(t.status, 1);
  EXPECT_NE(t.out.find("FAIL guard_rail \u2014 Safety: Cannot block IP 10.1.2.3"), std::string::npos)
      << t.out;
}

TEST(RunInProject, EnvFileValuesReachThePlaybook) {
  TempDir dir;
  dir.write("qorv.toml", kManifest);
  dir.write(".qorv.env", "QORV_E2E_SECRET=from-env-file\n");
  dir.write("p.qorv", "check a\n  print(map_get(config_env(\"QORV_E2E_\"), \"secret\"))\nend\n");
  Outcome o = run_qorv({"run", "p.qorv"}, dir.path());
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "from-env-file\n");
}

}  // namespace
}  // namespace qorv::e2e
