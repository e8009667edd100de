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

const char* kRustPlaybook = "check contain\n  set host = \"ws-1\"\n  alert high \"seen {host}\"\nend\n";

TEST(RustCommand, PrintsTheFileAndOneMoreLineBreak) {
  TempDir dir;
  dir.write("p.qorv", kRustPlaybook);
  const Outcome o = run_qorv({"rust", "p.qorv"}, dir.path());
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(o.out.starts_with("// Auto-generated from Qorv: one function per check block and per define.\n"));
  EXPECT_TRUE(o.out.ends_with("pub fn check_contain() {\n  if run_stopped() { return; }\n  gate_begin_check(None);\n"
                              "  let mut host: String = \"ws-1\".to_string(); // line 2\n"
                              "  alert(\"high\", format!(\"seen {}\", &host)); // line 3\n}\n\n"
                              "pub fn main() {\n  std::process::exit(gate_run(&[check_contain as fn()]));\n}\n\n\n"));
  EXPECT_EQ(o.err, "");
}

TEST(RustCommand, WritesTheOutputFile) {
  TempDir dir;
  dir.write("p.qorv", kRustPlaybook);
  const Outcome o = run_qorv({"rust", "p.qorv", "-o", "out.rs"}, dir.path());
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "Wrote out.rs\n");
  auto written = dir.read("out.rs");
  ASSERT_TRUE(written.has_value());
  EXPECT_TRUE(written->ends_with("  alert(\"high\", format!(\"seen {}\", &host)); // line 3\n}\n\n"
                                 "pub fn main() {\n  std::process::exit(gate_run(&[check_contain as fn()]));\n}\n\n"));
  const Outcome printed = run_qorv({"rust", "p.qorv"}, dir.path());
  EXPECT_EQ(printed.out, *written + "\n");
}

TEST(RustCommand, Failures) {
  TempDir dir;
  dir.write("p.qorv", kRustPlaybook);
  dir.write("bad.qorv", "check c\n  set = 1\nend\n");
  dir.write("p.txt", kRustPlaybook);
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


// The file `qorv rust` writes, built and run as a program (its `main` calls
// the checks in turn), shows the alerts `qorv run` shows: a kept value read
// by a later check, a handle used by a call, a stop inside a define that
// ends the run, a break outside any loop.
TEST(RustCommand, GeneratedProgramShowsWhatRunShows) {
  const fs::path src = QORV_SOURCE_DIR;
  TempDir dir;
  dir.write("p.qorv",
            "define halt()\n  alert low \"halting\"\n  stop\nend\n"
            "check first\n  keep limit = 5\n  break\n  set user = \"alice\"\n  do\n    iam lock account user\n  end\nend\n"
            "check second\n  alert low \"limit {limit} {-0} {clamp(5, 10, 1)}\"\n"
            "  set b = open_browser()\n  when not back_browser(b)\n    alert low \"no page to go back to\"\n  end\n"
            "  halt()\n  alert low \"not reached\"\nend\n"
            "check third\n  alert low \"not run\"\nend\n");
  const Outcome run = run_qorv({"run", "p.qorv"}, dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<std::string> alerts;
  {
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);)
      if (line.starts_with("\xF0\x9F\x9A\xA8 [")) alerts.push_back("[ALERT:LOW] " + line.substr(line.find("] ") + 2));
  }
  ASSERT_EQ(alerts, (std::vector<std::string>{"[ALERT:LOW] limit 5 0 5", "[ALERT:LOW] no page to go back to",
                                              "[ALERT:LOW] halting"}));
  const Outcome gen = run_qorv({"rust", "p.qorv", "-o", "gen.rs"}, dir.path());
  ASSERT_EQ(gen.status, 0) << gen.err;
  EXPECT_EQ(gen.err, "");
  // The file's own `main` runs the checks as `run` does: no driver of ours.
  dir.write("driver.rs", "\n");
  // A crate of its own: another shard may build the one above meanwhile.
  const fs::path work = fs::path(QORV_BINARY_DIR) / "rust_run";
  const std::string cmd = (src / "tests/rust/build_with_serde.sh").string() + " '" + (dir.path() / "gen.rs").string() +
                          "' '" + work.string() + "' '" + (dir.path() / "driver.rs").string() + "' > '" +
                          (dir.path() / "out.txt").string() + "' 2> '" + (dir.path() / "rustc.log").string() + "'";
  const int status = std::system(cmd.c_str());
  ASSERT_EQ(status, 0) << dir.read("rustc.log").value_or("");
  std::vector<std::string> shown;
  std::istringstream out(dir.read("out.txt").value_or(""));
  for (std::string line; std::getline(out, line);)
    if (line.starts_with("[ALERT:")) shown.push_back(line);
  EXPECT_EQ(shown, alerts) << dir.read("out.txt").value_or("");
  EXPECT_NE(dir.read("out.txt").value_or("").find("[IAM] lock user alice"), std::string::npos);
}

// The playbook is read one item at a time: what a check needs from items
// written after it (a define, its last definition, an intent) still reaches it.
TEST(RustCommand, ItemsAfterACheckReachIt) {
  TempDir dir;
  dir.write("p.qorv",
            "check first intent guarded\n  alert low \"{helper(2)}\"\nend\n"
            "define helper(n: Number): Number\n  return n + 1\nend\n"
            "define helper(n: Number): Number\n  return n * 10\nend\n"
            "intent guarded {\n  max_targets: 2\n}\n");
  const Outcome run = run_qorv({"run", "p.qorv"}, dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("] 20\n"), std::string::npos) << run.out;
  const Outcome gen = run_qorv({"rust", "p.qorv"}, dir.path());
  ASSERT_EQ(gen.status, 0) << gen.err;
  const std::string& text = gen.out;
  // One function for the name: its last definition.
  const auto def = text.find("pub fn helper(");
  ASSERT_NE(def, std::string::npos) << text.substr(0, 2000);
  EXPECT_EQ(text.find("pub fn helper(", def + 1), std::string::npos);
  EXPECT_NE(text.find("(n * 10.0)", def), std::string::npos);
  EXPECT_EQ(text.find("(n + 1.0)"), std::string::npos);
  // The intent declared after the check is the check's.
  EXPECT_NE(text.find("name: \"guarded\", declared: true, max_targets: Some(2)"), std::string::npos);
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
