// `rust`: the command's output, its failures, and a generated file that a
// real Rust compiler builds.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"

namespace qorv::e2e {
namespace {

namespace fs = std::filesystem;

const char* kRustPlaybook = "check contain\n  set host = \"ws-1\"\n  alert high \"seen {host}\"\nend\n";

// Builds `name`.rs (written by `qorv rust` in `dir`) as its own program in
// the work directory `crate` kept in the build tree (one per test: shards
// build at once); the program's path, or empty with the compiler's messages
// in `log`.
fs::path build_program(const fs::path& dir, const std::string& name, const std::string& crate, std::string& log) {
  const fs::path src = QORV_SOURCE_DIR;
  const fs::path work = fs::path(QORV_BINARY_DIR) / crate;
  const std::string cmd = "cd '" + dir.string() + "' && '" + (src / "tests/rust/build_with_serde.sh").string() + "' " +
                          name + ".rs '" + work.string() + "' > build.out 2> build.err";
  const int status = std::system(cmd.c_str());
  std::ifstream in(dir / "build.err");
  std::stringstream text;
  text << in.rdbuf();
  log = text.str();
  return status == 0 ? work / "target/debug" / name : fs::path();
}

Outcome run_program(const fs::path& program, const fs::path& cwd) {
  TempDir io;
  const std::string cmd = "cd '" + cwd.string() + "' && '" + program.string() + "' > '" + (io.path() / "out").string() +
                          "' 2> '" + (io.path() / "err").string() + "'";
  const int status = std::system(cmd.c_str());
  return Outcome{WIFEXITED(status) ? WEXITSTATUS(status) : -1, io.read("out").value_or(""), io.read("err").value_or("")};
}

// The alerts a run shows, as the program writes them.
std::vector<std::string> run_alerts(const std::string& out) {
  std::vector<std::string> alerts;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with("\xF0\x9F\x9A\xA8 [")) alerts.push_back(line.substr(line.find("] ") + 2));
  return alerts;
}
std::vector<std::string> program_alerts(const std::string& out) {
  std::vector<std::string> alerts;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with("[ALERT:")) alerts.push_back(line.substr(line.find("] ") + 2));
  return alerts;
}


TEST(RustCommand, PrintsTheFileAndOneMoreLineBreak) {
  TempDir dir;
  dir.write("p.qorv", kRustPlaybook);
  const Outcome o = run_qorv({"rust", "p.qorv"}, dir.path());
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(o.out.starts_with("// Auto-generated from Qorv: one function per check block and per define.\n"));
  EXPECT_TRUE(o.out.ends_with("pub fn check_contain() {\n  if run_stopped() { return; }\n  gate_begin_check(None);\n"
                              "  let mut host: String = \"ws-1\".to_string(); // line 2\n"
                              "  alert(\"high\", format!(\"seen {}\", &host)); // line 3\n}\n\n"
                              "fn qorv_fixed() -> Vec<(GateSite, Vec<(usize, QValue)>)> {\n  vec![\n  ]\n}\n\n"
                              "pub fn main() {\n  std::process::exit(gate_run_fixed(&[check_contain as fn()], qorv_fixed, "
                              "&[]));\n}\n\n\n"));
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
                                 "fn qorv_fixed() -> Vec<(GateSite, Vec<(usize, QValue)>)> {\n  vec![\n  ]\n}\n\n"
                                 "pub fn main() {\n  std::process::exit(gate_run_fixed(&[check_contain as fn()], "
                                 "qorv_fixed, &[]));\n}\n\n"));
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
// by a later check, a stop inside a define that
// ends the run, a break outside any loop.
TEST(RustCommand, GeneratedProgramShowsWhatRunShows) {
  const fs::path src = QORV_SOURCE_DIR;
  TempDir dir;
  dir.write("p.qorv",
            "define halt()\n  alert low \"halting\"\n  stop\nend\n"
            "check first\n  keep limit = 5\n  break\n  set user = \"alice\"\n  do\n    iam lock account user\n  end\nend\n"
            "check second\n  alert low \"limit {limit} {-0} {clamp(5, 10, 1)}\"\n"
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
  ASSERT_EQ(alerts, (std::vector<std::string>{"[ALERT:LOW] limit 5 0 5", "[ALERT:LOW] halting"}));
  const Outcome gen = run_qorv({"rust", "p.qorv", "-o", "gen.rs"}, dir.path());
  ASSERT_EQ(gen.status, 0) << gen.err;
  EXPECT_EQ(gen.err, "");
  // The file's own `main` runs the checks as `run` does: no driver of ours.
  std::string log;
  const fs::path program = build_program(dir.path(), "gen", "rust_run", log);
  ASSERT_FALSE(program.empty()) << log;
  const Outcome ran = run_program(program, dir.path());
  ASSERT_EQ(ran.status, 0) << ran.err;
  dir.write("out.txt", ran.out);
  std::vector<std::string> shown;
  std::istringstream out(dir.read("out.txt").value_or(""));
  for (std::string line; std::getline(out, line);)
    if (line.starts_with("[ALERT:")) shown.push_back(line);
  EXPECT_EQ(shown, alerts) << dir.read("out.txt").value_or("");
  EXPECT_NE(dir.read("out.txt").value_or("").find("[IAM] lock user alice"), std::string::npos);
}

// The playbook is read one item at a time: what a check needs from items
// written after it (a define, an intent) still reaches it.
TEST(RustCommand, ItemsAfterACheckReachIt) {
  TempDir dir;
  dir.write("p.qorv",
            "check first intent guarded\n  alert low \"{helper(2)}\"\nend\n"
            "define helper(n: Number): Number\n  return n * 10\nend\n"
            "intent guarded {\n  max_targets: 2\n}\n");
  const Outcome run = run_qorv({"run", "p.qorv"}, dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("] 20\n"), std::string::npos) << run.out;
  const Outcome gen = run_qorv({"rust", "p.qorv"}, dir.path());
  ASSERT_EQ(gen.status, 0) << gen.err;
  const std::string& text = gen.out;
  const auto def = text.find("pub fn helper(");
  ASSERT_NE(def, std::string::npos) << text.substr(0, 2000);
  EXPECT_EQ(text.find("pub fn helper(", def + 1), std::string::npos);
  EXPECT_NE(text.find("(n * 10.0)", def), std::string::npos);
  // The intent declared after the check is the check's.
  EXPECT_NE(text.find("name: \"guarded\", declared: true, max_targets: Some(2)"), std::string::npos);
}

// A place without a Rust form is named on stderr; the command still succeeds.
TEST(RustCommand, WarnsOfEachUntranslatedPlace) {
  TempDir dir;
  dir.write("p.qorv", "check c\n  ticket open title \"t\" severity high\n  set x = 1\nend\n");
  const Outcome o = run_qorv({"rust", "p.qorv"}, dir.path());
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "warning: line 2: ticket has no Rust translation\n");
  EXPECT_NE(o.out.find("  untranslated(\"ticket\"); // line 2\n"), std::string::npos);
}

// A call of a name nothing defines is refused here as on every road; a
// template name is the generator's own.
TEST(RustCommand, RefusesACallOfNothingAsRunDoes) {
  TempDir dir;
  dir.write("p.qorv", "check c\n  set x = no_such_helper(1)\n  set b = make_box(1)\nend\n");
  const Outcome rust = run_qorv({"rust", "p.qorv"}, dir.path());
  EXPECT_EQ(rust.status, 1);
  EXPECT_EQ(rust.out, "");
  EXPECT_NE(rust.err.find("undefined name 'no_such_helper'"), std::string::npos) << rust.err;
  EXPECT_EQ(rust.err.find("make_box"), std::string::npos) << rust.err;
  const Outcome run = run_qorv({"run", "p.qorv"}, dir.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("undefined name 'no_such_helper'"), std::string::npos) << run.err;
}

// What users met first, one check each, built by rustc and run beside
// `qorv run`: the same alerts in order, the same error text and status.
TEST(RustCommand, GeneratedItemsDoWhatRunDoes) {
  TempDir dir;
  struct Item {
    const char* name;
    const char* body;
  } items[] = {
      {"keywords and constructors as names",
       "  set yield = 1\n  set Some = 2\n  set None = 3\n  set Ok = 4\n  set Err = 5\n  set B58 = 6\n"
       "  set gen = 7\n  alert low \"{yield} {None} {Ok} {Err} {B58} {gen} {Ok(1)}\"\n"},
      {"sort with NaN",
       "  set n = sqrt(-1)\n  set mixed = sort([n, 2, n, -1, \"a\"])\n  alert low \"{sort([3, n, 1])} {mixed}\"\n"},
      {"details", "  evidence record \"contained\" details { hosts: [\"ws-1\"], c2: 2 }\n  alert low \"after\"\n"},
      {"type error shown as a run shows it", "  set t = {z: 1}\n  set m = -t\n  alert low \"not reached\"\n"},
  };
  std::string source = "define Ok(x: Number): Number\n  return x + 10\nend\n";
  for (std::size_t i = 0; i < std::size(items); ++i)
    source += "check item" + std::to_string(i) + "\n" + items[i].body + "end\n";
  dir.write("items.qorv", source);
  const Outcome run = run_qorv({"run", "items.qorv"}, dir.path());
  ASSERT_EQ(run.status, 1) << run.out << run.err;
  ASSERT_NE(run.err.find("Error: runtime error: type error: expected Number, got Object({\"z\": Number(1.0)})\n"),
            std::string::npos)
      << run.err;
  const Outcome gen = run_qorv({"rust", "items.qorv", "-o", "items.rs"}, dir.path());
  ASSERT_EQ(gen.status, 0) << gen.err;
  std::string log;
  const fs::path program = build_program(dir.path(), "items", "rust_items", log);
  ASSERT_FALSE(program.empty()) << log.substr(0, 20000);
  const Outcome ran = run_program(program, dir.path());
  EXPECT_EQ(ran.status, 1) << ran.err;
  EXPECT_EQ(program_alerts(ran.out), run_alerts(run.out)) << ran.out << "\n---\n" << run.out;
  EXPECT_EQ(program_alerts(ran.out).size(), std::size(items) - 1);
  EXPECT_NE(ran.err.find("Error: runtime error: type error: expected Number, got Object({\"z\": Number(1.0)})"),
            std::string::npos)
      << ran.err;
}

// A program generated outside a project and run inside one refuses before
// its first action what `run` refuses there, with `run`'s words: a target
// the project protects, a count over its max_blast_radius.
TEST(RustCommand, GeneratedProgramJudgesWhereItRunsBeforeActing) {
  TempDir dir;
  std::string source = "check c\n  do\n    edr isolate host \"ws-100\"\n    edr isolate host \"domain-controller-01\"\n";
  for (int i = 1; i <= 9; ++i) source += "    firewall block \"203.0.113." + std::to_string(i) + "\"\n";
  source += "  end\nend\n";
  dir.write("out/p.qorv", source);
  const Outcome gen = run_qorv({"rust", "p.qorv", "-o", "p.rs"}, dir.path() / "out");
  ASSERT_EQ(gen.status, 0) << gen.err;
  std::string log;
  const fs::path program = build_program(dir.path() / "out", "p", "rust_before", log);
  ASSERT_FALSE(program.empty()) << log.substr(0, 20000);

  ASSERT_EQ(run_qorv({"init", "proj"}, dir.path()).status, 0);
  const fs::path proj = dir.path() / "proj";
  dir.write("proj/p.qorv", source);
  const std::string manifest = dir.read("proj/qorv.toml").value_or("");
  ASSERT_NE(manifest.find("max_blast_radius = 10"), std::string::npos);
  struct Case {
    const char* bound;
    const char* refusal;
  } cases[] = {
      {"max_blast_radius = 10", "Error: intent errors:\nblast radius 11 exceeds max_blast_radius 10\n"},
      {"max_blast_radius = 100",
       "Error: Safety: Cannot isolate domain-controller-01 \u2014 it matches domain-controller-01 in exclude_hosts "
       "defined in integrations/edr.toml. This is a safety exclusion and cannot be overridden by playbook code.\n"},
  };
  for (const Case& c : cases) {
    std::string m = manifest;
    m.replace(m.find("max_blast_radius = 10"), 21, c.bound);
    dir.write("proj/qorv.toml", m);
    const Outcome run = run_qorv({"run", "p.qorv"}, proj);
    EXPECT_EQ(run.status, 1) << c.bound;
    EXPECT_NE(run.err.find(c.refusal), std::string::npos) << run.err;
    const Outcome ran = run_program(program, proj);
    EXPECT_EQ(ran.status, 1) << c.bound << ran.out;
    EXPECT_EQ(ran.out, "") << c.bound;  // nothing done, nothing shown
    EXPECT_EQ(ran.err, c.refusal) << c.bound;
  }
  // Outside any project the same program acts, as `run` does there.
  const Outcome free = run_program(program, dir.path() / "out");
  EXPECT_EQ(free.status, 0) << free.err;
  EXPECT_NE(free.out.find("[EDR] isolate host domain-controller-01"), std::string::npos) << free.out;
}

// The README's steps for running a generated file, taken from README.md as
// printed and run by bash with `qorv` on the path: the program they build
// shows the alert and the action that `qorv run` shows.
TEST(RustCommand, ReadmeStepsRunAsPrinted) {
  const fs::path src = QORV_SOURCE_DIR;
  std::ifstream readme(src / "README.md");
  std::stringstream whole;
  whole << readme.rdbuf();
  const std::string text = whole.str();
  const auto section = text.find("### Running a generated file");
  ASSERT_NE(section, std::string::npos);
  const auto open = text.find("```sh\n", section);
  ASSERT_NE(open, std::string::npos);
  const auto close = text.find("```\n", open + 6);
  ASSERT_NE(close, std::string::npos);
  const std::string steps = text.substr(open + 6, close - open - 6);
  ASSERT_NE(steps.find("qorv rust play.qorv -o play.rs\n"), std::string::npos) << steps;

  TempDir dir;
  dir.write("steps.sh", "set -euo pipefail\n" + steps);
  // The script as the README names it, from the checkout; the work
  // directory kept in the build tree, so the crates build once per tree.
  fs::create_directories(dir.path() / "tests");
  fs::create_directory_symlink(src / "tests/rust", dir.path() / "tests/rust");
  const fs::path work = fs::path(QORV_BINARY_DIR) / "rust_readme";
  fs::create_directories(work);
  fs::create_directory_symlink(work, dir.path() / "work");
  const fs::path bin = fs::path(QORV_BINARY_DIR) / "src/cli";
  const std::string cmd = "cd '" + dir.path().string() + "' && PATH='" + bin.string() +
                          "':\"$PATH\" bash steps.sh > out.txt 2> err.txt";
  const int status = std::system(cmd.c_str());
  const std::string out = dir.read("out.txt").value_or(""), err = dir.read("err.txt").value_or("");
  ASSERT_EQ(status, 0) << err.substr(0, 8000);
  EXPECT_NE(err.find("Built work/target/debug/play"), std::string::npos) << err.substr(0, 4000);
  EXPECT_NE(out.find("[ALERT:HIGH] isolating ws-042"), std::string::npos) << out;
  EXPECT_NE(out.find("[EDR] isolate host ws-042"), std::string::npos) << out;
  // `qorv run` of the same playbook shows the same alert and action.
  const Outcome run = run_qorv({"run", "play.qorv"}, dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("isolating ws-042"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace qorv::e2e
