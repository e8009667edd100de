/*
 * Checks the documentation site as a list of files held in memory, each with a path and a text.
 * Small helpers pick a page by path, cut its code samples out and undo their escaping, so that
 * what a reader would copy can be given to the real parser. The parser also serves as the measure
 * for what the visual-syntax page says about icons. Only the highlighter test writes to disk,
 * since it runs the generated script in node.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "../needs_tool.h"
#include "docgen/docgen.h"
#include "parser/parser.h"

namespace qorv::doc {
namespace {

// Undoes the five entities, one kind at a time over the whole string. "&amp;" must come last:
// "&amp;lt;" stands for the text "&lt;", and decoding the ampersand first would turn it into "<".
std::string unescape(std::string s) {
  const std::pair<std::string, std::string> ents[] = {{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"},
                                                      {"&amp;", "&"}};
  // Stepping past the replacement keeps it from being read again. Otherwise "&amp;amp;" would
  // shrink to "&" instead of "&amp;".
  for (const auto& [from, to] : ents)
    for (std::size_t p = 0; (p = s.find(from, p)) != std::string::npos; p += to.size()) s.replace(p, from.size(), to);
  return s;
}

// Returns the decoded text of each playbook block, in page order. The opening tag must match to
// the letter, so code blocks marked in another way are left out. Without a closing tag the sample
// runs to the end of the page and the loop stops.
std::vector<std::string> samples(const std::string& page) {
  std::vector<std::string> out;
  const std::string open = "<pre class=\"qorv\"><code>", close = "</code></pre>";
  for (std::size_t p = 0; (p = page.find(open, p)) != std::string::npos;) {
    p += open.size();
    const std::size_t e = page.find(close, p);
    out.push_back(unescape(page.substr(p, e - p)));
    p = e;
  }
  return out;
}

// The pointer leads into the given vector and lives no longer than that does. It is null for an
// unknown path, and the tests dereference it at once, so the page names they use must match
// exactly.
const SiteFile* find(const std::vector<SiteFile>& files, std::string_view path) {
  for (const auto& f : files)
    if (f.path == path) return &f;
  return nullptr;
}

TEST(Site, TwentyFiveFilesInOrder) {
  const auto files = site_files({});
  const char* expected[] = {
      "style.css", "qorv-highlight.js", "index.html", "getting-started.html", "language-guide.html",
      "commands/index.html", "commands/core.html", "commands/security.html", "commands/cloud.html",
      "commands/devops.html", "commands/evidence.html", "commands/nerith.html", "commands/reporting.html",
      "examples/index.html", "examples/brute-force.html", "examples/ransomware.html",
      "examples/cloud-key-leak.html", "examples/devsecops.html", "examples/zero-trust.html",
      "concepts/kinetic-safety.html", "concepts/evidence-system.html", "concepts/intent-physics.html",
      "concepts/taint-tracking.html", "concepts/visual-syntax.html", "api/index.html"};
  // Must stop the test on a mismatch, because the loop below indexes both lists by the same
  // number.
  ASSERT_EQ(files.size(), std::size(expected));
  for (std::size_t i = 0; i < files.size(); ++i) EXPECT_EQ(files[i].path, expected[i]);
}

// Whole playbooks on the pages read back as programs.
TEST(Site, PlaybookSamplesParse) {
  const auto files = site_files({});
  const char* pages[] = {"examples/brute-force.html", "examples/ransomware.html", "examples/cloud-key-leak.html",
                         "examples/devsecops.html", "examples/zero-trust.html", "getting-started.html",
                         "concepts/intent-physics.html"};
  for (const char* page : pages) {
    const auto s = samples(find(files, page)->text);
    // An empty source parses without error, so a page that had lost its samples would pass
    // unnoticed without this check.
    ASSERT_FALSE(s.empty()) << page;
    std::string whole;
    // The samples of a page are read as one program. The added newline keeps the last line of one
    // from running into the first line of the next.
    for (const auto& one : s) whole += one + "\n";
    auto program = parser::parse_source(whole);
    EXPECT_TRUE(program.has_value()) << page << ": " << (program ? "" : program.error().message()) << "\n" << whole;
  }
  // The correct form on the kinetic page parses; the wrong one is there to be refused later.
  const auto kinetic = samples(find(files, "concepts/kinetic-safety.html")->text);
  // The count also guards the index below: sample 0 is the wrong form and sample 1 the correct
  // one.
  ASSERT_EQ(kinetic.size(), 2u);
  EXPECT_TRUE(parser::parse_source(kinetic[1]).has_value());
}

struct Required {
  const char* page;
  const char* text;
};

// The texts are compared with the raw page, so they carry entities such as &quot; as written. The
// closing pattern finds a pipe into sh, bash or zsh as a whole word; a pipe into sha256sum would
// pass, because more letters follow the "sh".
TEST(Site, PageContents) {
  const auto files = site_files({});
  const Required cases[] = {
      {"index.html", "<h1>&#128274; Qorv Documentation</h1>"},
      {"index.html", "Qorv 1.22 (Tolvane) — Yarrowmont Cybersecurity Programming Language"},
      {"index.html", "<div class=\"card-title\">Kinetic Safety</div><div class=\"card-desc\">How Qorv prevents accidental state changes outside sanctioned blocks.</div>"},
      {"index.html", "<h2>What is Qorv?</h2>"},
      {"getting-started.html", "<h2>Your first playbook</h2>"},
      {"getting-started.html", "sha256sum -c"},
      {"getting-started.html", "no access to the file system, processes or the environment"},
      {"language-guide.html", "<h2>Intent &amp; Physics</h2>"},
      {"language-guide.html", "<h2>File extensions</h2>"},
      {"language-guide.html", "or the short <code>.qo</code>"},
      {"commands/index.html", "<div class=\"card-title\">Evidence &amp; Blockchain</div>"},
      {"commands/core.html", "<h1>Core Language Commands</h1>"},
      {"commands/core.html", "when event_type == &quot;BruteForce&quot;"},
      {"commands/security.html", "Endpoint Detection and Response. All kinetic verbs require a <code>do</code> block."},
      {"commands/evidence.html", "<h1>Evidence &amp; Blockchain Commands</h1>"},
      {"commands/nerith.html", "<li>Minimum confidence threshold (default 0.70)</li>"},
      {"commands/nerith.html", "semantic analysis and intent validation"},
      {"commands/reporting.html", "<h2>ycf — Yarrowmont Compliance Framework</h2>"},
      {"examples/index.html", "<a href=\"zero-trust.html\">Zero Trust Gatekeeper</a> — verify device and session before granting access"},
      {"concepts/intent-physics.html", "<h1>Intent &amp; Physics Engine</h1>"},
      {"concepts/intent-physics.html", "enforces them at run time"},
      {"concepts/kinetic-safety.html", "exclusions and its blast radius"},
      {"concepts/taint-tracking.html", "<h1>Taint Tracking</h1>"},
      {"concepts/visual-syntax.html", "<tr><td>.🐯</td><td>Tiger (red team / adversary simulation)</td></tr>"},
      {"concepts/visual-syntax.html", "<tr><th>Emoji</th><th>Meaning</th><th>Used on</th></tr>"},
      {"concepts/intent-physics.html", "<title>Intent &amp; Physics — Qorv Documentation</title>"},
  };
  for (const auto& c : cases) EXPECT_NE(find(files, c.page)->text.find(c.text), std::string::npos) << c.page << ": " << c.text;
  // No download is piped into a shell.
  for (const auto& f : files) EXPECT_EQ(std::regex_search(f.text, std::regex(R"(\|\s*(ba|z)?sh\b)")), false) << f.path;
}

std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> out;
  std::istringstream in{std::string(text)};
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// The visual-syntax page names the markers source files take, and each icon
// of its table either is one of them or is said to be for display only.
TEST(Site, VisualSyntaxSaysWhichIconsSourceTakes) {
  const std::string page = find(site_files({}), "concepts/visual-syntax.html")->text;
  // Puts the icon in front of a plain statement inside a check. Whether that parses decides if the
  // language takes it as a marker.
  const auto reads = [](const std::string& icon) {
    return parser::parse_source("check c\n  " + icon + " set x = 1\nend\n").has_value();
  };
  const std::string take = "Source files take 23 markers: ";
  const std::size_t t = page.find(take);
  ASSERT_NE(t, std::string::npos);
  // The list runs from behind the 30 characters of the lead-in to the next full stop followed by a
  // space. With the lead-in at 100 and that stop at 190, it starts at 130 and is 60 long. The dot
  // of an icon such as .🐯 does not end it, as no space follows.
  const auto markers = words(page.substr(t + take.size(), page.find(". ", t) - t - take.size()));
  EXPECT_EQ(markers.size(), 23u);
  for (const auto& m : markers) EXPECT_TRUE(reads(m)) << m;

  const std::size_t d = page.find(" are display icons only");
  ASSERT_NE(d, std::string::npos);
  // Takes the sentence from its start up to the phrase found above. With the previous ". " at 200
  // and the phrase at 260, that is 58 characters from 202.
  const std::string display = page.substr(page.rfind(". ", d) + 2, d - page.rfind(". ", d) - 2);
  const std::size_t table = page.find("<h2>HUD Protocol Icons</h2>");
  const std::string rows = page.substr(table, page.find("</table>", table) - table);
  std::size_t icons = 0;
  for (std::size_t p = 0; (p = rows.find("<tr><td>", p)) != std::string::npos; ++icons) {
    // Skips the 8 characters of the row's opening tags to reach its first cell. The heading row
    // uses th cells, so it is neither read nor counted.
    p += 8;
    const std::string icon = rows.substr(p, rows.find("</td>", p) - p);
    const bool marker = std::find(markers.begin(), markers.end(), icon) != markers.end();
    EXPECT_EQ(marker, reads(icon)) << icon;
    // The two must differ: an icon is either listed as a marker or named as display only. Being in
    // both places fails, and so does being in neither.
    EXPECT_NE(marker, display.find(icon) != std::string::npos) << icon << " in: " << display;
  }
  EXPECT_EQ(icons, 15u);
}

// The highlighter run by a real JavaScript engine on one code block.
TEST(Site, HighlighterEscapesEverySpan) {
  QORV_NEEDS_TOOL(std::system("node --version >/dev/null 2>&1") == 0, "node");
  // Copies the text, because the list of files is a temporary that is gone after this statement.
  const auto js = find(site_files({}), "qorv-highlight.js")->text;
  // The process id keeps test runs going on side by side out of each other's directory.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("qorv_hl_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  {
    // The stream has to close at the end of this block, so that the whole script is on disk before
    // node reads it.
    std::ofstream os(dir / "run.js");
    // Stands in for the browser: whatever the selector, the script finds this one element, reads
    // its textContent and leaves the result in innerHTML. The sample has three lines.
    os << "var el = { textContent: 'set x = \"<b>&\" -- <i>\\nfirewall block ip a < b\\n  -- <c>' , innerHTML: '' };\n"
          "var document = { querySelectorAll: function () { return [el]; } };\n"
       << js << "\nprocess.stdout.write(el.innerHTML);\n";
  }
  const std::string cmd = "node " + (dir / "run.js").string() + " > " + (dir / "out.txt").string();
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::ifstream is(dir / "out.txt");
  const std::string out((std::istreambuf_iterator<char>(is)), std::istreambuf_iterator<char>());
  std::filesystem::remove_all(dir);
  EXPECT_NE(out.find("<span class=\"tok-str\">\"&lt;b&gt;&amp;\"</span>"), std::string::npos) << out;
  EXPECT_NE(out.find("<span class=\"tok-com\">-- &lt;i&gt;</span>"), std::string::npos) << out;
  EXPECT_NE(out.find("<span class=\"tok-mod\">firewall</span> <span class=\"tok-kin\">block</span> ip a &lt; b"),
            std::string::npos) << out;
  // A comment on a line of its own takes its indent into the span, while one behind code, as in
  // the first line, starts at the hyphens.
  EXPECT_NE(out.find("<span class=\"tok-com\">  -- &lt;c&gt;</span>"), std::string::npos) << out;
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2) << out;  // line structure kept
}

}  // namespace
}  // namespace qorv::doc
