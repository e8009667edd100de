// `guard` reads a target computed through any builtin the facts table calls
// pure, with the machine's own implementation, as the run computes it: in a
// project made by `qorv init` (10.0.0.0/8 protected) each row is refused by
// `guard` before a run, and the run refuses it too.
#include <gtest/gtest.h>

#include <string>

#include "harness.h"

namespace qorv::e2e {
namespace {

constexpr const char* kRefusal =
    "Safety: Cannot block IP 10.1.2.3 \u2014 it is in the excluded range 10.0.0.0/8 defined in "
    "integrations/firewall.toml. This is a safety exclusion and cannot be overridden by playbook code.";

TEST(FoldedBuiltins, GuardFindsATargetMadeByAnyPureBuiltin) {
  const char* rows[] = {
      "set t = repeat(\"10.1.2.3\", 1)",
      "set t = replace(url_encode(\"10 1 2 3\"), \"%20\", \".\")",
      "set t = map([\"10.1.2.3\"])",
      "set t = filter([\"8.8.8.8\", \"10.1.2.3\"])",
      "set t = map_remove(map_put(map_put(map_new(), \"a\", 1), \"10.1.2.3\", 2), \"a\")",
      "set t = path_file_name(path_clean(\"/x/./10.1.2.3\"))",
      "set t = html_unescape(html_escape(\"10.1.2.3\"))",
      "set t = regex_captures(\"ip=10.1.2.3\", \"ip=(.*)\")",
  };
  InitProject p;
  for (const char* row : rows) {
    p.playbook("check c\n  " + std::string(row) + "\n  do\n    firewall block t\n  end\nend\n");
    const Outcome guard = p.qorv({"guard", "p.qorv"});
    EXPECT_EQ(guard.status, 1) << row << "\n" << guard.out << guard.err;
    EXPECT_NE(guard.err.find(kRefusal), std::string::npos) << row << "\n" << guard.err;
    const Outcome run = p.qorv({"run", "p.qorv"});
    EXPECT_EQ(run.status, 1) << row << "\n" << run.out;
    EXPECT_EQ(run.out.find("\u26a1 ACTION"), std::string::npos) << row << "\n" << run.out;
  }
}

// A call the reading cannot pay for (by the machine's cost of it) is not
// folded: `guard` ends instead of comparing two long texts for hours.
TEST(FoldedBuiltins, AFoldPastTheReadingsBoundsEnds) {
  InitProject p;
  p.playbook(
      "check c\n  set a = repeat(\"x\", 100000)\n  set t = levenshtein(a, a)\n"
      "  do\n    firewall block \"8.8.8.8\"\n  end\nend\n");
  const Outcome guard = p.qorv({"guard", "p.qorv"});
  EXPECT_EQ(guard.status, 0) << guard.out << guard.err;
}

}  // namespace
}  // namespace qorv::e2e
