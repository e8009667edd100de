// Every playbook under examples/, every qorv sample of the documentation
// site and a table of ordinary programs (tests/rust/programs) become Rust;
// all of it builds in one crate with rustc against serde_json and the
// qorv_stdlib double, offline. A driver then calls each generated check:
// what it prints names the hosts, addresses and messages that `qorv run`
// shows for the same program.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "parser/parser.h"
#include "files.h"
#include "rustgen/rustgen.h"
#include "rustgen/templates.h"

namespace qorv::rustgen {
namespace {

namespace fs = std::filesystem;


std::string html_unescape(std::string s) {
  const std::pair<const char*, const char*> kEntities[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&#x27;", "'"}, {"&amp;", "&"}};
  for (const auto& [from, to] : kEntities)
    for (std::size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += std::strlen(to))
      s.replace(at, std::strlen(from), to);
  return s;
}

// The qorv samples of the documentation site, read from a freshly generated
// site so that edits to the pages are followed.
std::vector<std::string> docs_samples(const fs::path& dir) {
  fs::create_directories(dir);
  spit(dir / "p.qorv", "check c\n  alert low \"a\"\nend\n");
  fs::remove_all(dir / "site");
  EXPECT_EQ(run_qorv("doc gen -o site", dir).second, 0);
  std::vector<std::string> out;
  static const std::regex sample(R"(<pre class="qorv"><code>([\s\S]*?)</code></pre>)");
  std::vector<fs::path> pages;
  for (const auto& entry : fs::recursive_directory_iterator(dir / "site"))
    if (entry.path().extension() == ".html") pages.push_back(entry.path());
  std::sort(pages.begin(), pages.end());
  for (const auto& page_path : pages) {
    const std::string page = slurp(page_path);
    for (std::sregex_iterator it(page.begin(), page.end(), sample), end; it != end; ++it)
      out.push_back(html_unescape((*it)[1]));
  }
  return out;
}

// What a run shows: alert messages in order, notification messages in
// order, and per module the actions in order, each as the words of its
// non-null arguments.
struct ProgramShown {
  std::vector<std::string> alerts;
  std::vector<std::string> messages;
  std::map<std::string, std::vector<std::vector<std::string>>> actions;
  bool ran = false;  // `qorv run` ran the playbook (a refused one is only built)
};

ProgramShown program_shown_by_run(const std::string& out) {
  ProgramShown s;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("\xF0\x9F\x9A\xA8 [")) {  // the alert mark
      s.alerts.push_back(line.substr(line.find("] ") + 2));
    } else if (line.starts_with("\xF0\x9F\x93\xA3 [")) {  // the notification mark
      s.messages.push_back(line.substr(line.find("] ") + 2));
    } else if (const auto at = line.find("ACTION ["); at != std::string::npos && line.find("[unknown]") == std::string::npos) {
      const std::string module = line.substr(at + 8, line.find(']', at) - at - 8);
      std::istringstream words(line.substr(line.find("] ", at) + 2));
      std::string word;
      words >> word;  // the verb
      std::vector<std::string> targets;
      while (words >> word)
        if (word != "null") targets.push_back(word);
      s.actions[module].push_back(targets);
    }
  }
  return s;
}

// The same from a generated program's output: alert lines, the notifications
// its adapters print, and the action lines of each module.
ProgramShown program_shown_by_rust(const std::string& out) {
  ProgramShown s;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("[ALERT:")) {
      s.alerts.push_back(line.substr(line.find("] ") + 2));
      continue;
    }
    // A run shows no notification for a webhook: its mock line is no message.
    if (line.starts_with("[mock] webhook ")) continue;
    if (line.starts_with("[NOTIFY] ") || (line.starts_with("[mock] ") && !line.starts_with("[mock] aws "))) {
      s.messages.push_back(line);
      continue;
    }
    std::string module;
    if (line.starts_with("[ACTION] ")) module = line.substr(9, line.find('.') - 9);
    else if (line.starts_with("[mock] aws ")) module = "aws";
    else if (line.starts_with("[") && line.find("] ") != std::string::npos) {
      module = line.substr(1, line.find("] ") - 1);
      if (module.empty() || !std::all_of(module.begin(), module.end(), [](char c) { return std::isupper(static_cast<unsigned char>(c)) || c == '_'; }))
        continue;
      for (char& c : module) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (!module.empty()) s.actions[module].push_back({line});
  }
  return s;
}

struct Program {
  std::string name;
  std::string source;
  bool compare;  // the driver's output is held against `qorv run`
  bool sample = false;  // a docs sample: may be statements alone, or prose
};

TEST(GeneratedPrograms, BuildAndDoWhatRunDoes) {
  const fs::path src = QORV_SOURCE_DIR;
  const fs::path work = fs::path(QORV_BINARY_DIR) / "rust_programs";
  fs::create_directories(work);
  std::vector<Program> programs;
  for (const char* dir : {"examples", "tests/rust/programs"}) {
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(src / dir))
      if (e.path().extension() == ".qorv") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (const auto& f : files) programs.push_back({f.filename().string(), slurp(f), true});
  }
  const std::size_t compared = programs.size();  // files; the docs samples follow
  int n = 0;
  for (const std::string& sample : docs_samples(work / "docs"))
    programs.push_back({"doc sample " + std::to_string(++n), sample, true, true});
  ASSERT_GT(programs.size(), compared + 20);
  // Every builtin with a call template, at each count its rows name, on a
  // variable: whatever the generator translates must build (run is no judge
  // here, the builtins act on the machine).
  {
    std::string every = "check every_template\n  set v = 1\n";
    std::set<std::pair<std::string, std::size_t>> seen;
    for (const TsvRow& row : template_tsv()) {
      const std::size_t n = row.count;
      if (!seen.emplace(row.name, n).second) continue;
      every += "  set r_" + std::string(row.name) + "_" + std::to_string(n) + " = " + std::string(row.name) + "(";
      for (std::size_t k = 0; k < n; ++k) every += k ? ", v" : "v";
      every += ")\n";
    }
    programs.push_back({"every template row", every + "end\n", false});
  }

  const std::string head = file_head();
  std::string crate = head;
  // A check's failure, or the gate's refusal (which no `attempt` takes),
  // ends that program's run only.
  std::string driver =
      "\nfn checked(f: fn()) -> Option<String> {\n"
      "  match std::panic::catch_unwind(f) { Ok(()) => None, Err(e) if e.is::<RunStop>() => None, Err(e) => Some(panic_text(&e)) }\n}\n";
  std::string calls = "fn main() {\n";
  std::vector<ProgramShown> expected(programs.size());
  std::size_t built = 0;
  for (std::size_t i = 0; i < programs.size(); ++i) {
    const Program& p = programs[i];
    std::string source = p.source;
    auto program = parser::parse_source(source);
    // A fragment of statements: as the body of a check.
    if (!program && p.sample) {
      source = "check sample\n" + p.source + "\nend\n";
      program = parser::parse_source(source);
    }
    if (!program) {
      EXPECT_TRUE(p.sample) << p.name << " does not parse";
      continue;  // prose around statements that do not parse alone
    }
    const Generated g = generate(*program);
    ASSERT_TRUE(g.text.starts_with(head)) << p.name;
    const std::string own = g.text.substr(head.size());
    const std::string mod = "p" + std::to_string(i);
    crate += "mod " + mod + " {\n#![allow(unused, unreachable_code)]\nuse super::*;\n" + own + "}\n";
    static const std::regex check_fn(R"(pub fn (check_[A-Za-z0-9_]*)\(\))");
    // The checks in turn, as a run takes them: a failure or a stop ends it.
    driver += "fn run_" + mod + "() {\n  run_reset();\n  println!(\"=== " + std::to_string(i) + "\");\n";
    for (std::sregex_iterator it(own.begin(), own.end(), check_fn), end; it != end; ++it)
      driver += "  if let Some(e) = checked(" + mod + "::" + (*it)[1].str() +
                ") { println!(\"!!! {}\", e); return; }\n  if run_stopped() { return; }\n";
    driver += "}\n";
    calls += "  run_" + mod + "();\n";
    ++built;
    if (p.compare) {
      spit(work / "p.qorv", source);
      const auto [out, status] = run_qorv("run p.qorv", work);
      // A run that fails part way has shown what it did up to there.
      if (status == 0 || out.find("\xF0\x9F\x9A\xA8 [") != std::string::npos || out.find("ACTION [") != std::string::npos) {
        expected[i] = program_shown_by_run(out);
        expected[i].ran = true;
      }
    }
  }
  EXPECT_GT(built, compared + 20);
  driver += calls + "}\n";
  spit(work / "all.rs", crate);
  spit(work / "driver.rs", driver);
  const std::string cmd = (src / "tests/rust/build_with_serde.sh").string() + " '" + (work / "all.rs").string() +
                          "' '" + (work / "crate").string() + "' '" + (work / "driver.rs").string() + "' > '" +
                          (work / "out.txt").string() + "' 2> '" + (work / "rustc.log").string() + "'";
  if (std::system(cmd.c_str()) != 0) {
    // The compiler's errors, without its warnings.
    std::istringstream log(slurp(work / "rustc.log"));
    std::string errors;
    int keep = 0;
    for (std::string line; std::getline(log, line);) {
      if (line.starts_with("error")) keep = 12;
      if (keep-- > 0) errors += line + "\n";
    }
    FAIL() << errors.substr(0, 30000);
  }

  // The driver's output, by program.
  std::map<std::size_t, std::string> by_program;
  std::istringstream lines(slurp(work / "out.txt"));
  std::size_t current = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("=== ")) current = std::stoul(line.substr(4));
    else by_program[current] += line + "\n";
  }
  // Every difference from the run is a failure: alerts equal and in order,
  // each notification in order carries the run's message, and each module's
  // actions come in the run's order, each naming the run's arguments.
  for (std::size_t i = 0; i < programs.size(); ++i) {
    const std::string& got = by_program[i];
    const ProgramShown& want = expected[i];
    if (!want.ran) continue;
    const ProgramShown have = program_shown_by_rust(got);
    const std::string& name = programs[i].name;
    EXPECT_EQ(have.alerts, want.alerts) << name << "\n" << got;
    EXPECT_EQ(have.messages.size(), want.messages.size()) << name << "\n" << got;
    for (std::size_t k = 0; k < want.messages.size() && k < have.messages.size(); ++k)
      EXPECT_NE(have.messages[k].find(want.messages[k]), std::string::npos) << name << ": " << want.messages[k] << "\n" << got;
    for (const auto& [module, acts] : want.actions) {
      const auto it = have.actions.find(module);
      const std::size_t n = it == have.actions.end() ? 0 : it->second.size();
      EXPECT_EQ(n, acts.size()) << name << ": actions of " << module << "\n" << got;
      for (std::size_t k = 0; k < acts.size() && k < n; ++k)
        for (const auto& word : acts[k])
          EXPECT_NE(it->second[k].front().find(word), std::string::npos)
              << name << ": " << module << " action " << k << " lacks " << word << "\n" << got;
    }
    for (const auto& [module, acts] : have.actions)
      if (!want.actions.contains(module) && (module == "firewall" || module == "edr" || module == "iam" || module == "aws"))
        ADD_FAILURE() << name << ": " << module << " acts where the run does not\n" << got;
    const bool run_shows_angle = std::any_of(want.alerts.begin(), want.alerts.end(), [](const std::string& a) { return a.find('<') != std::string::npos; });
    if (!run_shows_angle) {
      EXPECT_EQ(got.find('<'), std::string::npos) << name << " shows a placeholder\n" << got;
    }
  }
}

}  // namespace
}  // namespace qorv::rustgen
