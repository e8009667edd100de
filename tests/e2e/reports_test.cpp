// `ycf` and `quiltar` through the real binary: options, files written,
// notices and refusals.
#include <gtest/gtest.h>

#include "harness.h"

namespace qorv::e2e {
namespace {

// The single alert covers three controls, so tests using this playbook expect 3 of 27 controls
// mapped and 24 gaps.
const char* kThreeFrameworks =  // alert: RS.CO-2, CC7.2, GDPR-Art.33
    "check notify_team\n  alert high \"suspicious login\"\nend\n";
// A print maps to no control, so reports on this playbook show 0 covered and 27 gaps.
const char* kNone = "check quiet\n  print(\"nothing to do\")\nend\n";

// The search resumes one character after each match, so overlapping matches count too: "aa" is
// found twice in "aaa".
std::size_t count_of(const std::string& s, const std::string& part) {
  std::size_t n = 0;
  for (auto at = s.find(part); at != std::string::npos; at = s.find(part, at + 1)) ++n;
  return n;
}

TEST(Ycf, NoActionsMeansNoSatisfiedSection) {
  TempDir dir;
  dir.write("p.qorv", kNone);
  Outcome o = run_qorv({"ycf", "p.qorv"}, dir.path());
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");
  // The prefix runs from the title straight into the gap list, so a section inserted between the
  // totals and the gaps fails here.
  EXPECT_TRUE(o.out.starts_with("YCF YCF Compliance Analysis \u2014 p.qorv\n  Controls mapped  : 0\n"
                                "  Gaps             : 27\n  Coverage         : 0%\n\n\u26a0 Gaps:\n"));
  // The bracket in the pattern keeps the "Gaps:" heading out of the count, leaving one match per
  // listed control.
  EXPECT_EQ(count_of(o.out, "\n  \u26a0 ["), 27u);
  EXPECT_EQ(o.out.find("Satisfied"), std::string::npos);
}

// A playbook that does not parse maps nothing: the command says why, and
// never reports its controls as gaps of a playbook that covers none.
TEST(Ycf, PlaybookThatDoesNotParseIsAnError) {
  TempDir dir;
  dir.write("p.qorv", "check broken\n  do\n");
  for (const char* html : {"", "--html"}) {
    std::vector<std::string> args{"ycf", "p.qorv"};
    // An empty entry adds no argument, so that pass asks for the plain text report.
    if (*html) args.emplace_back(html);
    Outcome o = run_qorv(args, dir.path());
    EXPECT_EQ(o.status, 1) << html;
    EXPECT_EQ(o.out, "") << html;
    EXPECT_EQ(o.err, "Error: parse error: unexpected token Eof, expected End\n") << html;
  }
}

TEST(Ycf, OutputWithoutHtmlIsIgnored) {
  TempDir dir;
  dir.write("p.qorv", kThreeFrameworks);
  Outcome o = run_qorv({"ycf", "p.qorv", "-o", "r.html"}, dir.path());
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find("  Controls mapped  : 3\n"), std::string::npos);
  // Without --html the -o option is accepted but has no effect: the report goes to standard output
  // and no file appears.
  EXPECT_FALSE(dir.read("r.html"));
}

TEST(Ycf, HtmlOnStandardOutputWithoutFinalNewline) {
  TempDir dir;
  dir.write("p.qorv", kThreeFrameworks);
  Outcome o = run_qorv({"ycf", "--html", "p.qorv"}, dir.path());
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(o.out.starts_with("<!DOCTYPE html>\n"));
  EXPECT_TRUE(o.out.ends_with("</html>"));
  EXPECT_NE(o.out.find("<title>YCF Report \u2014 p.qorv</title>"), std::string::npos);
  // The line break and indentation between the cells are part of the match, so reindenting the
  // page's table breaks this check.
  EXPECT_NE(o.out.find("<td><code>alert</code></td>\n              <td>notify_team</td>"), std::string::npos);
}

TEST(Ycf, HtmlToFileWithNotice) {
  TempDir dir;
  dir.write("p.qorv", kThreeFrameworks);
  // The earlier content shows that the report replaces the file; appending to it would fail the
  // check on how the page starts.
  dir.write("r.html", "old");
  Outcome o = run_qorv({"ycf", "p.qorv", "--html", "-o", "r.html"}, dir.path());
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "\u2713 YCF HTML report: r.html\n");
  auto page = dir.read("r.html");
  ASSERT_TRUE(page);
  EXPECT_TRUE(page->starts_with("<!DOCTYPE html>"));
  EXPECT_NE(page->find("<h2>Gaps (24)</h2>"), std::string::npos);
}

TEST(Ycf, HostileFileNameIsEscapedInThePage) {
  TempDir dir;
  // The name already holds an escaped ampersand, to show that escaping treats it as plain text and
  // does not skip it.
  const std::string name = "<img src=x onerror=alert(1)>&amp;.qorv";
  dir.write(name, kThreeFrameworks);
  Outcome o = run_qorv({"ycf", "--html", name}, dir.path());
  EXPECT_EQ(o.status, 0) << o.err;
  // Each & of the name becomes &amp;, so its &amp; turns into &amp;amp;. Replacing < before &
  // would instead spoil the new &lt; into &amp;lt;.
  const std::string safe = "YCF Report \u2014 &lt;img src=x onerror=alert(1)&gt;&amp;amp;.qorv";
  EXPECT_NE(o.out.find("<title>" + safe + "</title>"), std::string::npos);
  EXPECT_NE(o.out.find("<h1>" + safe + "</h1>"), std::string::npos);
  EXPECT_EQ(o.out.find("<img"), std::string::npos);
}

TEST(Reports, BrokenPlaybooksAreErrorsForBoth) {
  TempDir dir;
  // The unclosed string stops the lexer. In the second file the only `end` closes `do`, so the
  // check stays open and the parser fails.
  dir.write("lex.qorv", "check c\n  alert high \"open\nend\n");
  dir.write("parse.qorv", "check c\n  do\nend\n");
  // The list's element type is deduced from the first entry alone, so that entry must spell out
  // its type; the other braces convert to it.
  for (std::vector<std::string> args : {std::vector<std::string>{"ycf"}, {"ycf", "--html"}, {"quiltar"}}) {
    for (const char* file : {"lex.qorv", "parse.qorv"}) {
      // A fresh copy for each file keeps the first file name out of the second command.
      auto a = args;
      a.push_back(file);
      Outcome o = run_qorv(a, dir.path());
      EXPECT_EQ(o.status, 1) << args[0] << " " << file;
      EXPECT_EQ(o.out, "");
      // One side must be a std::string so that the text is compared, not two pointers.
      const std::string want = file == std::string("lex.qorv") ? "Error: lex error: " : "Error: parse error: ";
      EXPECT_TRUE(o.err.starts_with(want)) << o.err;
    }
  }
  EXPECT_FALSE(dir.read("quiltar_report.html"));
}

TEST(Reports, CapitalExtensionIsRefused) {
  TempDir dir;
  // The content is valid, so only the capitals in the extension can cause the refusal.
  dir.write("P.QORV", kThreeFrameworks);
  for (const char* cmd : {"ycf", "quiltar"}) {
    Outcome o = run_qorv({cmd, "P.QORV"}, dir.path());
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "Error: 'P.QORV' is not a recognised Qor source file (.qorv or .qo)\n");
  }
}

TEST(Quiltar, DefaultOutputReplacesTheFile) {
  TempDir dir;
  dir.write("p.qorv", kThreeFrameworks);
  dir.write("quiltar_report.html", "stale");
  Outcome o = run_qorv({"quiltar", "p.qorv"}, dir.path());
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.out, "\u2713 Quiltar report: quiltar_report.html\n  \u2139 Controls covered: 3/27\n");
  auto page = dir.read("quiltar_report.html");
  ASSERT_TRUE(page);
  EXPECT_NE(page->find("<title>Qorv Incident Report</title>"), std::string::npos);
  // One event per covered control, a second apart.
  EXPECT_EQ(count_of(*page, "<td style=\"white-space:nowrap;color:#8b949e\">"), 3u);
  // The style prefix stops before its closing bracket, which each entry supplies along with the
  // second the event is placed at.
  for (const char* t : {">0</td>", ">1</td>", ">2</td>"})
    EXPECT_NE(page->find(std::string("<td style=\"white-space:nowrap;color:#8b949e\"") + t), std::string::npos);
  EXPECT_NE(page->find("<td>[CC7.2] Security incidents are identified \u2014 alert</td>"), std::string::npos);
  // Three events at seconds 0, 1 and 2 span two seconds, not three.
  EXPECT_NE(page->find("<div class=\"num\">2s</div>"), std::string::npos);
  // 3 of 27 is 11.1%, shown as 11%, and 27 - 3 leaves 24 gaps.
  EXPECT_NE(page->find("<h2>Compliance Coverage (11% overall, 24 gaps)</h2>"), std::string::npos);
  // The chart takes whole percentages written with one decimal: 1 of 7 is 14.28%, which appears as
  // 14.0.
  EXPECT_NE(page->find("data: [14.0,17.0,0.0,0.0,25.0],"), std::string::npos);
  EXPECT_NE(page->find("<td>NIST CSF</td>\n              <td>1/7</td>\n              <td>14%</td>"),
            std::string::npos);
}

TEST(Quiltar, TitleAndOutputOptions) {
  TempDir dir;
  dir.write("p.qorv", kNone);
  Outcome o = run_qorv({"quiltar", "p.qorv", "--title", "Breach <2026> & co", "-o", "out/r.html"}, dir.path());
  // A missing directory is the system's error; nothing is printed.
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
  EXPECT_NE(o.err.find("No such file or directory"), std::string::npos) << o.err;
  // Writing a file below out/ creates the directory, so the same command now succeeds.
  dir.write("out/.keep", "");
  o = run_qorv({"quiltar", "p.qorv", "--title", "Breach <2026> & co", "-o", "out/r.html"}, dir.path());
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "\u2713 Quiltar report: out/r.html\n  \u2139 Controls covered: 0/27\n");
  auto page = dir.read("out/r.html");
  ASSERT_TRUE(page);
  EXPECT_NE(page->find("<h1>Breach &lt;2026&gt; &amp; co</h1>"), std::string::npos);
  EXPECT_NE(page->find("<h2>Compliance Coverage (0% overall, 27 gaps)</h2>"), std::string::npos);
  EXPECT_FALSE(dir.read("quiltar_report.html"));
}

TEST(Ycf, UnwritableOutputIsTheSystemError) {
  // A directory in the output's place fails even for root.
  TempDir dir;
  dir.write("p.qorv", kThreeFrameworks);
  // Writing taken/x makes `taken` a directory, which cannot be opened as the output file.
  dir.write("taken/x", "");
  Outcome o = run_qorv({"ycf", "p.qorv", "--html", "-o", "taken"}, dir.path());
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
  // Only the prefix is compared, because the rest of the message comes from the system.
  EXPECT_TRUE(o.err.starts_with("Error: ")) << o.err;
}

}  // namespace
}  // namespace qorv::e2e
