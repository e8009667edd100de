// Playbooks past a megabyte take the driver's large-input road (heap set up
// for the tree, tree and module left to the process exit): the answers must
// be the same as for small ones.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "harness.h"

namespace qorv::e2e {
namespace {

namespace fs = std::filesystem;

// About `size` bytes (1.2 MB by default) of checks after `head`, with `tail`
// at the end; each check under `intent` when one is given.
std::string large_playbook(const std::string& head, const std::string& tail, std::size_t size = 1'200'000,
                           const std::string& intent = "") {
  std::string s = head;
  for (int i = 0; s.size() < size; ++i) {
    const std::string n = std::to_string(i);
    s += "check c" + n + (intent.empty() ? "" : " intent " + intent) + "\n  set a = " + n + " + 1\n  set b = a * 2\n  when b > 10\n    print(\"big " + n +
         "\")\n  end\n  print(a)\nend\n\n";
  }
  return s + tail;
}

TEST(LargePlaybook, GuardFindsItSafe) {
  TempDir dir;
  dir.write("big.qorv", large_playbook("", ""));
  Outcome o = run_qorv({"guard", "big.qorv"}, dir.path());
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out,
            "Running guard check on big.qorv\n\n\u2705 Playbook is safe\n  \u2713 No kinetic safety violations\n"
            "  \u2713 No type errors\n  \u2713 No intent violations\n");
  EXPECT_EQ(o.err, "");
}

TEST(LargePlaybook, GuardReportsAViolationAtTheEnd) {
  TempDir dir;
  dir.write("big.qorv", large_playbook("", "check last\n  keep k = 1\n  change k = 2\nend\n"));
  Outcome o = run_qorv({"guard", "big.qorv"}, dir.path());
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.out.find("1 violation(s) found"), std::string::npos) << o.out;
  EXPECT_NE(o.err.find("Error: 1 guard violation(s) found"), std::string::npos) << o.err;
}

// An intent's limits reach through a function defined after the checks.
TEST(LargePlaybook, GuardValidatesIntentsThroughLaterFunctions) {
  TempDir dir;
  dir.write("big.qorv", large_playbook("intent Careful {\n  prohibited_actions: [\"firewall.block\"]\n}\n\n"
                                       "check guarded intent Careful\n  sweep()\nend\n\n",
                                       "define sweep()\n  do\n    firewall block \"198.51.100.1\"\n  end\nend\n"));
  Outcome o = run_qorv({"guard", "big.qorv"}, dir.path());
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("firewall.block"), std::string::npos) << o.err;
  EXPECT_NE(o.out.find("1 violation(s) found"), std::string::npos) << o.out;
}

// Every check is judged against its intent: far more than guard keeps of
// the tree at once, so it reads the source again for them.
TEST(LargePlaybook, GuardJudgesEveryCheckThroughLaterFunctions) {
  TempDir dir;
  dir.write("big.qorv", large_playbook("intent Careful {\n  prohibited_actions: [\"firewall.block\"]\n}\n\n"
                                       "check early\n  set n = 1 + \"a\"\nend\n\n",
                                       "check guarded intent Careful\n  sweep()\nend\n\n"
                                       "define sweep()\n  do\n    firewall block \"198.51.100.1\"\n  end\nend\n",
                                       1'200'000, "Careful"));
  Outcome o = run_qorv({"guard", "--json", "big.qorv"}, dir.path());
  EXPECT_EQ(o.out,
            "{\"status\":\"fail\",\"violations\":[\"type mismatch: expected Number, found Number and Text\","
            "\"action 'firewall.block' is prohibited by intent 'Careful'\"]}\n");
  EXPECT_EQ(o.status, 1) << o.err;
}

// What one check keeps and another hands to a function that acts is found
// whatever follows it: the reading of a padded playbook is the small one's,
// inside a project whose firewall protects 10.0.0.0/8.
TEST(LargePlaybook, PaddingHidesNoFinding) {
  TempDir dir;
  ASSERT_EQ(run_qorv({"init", "p"}, dir.path()).status, 0);
  const fs::path root = dir.path() / "p";
  const std::string head =
      "define pick(): text\n  return \"10.1.2.3\"\nend\n\ndefine cut(ip: text)\n  do\n    edr isolate ip\n  end\nend\n\n"
      "check a\n  keep k = pick()\nend\n\ncheck b\n  cut(k)\nend\n\n";
  const std::string want =
      "{\"status\":\"fail\",\"violations\":[\"Safety: Cannot isolate IP 10.1.2.3 \u2014 it is in the excluded range "
      "10.0.0.0/8 defined in integrations/firewall.toml. This is a safety exclusion and cannot be overridden by "
      "playbook code.\"]}\n";
  for (std::size_t size : {std::size_t{0}, std::size_t{20'000}, std::size_t{1'200'000}}) {
    std::ofstream(root / "p.qorv") << large_playbook(head, "", size);
    Outcome guard = run_qorv({"guard", "--json", "p.qorv"}, root);
    EXPECT_EQ(guard.out, want) << size;
    EXPECT_EQ(guard.status, 1) << size;
    Outcome run = run_qorv({"run", "p.qorv"}, root);
    EXPECT_EQ(run.status, 1) << size;
    EXPECT_NE(run.err.find("Safety: Cannot isolate IP 10.1.2.3"), std::string::npos) << size << run.err;
  }
}

TEST(LargePlaybook, RunStopsAfterTheFirstCheck) {
  TempDir dir;
  dir.write("big.qorv", large_playbook("check start\n  print(\"first\")\n  stop\nend\n\n", ""));
  Outcome o = run_qorv({"run", "big.qorv"}, dir.path());
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "first\n");
}

// Past 64 MiB a playbook is refused before it is read, and the message says
// why: "could not read" alone sends the user looking for a missing file.
TEST(LargePlaybook, OverTheLimitNamesTheLimit) {
  TempDir dir;
  dir.write("huge.qorv", "");
  dir.write("edge.qorv", "");
  fs::resize_file(dir.path() / "huge.qorv", (std::uintmax_t{64} << 20) + 1);  // sparse: nothing is written
  fs::resize_file(dir.path() / "edge.qorv", std::uintmax_t{64} << 20);
  for (const char* cmd : {"run", "guard", "fmt"}) {
    Outcome o = run_qorv({cmd, "huge.qorv"}, dir.path());
    EXPECT_EQ(o.status, 1) << cmd;
    EXPECT_TRUE(o.err.ends_with("Error: could not read 'huge.qorv': larger than the 64 MiB a playbook may be\n"))
        << cmd << "\n" << o.err;
  }
  // Exactly 64 MiB is read (zero bytes are no playbook, so the lexer answers).
  Outcome o = run_qorv({"guard", "edge.qorv"}, dir.path());
  EXPECT_EQ(o.err.find("64 MiB"), std::string::npos) << o.err;
  // The shell's :load says the same.
  dir.write("load.txt", ":load huge.qorv\n");
  RunOptions shell;
  shell.input = dir.path() / "load.txt";
  shell.env = {{"HOME", dir.path().string()}};
  o = run_qorv({}, dir.path(), shell);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.err, "error: cannot read 'huge.qorv': larger than the 64 MiB a playbook may be\n");
}

}  // namespace
}  // namespace qorv::e2e
