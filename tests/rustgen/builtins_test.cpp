// The language's builtins in generated Rust: every builtin of the text,
// list, map, math, time, codec, hash, regex, option and validation families
// has a form, and a playbook per family, built with rustc, shows what
// `qorv run` shows. Also what the user sees of a translation: warnings at
// the right line, playbook lines in the Rust, a build without warnings.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "parser/parser.h"
#include "files.h"
#include "rustgen/rustgen.h"

namespace qorv::rustgen {
namespace {

namespace fs = std::filesystem;


Generated translate(const std::string& source, bool line_comments = false) {
  auto program = parser::parse_source(source);
  EXPECT_TRUE(program.has_value()) << source;
  return program ? generate(*program, line_comments) : Generated{};
}

// Each family's builtins with the argument count the run reads.
const std::vector<std::pair<const char*, int>> kFamilyBuiltins = {
    // text
    {"len", 1}, {"upper", 1}, {"lower", 1}, {"trim", 1}, {"contains", 2}, {"replace", 3}, {"split", 2},
    {"join", 2}, {"starts_with", 2}, {"ends_with", 2}, {"slug", 1}, {"titlecase", 1}, {"levenshtein", 2},
    {"repeat", 2}, {"mask_secret", 1}, {"entropy", 1},
    // list
    {"append", 2}, {"first", 1}, {"last", 1}, {"sort", 1}, {"unique", 1}, {"filter", 2}, {"map", 2},
    // map
    {"map_new", 0}, {"map_put", 3}, {"map_get", 2}, {"map_remove", 2}, {"map_contains_key", 2}, {"map_keys", 1},
    {"map_values", 1}, {"map_items", 1}, {"map_len", 1}, {"map_clear", 1}, {"map_extend", 2},
    // math and random
    {"abs", 1}, {"min", 2}, {"max", 2}, {"round", 1}, {"floor", 1}, {"ceil", 1}, {"trunc", 1}, {"fract", 1},
    {"sqrt", 1}, {"cbrt", 1}, {"pow", 2}, {"powi", 2}, {"exp", 1}, {"ln", 1}, {"log2", 1}, {"log10", 1},
    {"sin", 1}, {"cos", 1}, {"tan", 1}, {"asin", 1}, {"acos", 1}, {"atan", 1}, {"atan2", 2}, {"sinh", 1},
    {"cosh", 1}, {"tanh", 1}, {"hypot", 2}, {"signum", 1}, {"is_nan", 1}, {"is_infinite", 1}, {"clamp", 3},
    {"lerp", 3}, {"int", 0}, {"float", 0}, {"range", 2}, {"bytes", 1}, {"seed", 1}, {"uuid", 0},
    {"uuid_v7", 0}, {"snowflake", 0}, {"choose", 1}, {"shuffle", 1},
    // time
    {"now", 0}, {"timestamp", 0}, {"today", 0}, {"elapsed", 2}, {"format_time", 2}, {"time_parse", 1},
    // codec
    {"base64_encode", 1}, {"base64_decode", 1}, {"hex_encode", 1}, {"hex_decode", 1}, {"base32_encode", 1},
    {"base32_decode", 1}, {"base58_encode", 1}, {"base58_decode", 1}, {"url_encode", 1}, {"url_decode", 1},
    {"html_escape", 1}, {"html_unescape", 1}, {"utf8_encode", 1}, {"utf8_decode", 1}, {"utf16_encode", 1},
    {"utf16_decode", 1}, {"ascii_encode", 1}, {"ascii_decode", 1},
    // hash
    {"sha256", 1},
    // regex
    {"regex_is_match", 2}, {"regex_find", 2}, {"regex_find_all", 2}, {"regex_captures", 2},
    {"regex_captures_all", 2}, {"regex_replace", 3}, {"regex_replace_all", 3}, {"regex_split", 2},
    {"regex_escape", 1}, {"glob_is_match", 2},
    // option
    {"option_some", 1}, {"option_none", 0}, {"is_some", 1}, {"is_none", 1}, {"unwrap_or", 2}, {"result_ok", 1},
    {"result_err", 1}, {"is_ok", 1}, {"is_err", 1},
    // validation
    {"is_internal_ip", 1}, {"is_valid_ip", 1}, {"is_valid_cidr", 1}, {"is_valid_email", 1},
    // log lines and introspection
    {"log_info", 1}, {"log_warn", 1}, {"log_error", 1}, {"log_trace", 1}, {"compiler_hint", 1},
    {"compiler_note", 1}, {"diagnostic_span", 2}, {"lint", 1}, {"fix_lint", 1}, {"rustfmt", 1},
    {"rustfmt_check", 1}, {"build", 1}, {"cargo_check", 1}, {"emit", 1}, {"ast", 1}, {"ir", 1}, {"tokens", 1},
};

std::string call_text(const char* name, int args) {
  std::string out = std::string(name) + "(";
  for (int i = 0; i < args; ++i) out += i ? ", x" : "x";
  return out + ")";
}

TEST(RunBuiltins, EveryFamilyBuiltinHasARustForm) {
  for (const auto& [name, arity] : kFamilyBuiltins) {
    // The count the run reads, and one short of it: a missing argument reads as null.
    for (int n : {arity, arity > 0 ? arity - 1 : 0}) {
      const Generated g = translate("check c\n  set x = \"a\"\n  set y = " + call_text(name, n) + "\nend\n");
      EXPECT_TRUE(g.warnings.empty()) << call_text(name, n) << ": " << (g.warnings.empty() ? "" : g.warnings.front());
      EXPECT_EQ(g.text.find("untranslated(", g.text.rfind("pub fn check_c")), std::string::npos) << call_text(name, n);
    }
  }
}

// The prelude's section of the run's builtins, as its fixture lists it (the
// fixture's own test checks each name is defined under that heading).
TEST(RunBuiltins, PreludeSectionListsEveryFunction) {
  std::ifstream in(fs::path(QORV_SOURCE_DIR) / "tests/rustgen/fixtures/prelude_sections.txt");
  std::string line;
  std::size_t names = 0;
  bool inside = false;
  while (std::getline(in, line)) {
    if (line.starts_with("== ")) inside = line == "== // Builtins as the run gives them";
    else if (inside && !line.empty()) ++names;
  }
  EXPECT_EQ(names, 204u);
}

// As in a run, a builtin's name calls the builtin, not a define of that name.
TEST(RunBuiltins, BuiltinOutranksADefineOfItsName) {
  const Generated g = translate("define len(x: Text): Number\n  return 99\nend\n\ncheck c\n  set n = len(\"a\")\nend\n");
  EXPECT_NE(g.text.find("pub fn len_fn(mut x: String) -> f64 {"), std::string::npos);
  EXPECT_NE(g.text.find("  let mut n: f64 = len(\"a\");\n"), std::string::npos);
}

TEST(RunBuiltins, AppendOfALoneListAddsNothing) {
  const Generated g = translate("check c\n  set l = [1]\n  set m = append(l)\n  alert low \"{l}\"\nend\n");
  EXPECT_NE(g.text.find("  let mut m: Vec<QValue> = l.clone();\n"), std::string::npos);
}

TEST(RunBuiltins, UntranslatedCallInsideTextIsWarnedAtItsLine) {
  const Generated g = translate(
      "check c\n  set a = 1\n\n  alert low \"x {nothing_known(a)} y {len(a)}\"\n  set b = nothing_known(a)\nend\n");
  const std::string null = "call 'nothing_known' names no builtin or define of this file: it gives null, as in a run";
  const std::vector<std::string> want = {"line 4: " + null, "line 5: " + null};
  EXPECT_EQ(g.warnings, want);
}

TEST(RunBuiltins, StatementsCarryTheirPlaybookLine) {
  const std::string source =
      "check c\n  set a = 1\n  when a > 0\n    alert low \"{a}\"\n  end\n  each h in [1]\n    print(h)\n  end\nend\n";
  const std::string with = translate(source, true).text;
  for (const char* want : {"  let mut a: f64 = 1.0; // line 2\n", "  if (a > 0.0) { // line 3\n",
                           "    alert(\"low\", format!(\"{}\", QORV_Num(a))); // line 4\n", "// line 6\n",
                           "); // line 7\n"})
    EXPECT_NE(with.find(want), std::string::npos) << want << "\n" << with.substr(with.rfind("pub fn check_c"));
  // Without the option the text is the bare translation.
  EXPECT_EQ(translate(source).text.find("// line "), std::string::npos);
}

// What a run shows, in order: alert messages, notification messages and
// each action's "verb target" text.
struct Shown {
  std::vector<std::string> alerts, messages, actions, tagged;  // tagged: "[info] ..." and such lines
};

bool tagged_line(const std::string& line) {
  static const std::regex tag(
      R"(^\[(info|warn|error|trace|hint|note|span|lint|fix-lint|rustfmt|rustfmt --check|build|check|emit|ast|ir|tokens)\] |^\[[a-z ]+\] not implemented$|^\[(read|read_all|read_exact|read_line|flush|seek|tell|copy|write [^\]]*)\] )");
  return std::regex_search(line, tag);
}

Shown shown_by_run(const std::string& out) {
  Shown s;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (tagged_line(line)) {
      s.tagged.push_back(line);
    } else if (line.starts_with("\xF0\x9F\x9A\xA8 [")) {  // the alert mark
      s.alerts.push_back(line.substr(line.find("] ") + 2));
    } else if (line.starts_with("\xF0\x9F\x93\xA3 [")) {  // the notification mark
      s.messages.push_back(line.substr(line.find("] ") + 2));
    } else if (line.find("ACTION [") != std::string::npos && line.find("[unknown]") == std::string::npos) {
      // "⚡ ACTION [firewall] block 10.9.8.7" -> "firewall.block 10.9.8.7"
      const std::size_t open = line.find("ACTION [") + 8;
      const std::size_t close = line.find("] ", open);
      s.actions.push_back(line.substr(open, close - open) + "." + line.substr(close + 2));
    }
  }
  return s;
}

Shown shown_by_rust(const std::string& out) {
  Shown s;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (tagged_line(line)) s.tagged.push_back(line);
    else if (line.starts_with("[ALERT:")) s.alerts.push_back(line.substr(line.find("] ") + 2));
    else if (line.starts_with("[ACTION] ")) s.actions.push_back(line.substr(9));
    else s.messages.push_back(line);  // a notification's message stands somewhere in its line
  }
  return s;
}

// What files.qorv reads: the same tree where the run runs and where the
// program runs.
void lay_out_files(const fs::path& dir) {
  fs::remove_all(dir);
  fs::create_directories(dir / "sub");
  spit(dir / "a.txt", "hello");
  spit(dir / "bin.dat", std::string("\xff\xfe\0A", 4));
  fs::create_symlink("a.txt", dir / "link");
  fs::create_symlink("nowhere", dir / "dangling");
}

TEST(RunBuiltins, FamilyPlaybooksDoWhatRunDoes) {
  const fs::path src = QORV_SOURCE_DIR;
  const fs::path work = fs::path(QORV_BINARY_DIR) / "rust_builtins";
  fs::create_directories(work);
  for (const fs::path& at : {work, work / "crate"}) lay_out_files(at / "files");
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(src / "tests/rust/builtins"))
    if (e.path().extension() == ".qorv") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  ASSERT_GE(files.size(), 10u);

  const std::string head = file_head();
  std::string crate = head;
  std::string driver = "\nfn main() {\n";
  std::vector<Shown> expected;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string source = slurp(files[i]);
    const Generated g = translate(source, true);
    EXPECT_TRUE(g.warnings.empty()) << files[i].filename() << ": " << (g.warnings.empty() ? "" : g.warnings.front());
    ASSERT_TRUE(g.text.starts_with(head));
    const std::string own = g.text.substr(head.size());
    const std::string mod = "p" + std::to_string(i);
    // No allow of its own: the file's head must silence what the prelude leaves unused.
    crate += "mod " + mod + " {\nuse super::*;\n" + own + "}\n";
    driver += "  println!(\"=== " + std::to_string(i) + "\");\n";
    static const std::regex check_fn(R"(pub fn (check_[A-Za-z0-9_]*)\(\))");
    for (std::sregex_iterator it(own.begin(), own.end(), check_fn), end; it != end; ++it)
      driver += "  if let Some(e) = attempt(" + mod + "::" + (*it)[1].str() + ") { println!(\"!!! {}\", e); }\n";
    spit(work / "p.qorv", source);
    const auto [out, status] = run_qorv("run p.qorv", work);
    ASSERT_EQ(status, 0) << files[i].filename() << "\n" << out;
    expected.push_back(shown_by_run(out));
    ASSERT_FALSE(expected.back().alerts.empty()) << files[i].filename();
  }
  driver += "}\n";
  spit(work / "all.rs", crate);
  spit(work / "driver.rs", driver);
  const std::string cmd = (src / "tests/rust/build_with_serde.sh").string() + " '" + (work / "all.rs").string() +
                          "' '" + (work / "crate").string() + "' '" + (work / "driver.rs").string() + "' > '" +
                          (work / "out.txt").string() + "' 2> '" + (work / "rustc.log").string() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << slurp(work / "rustc.log").substr(0, 20000);
  EXPECT_EQ(slurp(work / "rustc.log").find("warning"), std::string::npos) << slurp(work / "rustc.log").substr(0, 4000);

  std::map<std::size_t, std::string> by_program;
  std::istringstream lines(slurp(work / "out.txt"));
  std::size_t current = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("=== ")) current = std::stoul(line.substr(4));
    else by_program[current] += line + "\n";
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string& got = by_program[i];
    const std::string name = files[i].filename().string();
    EXPECT_EQ(got.find("!!! "), std::string::npos) << name << " stopped\n" << got;
    const Shown rust = shown_by_rust(got);
    EXPECT_EQ(rust.alerts, expected[i].alerts) << name;
    EXPECT_EQ(rust.actions, expected[i].actions) << name;
    EXPECT_EQ(rust.tagged, expected[i].tagged) << name;
    // Each notification's message, in order, within the lines the program printed.
    std::size_t at = 0;
    for (const auto& m : expected[i].messages) {
      while (at < rust.messages.size() && rust.messages[at].find(m) == std::string::npos) ++at;
      EXPECT_LT(at, rust.messages.size()) << name << ": notification \"" << m << "\" missing or out of order\n" << got;
      ++at;
    }
  }
}

// A FIFO whose writer pauses is read to the writer's end, by the file
// `qorv rust` writes as by the run: the reader is seen holding the FIFO
// open before the rest is written.
TEST(RunBuiltins, FifoIsReadToItsWritersEnd) {
  const fs::path src = QORV_SOURCE_DIR;
  const fs::path work = fs::path(QORV_BINARY_DIR) / "rust_fifo";
  fs::remove_all(work / "at");
  fs::create_directories(work / "at");
  spit(work / "p.qorv", "check c\n  alert low \"before\"\n  set t = fs_read(\"at/f\")\n  alert low \"got [{t}]\"\nend\n");
  ASSERT_EQ(run_qorv("rust p.qorv -o p.rs", work).second, 0);
  spit(work / "none.rs", "");
  const std::string build = "cd '" + work.string() + "' && '" + (src / "tests/rust/build_with_serde.sh").string() +
                            "' p.rs crate none.rs > build.out 2> build.err";
  ASSERT_EQ(std::system(build.c_str()), 0) << slurp(work / "build.err").substr(0, 20000);
  const std::string qorv = (fs::path(QORV_BINARY_DIR) / "src/cli/qorv").string();
  for (const std::string& cmd : {"'" + qorv + "' run p.qorv", std::string("crate/target/debug/qorv_driver")}) {
    fs::remove(work / "at/f");
    // The FIFO's write end is held here (never handed to the reader) and
    // closed once "b" is written: the reader's end of file.
    spit(work / "fifo.sh",
         "set -e\ncd '" + work.string() + "'\nmkfifo at/f\nexec 3<>at/f\nprintf a >&3\n" + cmd +
             " 3>&- > out 2>&1 &\npid=$!\nfor i in $(seq 1 6000); do\n  kill -0 $pid 2>/dev/null || break\n"
             "  ls -l /proc/$pid/fd 2>/dev/null | grep -q ' -> .*/at/f$' && break\n  sleep 0.01\ndone\n"
             "printf b >&3\nexec 3>&-\nwait $pid\n");
    EXPECT_EQ(std::system(("bash '" + (work / "fifo.sh").string() + "'").c_str()), 0) << cmd << "\n" << slurp(work / "out");
    const std::string out = slurp(work / "out");
    EXPECT_NE(out.find("got [ab]"), std::string::npos) << cmd << "\n" << out;
  }
}

}  // namespace
}  // namespace qorv::rustgen
