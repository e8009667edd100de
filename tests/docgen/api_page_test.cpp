/*
 * Checks the HTML of the API reference page, and the escaping and page frame it relies on. Most
 * tests parse a short playbook and hand the tree, together with the same source text, to
 * generate_api_page, then look for a fragment of the result. Looking for fragments leaves the rest
 * of the page free to change. The last tests call html_escape and wrap_page directly, where the
 * rule on who escapes what is pinned.
 */
#include <gtest/gtest.h>

#include <string>

#include "docgen/docgen.h"
#include "parser/parser.h"

namespace qorv::doc {
namespace {

// Parses the source and renders it as the only file of a page. A source that does not parse is
// recorded as a failure and gives an empty string, so the program is not dereferenced and the
// caller's search simply finds nothing. The page gets a pointer to the local program, which must
// stay alive until the call returns.
std::string api_of(const std::string& source, const char* path = "./play.qorv") {
  auto program = parser::parse_source(source);
  EXPECT_TRUE(program.has_value()) << source;
  if (!program) return {};
  return generate_api_page({{path, &*program, source}});
}

struct ApiCase {
  const char* name;
  std::string source;
  std::string expected;  // a fragment of the page
};

// Several fragments run on to the closing tags, because that is what proves that no meta span
// follows the name. The parts of an intent's meta come in a fixed order, not that of the source:
// risk_level is written first but shown last. A return type written List[Text] is shown with angle
// brackets, so it has to be escaped. A comment loses its two leading hyphens, which leaves "-" of
// "---".
TEST(ApiPage, EntriesMetaAndDocComments) {
  const ApiCase cases[] = {
      {"check with intent",
       "check Main intent DefaultPolicy\n  alert low message \"x\"\nend\n",
       "<div class='item check'>\n  <div class='item-header'><span class='kind'>check</span> <span "
       "class='name'>Main</span> <span class='meta'>intent: <code>DefaultPolicy</code></span></div>\n</div>\n"},
      {"check without intent has no meta span",
       "check Plain\n  alert low message \"x\"\nend\n",
       "<span class='name'>Plain</span></div>\n</div>\n"},
      {"function meta with escaped return type",
       "define Probe(host: IP, count: Number): List[Text]\n  return [\"a\"]\nend\n",
       "<span class='meta'>(host: IP, count: Number) → List&lt;Text&gt;</span>"},
      {"function without parameters",
       "define Noop()\n  return 1\nend\n",
       "<span class='name'>Noop</span> <span class='meta'>()</span>"},
      {"intent meta parts",
       "intent Limits {\n  risk_level: high\n  max_targets: 10\n"
       "  allowed_actions: [\"alert\", \"notify\"]\n}\n",
       "<span class='meta'>max_targets: 10 | allows: alert, notify | risk: high</span>"},
      {"intent with only prohibited actions",
       "intent Deny {\n  prohibited_actions: [\"process.kill\"]\n}\n",
       "<span class='name'>Deny</span></div>"},
      {"two comment lines joined by one blank",
       "import \"lib.qorv\"\n-- Blocks brute force\n-- sources.\ncheck Guard\n  alert low message \"x\"\nend\n",
       "<p class='doc'>Blocks brute force sources.</p>"},
      {"three hyphens give one hyphen",
       "import \"lib.qorv\"\n---\ncheck Dash\n  alert low message \"x\"\nend\n",
       "<p class='doc'>-</p>"},
      {"whole name: Main does not take the comments of MainFlow",
       "-- top\n-- about flow\ncheck MainFlow\n  alert low message \"a\"\nend\n-- about main\ncheck Main\n"
       "  alert low message \"b\"\nend\n",
       "<span class='name'>Main</span></div>\n  <p class='doc'>about main</p>"},
      {"doc text is escaped, single quote kept",
       "import \"lib.qorv\"\n-- a & b <c> \"d\" 'e'\ncheck Esc\n  alert low message \"x\"\nend\n",
       "<p class='doc'>a &amp; b &lt;c&gt; &quot;d&quot; &#39;e&#39;</p>"},
  };
  for (const auto& c : cases) EXPECT_NE(api_of(c.source).find(c.expected), std::string::npos) << c.name << "\n" << api_of(c.source);
}

// A comment belongs to a declaration only when it stands directly above it. The first case has no
// line above, and in the second a blank line cuts the comment off.
TEST(ApiPage, NoDocTextCases) {
  const std::string cases[] = {
      "check First\n  alert low message \"x\"\nend\n",                      // declared on line 1
      "import \"lib.qorv\"\n-- far away\n\ncheck Gap\n  alert low message \"x\"\nend\n",  // blank line between
  };
  for (const auto& s : cases) EXPECT_EQ(api_of(s).find("class='doc'"), std::string::npos) << s;
}

// The leading "./" is dropped from a shown path and the rest is escaped; a path that is not valid
// UTF-8 is shown as unknown.qorv. A file without items and a page without files each get their own
// message.
TEST(ApiPage, FileHeadersAndEmptyFiles) {
  auto program = parser::parse_source("");
  ASSERT_TRUE(program);
  const std::string bad_utf8 = "./\xff\xfe.qorv";
  const std::string page = generate_api_page({{"./a&b.qorv", &*program, ""}, {bad_utf8, &*program, ""}});
  EXPECT_NE(page.find("<h2 class='file-header'><code>a&amp;b.qorv</code></h2>\n<p class='empty'>No top-level items found.</p>"),
            std::string::npos);
  EXPECT_NE(page.find("<code>unknown.qorv</code>"), std::string::npos);
  EXPECT_NE(generate_api_page({}).find("<p class='empty'>No .qorv source files found in the current directory.</p>"),
            std::string::npos);
  EXPECT_NE(page.find("<title>API Reference — Qorv Documentation</title>"), std::string::npos);
  EXPECT_NE(page.find("href=\"../style.css\""), std::string::npos);
}

TEST(ApiPage, ImportNamesItsPath) {
  const std::string page = api_of("-- shared helpers\nimport \"lib/common.qorv\"\n");
  EXPECT_NE(page.find("<span class='kind'>import</span> <span class='name'>lib/common.qorv</span></div>\n  <p class='doc'>shared helpers</p>"),
            std::string::npos)
      << page;
}

TEST(ApiPage, RecordFieldsWithOptionalMark) {
  auto program = parser::parse_source("record Host\n  id: Text\n  note: Text\nend\n");
  ASSERT_TRUE(program);
  // Index 1 is the note field. std::get throws if the first item is anything but a record.
  std::get<ast::RecordDef>(program->items[0]).fields[1].optional = true;  // no syntax sets it yet
  const std::string page = generate_api_page({{"./r.qorv", &*program, ""}});
  EXPECT_NE(page.find("<span class='meta'>id: Text, note?: Text</span>"), std::string::npos) << page;
}

// Escaping is not idempotent: "&amp;" turns into "&amp;amp;". Text must therefore pass through it
// exactly once.
TEST(HtmlEscape, Table) {
  const std::pair<std::string, std::string> cases[] = {
      {"a & b", "a &amp; b"}, {"<x>", "&lt;x&gt;"}, {"\"q\"", "&quot;q&quot;"},
      {"it's", "it&#39;s"},       {"&amp;", "&amp;amp;"}, {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(html_escape(in), out) << in;
}

// Only the title is escaped here. The body goes in untouched, so whoever builds it must have
// escaped its text already. The root is put in front of each relative link: "../" suits a page one
// directory down, and an empty root gives plain "style.css".
TEST(WrapPage, TitleEscapedRootAndBodyAsGiven) {
  const std::string page = wrap_page("A & B", "../", "<p>x & y</p>");
  EXPECT_NE(page.find("<title>A &amp; B — Qorv Documentation</title>"), std::string::npos);
  EXPECT_NE(page.find("<p>x & y</p>"), std::string::npos);
  EXPECT_NE(page.find("<link rel=\"stylesheet\" href=\"../style.css\">"), std::string::npos);
  EXPECT_NE(page.find("<script src=\"../qorv-highlight.js\" defer></script>"), std::string::npos);
  EXPECT_NE(page.find("<a href=\"../index.html\">&#128274; Qorv</a>"), std::string::npos);
  const std::string top = wrap_page("Home", "", "");
  EXPECT_NE(top.find("href=\"style.css\""), std::string::npos);
  EXPECT_NE(top.find("<li class=\"section\">Commands</li>"), std::string::npos);
  EXPECT_NE(top.find("Generated by <b>qorv doc gen</b> &mdash;\nQorv 1.22 (Tolvane)"), std::string::npos);
}

}  // namespace
}  // namespace qorv::doc
