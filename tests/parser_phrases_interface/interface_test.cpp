// Phrase statements of interface automation, display, device, diagnostics,
// audio, speech and the agent: every form, every fallback, the edge cases.
#include <gtest/gtest.h>

#include "describe.h"

namespace qorv::parser::phrase_test {
namespace {

// Parses statement phrases inside a check block and compares a one-line description of the
// resulting statements with a table, one table per subject. A phrase that matches gives a domain
// or nerith action, or for "title text" an expression; one that fails partway loses the words
// already matched, and what follows is parsed as ordinary statements. Descriptions carry no
// positions and errors need whole sources, so separate tests at the end cover error texts and
// spans. The tables are independent of each other and share just the empty fixture.
class InterfacePhrases : public testing::TestWithParam<Case> {};
// One body serves several tables, so the streamed source matters: the test name gives a table and
// an index, not the phrase.
TEST_P(InterfacePhrases, Parse) { EXPECT_EQ(body_of(GetParam().src), GetParam().want) << GetParam().src; }

// "automatically" decides the match. Without it the words before it are lost, so "press hotkey k"
// ends as the bare expression k. With it, "window" and "screen" are handed on as a first argument,
// whereas "hotkey" is dropped because the verb already says it. Both rows that stop at "set" end
// with an empty argument list, whether or not a line break comes first.
INSTANTIATE_TEST_SUITE_P(
    Automation, InterfacePhrases,
    testing::Values(
        Case{"click automatically a b", "domain Other:auto \"click\"(a, b)"},
        Case{"click a", "expr a"},
        Case{"type automatically \"hello\"", "domain Other:auto \"type\"(\"hello\")"},
        Case{"type x", "expr x"},
        Case{"drag automatically a b", "domain Other:auto \"drag\"(a, b)"},
        Case{"drag a", "expr a"},
        Case{"scroll automatically 3", "domain Other:auto \"scroll\"(3.0)"},
        Case{"scroll 3", "expr 3.0"},
        Case{"press automatically k", "domain Other:auto \"hotkey\"(k)"},
        Case{"press hotkey automatically k", "domain Other:auto \"hotkey\"(k)"},
        Case{"press hotkey k", "expr k"},
        Case{"press k", "expr k"},
        Case{"focus window automatically w", "domain Other:auto \"focus\"(window, w)"},
        Case{"focus automatically w", "domain Other:auto \"focus\"(w)"},
        Case{"focus window w", "expr w"},
        Case{"focus w", "expr w"},
        Case{"capture screen automatically s", "domain Other:auto \"capture\"(screen, s)"},
        Case{"capture automatically s", "domain Other:auto \"capture\"(s)"},
        Case{"capture screen s", "expr s"},
        Case{"capture s", "expr s"},
        // the argument run ends at a stop kind
        Case{"click automatically set x = 1", "domain Other:auto \"click\"(); set x = 1.0"},
        Case{"click automatically\nset x = 1", "domain Other:auto \"click\"(); set x = 1.0"}));

// The verb is not always the word in the source: "screen rate" becomes "refresh rate" and "show
// notification" becomes "notify". In "screen Rate 60" the capital prevents the match, and as an
// expression takes no following argument, Rate and 60 become two statements. "title" needs "text"
// or "string" here; "title x" as a statement is plain x, although the expression tests expect
// titlecase for the same shape. The operand is a full expression, so a + b lands inside the call.
INSTANTIATE_TEST_SUITE_P(
    Display, InterfacePhrases,
    testing::Values(
        Case{"fullscreen screen on", "domain Other:screen \"fullscreen\"(on)"},
        Case{"fullscreen on", "expr on"},
        Case{"screen rate 60", "domain Other:screen \"refresh rate\"(60.0)"},
        Case{"screen orientation \"landscape\"", "domain Other:screen \"orientation\"(\"landscape\")"},
        Case{"screen brightness 50 70", "domain Other:screen \"brightness\"(50.0, 70.0)"},
        Case{"screen width 800", "domain Other:screen \"width\"(800.0)"},
        Case{"screen height 600", "domain Other:screen \"height\"(600.0)"},
        Case{"screen scale 2", "domain Other:screen \"scale\"(2.0)"},
        Case{"screen 5", "expr 5.0"},
        Case{"screen Rate 60", "expr Rate; expr 60.0"},
        Case{"notification sound \"ding\"", "domain Other:notify \"sound\"(\"ding\")"},
        Case{"notification badge 3", "domain Other:notify \"badge\"(3.0)"},
        Case{"notification 3", "expr 3.0"},
        Case{"show alert \"disk full\"", "domain Other:notify \"alert\"(\"disk full\")"},
        Case{"show toast \"saved\"", "domain Other:notify \"toast\"(\"saved\")"},
        Case{"show notification n", "domain Other:notify \"notify\"(n)"},
        Case{"show compose logs c", "domain Other:compose \"logs\"(c)"},
        Case{"show compose c", "expr c"},
        Case{"show docker logs c", "domain Other:docker \"logs\"(c)"},
        Case{"show docker c", "expr c"},
        Case{"show x", "expr x"},
        Case{"title text x", "expr titlecase(x)"},
        Case{"title Text x", "expr titlecase(x)"},
        Case{"title string x", "expr titlecase(x)"},
        Case{"title text a + b", "expr titlecase((a Add b))"},
        Case{"title x", "expr x"}));

// Word order varies: "battery level" names the module first, "hibernate power" the verb first, and
// both end up as module, verb, arguments. "shut down" takes two words before "power", and each may
// be the last one matched: "shut x" and "shut down x" both reduce to x.
INSTANTIATE_TEST_SUITE_P(
    Device, InterfacePhrases,
    testing::Values(
        Case{"battery level", "domain Other:battery \"level\"()"},
        Case{"battery status x", "domain Other:battery \"status\"(x)"},
        Case{"battery x", "expr x"},
        Case{"cpu profile 5", "domain Other:profiler \"cpu\"(5.0)"},
        Case{"cpu x", "expr x"},
        Case{"hibernate power", "domain Other:power \"hibernate\"()"},
        Case{"wake power x", "domain Other:power \"wake\"(x)"},
        Case{"restart power", "domain Other:power \"restart\"()"},
        Case{"hibernate x", "expr x"},
        Case{"wake x", "expr x"},
        Case{"restart x", "expr x"},
        Case{"shut down power", "domain Other:power \"shutdown\"()"},
        Case{"shut down power h", "domain Other:power \"shutdown\"(h)"},
        Case{"shut down x", "expr x"},
        Case{"shut x", "expr x"},
        Case{"send print doc", "domain Other:printer \"send\"(doc)"},
        Case{"send x", "expr x"},
        Case{"disable plugin p", "domain Other:plugin \"disable\"(p)"},
        Case{"disable x", "expr x"},
        Case{"watch gps g", "domain Other:gps \"watch\"(g)"},
        Case{"watch x", "expr x"}));

// The second word selects the action, and module and verb may both differ from the source: "live
// check" gives health with "liveness", and "time metric" gives metrics with "timer".
INSTANTIATE_TEST_SUITE_P(
    Diagnostics, InterfacePhrases,
    testing::Values(
        Case{"time metric \"latency\"", "domain Other:metrics \"timer\"(\"latency\")"},
        Case{"time x", "expr x"},
        Case{"observe metric m v", "domain Other:metrics \"observe\"(m, v)"},
        Case{"observe x", "expr x"},
        Case{"live check svc", "domain Other:health \"liveness\"(svc)"},
        Case{"live x", "expr x"},
        Case{"inspect debug v", "domain Other:debug \"inspect\"(v)"},
        Case{"inspect x", "expr x"}));

// "audio" can lead, as in "audio reverb", or follow a verb, as in "mix audio"; the two routes
// reach the same module. "speak" is the exception among these words: it has no fallback, so "speak
// x" and even a lone "speak" are actions, and "text" after it is skipped. "hear" does need
// "speech" and otherwise falls back like the rest.
INSTANTIATE_TEST_SUITE_P(
    Audio, InterfacePhrases,
    testing::Values(
        Case{"audio reverb 0.5", "domain Other:audio \"effect reverb\"(0.5)"},
        Case{"audio equalizer e", "domain Other:audio \"equalizer\"(e)"},
        Case{"audio metadata f", "domain Other:audio \"metadata\"(f)"},
        Case{"audio spectrum f", "domain Other:audio \"spectrum\"(f)"},
        Case{"audio x", "expr x"},
        Case{"mix audio a b", "domain Other:audio \"mix\"(a, b)"},
        Case{"play audio a", "domain Other:audio \"play\"(a)"},
        Case{"seek audio a 10", "domain Other:audio \"seek\"(a, 10.0)"},
        Case{"loop audio a", "domain Other:audio \"loop\"(a)"},
        Case{"fade audio a", "domain Other:audio \"fade\"(a)"},
        Case{"pause audio", "domain Other:audio \"pause\"()"},
        Case{"encode audio a", "domain Other:audio \"encode\"(a)"},
        Case{"decode audio a", "domain Other:audio \"decode\"(a)"},
        Case{"mix x", "expr x"},
        Case{"play x", "expr x"},
        Case{"seek x", "expr x"},
        Case{"loop x", "expr x"},
        Case{"fade x", "expr x"},
        Case{"pause x", "expr x"},
        Case{"encode x", "expr x"},
        Case{"decode x", "expr x"},
        Case{"speech rate 1.5", "domain Other:speech \"rate\"(1.5)"},
        Case{"speech voice v", "domain Other:speech \"voice\"(v)"},
        Case{"speech pitch p", "domain Other:speech \"pitch\"(p)"},
        Case{"speech language \"fr\"", "domain Other:speech \"lang\"(\"fr\")"},
        Case{"speech x", "expr x"},
        Case{"speak x", "domain Other:speech \"TTS\"(x)"},
        Case{"speak text x", "domain Other:speech \"TTS\"(x)"},
        Case{"speak", "domain Other:speech \"TTS\"()"},
        Case{"hear speech a", "domain Other:speech \"recognition\"(a)"},
        Case{"hear x", "expr x"}));

// These leading words need no second word to match, so there is no fallback to an expression and
// the argument list may be empty. After "chat" the parser skips "with" and then "ai", in that
// order: "chat with ai x" passes x, but in "chat ai with x" the word "with" comes too late to be
// skipped and is passed as an argument.
INSTANTIATE_TEST_SUITE_P(
    Agent, InterfacePhrases,
    testing::Values(
        Case{"chat", "nerith Custom:chat()"},
        Case{"chat with", "nerith Custom:chat()"},
        Case{"chat ai x", "nerith Custom:chat(x)"},
        Case{"chat with ai x", "nerith Custom:chat(x)"},
        Case{"chat ai with x", "nerith Custom:chat(with, x)"},
        Case{"chat x y", "nerith Custom:chat(x, y)"},
        Case{"see with ai img", "nerith Custom:vision(img)"},
        Case{"see ai img", "nerith Custom:vision(img)"},
        Case{"see img", "nerith Custom:vision(img)"},
        Case{"detect", "nerith Custom:detect()"},
        Case{"detect object img", "nerith Custom:detect(img)"},
        Case{"detect img", "nerith Custom:detect(img)"}));

// Statement boundaries are the point of many rows, and the "; " in the expected text shows them.
// On one line "chat with x" would drop "with"; after a line break the same word becomes a
// statement of its own, and x another. The parentheses in "chat(x)" are read as a grouped first
// argument, which prints the same as a bare x.
INSTANTIATE_TEST_SUITE_P(
    Edges, InterfacePhrases,
    testing::Values(
        // case-sensitive words
        Case{"Click automatically x", "expr Click; expr automatically; expr x"},
        // parentheses after a first word are no call
        Case{"click(x)", "expr x"},
        Case{"title(x)", "expr x"},
        Case{"chat(x)", "nerith Custom:chat(x)"},
        // an emoji marker does not hide the first word
        Case{"\xE2\x9A\xA1 click automatically a", "domain Other:auto \"click\"(a)"},
        // `loop` leads a phrase, `stop loop` stays a break
        Case{"loop audio a\nstop loop", "domain Other:audio \"loop\"(a); Break"},
        // an optional word on the next line starts the next statement
        Case{"detect\nobject", "nerith Custom:detect(); expr object"},
        Case{"chat\nwith x", "nerith Custom:chat(); expr with; expr x"},
        Case{"speak\nx", "domain Other:speech \"TTS\"(); expr x"},
        // ... unless the phrase needs a word after it
        Case{"focus\nwindow automatically w", "domain Other:auto \"focus\"(window, w)"},
        // a phrase followed by the next line's statement
        Case{"screen rate 60\nshow toast t", "domain Other:screen \"refresh rate\"(60.0); domain Other:notify \"toast\"(t)"}));

// A phrase that has a fallback still needs something to fall back to, so a lone "hibernate" fails
// at whichever token comes next, End or Eof. After "title text" the operand is required and
// missing. Commas, dots and colons cannot begin a statement or continue an argument list, so each
// is reported at the point where an expression was due.
TEST(InterfacePhraseErrors, ExactTexts) {
  const Case cases[] = {
      {"check t\nhibernate\nend", "unexpected token End, expected expression"},
      {"check t\nhibernate", "unexpected token Eof, expected expression"},
      {"check t\npress hotkey", "unexpected token Eof, expected expression"},
      {"check t\nscreen", "unexpected token Eof, expected expression"},
      {"check t\nshow docker\nend", "unexpected token End, expected expression"},
      {"check t\nshow.x\nend", "unexpected token Dot, expected expression"},
      {"check t\ntitle text\nend", "unexpected token End, expected expression"},
      {"check t\nclick automatically a, b\nend", "unexpected token Comma, expected expression"},
      {"check t\nchat x: y\nend", "unexpected token Colon, expected expression"},
  };
  // The check is non-fatal, so one wrong message does not hide the rows after it.
  for (const Case& c : cases) EXPECT_EQ(error_of(c.src), c.want) << c.src;
}

// The statement, its action and an inserted identifier carry the first
// word's span; in the fallback the expression keeps its own.
const std::vector<ast::Statement>& body(const std::expected<ast::Program, ParseError>& p) {
  // The reference points into the program held by p, so p must outlive it, and p must hold a
  // value. A first item that is not a check block makes std::get throw.
  return std::get<ast::CheckBlock>(p->items.at(0)).body;
}

constexpr ast::Span kSecondLineWord(std::uint32_t len) { return ast::Span{10, 10 + len, 2, 3}; }

// Covers a phrase with one inserted and one parsed argument, because the two get their positions
// from different places.
TEST(InterfacePhraseSpans, ActionAndInsertedIdentifier) {
  auto p = parse_source("check t\n  focus window automatically w\nend");
  // Needed before body(p), which dereferences the result without testing it.
  ASSERT_TRUE(p) << p.error().message();
  const auto& st = body(p).at(0);
  const ast::Span focus = kSecondLineWord(5);
  EXPECT_EQ(st.span, focus);
  const auto& d = std::get<ast::DomainAction>(st.kind);
  EXPECT_EQ(d.span, focus);
  // The size is asserted first, as the indexing below is unchecked.
  ASSERT_EQ(d.positional_args.size(), 2u);
  EXPECT_EQ(d.positional_args[0].span, focus);  // not the span of `window`
  // A parsed argument keeps its own place: "window" starts at 16, "automatically" at 23 and w at
  // 37. The line starts at offset 8, which makes that column 30.
  EXPECT_EQ(d.positional_args[1].span, (ast::Span{37, 38, 2, 30}));
}

// Places three kinds of result on consecutive lines: a nerith action, an expression built by the
// phrase itself, and a fallback expression.
TEST(InterfacePhraseSpans, AgentCallAndFallback) {
  auto p = parse_source("check t\n  chat with x\n  title text y\n  click z\nend");
  ASSERT_TRUE(p) << p.error().message();
  const auto& b = body(p);
  ASSERT_EQ(b.size(), 3u);
  EXPECT_EQ(b[0].span, kSecondLineWord(4));
  EXPECT_EQ(std::get<ast::NerithAction>(b[0].kind).span, kSecondLineWord(4));
  // The second line ends with the newline at 21, so the third starts at 22 and "title" covers 24
  // to 29.
  const ast::Span title{24, 29, 3, 3};
  EXPECT_EQ(b[1].span, title);
  // The call is built by the phrase, so the expression takes the position of "title" rather than
  // that of its operand y.
  EXPECT_EQ(std::get<ast::ExprStmt>(b[1].kind).expr.span, title);
  const ast::Span click{39, 44, 4, 3};
  EXPECT_EQ(b[2].span, click);
  // Here the expression is just z, so it differs from the statement, which still starts at
  // "click". With the line starting at 37, offset 45 is column 9.
  EXPECT_EQ(std::get<ast::ExprStmt>(b[2].kind).expr.span, (ast::Span{45, 46, 4, 9}));
}

}  // namespace
}  // namespace qorv::parser::phrase_test
