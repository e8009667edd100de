// The playbooks in examples/ keep doing what the README says they do.
#include <gtest/gtest.h>

#include "harness.h"

namespace qorv::e2e {
namespace {

// Runs playbooks from the source tree's examples/ through the qorv program and judges them by exit
// status and printed text. Each test starts qorv in its own TempDir, so an evidence cache left by
// one run cannot reach another test. Where a test also calls `guard` on the same playbook, its
// status has to agree with that of `run`: 0 for the accepted one, 1 for the refused one.
std::string example(const char* name) { return std::string(QORV_SOURCE_DIR) + "/examples/" + name; }

TEST(Examples, ContainmentActsInsideItsDoBlock) {
  TempDir dir;
  Outcome o = run_qorv({"run", example("containment.qorv")}, dir.path());
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find("\u26a1 ACTION [edr] isolate ws-042\n"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("\u26a1 ACTION [firewall] block 203.0.113.66\n"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("Evidence 5 evidence record(s) (chain length: 5):"), std::string::npos) << o.out;
  EXPECT_EQ(run_qorv({"guard", example("containment.qorv")}, dir.path()).status, 0);
}

TEST(Examples, TriageOnlyAlerts) {
  TempDir dir;
  Outcome o = run_qorv({"run", example("triage.qorv")}, dir.path());
  ASSERT_EQ(o.status, 0) << o.err;
  // The word must be missing from the whole output, so even an action listed in the evidence would
  // fail this.
  EXPECT_EQ(o.out.find("ACTION"), std::string::npos);
  EXPECT_NE(o.out.find("  [0] alert: HIGH: Brute force suspected: 42 failed logins\n"), std::string::npos) << o.out;
}

TEST(Examples, RefusalIsRefused) {
  TempDir dir;
  Outcome o = run_qorv({"run", example("refusal.qorv")}, dir.path());
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
  EXPECT_NE(o.err.find("Error: semantic errors:\nkinetic action 'firewall block' must be inside a `do` block\n"),
            std::string::npos)
      << o.err;
  EXPECT_FALSE(dir.read(".qorv_evidence.json"));  // refused before anything ran
  EXPECT_EQ(run_qorv({"guard", example("refusal.qorv")}, dir.path()).status, 1);
}

}  // namespace
}  // namespace qorv::e2e
