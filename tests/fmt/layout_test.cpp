// Source text to its exact canonical layout.
#include <gtest/gtest.h>

#include <string>

#include "fmt_fixture.h"

namespace qorv::fmt {
namespace {

using test::Case;

// Runs short sources through the formatter and compares the result, byte for byte, with the text
// written beside each source. Each row goes through test::format_text, which tokenizes, gathers
// the comments, parses and prints, so a row can fail by not lexing, not parsing or being laid out
// differently. The table is also handed out by layout_cases(), and the read-back checks take the
// sources from there: a row added here must also read back as the same program and stay unchanged
// when formatted again. Row names become test names, so they must be unique and made of letters,
// digits and underscores.
const Case kCases[] = {
    {"empty", "", "\n"},
    {"only_comments", "-- one\n-- two\n", "-- one\n-- two\n"},
    {"two_imports", "import \"a.qorv\"\nimport \"b.qorv\"", "import \"a.qorv\"\n\nimport \"b.qorv\"\n"},
    {"reindent",
     "check c\nset   x=1\n      when x>0\nprint(x)\n   otherwise\n  stop\n end\nend\n",
     "check c\n  set x = 1\n  when x > 0\n    print(x)\n  otherwise\n    stop\n  end\nend\n"},
    {"blank_lines_between_items", "check a\nend\n\n\n\ncheck b\nend", "check a\nend\n\ncheck b\nend\n"},
    {"comment_above_item",
     "check a\nend\n-- about b\ncheck b\n  stop\nend\n",
     "check a\nend\n\n-- about b\ncheck b\n  stop\nend\n"},
    {"comment_on_header_line",
     "check a -- header\n  stop\nend\n",
     "check a\n  -- header\n  stop\nend\n"},
    {"comment_on_header_of_empty_block",
     "check a -- header\nend\ncheck b\nend\n",
     "check a\nend\n\n-- header\ncheck b\nend\n"},
    {"comment_before_end",
     "check a\n  stop\n  -- last words\nend\ncheck b\nend\n",
     "check a\n  stop\nend\n\n-- last words\ncheck b\nend\n"},
    {"comment_in_nested_body",
     "check a\n  do\n    stop\n    -- second\n    break\n  end\nend\n",
     "check a\n  do\n    stop\n    -- second\n    break\n  end\nend\n"},
    {"trailing_comments_and_white_space",
     "check a\nend\n-- tail   \r\n--\n",
     "check a\nend\n-- tail\n--\n"},
    {"comment_inside_intent",
     "intent i {\n  -- inside\n  max_targets: 3\n}\n",
     "intent i {\n  max_targets: 3\n}\n-- inside\n"},
    {"intent_fixed_order",
     "intent contain {\n category: \"net\"\n risk_level: high\n exclude_scope: [\"10.0.0.1\"]\n"
     " requires_approval: mfa\n prohibited_actions: [\"delete\"]\n allowed_actions: [block, \"isolate\"]\n"
     " time_limit: 5 minutes\n max_targets: 5\n}\n",
     "intent contain {\n  max_targets: 5\n  time_limit: 5 minutes\n  allowed_actions: [\"block\", \"isolate\"]\n"
     "  prohibited_actions: [\"delete\"]\n  requires_approval: mfa\n  exclude_scope: [\"10.0.0.1\"]\n"
     "  risk_level: high\n  category: \"net\"\n}\n"},
    {"empty_intent", "intent none {}", "intent none {\n}\n"},
    {"check_with_intent", "check c intent i\nstop\nend", "check c intent i\n  stop\nend\n"},
    {"define_typed",
     "define f(a: number, b: list[string]) : optional value\n return a\nend",
     "define f(a: Number, b: List[Text]): Option[Any]\n  return a\nend\n"},
    {"define_bare", "define g()\nend", "define g()\nend\n"},
    {"record_typed", "record R\n name: text\n tags: list\n score: result[number, text]\nend",
     "record R\n  name: Text\n  tags: List[Any]\n  score: Result[Number, Text]\nend\n"},
    {"set_keep_change",
     "check c\n make a: number = 1\n freeze b = a\n change a = 2\nend",
     "check c\n  set a: Number = 1\n  keep b = a\n  change a = 2\nend\n"},
    {"loops_and_try",
     "check c\n for each x in [1,2]\n  break\n end\n while true\n  stop\n end\n try\n  stop\n catch e\n  stop\n end\n"
     " try\n stop\n catch\n stop\n end\nend",
     "check c\n  each x in [1, 2]\n    break\n  end\n  while true\n    stop\n  end\n  try\n    stop\n  catch e\n"
     "    stop\n  end\n  try\n    stop\n  catch\n    stop\n  end\nend\n"},
    {"when_empty_otherwise", "check c\n if x\n stop\n else\n end\nend",
     "check c\n  when x\n    stop\n  otherwise\n  end\nend\n"},
    {"wait_return", "define f()\n sleep 1 minute\n return\nend",
     "define f()\n  wait 1 minutes\n  return\nend\n"},
    {"actions",
     "check c\n alert critical message \"x\"\n notify slack channel \"#soc\" message \"m\"\n"
     " notify email to \"a@b\" \"m\"\n pager \"p\"\n webhook \"http://h\" body { a: 1 }\n"
     " ticket \"t\" severity \"high\"\n ticket open title \"u\" low owner \"me\"\nend",
     "check c\n  alert critical \"x\"\n  notify slack channel \"#soc\" message \"m\"\n"
     "  notify email to \"a@b\" message \"m\"\n  pager trigger message \"p\"\n"
     "  webhook to \"http://h\" body { a: 1 }\n  ticket open title \"t\"\n"
     "  ticket open title \"u\" low owner \"me\"\nend\n"},
    {"evidence_statements",
     "check c\n evidence \"e\" details { k: 1 }\n proof make type \"p\"\n audit \"a\"\n"
     " export report format \"json\" to \"out\"\n hash verify file \"f\" against \"h\"\n sign \"s\"\n"
     " veltrix anchor \"id\"\n veltrix verify \"f\"\n veltrix notarize \"r\"\nend",
     "check c\n  evidence record \"e\" details { k: 1 }\n  proof make type \"p\"\n  audit log \"a\"\n"
     "  export report format \"json\" to \"out\"\n  hash verify \"f\" against \"h\"\n  sign artifact \"s\"\n"
     "  veltrix anchor \"id\"\n  veltrix verify \"f\"\n  veltrix notarize \"r\"\nend\n"},
    {"domain_and_agent",
     "check c\n do\n  firewall block ip \"1.2.3.4\"\n  edr isolate host \"h\" 3 4\n end\n"
     " nerith ask \"q\"\n ai classify \"x\"\nend",
     "check c\n  do\n    firewall block ip \"1.2.3.4\"\n    edr isolate host \"h\" 3 4\n  end\n"
     "  nerith ask \"q\"\n  nerith classify \"x\"\nend\n"},
    {"numbers",
     "check c\n print(3.0)\n print(2.50)\n print(1_000)\n print(1000000000000000)\n"
     " print(100000000000000000000.0)\n print(0.0000001)\nend",
     "check c\n  print(3)\n  print(2.5)\n  print(1000)\n  print(1000000000000000)\n"
     "  print(100000000000000000000.0)\n  print(0.0000001)\nend\n"},
    {"grouping",
     "check c\n print(-(-x))\n print((a + b) * c)\n print(a - (b - c))\n print(not (a or b))\n"
     " print((not a) == b)\n print(a * -b)\nend",
     "check c\n  print(-(-x))\n  print((a + b) * c)\n  print(a - (b - c))\n  print(not (a or b))\n"
     "  print((not a) == b)\n  print(a * -b)\nend\n"},
    {"expression_forms",
     "check c\n print({})\n print({a:1,b:\"x\"})\n print([ ])\n print(a.b.c)\n print(f())\n"
     " print(30 seconds)\n print(\"n: {count}!\")\nend",
     "check c\n  print({})\n  print({ a: 1, b: \"x\" })\n  print([])\n  print(a.b.c)\n  print(f())\n"
     "  print(30 seconds)\n  print(\"n: {count}!\")\nend\n"},
    {"text_escapes", "check c\n print(\"q\\\" b\\\\ c\\{d\\} e\\nf\")\nend",
     "check c\n  print(\"q\\\" b\\\\ c\\{d\\} e\\nf\")\nend\n"},
    {"phrase_domain", "check c\n set locale \"fr\"\n rotate log \"app\"\nend",
     "check c\n  set locale \"fr\"\n  rotate log \"app\"\nend\n"},
    {"stop_before_loop", "check c\n should never happen\n loop audio x\n stop\nend",
     "check c\n  should never happen\n  loop audio x\n  stop\nend\n"},
    {"argument_run_parentheses", "check c\n live check a from z in w\nend",
     "check c\n  live check (a) (from) (z) (in) w\nend\n"},
    {"emoji_dropped", "check c\n \xF0\x9F\x9B\xA1\xEF\xB8\x8F stop\nend", "check c\n  stop\nend\n"},
};

}  // namespace

// The definition sits between the two unnamed namespaces because a qualified name such as
// test::layout_cases must be defined in a namespace that encloses test, and an unnamed one does
// not. The span points straight into kCases and copies nothing. That holds for the whole run,
// since the table has static storage, and its rows are pointers to literals, so it is filled
// before any dynamic initializer could ask for it.
std::span<const Case> test::layout_cases() { return kCases; }

namespace {

// Holds no state of its own; it gives the suite its name and its parameter type. Copying a Case
// copies three pointers, not the texts.
class Layout : public ::testing::TestWithParam<Case> {};

// One run per row. In "reindent", for example, the line "set   x=1" at column 0 must come out as "
// set x = 1", and the print under "when" moves in to four spaces. The row "empty" fixes the
// smallest result: no source at all still gives a single newline.
TEST_P(Layout, FormatsExactly) {
  const Case& c = GetParam();
  // This calls the formatter directly rather than format_source, so a difference seen here comes
  // from the layout itself and not from the command's item-by-item check.
  auto text = test::format_text(c.source);
  // Must be an ASSERT, as the next line dereferences the result. The streamed part is evaluated on
  // failure alone, so error() is not called on a result that holds text.
  ASSERT_TRUE(text) << text.error();
  // Compares contents, not pointers, because the left side is a std::string. White space counts: a
  // missing final newline fails the row, and in "trailing_comments_and_white_space" the three
  // spaces and the carriage return after "-- tail" must be gone.
  EXPECT_EQ(*text, c.formatted);
}

// The last argument names each run after its row, giving names such as
// Fmt/Layout.FormatsExactly/two_imports, which can be used in a filter. Without it the runs would
// be numbered, and adding a row in the middle would rename those after it. Two rows with one name
// stop the test program at registration.
INSTANTIATE_TEST_SUITE_P(Fmt, Layout, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qorv::fmt
