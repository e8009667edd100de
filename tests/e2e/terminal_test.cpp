// Colour rules and a closed standard output.
#include <gtest/gtest.h>

#include "harness.h"

namespace qorv::e2e {
namespace {

const char* kHiPlay = "check a\n  print(\"hi\")\nend\n";

struct ColorCase {
  std::map<std::string, std::string> env;
  std::vector<std::string> extra;  // options before the command
  bool colored;
};

class ColorTest : public ::testing::TestWithParam<ColorCase> {};

// stdout is a pipe here, so without CLICOLOR_FORCE colour is off.
TEST_P(ColorTest, TestCommandMarks) {
  const ColorCase& c = GetParam();
  TempDir dir;
  dir.write("p.qorv", kHiPlay);
  std::vector<std::string> args = c.extra;
  // The extra options go in front of the command, so --no-color is read as an option of qorv
  // itself: the last call becomes "--no-color test p.qorv".
  args.insert(args.end(), {"test", "p.qorv"});
  Outcome o = run_qorv(args, dir.path(), RunOptions{c.env});
  EXPECT_EQ(o.status, 0);
  const bool has_escape = o.out.find("\x1b[") != std::string::npos;
  EXPECT_EQ(has_escape, c.colored) << o.out;
  if (c.colored) {
    EXPECT_NE(o.out.find("\x1b[1;32mPASS\x1b[0m"), std::string::npos) << o.out;
  } else {
    // Without colour the whole output is compared, so a stray escape, a missing blank line or a
    // changed count fails here too.
    EXPECT_EQ(o.out, "Testing p.qorv\nhi\n  PASS a\n\n\u2705 1/1 checks passed\n");
  }
}

// Two rows settle which setting wins: with CLICOLOR_FORCE=1 the marks stay coloured although
// NO_COLOR is set, but --no-color still turns them off. CLICOLOR_FORCE=0 and CLICOLOR=1 force
// nothing on a pipe.
INSTANTIATE_TEST_SUITE_P(Rules, ColorTest,
                         ::testing::Values(ColorCase{{}, {}, false},
                                           ColorCase{{{"CLICOLOR_FORCE", "1"}}, {}, true},
                                           ColorCase{{{"CLICOLOR_FORCE", "0"}}, {}, false},
                                           ColorCase{{{"CLICOLOR_FORCE", "1"}, {"NO_COLOR", "1"}}, {}, true},
                                           ColorCase{{{"CLICOLOR_FORCE", "1"}}, {"--no-color"}, false},
                                           ColorCase{{{"NO_COLOR", "1"}}, {}, false},
                                           ColorCase{{{"CLICOLOR", "1"}}, {}, false}));

TEST(Terminal, ClosedStdoutDoesNotKillTheProcess) {
  TempDir dir;
  std::string many = "check a\n";
  // Each print gives 34 characters and a newline, so 2000 of them make 70,000 bytes, more than the
  // 65,536 a Linux pipe holds by default.
  for (int i = 0; i < 2000; ++i) many += "  print(\"line of output that fills the pipe\")\n";
  // The division comes after all the prints, so its error can be reported only if the run survived
  // every write.
  many += "  print(1 / 0)\nend\n";
  dir.write("p.qorv", many);
  RunOptions opts;
  opts.close_stdout = true;
  Outcome o = run_qorv({"run", "p.qorv"}, dir.path(), opts);
  EXPECT_EQ(o.status, 1);  // ended by its own report, not by SIGPIPE
  EXPECT_NE(o.err.find("Error: runtime error: division by zero"), std::string::npos) << o.err;
}

}  // namespace
}  // namespace qorv::e2e
