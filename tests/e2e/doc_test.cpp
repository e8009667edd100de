#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"

namespace qorv::e2e {
namespace {

namespace fs = std::filesystem;

std::map<std::string, std::string> tree(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) out[fs::relative(e.path(), root).generic_string()] = slurp(e.path());
  return out;
}

const char* kPlaybook = "-- Blocks the source.\ncheck Main\n  alert low message \"hi\"\nend\n";

TEST(DocGen, WritesTheSiteIntoMissingParentsAndRerunsIdentically) {
  TempDir dir;
  dir.write("a.qorv", kPlaybook);
  dir.write("B.QORV", "check Upper\nend\n");
  dir.write("sub/c.qorv", "check Nested\nend\n");
  const Outcome first = run_qorv({"doc", "gen", "-o", "site/out"}, dir.path());
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.out, "Generating documentation…\n✓ Documentation site written to site/out/\n"
                       "  Open site/out/index.html to get started.\n");
  const auto written = tree(dir.path() / "site/out");
  EXPECT_EQ(written.size(), 25u);
  const std::string& api = written.at("api/index.html");
  EXPECT_NE(api.find("<code>a.qorv</code>"), std::string::npos);
  EXPECT_NE(api.find("<p class='doc'>Blocks the source.</p>"), std::string::npos);
  EXPECT_EQ(api.find("Upper"), std::string::npos);
  EXPECT_EQ(api.find("Nested"), std::string::npos);

  dir.write("site/out/mine.txt", "keep me");
  const Outcome again = run_qorv({"doc", "gen", "-o", "site/out"}, dir.path());
  ASSERT_EQ(again.status, 0) << again.err;
  auto rerun = tree(dir.path() / "site/out");
  EXPECT_EQ(rerun.at("mine.txt"), "keep me");
  rerun.erase("mine.txt");
  EXPECT_EQ(rerun, written);
}

TEST(DocGen, NothingToDocumentOrABadFileWritesNothing) {
  TempDir empty;
  empty.write("sub/only.qorv", "check Nested\nend\n");
  const Outcome none = run_qorv({"doc", "gen"}, empty.path());
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(none.out, "Generating documentation…\n  No .qorv files found in current directory.\n");
  EXPECT_FALSE(fs::exists(empty.path() / "docs"));

  TempDir bad;
  bad.write("a.qorv", kPlaybook);
  bad.write("b.qorv", "check Broken\n  alert low message\n");
  const Outcome o = run_qorv({"doc", "gen"}, bad.path());
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("parse error: "), std::string::npos) << o.err;
  EXPECT_FALSE(fs::exists(bad.path() / "docs"));
}

TEST(DocGen, OutputThatCannotBeCreatedIsReported) {
  TempDir dir;
  dir.write("a.qorv", kPlaybook);
  dir.write("docs", "a file in the way");
  const Outcome o = run_qorv({"doc", "gen"}, dir.path());
  EXPECT_EQ(o.status, 1);
  EXPECT_FALSE(o.err.empty());
}

// The playbooks on the pages run as written (without an event, so the
// brute-force one, which acts on the event's address, is left out).
TEST(DocGen, PagePlaybooksRun) {
  TempDir dir;
  dir.write("a.qorv", kPlaybook);
  ASSERT_EQ(run_qorv({"doc", "gen"}, dir.path()).status, 0);
  const char* pages[] = {"getting-started.html", "examples/ransomware.html", "examples/cloud-key-leak.html",
                         "examples/devsecops.html", "examples/zero-trust.html", "concepts/intent-physics.html"};
  const std::regex block(R"re(<pre class="qorv"><code>([\s\S]*?)</code></pre>)re");
  for (const char* page : pages) {
    const std::string text = slurp(dir.path() / "docs" / page);
    std::string playbook;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), block); it != std::sregex_iterator(); ++it)
      playbook += html_unescape((*it)[1]) + "\n";
    TempDir run;
    run.write("p.qorv", playbook);
    const Outcome o = run_qorv({"run", "p.qorv"}, run.path());
    EXPECT_EQ(o.status, 0) << page << "\n" << o.err;
  }
}

// The code blocks of one class on a page, unescaped.
std::vector<std::string> blocks(const std::string& page, std::string_view cls) {
  std::vector<std::string> out;
  const std::string open = "<pre class=\"" + std::string(cls) + "\"><code>", close = "</code></pre>";
  for (std::size_t p = 0; (p = page.find(open, p)) != std::string::npos;) {
    p += open.size();
    const std::size_t e = page.find(close, p);
    out.push_back(html_unescape(page.substr(p, e - p)));
    p = e;
  }
  return out;
}

// `guard` read the program: it passed or found violations, but reading,
// lexing and parsing went through, and no word of it is misspelt: nothing
// it names is undefined, no statement of it is without effect, no function
// is defined twice.
bool guard_reads(const TempDir& dir, const std::string& source, std::string& why) {
  dir.write("sample.qorv", source);
  const Outcome o = run_qorv({"guard", "sample.qorv"}, dir.path());
  bool misspelt = false;
  for (const char* finding : {"\u00d7 undefined name '", "\u00d7 this statement has no effect", "\u00d7 duplicate definition"})
    misspelt |= o.err.find(finding) != std::string::npos;
  if (!misspelt && (o.status == 0 || o.err.find("guard violation(s) found") != std::string::npos)) return true;
  why += o.err;
  return false;
}

// Empty when the sample reads as a whole playbook or as the body of a
// check; else what guard said of both. The form its first word suggests is
// tried first.
std::string sample_fault(const TempDir& dir, const std::string& sample) {
  static const std::regex item(R"(^(\s*(--[^\n]*)?\n)*\s*(\S+\s+)?(check|intent|define|record|import)\b)");
  std::string playbook = sample + "\n", body = "check Sample\n" + sample + "\nend\n", why;
  if (!std::regex_search(sample, item)) std::swap(playbook, body);
  if (guard_reads(dir, playbook, why) || guard_reads(dir, body, why)) return {};
  return why;
}

// What a reader copies from a page works: every code sample is a whole
// playbook, or statements that stand as the body of a check; no shell line
// carries a `--` remark, which a shell would pass on as arguments.
TEST(DocGen, EverySampleReads) {
  TempDir dir;
  dir.write("a.qorv", kPlaybook);
  ASSERT_EQ(run_qorv({"doc", "gen"}, dir.path()).status, 0);
  struct Sample {
    std::string page, text, fault;
  };
  std::vector<Sample> samples;
  std::size_t shell_lines = 0;
  for (const auto& [page, text] : tree(dir.path() / "docs")) {
    if (!page.ends_with(".html")) continue;
    for (auto& sample : blocks(text, "qorv")) samples.push_back({page, std::move(sample), {}});
    for (const auto& block : blocks(text, "shell")) {
      std::istringstream lines(block);
      for (std::string line; std::getline(lines, line);) {
        ++shell_lines;
        std::istringstream words(line);
        for (std::string w; words >> w;) EXPECT_NE(w, "--") << page << ": " << line;
      }
    }
  }
  // Three at a time: one process per form of each sample.
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < 3; ++w)
    workers.emplace_back([&] {
      TempDir own;
      for (std::size_t i; (i = next++) < samples.size();) samples[i].fault = sample_fault(own, samples[i].text);
    });
  for (auto& w : workers) w.join();
  for (const auto& s : samples) EXPECT_EQ(s.fault, "") << s.page << ":\n" << s.text;
  EXPECT_GT(samples.size(), 40u);
  EXPECT_GT(shell_lines, 8u);
}

// The taint page's example holds: the finding it quotes is the one guard
// gives, a warning outside a project and a violation under strict tracking.
TEST(DocGen, TaintPageExampleHolds) {
  TempDir dir;
  dir.write("a.qorv", kPlaybook);
  ASSERT_EQ(run_qorv({"doc", "gen"}, dir.path()).status, 0);
  const std::string finding = "tainted value 'event_source_ip' passed to kinetic action 'firewall block'";
  const std::string page = slurp(dir.path() / "docs/concepts/taint-tracking.html");
  ASSERT_NE(page.find("<code>firewall block ip event_source_ip</code> gives the finding \"" + finding + "\""),
            std::string::npos) << page;

  TempDir loose;
  loose.write("p.qorv", "check c\n  do\n    firewall block ip event_source_ip\n  end\nend\n");
  Outcome o = run_qorv({"guard", "p.qorv"}, loose.path());
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find(finding), std::string::npos) << o.out;

  TempDir strict;
  strict.write("p.qorv", "check c\n  do\n    firewall block ip event_source_ip\n  end\nend\n");
  strict.write("qorv.toml", project_manifest("taint_tracking = \"strict\"\n"));
  o = run_qorv({"guard", "p.qorv"}, strict.path());
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find(finding), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("1 guard violation(s) found"), std::string::npos) << o.err;
  o = run_qorv({"run", "p.qorv"}, strict.path());
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find(finding), std::string::npos) << o.err;
}

// Every href and src of every page names a file of the site.
TEST(DocGen, EveryLinkResolves) {
  TempDir dir;
  dir.write("a.qorv", kPlaybook);
  ASSERT_EQ(run_qorv({"doc", "gen"}, dir.path()).status, 0);
  const fs::path root = dir.path() / "docs";
  const std::regex link(R"((href|src)="([^"]*)\")");
  int links = 0;
  for (const auto& [rel, text] : tree(root)) {
    if (!rel.ends_with(".html")) continue;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), link); it != std::sregex_iterator(); ++it) {
      const std::string target = (*it)[2];
      ++links;
      EXPECT_TRUE(fs::is_regular_file((root / rel).parent_path() / target)) << rel << " -> " << target;
    }
  }
  EXPECT_GT(links, 25 * 20);
}

}  // namespace
}  // namespace qorv::e2e
