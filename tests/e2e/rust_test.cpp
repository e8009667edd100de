// `rust`: the command's output, its failures, and a generated file that a
// real Rust compiler builds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "harness.h"

namespace qorv::e2e {
namespace {

namespace fs = std::filesystem;

const char* kPlaybook = "check contain\n  set host = \"ws-1\"\n  alert high \"seen {host}\"\nend\n";

TEST(RustCommand, PrintsTheFileAndOneMoreLineBreak) {
  TempDir dir;
  dir.write("p.qorv", kPlaybook);
  const Outcome o = run_qorv({"rust", "p.qorv"}, dir.path());
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(o.out.starts_with("// Auto-generated from Qorv (phase 1)\n"));
  EXPECT_TRUE(o.out.ends_with("pub fn check_contain() {\n  let mut host: String = \"ws-1\".to_string(); // line 2\n  alert(\"high\", format!(\"seen {}\", &host)); // line 3\n}\n\n\n"));
  EXPECT_EQ(o.err, "");
}

TEST(RustCommand, WritesTheOutputFile) {
  TempDir dir;
  dir.write("p.qorv", kPlaybook);
  const Outcome o = run_qorv({"rust", "p.qorv", "-o", "out.rs"}, dir.path());
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "Wrote out.rs\n");
  auto written = dir.read("out.rs");
  ASSERT_TRUE(written.has_value());
  EXPECT_TRUE(written->ends_with("pub fn check_contain() {\n  let mut host: String = \"ws-1\".to_string(); // line 2\n  alert(\"high\", format!(\"seen {}\", &host)); // line 3\n}\n\n"));
  const Outcome printed = run_qorv({"rust", "p.qorv"}, dir.path());
  EXPECT_EQ(printed.out, *written + "\n");
}

TEST(RustCommand, Failures) {
  TempDir dir;
  dir.write("p.qorv", kPlaybook);
  dir.write("bad.qorv", "check c\n  set = 1\nend\n");
  dir.write("p.txt", kPlaybook);
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"rust", "p.qorv", "-o", "missing/out.rs"}, "could not write 'missing/out.rs'"},
      {{"rust", "p.txt"}, "'p.txt' is not a recognised Qor source file (.qorv or .qo)"},
      {{"rust", "none.qorv"}, "could not read 'none.qorv'"},
      {{"rust", "bad.qorv"}, "parse error:"},
  };
  for (const auto& c : cases) {
    const Outcome o = run_qorv(c.args, dir.path());
    EXPECT_EQ(o.status, 1) << c.args.back();
    EXPECT_NE(o.err.find(c.err), std::string::npos) << o.err;
    EXPECT_EQ(o.out, "") << c.args.back();
  }
  EXPECT_FALSE(fs::exists(dir.path() / "missing"));
}

// The fixture uses every statement form and one call of each template
// family; its translation builds with rustc against serde_json and the
// qorv_stdlib test double.
TEST(RustCommand, GeneratedFileCompiles) {
  const fs::path src = QORV_SOURCE_DIR;
  TempDir dir;
  const Outcome o = run_qorv({"rust", (src / "tests/rustgen/fixtures/every_form.qorv").string(), "-o", "gen.rs"},
                             dir.path());
  ASSERT_EQ(o.status, 0) << o.err;
  // Serde is built once per build tree; the crate itself every time.
  const fs::path work = fs::path(QORV_BINARY_DIR) / "rust_compile";
  const std::string cmd = (src / "tests/rust/build_with_serde.sh").string() + " '" + (dir.path() / "gen.rs").string() +
                          "' '" + work.string() + "' > '" + (dir.path() / "rustc.log").string() + "' 2>&1";
  const int status = std::system(cmd.c_str());
  std::ifstream log(dir.path() / "rustc.log");
  std::stringstream text;
  text << log.rdbuf();
  EXPECT_EQ(status, 0) << text.str();
  // The head allows what the playbook leaves unused: the build says nothing.
  EXPECT_EQ(text.str().find("warning"), std::string::npos) << text.str().substr(0, 4000);
}


// A place without a Rust form is named on stderr; the command still succeeds.
TEST(RustCommand, WarnsOfEachUntranslatedPlace) {
  TempDir dir;
  dir.write("p.qorv", "check c\n  ticket open title \"t\" severity high\n  set x = no_such_helper(1)\nend\n");
  const Outcome o = run_qorv({"rust", "p.qorv"}, dir.path());
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err,
            "warning: line 2: ticket has no Rust translation\n"
            "warning: line 3: call 'no_such_helper' with 1 argument has no Rust translation\n");
  EXPECT_NE(o.out.find("  untranslated(\"ticket\"); // line 2\n"), std::string::npos);
}

}  // namespace
}  // namespace qorv::e2e
