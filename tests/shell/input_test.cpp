// The continuation rule, completion, the rebuilt source and the fixed texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/input.h"
#include "shell/state.h"
#include "shell/texts.h"

namespace qorv::shell {
namespace {

struct MoreCase {
  const char* text;
  // True when the shell should go on reading lines, false when the text can be run as it stands.
  bool more;
};

class Continuation : public ::testing::TestWithParam<MoreCase> {};

TEST_P(Continuation, DecidesWhetherTheInputIsComplete) {
  EXPECT_EQ(needs_more_input(GetParam().text), GetParam().more) << GetParam().text;
}

// The rule compares totals of openers and closers and does not match them up in order. `check a`,
// `do`, `end` has two openers and one closer, so it waits for more; adding another `end` makes it
// complete. `end` followed by `do` balances to zero and counts as complete although the order is
// wrong. An `end` finishing the line that opened a block closes it, but the comment line `-- end`
// closes nothing.
INSTANTIATE_TEST_SUITE_P(
    Table, Continuation,
    ::testing::Values(MoreCase{"", false}, MoreCase{"   \t", false}, MoreCase{"set x = 1", false},
                      MoreCase{"do", true}, MoreCase{"do\n  firewall block \"1.2.3.4\"", true},
                      MoreCase{"do\n  firewall block \"1.2.3.4\"\nend", false},
                      // Opened and closed on one line.
                      MoreCase{"do firewall block \"1.2.3.4\" end", false},
                      MoreCase{"when x > 3 print(x) end", false}, MoreCase{"when x > 3\n  print(x)", true},
                      MoreCase{"check a\n  do\n  end", true}, MoreCase{"check a\n  do\n  end\nend", false},
                      MoreCase{"check a\n  do firewall block \"1.2.3.4\" end", true},
                      MoreCase{"try\n  x()\ncatch e\n  print(e)\nend", false},
                      MoreCase{"define f()\n  return 1", true}, MoreCase{"record R\n  name: Text", true},
                      MoreCase{"each i in xs\n  when i > 1\n    print(i)\n  end", true},
                      MoreCase{"while x < 3\n  change x = x + 1\nend", false},
                      // Braces count anywhere, in quoted text too.
                      MoreCase{"intent Foo {", true}, MoreCase{"intent Foo {\n  max_targets: 5\n}", false},
                      MoreCase{"intent Foo { max_targets: 5 }", false}, MoreCase{"set s = \"{\"", true},
                      MoreCase{"set s = \"{\"\n}", false},
                      // Only a line's first word opens, compared exactly.
                      MoreCase{"for each x in xs", false}, MoreCase{"Do", false}, MoreCase{"intent", false},
                      MoreCase{"otherwise", false}, MoreCase{"-- do", false}, MoreCase{"do\n-- end", true},
                      MoreCase{"do\n\n   \nend", false}, MoreCase{"do\r\nend\r\n", false},
                      // More closing than opening never keeps the input open.
                      MoreCase{"end\nend", false}, MoreCase{"}\n{", false}, MoreCase{"end\ndo", false}));

struct CompleteCase {
  std::string line;
  // Cursor and start are byte offsets into the line, not character counts. In the no-break space
  // case, `do` takes two bytes and the space two more, so the word starts at 4.
  std::size_t cursor;
  std::size_t start;
  // These views point at string literals, which live as long as the program, so the table can be
  // copied freely.
  std::vector<std::string_view> words;
};

class Completion : public ::testing::TestWithParam<CompleteCase> {};

// Only the text between start and cursor is matched, so `firewall bl` with the cursor at 2
// completes `fi`. The match is case-sensitive: `Te` offers `Text` and `te` offers `teams`. With no
// word before the cursor nothing is offered, instead of the whole list.
TEST_P(Completion, OffersTheWordsThatBeginWithTheWordBeforeTheCursor) {
  const CompleteCase& c = GetParam();
  auto [start, words] = complete(c.line, c.cursor);
  EXPECT_EQ(start, c.start) << c.line;
  // Order and repeats are part of the comparison: `rec` gives `record` twice, so duplicates in the
  // word list are passed through.
  EXPECT_EQ(words, c.words) << c.line;
}

INSTANTIATE_TEST_SUITE_P(
    Table, Completion,
    ::testing::Values(CompleteCase{"rec", 3, 0, {"record", "record"}},
                      CompleteCase{":e", 2, 0, {":evidence", ":export", ":exit"}}, CompleteCase{"", 0, 0, {}},
                      CompleteCase{"set x = ", 8, 8, {}}, CompleteCase{"set x = tr", 10, 8, {"try", "true", "trigger"}},
                      CompleteCase{"firewall bl", 2, 0, {"firewall"}}, CompleteCase{"zzz", 3, 0, {}},
                      CompleteCase{"Te", 2, 0, {"Text"}}, CompleteCase{"te", 2, 0, {"teams"}},
                      CompleteCase{":h", 2, 0, {":help"}},
                      // Offered in the list's order, to its last word.
                      CompleteCase{":", 1, 0, {":help", ":clear", ":evidence", ":export", ":load", ":ast", ":tokens",
                                               ":quit", ":exit"}}, CompleteCase{"\tch", 3, 1, {"check", "change", "channel"}},
                      // A no-break space separates words too.
                      CompleteCase{"do\u00a0fi", 6, 4, {"firewall"}}));

struct SourceCase {
  std::vector<std::string> definitions;
  std::vector<std::string> statements;
  std::string source;
};

class Rebuild : public ::testing::TestWithParam<SourceCase> {};

// Definitions are separated by one blank line, and statements are gathered into a single `check
// __repl` block with each of their lines indented by two spaces.
TEST_P(Rebuild, JoinsDefinitionsAndWrapsStatements) {
  ReplState state;
  state.definitions = GetParam().definitions;
  state.statements = GetParam().statements;
  EXPECT_EQ(state.build_source(), GetParam().source);
}

// Where the entry stored last begins in the rebuilt text: the one input
// that runs.
TEST_P(Rebuild, EntryStartIsWhereTheLastEntryBegins) {
  ReplState state;
  state.definitions = GetParam().definitions;
  state.statements = GetParam().statements;
  const std::string source = state.build_source();
  // An empty statement adds no line to the rebuilt text, so there is no place to look for it.
  if (!state.statements.empty() && !state.statements.back().empty()) {
    // Only the first line can be compared directly, because later lines are indented and `\r\n` is
    // turned into `\n`. A statement without a line break is taken whole.
    const std::string first_line = state.statements.back().substr(0, state.statements.back().find_first_of("\r\n"));
    // The offset points at the indent, not at the first letter, hence the two extra characters.
    // With `define f()` and `end` as definition, the check header starts at 16 and its first
    // statement at 29; `  set x = 1` and its newline take 12 bytes, so the last entry `print(x)`
    // starts at 41.
    EXPECT_EQ(source.substr(state.entry_start(true), first_line.size() + 2), "  " + first_line);
  }
  if (!state.definitions.empty()) {
    EXPECT_TRUE(source.substr(state.entry_start(false)).starts_with(state.definitions.back()));
  }
}

// One trailing newline in a statement adds no extra line, but a blank line inside it is kept as
// two spaces of indent. Definitions alone get neither a check block nor a final newline.
INSTANTIATE_TEST_SUITE_P(
    Table, Rebuild,
    ::testing::Values(SourceCase{{}, {}, ""}, SourceCase{{"intent A { max_targets: 1 }", "record R\nend"}, {},
                                                         "intent A { max_targets: 1 }\n\nrecord R\nend"},
                      SourceCase{{"define f()\nend"}, {"set x = 1", "print(x)"},
                                 "define f()\nend\n\ncheck __repl\n  set x = 1\n  print(x)\nend\n"},
                      SourceCase{{}, {"when x\r\n  print(x)\r\nend"}, "check __repl\n  when x\n    print(x)\n  end\nend\n"},
                      SourceCase{{}, {"", ""}, "check __repl\nend\n"},
                      SourceCase{{}, {"a\n\nb\n"}, "check __repl\n  a\n  \n  b\nend\n"}));

TEST(Banner, BoxedLinesAreFortyEightColumnsWide) {
  // Runs both styles so that escape codes are shown to appear with colour on and to be wholly
  // absent with it off.
  for (bool color : {false, true}) {
    const std::string text = banner(false, Style(color));
    EXPECT_EQ(text.find('\x1b') != std::string::npos, color);
    if (color) {
      // Each coloured piece is closed by its own reset, so no colour runs on into the padding or
      // the next line.
      EXPECT_NE(text.find("\x1b[1;38;2;131;165;152m\u250c\x1b[0m"), std::string::npos);
      EXPECT_NE(text.find("\x1b[38;2;142;192;124mSystem Ready\x1b[0m"), std::string::npos);
      EXPECT_NE(text.find("Type \x1b[1;38;2;254;128;25m:help\x1b[0m to begin"), std::string::npos);
    }
  }
  const std::string plain = banner(false, Style(false));
  // Written out in full because spacing is the point here: each text line is padded so that its
  // right border falls under the corner of the box.
  const std::string expected =
      "\n"
      "  \u250c" + std::string() +
      "\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500"
      "\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500"
      "\u2510\n"
      "  \u2502 Qorv 1.22 (Tolvane)                          \u2502\n"
      "  \u2502                                              \u2502\n"
      "  \u2502 Yarrowmont Cybersecurity Language            \u2502\n"
      "  \u2502 System Ready                                 \u2502\n"
      "  \u2502                                              \u2502\n"
      "  \u2502 Type :help to begin                          \u2502\n"
      "  \u2514"
      "\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500"
      "\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500"
      "\u2518\n\n";
  EXPECT_EQ(plain, expected);
  // With the first argument true the banner has no box and no padding, just two lines and a blank
  // one.
  EXPECT_EQ(banner(true, Style(false)),
            "Qorv 1.22 (Tolvane) \u2014 Yarrowmont Cybersecurity Language\nType :help to begin\n\n");
}

TEST(Banner, LinePadsByDisplayWidth) {
  // The first argument is the plain text that is measured, the second the styled text that is
  // printed, so escape codes do not count as width. A border, a space, three letters, 42 spaces
  // and a border make 48 columns.
  EXPECT_EQ(banner_line("abc", "\x1b[1mabc\x1b[0m"), "\u2502 \x1b[1mabc\x1b[0m" + std::string(42, ' ') + "\u2502");
  // Two wide characters fill four columns, so the padding is 41, although the text holds two
  // characters and six UTF-8 bytes.
  EXPECT_EQ(banner_line("\u65e5\u672c", "\u65e5\u672c"), "\u2502 \u65e5\u672c" + std::string(41, ' ') + "\u2502");
  const std::string wide(50, 'x');
  // Text wider than the box gets no padding and is not cut; the right border simply moves out.
  EXPECT_EQ(banner_line(wide, wide), "\u2502 " + wide + "\u2502");
  // The combining accent takes no column of its own, so letter and accent together measure 1.
  EXPECT_EQ(display_width("e\u0301"), 1u);
  EXPECT_EQ(display_width("\uff21"), 2u);
}

TEST(Help, PlainTextInFull) {
  // Holds the entire help text, so adding, removing or rewording a command or example means
  // changing it here as well.
  const std::string expected =
      "\n  Qorv REPL \u2014 available commands\n\n"
      "  :help  \u2014 show this help message\n"
      "  :clear  \u2014 reset all state (variables, intents, evidence)\n"
      "  :evidence  \u2014 display the evidence log for this session\n"
      "  :export json  \u2014 export evidence as JSON to stdout\n"
      "  :load <file.qorv>  \u2014 load and run a .qorv file, adding its definitions to context\n"
      "  :ast <statement>  \u2014 show the parsed AST for a statement\n"
      "  :tokens <statement>  \u2014 show the token stream for a statement\n"
      "  :quit  \u2014 exit the REPL\n"
      "\n  Language quick-reference\n"
      "  set x = 5 \u2014 declare a mutable variable\n"
      "  keep name = \"test\" \u2014 declare an immutable binding\n"
      "  when x > 3 ... end \u2014 conditional\n"
      "  each item in list ... end \u2014 iterate over a list\n"
      "  do\\n  firewall block \"1.2.3.4\"\\nend \u2014 kinetic actions block\n"
      "  intent Foo {{ max_targets: 5 }} \u2014 define a reusable intent\n"
      "  define greet(name: Text)\\n  return name\\nend \u2014 define a function\n"
      "\n"
      "  Ctrl+C and Ctrl+D work as expected.\n"
      "  Tab is used for tab completion.\n"
      "  \u2191/\u2193 / Ctrl+R search history.\n"
      "\n";
  EXPECT_EQ(help_text(Style(false)), expected);
  // The wording is settled by the plain comparison, so with colour on it is enough to check one
  // sample of each kind: a command name in bold cyan and a language example in yellow.
  const std::string colored = help_text(Style(true));
  EXPECT_NE(colored.find("\x1b[1;36m:help\x1b[0m"), std::string::npos);
  EXPECT_NE(colored.find("\x1b[33mset x = 5\x1b[0m"), std::string::npos);
}

}  // namespace
}  // namespace qorv::shell
