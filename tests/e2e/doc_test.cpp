#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>

#include "harness.h"

namespace qorv::e2e {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream is(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(is), std::istreambuf_iterator<char>()};
}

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

std::string unescape(std::string s) {
  const std::pair<std::string, std::string> ents[] = {{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&amp;", "&"}};
  for (const auto& [from, to] : ents)
    for (std::size_t p = 0; (p = s.find(from, p)) != std::string::npos; p += to.size()) s.replace(p, from.size(), to);
  return s;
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
      playbook += unescape((*it)[1]) + "\n";
    TempDir run;
    run.write("p.qorv", playbook);
    const Outcome o = run_qorv({"run", "p.qorv"}, run.path());
    EXPECT_EQ(o.status, 0) << page << "\n" << o.err;
  }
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
