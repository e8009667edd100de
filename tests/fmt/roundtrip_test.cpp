// Every fixture formats to text that reads back as the same program, and
// formatting that text again changes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ast/same.h"
#include "fmt_fixture.h"

namespace qorv::fmt {
namespace {

// The same items, compared as the command's item-by-item check compares them.
bool same_items(const ast::Program& a, const ast::Program& b) {
  // Items are paired by position, so the same items in another order are unequal, and so are lists
  // of different lengths, even when one begins with the whole of the other.
  return std::ranges::equal(a.items, b.items, ast::same_item);
}

// Owns its strings, unlike test::Case, because some texts do not exist as literals: "huge_float"
// is put together with 400 zeros at start-up, and the examples are read from disk.
struct Source {
  std::string name;
  std::string text;
};

// Sources whose exact layout is not the point: each holds a form that
// reads back differently unless the formatter writes it with care.
const Source kReadBack[] = {
    {"negation_of_negation", "check c\n print(-(-x))\n print(- -1)\n print(-(-(-y)))\nend"},
    {"grouping_left_right", "check c\n print((a + b) * c)\n print(a - (b - c))\n print(a / (b * c))\n"
                            " print((a or b) and c)\n print(a == (b == c))\nend"},
    {"not_forms", "check c\n print(not (a or b))\n print(not a == b)\n print(not a and b)\n"
                  " print(x == (not y))\n print(-(not z))\n print(not not w)\nend"},
    {"text_specials", "check c\n set q = \"say \\\"hi\\\"\"\n set b = \"C:\\\\dir\"\n"
                      " set r = \"\\{literal\\}\"\n set n = \"two\\nlines\\ttab\\r\"\nend"},
    {"interpolations", "check c\n print(\"a {x} b {y + 1} c\")\n print(\"{\\\"q\\\"} and {f(\\\"}\\\")}\")\n"
                       " print(\"{} empty\")\n print(\"x {1 +} y\")\n print(\"open { end\")\n"
                       " print(\"{a}\\{b\\}{}\")\n print(\"{ {a: 1} }\")\n print(\"obj {\\{ a: 1 \\}}\")\nend"},
    {"adjacent_text_parts", "check c\n print(\"{1 +}\\{a\\}{2 +}\")\n print(\"{1 +}\\{a\\}\")\n"
                            " print(\"\\{a\\}{1 +}\")\n print(\"{x}{ }\\{b\\}{}{\")\n print(\"{x}\\{b\\}{a b}{1 +}\")\nend"},
    {"large_numbers", "check c\n print(9223372036854775807)\n print(9223372036854775808.0)\n"
                      " print(123456789012345678901234567890.0)\n"
                      " print(0.1)\n print(12345678.125)\nend"},
    {"huge_float", "check c\n print(1" + std::string(400, '0') + ".0)\nend"},
    {"typed_items", "define f(a: IP, b: CIDR, c: list[list[Hash]], d: result[text, number]) : Boolean\n"
                    " set x: option[UserId] = a\n keep y: EvidencePack = b\n return true\nend\n"
                    "record Host\n addr: IP\n seen: Timeline\n score: RiskScore\n extra: map\n"
                    " owner: Person\n bytes: bytes\n never: never returns\nend"},
    {"intent_all_constraints",
     "intent full {\n max_targets: 10\n time_limit: 2 hours\n allowed_actions: [\"block\"]\n"
     " prohibited_actions: [\"delete\", \"wipe\"]\n requires_approval: manual\n"
     " exclude_scope: [\"10.0.0.0/8\"]\n risk_level: critical\n category: \"a \\\"b\\\"\"\n}"},
    {"every_statement_form",
     "check c intent full\n set a = 1\n change a = 2\n keep k = 3\n when a > 1\n  stop\n otherwise\n"
     "  break\n end\n do\n  firewall block ip \"1.1.1.1\"\n end\n each i in [1]\n  wait 5 seconds\n end\n"
     " while false\n  return 1\n end\n try\n  stop\n catch err\n  stop\n end\n alert high \"a\"\n"
     " notify teams to \"t\" message \"m\"\n notify custom_chat channel \"c\" message \"m\"\n"
     " pager trigger message \"p\"\n webhook to \"u\" body { k: \"v\" }\n"
     " ticket open title \"t\" severity medium team \"soc\"\n evidence record \"e\"\n"
     " proof make type \"p\" details {}\n audit log \"a\" details { who: \"me\" }\n"
     " export report format \"pdf\" to \"r.pdf\"\n hash verify \"f\" against \"h\"\n"
     " sign artifact \"s\"\n veltrix anchor \"p\"\n veltrix verify \"f\"\n veltrix notarize \"r\"\n"
     " veltrix ping 1\n nerith summarize \"x\"\n print(a)\nend"},
    {"filler_words_as_values",
     "check c\n alert high (message)\n return (value)\n hash verify (file) against file\n"
     " veltrix anchor (evidence_pack)\n veltrix verify (file)\n veltrix notarize (report)\n"
     " return value\nend"},
    {"argument_runs",
     "check c\n do\n  edr isolate a (-1)\n  edr isolate (x) (-1) 2\n  edr isolate 5 (minutes)\n"
     "  firewall block (set) (when) (and) x\n  iam revoke user not x\n  edr isolate (x) (a + b) * c\n"
     "  edr isolate (y) (random true or false)\n end\nend"},
    {"phrase_expressions",
     "check c\n set d = random bytes 16 + random true or false\n set g = make map\n"
     " set h = change mode m in p\n set i = make random seed 7\n set f = make list with room 10\nend"},
    {"statement_words_as_expressions",
     "check c\n (print(1, 2))\n for log(\"x\")\n for -x\n set a = b\n (c + d) * e\n"
     " (when)\n (intent)\n open(\"f\")\n print()\n (each)\n use c 1\n use rust anything 2\n"
     " use rust macro 3\n set cloud region \"eu\"\nend"},
    {"check_without_intent_first_expression", "check c\n (intent)\nend"},
    {"each_word_after_a_name", "check c\n snap camera\n repeat each z in w\nend"},
    {"stop_then_loop", "check c\n stop loop\n stop\nend"},
    {"keywords_as_names", "check c\n print(high + block)\n print(x.end.when)\nend"},
    {"argument_run_after_phrase", "check c\n live check snment declares. Run it from z in w\nend"},
    {"argument_run_across_lines", "check c\n match k is needed.\ncheck triage z in w\nend"},
    {"argument_run_names_before_parentheses",
     "check c\n do\n  edr isolate (a) (b) (c) (-d) (e) (f) g 5 (minutes + 1)\n  firewall block x.y (z) (random) bytes\n end\nend"},
    {"phrase_word_at_line_end", "check c\n edr isolate (random)\n bytes\n 5\n set x = (random)\n bytes\n"
                                " print(random)\nend"},
    {"phrase_word_ends_run", "check c\n reload module \"m\" m repeat\n each z in w\n end\nend"},
    {"stop_before_loop_with_comment", "check c\n should never happen\n loop audio x\n crash\n -- between\n loop audio y\n"
                         " stop\n for loop(1)\nend"},
    {"ticket_fields_named_by_joining_words",
     "check c\n ticket \"t\" high or (x)\n ticket \"t\" a 1 high or x and (y)\n"
     " ticket \"t\" low is 2 severity none\n ticket \"t\" severity \"high\" owner \"me\"\nend"},
    {"phrase_word_ends_block_head_or_ticket_value",
     "check c\n when (random)\n  bytes\n  5\n end\n each i in (random)\n  bytes\n end\n"
     " while (random)\n  bytes\n end\n ticket (random) bytes 5\n ticket \"t\" a (random) bytes 5\nend"},
    {"clause_word_starts_next_statement",
     "check c\n webhook to \"u\" body {}\n body\n evidence record \"e\"\n for details\n"
     " proof make type \"p\"\n for details + 1\n audit log \"a\"\n for details\nend"},
    {"phrase_word_ends_a_body", "check c\n when x\n  set a = (get)\n end\n (get)\nend"},
    {"comments_everywhere",
     "-- head\nimport \"x\" -- tail of import\n-- between\ncheck c -- header\n  -- first\n  when x -- cond\n"
     "    -- inside\n    stop\n  end\n  -- before end\nend\n-- last\n"},
};

// Joins three origins into one list: the sources of the layout table (their expected text is not
// used here), the table above, and the example playbooks. Names must be unique over all three, not
// just within one, since they all become tests of the same suite. That is why a new row here must
// not reuse a name such as "stop_before_loop" from the layout table.
std::vector<Source> all_sources() {
  std::vector<Source> all;
  for (const test::Case& c : test::layout_cases()) all.push_back({c.name, c.source});
  for (const Source& s : kReadBack) all.push_back(s);
  // QORV_SOURCE_DIR has to come from the build as a string. The iterator throws if the directory
  // does not exist, and as the list is built while tests are being registered, that happens before
  // any of them runs. Subdirectories are not entered.
  const auto dir = std::filesystem::path(QORV_SOURCE_DIR) / "examples";
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    // extension() includes the dot, so the comparison needs it too.
    if (e.path().extension() != ".qorv") continue;
    std::ifstream in(e.path());
    std::stringstream ss;
    ss << in.rdbuf();
    // The prefix keeps file names apart from table rows: a file a.qorv becomes "example_a". The
    // stem goes into a test name, so example files need names of letters, digits and underscores.
    // The directory's order is unspecified, which affects the order of the runs but not their
    // names.
    all.push_back({"example_" + e.path().stem().string(), ss.str()});
  }
  return all;
}

class ReadBack : public ::testing::TestWithParam<Source> {};

// Checks two properties that do not imply each other. The program read from the formatted text
// must equal the original, and formatting that text again must give the same text. A formatter
// that dropped a statement could be perfectly stable yet fail the first, while one that kept
// moving a comment could pass the first yet fail the second.
TEST_P(ReadBack, SameProgramAndStable) {
  const Source& s = GetParam();
  auto original = parser::parse_source(s.text);
  ASSERT_TRUE(original) << original.error().message();
  auto once = test::format_text(s.text);
  ASSERT_TRUE(once) << once.error();
  auto again = parser::parse_source(*once);
  // Prints the formatted text as well, since the error's position refers to that text and not to
  // the source in the table.
  ASSERT_TRUE(again) << again.error().message() << "\n" << *once;
  EXPECT_TRUE(same_items(*original, *again)) << *once;
  auto twice = test::format_text(*once);
  ASSERT_TRUE(twice) << twice.error();
  // In "comment_on_header_line", the first pass moves "-- header" from the line of "check a" to a
  // line of its own; the second pass must find it there and leave it.
  EXPECT_EQ(*twice, *once);
  // The command's item-by-item check accepts it and writes the same text.
  auto checked = format_source(s.text);
  ASSERT_TRUE(checked) << checked.error().message;
  // Ties the test helper to the real entry point: if format_source came to lay text out
  // differently from format_text, the layout table would no longer describe what the command
  // writes.
  EXPECT_EQ(*checked, *once);
}

// ValuesIn copies the elements, so passing the temporary vector is fine.
INSTANTIATE_TEST_SUITE_P(Fmt, ReadBack, ::testing::ValuesIn(all_sources()),
                         [](const auto& info) { return info.param.name; });

// The first two sources differ in line breaks, spacing and starting line, so their spans differ
// while their trees agree. The third swaps the operands: 2 + 1 has the same value as 1 + 2 but is
// another tree, which shows that the comparison looks at structure and does not accept too much.
TEST(SameItems, IgnoreSpansOnly) {
  auto a = parser::parse_source("check c\n  set x = 1 + 2\nend\n");
  auto b = parser::parse_source("\n\ncheck c\nset   x =\n 1+2 end");
  auto c = parser::parse_source("check c\n  set x = 2 + 1\nend\n");
  ASSERT_TRUE(a && b && c);
  EXPECT_TRUE(same_items(*a, *b));
  EXPECT_FALSE(same_items(*a, *c));
}

// The display form is not the source form. Here type arguments stand in angle brackets with no
// space after the comma, as in Result<Number,Text>, whereas the formatter writes Result[Number,
// Text] into a playbook. Changing one must not change the other.
TEST(FmtType, DisplayForms) {
  using ast::QorvType;
  EXPECT_EQ(fmt_type(QorvType::list(QorvType::option(ast::ty::Text{}))), "List<Option<Text>>");
  EXPECT_EQ(fmt_type(QorvType::result(ast::ty::Number{}, ast::ty::Text{})), "Result<Number,Text>");
  EXPECT_EQ(fmt_type(QorvType::tainted(ast::ty::IP{})), "Tainted<IP>");
  EXPECT_EQ(fmt_type(ast::ty::CIDR{}), "CIDR");
  // A record shows its bare name, with nothing to mark it as a record.
  EXPECT_EQ(fmt_type(QorvType::record("Host")), "Host");
  EXPECT_EQ(fmt_type(ast::ty::IOCSet{}), "IOCSet");
}

TEST(CollectComments, ByLineInTokenOrder) {
  auto tokens = lexer::tokenize("-- a\nset -- b\n\n-- c");
  ASSERT_TRUE(tokens);
  const CommentMap m = collect_comments(*tokens);
  // Stops here on a wrong count, because the lines below index the first three entries.
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[0], (CommentLine{1, {"-- a"}}));
  EXPECT_EQ(m[1], (CommentLine{2, {"-- b"}}));
  EXPECT_EQ(m[2], (CommentLine{4, {"-- c"}}));
  // Tokens from lex yield no comments even though the source has one, so a caller that wants them
  // kept must pass the result of tokenize, as format_text does.
  auto plain = lexer::lex("-- a\nset");
  ASSERT_TRUE(plain);
  EXPECT_TRUE(collect_comments(*plain).empty());
}

}  // namespace
}  // namespace qorv::fmt
