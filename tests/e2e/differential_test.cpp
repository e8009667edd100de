// Ordinary playbooks (the examples, the samples of the generated docs, the
// fixtures) through `guard` and `run` inside a `qorv init` project whose
// settings make some of them refuse (a tight bound on every check, the
// documentation ranges protected). Without an event every target is fixed
// by the source, so whatever `run` refuses as a safety or intent matter
// `guard` reports with the same text, and `run` refuses it before its first
// action.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "harness.h"

namespace qorv::e2e {
namespace {

namespace fs = std::filesystem;

struct Playbook {
  std::string name;
  std::string source;
};

// The examples, the fixtures, and each qorv sample of the generated docs
// (a whole playbook, or the body of a check).
std::vector<Playbook> corpus(const fs::path& scratch) {
  std::vector<Playbook> out;
  const fs::path src(QORV_SOURCE_DIR);
  for (const auto* dir : {"examples", "tests/e2e/fixtures"})
    for (const auto& e : fs::directory_iterator(src / dir))
      if (e.path().extension() == ".qorv") out.push_back({e.path().filename().string(), slurp(e.path())});
  std::ofstream(scratch / "a.qorv") << "check a\n  alert low \"x\"\nend\n";
  EXPECT_EQ(run_qorv({"doc", "gen"}, scratch).status, 0);
  static const std::regex item(R"(^(\s*(--[^\n]*)?\n)*\s*(\S+\s+)?(check|intent|define|record|import)\b)");
  const std::string open = "<pre class=\"qorv\"><code>", close = "</code></pre>";
  for (const auto& e : fs::recursive_directory_iterator(scratch / "docs")) {
    if (e.path().extension() != ".html") continue;
    const std::string page = slurp(e.path());
    int n = 0;
    for (std::size_t p = 0; (p = page.find(open, p)) != std::string::npos;) {
      p += open.size();
      const std::size_t end = page.find(close, p);
      std::string sample = html_unescape(page.substr(p, end - p));
      if (!std::regex_search(sample, item)) sample = "check sample\n" + sample + "\nend\n";
      out.push_back({fs::relative(e.path(), scratch).string() + "#" + std::to_string(n++), sample + "\n"});
      p = end;
    }
  }
  return out;
}

// The message of a refusal `run` reports as a matter of safety or intent,
// without the stage's words before it; empty for any other outcome.
std::string safety_refusal(const Outcome& run) {
  if (run.status == 0) return {};
  std::istringstream lines(run.err);
  for (std::string line; std::getline(lines, line);) {
    for (std::string_view prefix : {"Error: ", "runtime error: ", "runtime panic: "})
      if (line.starts_with(prefix)) line.erase(0, prefix.size());
    line.erase(0, line.find_first_not_of(' '));
    // An action left without a target names event data, which only the run
    // knows (no event here): not a reason the source fixes.
    if (line.find("without a target") != std::string::npos) return {};
    for (std::string_view marker : {"Safety: ", "blast radius ", "action '", "kinetic action '"})
      if (line.starts_with(marker)) return line;
  }
  return {};
}

TEST(Differential, GuardReportsWhatRunRefusesAndRunActsOnNone) {
  TempDir dir;
  ASSERT_EQ(run_qorv({"init", "p"}, dir.path()).status, 0);
  const fs::path root = dir.path() / "p";
  std::string manifest = slurp(root / "qorv.toml");
  manifest.replace(manifest.find("max_blast_radius = 10"), 21, "max_blast_radius = 2");
  std::ofstream(root / "qorv.toml") << manifest;
  std::string firewall = slurp(root / "integrations/firewall.toml");
  firewall.replace(firewall.find("exclude_ranges = ["), 18,
                   "exclude_ranges = [\"192.0.2.0/24\", \"198.51.100.0/24\", \"203.0.113.0/24\",");
  std::ofstream(root / "integrations/firewall.toml") << firewall;

  TempDir docs;
  const std::vector<Playbook> playbooks = corpus(docs.path());
  ASSERT_GT(playbooks.size(), 60u);

  struct Verdict {
    std::string refusal;  // what run refused, if a matter of safety or intent
    std::string fault;    // where guard and run disagree
  };
  std::vector<Verdict> verdicts(playbooks.size());
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < 3; ++w)
    workers.emplace_back([&, w] {
      const fs::path work = root / ("w" + std::to_string(w));
      fs::create_directories(work);
      for (std::size_t i; (i = next++) < playbooks.size();) {
        std::ofstream(work / "p.qorv") << playbooks[i].source;
        const Outcome run = run_qorv({"run", "p.qorv"}, work);
        Verdict& v = verdicts[i];
        v.refusal = safety_refusal(run);
        if (v.refusal.empty()) continue;
        if (run.out.find("\u26a1 ACTION") != std::string::npos)
          v.fault += "run acted before refusing: " + run.out + "\n";
        const Outcome guard = run_qorv({"guard", "--json", "p.qorv"}, work);
        const auto report = nlohmann::json::parse(guard.out, nullptr, false);
        bool found = false;
        if (report.is_object() && report.contains("violations"))
          for (const auto& m : report["violations"]) found |= m.is_string() && m.get<std::string>() == v.refusal;
        if (guard.status != 1 || !found) v.fault += "guard did not report it: " + guard.out + guard.err + "\n";
      }
    });
  for (auto& w : workers) w.join();

  std::size_t refused = 0;
  for (std::size_t i = 0; i < playbooks.size(); ++i) {
    refused += !verdicts[i].refusal.empty();
    EXPECT_EQ(verdicts[i].fault, "") << playbooks[i].name << ": run refused \"" << verdicts[i].refusal << "\"\n"
                                     << playbooks[i].source;
  }
  // The settings bite: some of the corpus is refused.
  EXPECT_GT(refused, 3u);
}

}  // namespace
}  // namespace qorv::e2e
