// Source text to tokens: kinds and payloads, positions, error texts.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "lexer/lexer.h"
#include "test_util.h"

namespace qorv::lexer {
namespace {

using testing::lexed;
using testing::tokenized;

struct Case {
  std::string_view src;
  std::string_view expected;
};

void check_cases(const std::vector<Case>& cases) {
  for (const auto& c : cases) EXPECT_EQ(lexed(c.src), c.expected) << "input: " << c.src;
}

TEST(Lexer, KeywordsAndIdentifiers) {
  check_cases({
      {"if when", "When | When"},
      {"make x = 1", "Set | Identifier(\"x\") | Eq | IntLit(1)"},
      {"sleep delay wait", "Wait | Wait | Wait"},
      {"crash freeze", "Stop | Keep"},
      {"If IF Else True Evidence Record Alert Critical",
       "Identifier(\"If\") | Identifier(\"IF\") | Identifier(\"Else\") | Identifier(\"True\") | "
       "Identifier(\"Evidence\") | Identifier(\"Record\") | Identifier(\"Alert\") | "
       "Identifier(\"Critical\")"},
      {"hash Hash", "Hash | TyHash"},
      {"Text text string", "TyText | TyText | TyText"},
      {"ip cidr userid iocset Bool String",
       "Identifier(\"ip\") | Identifier(\"cidr\") | Identifier(\"userid\") | Identifier(\"iocset\") | "
       "Identifier(\"Bool\") | Identifier(\"String\")"},
      {"List Object Duration Any Void Result Option Tainted",
       "Identifier(\"List\") | Identifier(\"Object\") | Identifier(\"Duration\") | Identifier(\"Any\") | "
       "Identifier(\"Void\") | Identifier(\"Result\") | Identifier(\"Option\") | Identifier(\"Tainted\")"},
      {"seconds minutes hours days",
       "Identifier(\"seconds\") | Identifier(\"minutes\") | Identifier(\"hours\") | Identifier(\"days\")"},
      {"email emails", "EmailKw | Identifier(\"emails\")"},
      {"IP apache2", "TyIp | Apache2"},
      {"_x x_1 check_2", "Identifier(\"_x\") | Identifier(\"x_1\") | Identifier(\"check_2\")"},
      {"caf\u00e9 \u00e9", "Identifier(\"caf\u00e9\") | Identifier(\"\u00e9\")"},
      // An Arabic-Indic digit continues an identifier but starts no token.
      {"a\u0663", "Identifier(\"a\u0663\")"},
      {"\u0663", "error: unexpected character '\u0663' at line 1, col 1"},
      {"x \u0663", "error: unexpected character '\u0663' at line 1, col 3"},
  });
}

TEST(Lexer, Emoji) {
  check_cases({
      {"\u26A1 \u26A1\uFE0F", "EmojiBolt | EmojiBolt"},
      {"\U0001F6E1 \U0001F6E1\uFE0F", "EmojiShield | EmojiShield"},
      {"\u26A1\uFE0F\u26A1", "EmojiBolt | EmojiBolt"},
      {"\uFE0F\u26A1", "EmojiBolt"},
      {"\uFE0F\uFE0F\u2601\uFE0F\uFE0F", "EmojiCloud"},
      {"\U0001F6A8\u26A1\U0001F4DD\u2601\u26D4\u2728\U0001F9E0\u26D3\U0001F539\u2B55\U0001F534"
       "\U0001F4E6\U0001F6D1\u2699\U0001F41E\U0001F526\U0001F4E1\u2622\U0001F433\U0001F9EC\u26A0"
       "\U0001F42F",
       "EmojiAlert | EmojiBolt | EmojiNote | EmojiCloud | EmojiDeny | EmojiSparkle | EmojiBrain | "
       "EmojiChain | EmojiStatic | EmojiScopeOpen | EmojiScopeClose | EmojiManifestOpen | "
       "EmojiManifestSeal | EmojiConfig | EmojiDebug | EmojiTrace | EmojiNotify | EmojiHazard | "
       "EmojiDocker | EmojiSign | EmojiCaution | EmojiTiger"},
      {"\U0001F6A8check", "EmojiAlert | Check"},
      {"\uFE0F", "error: unexpected character '\\u{fe0f}' at line 1, col 1"},
      {"x \uFE0F y", "error: unexpected character '\\u{fe0f}' at line 1, col 3"},
      {"\U0001F600", "error: unexpected character '\U0001F600' at line 1, col 1"},
  });
}

TEST(Lexer, NumbersAndDurations) {
  check_cases({
      {"5 minutes", "DurationLit { value: 5, unit: Minutes }"},
      {"5minutes", "DurationLit { value: 5, unit: Minutes }"},
      {"5\tminutes", "DurationLit { value: 5, unit: Minutes }"},
      {"5 ms", "IntLit(5) | Identifier(\"ms\")"},
      {"5 s", "IntLit(5) | Identifier(\"s\")"},
      {"5 Minutes", "IntLit(5) | Identifier(\"Minutes\")"},
      {"5\nminutes", "IntLit(5) | Identifier(\"minutes\")"},
      {"5 minutesx", "IntLit(5) | Identifier(\"minutesx\")"},
      {"5 minutes\u00e9", "IntLit(5) | Identifier(\"minutes\u00e9\")"},
      {"5 minutes\U0001F6A8", "DurationLit { value: 5, unit: Minutes } | EmojiAlert"},
      {"1.5 hours", "FloatLit(1.5) | Identifier(\"hours\")"},
      {"0 seconds", "DurationLit { value: 0, unit: Seconds }"},
      {"1 second 2 hour 3 day 4 days", "DurationLit { value: 1, unit: Seconds } | "
                                       "DurationLit { value: 2, unit: Hours } | "
                                       "DurationLit { value: 3, unit: Days } | "
                                       "DurationLit { value: 4, unit: Days }"},
      {"123abc", "IntLit(123) | Identifier(\"abc\")"},
      {"1_000_000", "IntLit(1000000)"},
      {"1__0_", "IntLit(10)"},
      {"007", "IntLit(7)"},
      {"1. ", "IntLit(1) | Dot"},
      {"1..2", "IntLit(1) | Dot | Dot | IntLit(2)"},
      {"1.2.3", "error: invalid numeric literal '1.2.3' at line 1, col 1"},
      {"1_0.2_5", "FloatLit(10.25)"},
      {"3.0 0.5", "FloatLit(3.0) | FloatLit(0.5)"},
      {".5", "Dot | IntLit(5)"},
      {"999999999999999999", "IntLit(999999999999999999)"},
      {"999999999999999999 minutes", "DurationLit { value: 999999999999999999, unit: Minutes }"},
      {"1234567890123456789", "IntLit(1234567890123456789)"},
      {"9223372036854775807", "IntLit(9223372036854775807)"},
      {"9223372036854775808", "error: invalid numeric literal '9223372036854775808' at line 1, col 1"},
      {"9_223_372_036_854_775_808",
       "error: invalid numeric literal '9223372036854775808' at line 1, col 1"},
      {"9223372036854775808 seconds", "DurationLit { value: 9223372036854775808, unit: Seconds }"},
      {"18446744073709551615 days", "DurationLit { value: 18446744073709551615, unit: Days }"},
      {"18446744073709551616 days",
       "error: invalid numeric literal '18446744073709551616' at line 1, col 1"},
      {"x = 2.5.1", "error: invalid numeric literal '2.5.1' at line 1, col 5"},
      {"-5", "Minus | IntLit(5)"},
      {"->", "Minus | Gt"},
  });
}

// Words, short integers and one-byte operators are read on a short road;
// each ends exactly where the general reading would end it.
TEST(Lexer, ShortRoadEndsWhereTheLongOneWould) {
  check_cases({
      {"5 do", "IntLit(5) | Do"},
      {"5 dayz", "IntLit(5) | Identifier(\"dayz\")"},
      {"5 d", "IntLit(5) | Identifier(\"d\")"},
      {"5\rminutes", "IntLit(5) | Identifier(\"minutes\")"},
      {"5 +", "IntLit(5) | Plus"},
      {"7", "IntLit(7)"},
      {"123456789012345678_9", "IntLit(1234567890123456789)"},
      {"ab\u00e9c d", "Identifier(\"ab\u00e9c\") | Identifier(\"d\")"},
      {"check\u00e9", "Identifier(\"check\u00e9\")"},
      {"x\u00a0", "error: unexpected character '\\u{a0}' at line 1, col 2"},
      {"===", "EqEq | Eq"},
      {"<==", "LtEq | Eq"},
      {">=>", "GtEq | Gt"},
      {"x=", "Identifier(\"x\") | Eq"},
      {"<", "Lt"},
      {"a\tb\r\nc", "Identifier(\"a\") | Identifier(\"b\") | Identifier(\"c\")"},
      {"\"a{b}\"x", "StringLit(\"a{b}\") | Identifier(\"x\")"},
      {"\"a\\\"b\" 1", "StringLit(\"a\\\"b\") | IntLit(1)"},
      {"\"a\tb\\{\"", "StringLit(\"a\\tb{\")"},
      {"\"a\u00e9\"", "StringLit(\"a\u00e9\")"},
      {"x \"abc", "error: unterminated string literal starting at line 1, col 3"},
      {"\"ab\ncd\"", "error: unterminated string literal starting at line 1, col 1"},
      {"[1,22]", "LBracket | IntLit(1) | Comma | IntLit(22) | RBracket"},
      {"5)", "IntLit(5) | RParen"},
      {"5-- c", "IntLit(5)"},
      {"5\n6", "IntLit(5) | IntLit(6)"},
      {"5\"a\"", "IntLit(5) | StringLit(\"a\")"},
      {"5_", "IntLit(5)"},
      {"5.5", "FloatLit(5.5)"},
      {"5s", "IntLit(5) | Identifier(\"s\")"},
      {"5days", "DurationLit { value: 5, unit: Days }"},
      {"5!=6", "IntLit(5) | NotEq | IntLit(6)"},
  });
}

// Words are measured eight bytes a round: each ends at its last byte
// whatever its length, at the end of the source or before any follower.
TEST(Lexer, WordsOfEveryLengthEndWhereTheyShould) {
  for (std::size_t k = 1; k <= 20; ++k) {
    std::string w;
    for (std::size_t i = 0; i < k; ++i) w += "q_7Z"[i % 4];
    for (const std::string tail : {"", " x", "(", "\u00e9", "\n1"}) {
      std::string want = "Identifier(\"" + w + "\")";
      if (tail == " x") want += " | Identifier(\"x\")";
      if (tail == "(") want += " | LParen";
      if (tail == "\u00e9") want = "Identifier(\"" + w + "\u00e9\")";
      if (tail == "\n1") want += " | IntLit(1)";
      EXPECT_EQ(lexed(w + tail), want) << k << " " << tail;
    }
  }
}

TEST(Lexer, OperatorsAndPunctuation) {
  check_cases({
      {"> < >= <= == != = + - * / . , : ( ) { } [ ]",
       "Gt | Lt | GtEq | LtEq | EqEq | NotEq | Eq | Plus | Minus | Star | Slash | Dot | Comma | Colon | "
       "LParen | RParen | LBrace | RBrace | LBracket | RBracket"},
      {"a!=b", "Identifier(\"a\") | NotEq | Identifier(\"b\")"},
      {"x>=1", "Identifier(\"x\") | GtEq | IntLit(1)"},
      {"===", "EqEq | Eq"},
      {"!a", "error: unexpected character '!' at line 1, col 1"},
      {"a\nb\n      #", "error: unexpected character '#' at line 3, col 7"},
  });
}

TEST(Lexer, OtherAsciiIsUnexpected) {
  const Case cases[] = {
      {"$", "'$'"}, {"%", "'%'"}, {"&", "'&'"}, {"'", "'\\''"}, {";", "';'"}, {"?", "'?'"},
      {"@", "'@'"}, {"\\", "'\\\\'"}, {"^", "'^'"}, {"`", "'`'"}, {"|", "'|'"}, {"~", "'~'"},
      {std::string_view("\0", 1), "'\\0'"}, {"\x01", "'\\u{1}'"}, {"\x0b", "'\\u{b}'"},
      {"\x0c", "'\\u{c}'"}, {"\x7f", "'\\u{7f}'"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(lexed(c.src), "error: unexpected character " + std::string(c.expected) + " at line 1, col 1");
}

TEST(Lexer, Strings) {
  check_cases({
      {"\"abc\"", "StringLit(\"abc\")"},
      {"\"\"", "StringLit(\"\")"},
      {"\"a\\qb\"", "StringLit(\"aqb\")"},
      {"\"\\\"\"", "StringLit(\"\\\"\")"},
      {"\"\\n\\r\\t\\\\\"", "StringLit(\"\\n\\r\\t\\\\\")"},
      {"\"{x} \\{y}\"", "StringLit(\"{x} {y}\")"},
      {"\"a\\\nb\"", "StringLit(\"a\\nb\")"},
      {"\"tab\tcr\r\"", "StringLit(\"tab\\tcr\\r\")"},
      {"\"\u00e9\U0001F6A8\\\u00e9\"", "StringLit(\"\u00e9\U0001F6A8\u00e9\")"},
      {"\"-- not a comment\"", "StringLit(\"-- not a comment\")"},
      {"x = \"abc\ny\"", "error: unterminated string literal starting at line 1, col 5"},
      {"\"abc", "error: unterminated string literal starting at line 1, col 1"},
      {"\"abc\\", "error: unterminated string literal starting at line 1, col 1"},
      {"\n  \"a\\\"", "error: unterminated string literal starting at line 2, col 3"},
  });
}

// Braces written \{ or \} are marked by their offset in the value, so the
// parser can tell them from interpolation braces.
TEST(Lexer, EscapedBracesAreMarked) {
  struct Row {
    std::string_view src;
    std::string_view text;
    std::vector<std::uint32_t> escaped;
  };
  const Row rows[] = {
      {R"("{x}")", "{x}", {}},
      {R"("a\{x}b")", "a{x}b", {1}},
      {R"("a\{x\}b")", "a{x}b", {1, 3}},
      {R"("\}")", "}", {0}},
      {R"("\\{x}")", "\\{x}", {}},        // an escaped backslash, then a real brace
      {R"("\\\{x}")", "\\{x}", {1}},      // an escaped backslash, then an escaped brace
      {R"("é\{")", "é{", {2}},             // offsets count bytes
      {R"("\n\{\q\}")", "\n{q}", {1, 3}},
  };
  for (const Row& r : rows) {
    auto toks = lex(r.src);
    ASSERT_TRUE(toks && toks->size() == 1) << r.src;
    EXPECT_EQ((*toks)[0].text, r.text) << r.src;
    EXPECT_EQ((*toks)[0].escaped_braces(), r.escaped) << r.src;
  }
}

// A token slot reused by the stream starts with no marks of its own.
TEST(Lexer, StreamSlotsForgetEarlierMarks) {
  std::string_view src = R"("\{a\}" "{b}" "\{c\}" check)";
  TokenStream stream(src);
  Token slot;
  ASSERT_EQ(stream.read(&slot, 1), 1u);
  EXPECT_EQ(slot.escaped_braces(), (std::vector<std::uint32_t>{0, 2}));
  ASSERT_EQ(stream.read(&slot, 1), 1u);
  EXPECT_EQ(slot.text, "{b}");
  EXPECT_TRUE(slot.escaped_braces().empty());
  // A keyword in a slot that held a decoded value views nothing freed.
  ASSERT_EQ(stream.read(&slot, 1), 1u);
  ASSERT_EQ(stream.read(&slot, 1), 1u);
  EXPECT_EQ(slot.kind, TokenKind::Check);
  EXPECT_TRUE(slot.text.empty());
  slot.own_text();
  EXPECT_TRUE(slot.text.empty());
}

// A quoted value lexes back to itself with every brace marked literal.
TEST(Lexer, QuotedTextLiteralRoundTrips) {
  const std::string_view values[] = {"", "plain", "{x}", "a\\{b}\\", "say \"hi\"\n\tthen\r}", "é{}🚨"};
  for (std::string_view v : values) {
    const std::string src = quote_text_literal(v);
    auto toks = lex(src);
    ASSERT_TRUE(toks && toks->size() == 1) << src;
    const Token& t = (*toks)[0];
    EXPECT_EQ(t.kind, TokenKind::StringLit) << src;
    EXPECT_EQ(t.text, v) << src;
    std::vector<std::uint32_t> braces;
    for (std::size_t i = 0; i < v.size(); ++i)
      if (v[i] == '{' || v[i] == '}') braces.push_back(static_cast<std::uint32_t>(i));
    EXPECT_EQ(t.escaped_braces(), braces) << src;
  }
  EXPECT_EQ(quote_text_literal("a{b}\"c\\"), R"("a\{b\}\"c\\")");
}

TEST(Lexer, Comments) {
  EXPECT_EQ(lexed("-- only\n   -- comments\n"), "");
  EXPECT_EQ(tokenized("-- only\n   -- comments\n"), "Comment(\" only\") | Comment(\" comments\") | Eof");
  EXPECT_EQ(tokenized("--5"), "Comment(\"5\") | Eof");
  EXPECT_EQ(tokenized("---x  "), "Comment(\"-x  \") | Eof");
  EXPECT_EQ(tokenized("x -- tail \"q\r\ny"),
            "Identifier(\"x\") | Comment(\" tail \\\"q\\r\") | Identifier(\"y\") | Eof");
  EXPECT_EQ(lexed("x -- tail\ny"), "Identifier(\"x\") | Identifier(\"y\")");
}

// Bytes that are not UTF-8 are reported where they stand, as U+FFFD.
TEST(Lexer, InvalidUtf8) {
  check_cases({
      {"\xff", "error: unexpected character '\uFFFD' at line 1, col 1"},
      {"ab \xc3\x28", "error: unexpected character '\uFFFD' at line 1, col 4"},
      {"ab\xc3", "error: unexpected character '\uFFFD' at line 1, col 3"},
      {"\xed\xa0\x80", "error: unexpected character '\uFFFD' at line 1, col 1"},
      {"\xc0\xaf", "error: unexpected character '\uFFFD' at line 1, col 1"},
      {"x = \"a\xff" "b\"", "error: unexpected character '\uFFFD' at line 1, col 7"},
      {"\"\\\xff\"", "error: unexpected character '\uFFFD' at line 1, col 3"},
      {"\n\"\u00e9\xf0\x9f\x9a\"", "error: unexpected character '\uFFFD' at line 2, col 3"},
      {"-- \u00e9\xf0\x9f", "error: unexpected character '\uFFFD' at line 1, col 5"},
      {"\uFE0F\xff", "error: unexpected character '\\u{fe0f}' at line 1, col 1"},
  });
}

TEST(Lexer, UnicodeSpacesAndMarks) {
  check_cases({
      {"\xEF\xBB\xBFx", "error: unexpected character '\\u{feff}' at line 1, col 1"},
      {"a\u00a0b", "error: unexpected character '\\u{a0}' at line 1, col 2"},
  });
}

struct Pos {
  std::size_t start, end, line, col;
  friend bool operator==(const Pos&, const Pos&) = default;
};
std::ostream& operator<<(std::ostream& os, const Pos& p) {
  return os << "(" << p.start << ", " << p.end << ", " << p.line << ", " << p.col << ")";
}

std::vector<Pos> spans(std::string_view src) {
  std::vector<Pos> out;
  auto r = tokenize(src);
  EXPECT_TRUE(r) << r.error().message();
  if (r)
    for (const auto& t : *r) out.push_back({t.span.start, t.span.end, t.span.line, t.span.col});
  return out;
}

TEST(LexerSpans, Positions) {
  EXPECT_EQ(spans(""), (std::vector<Pos>{{0, 0, 1, 1}}));
  EXPECT_EQ(lex("")->size(), 0u);
  EXPECT_EQ(spans("x\r\ny"), (std::vector<Pos>{{0, 1, 1, 1}, {3, 4, 2, 1}, {4, 4, 2, 2}}));
  EXPECT_EQ(spans("x\r+"), (std::vector<Pos>{{0, 1, 1, 1}, {2, 3, 1, 3}, {3, 3, 1, 4}}));
  EXPECT_EQ(spans("\tx"), (std::vector<Pos>{{1, 2, 1, 2}, {2, 2, 1, 3}}));
  // A four-byte character is one column and four bytes.
  EXPECT_EQ(spans("\U00020000 x"), (std::vector<Pos>{{0, 4, 1, 1}, {5, 6, 1, 3}, {6, 6, 1, 4}}));
  EXPECT_EQ(spans("\U0001F6A8 x"), (std::vector<Pos>{{0, 4, 1, 1}, {5, 6, 1, 3}, {6, 6, 1, 4}}));
  // Base plus selector is two columns.
  EXPECT_EQ(spans("\u26A1\uFE0F\u26A1"), (std::vector<Pos>{{0, 6, 1, 1}, {6, 9, 1, 3}, {9, 9, 1, 4}}));
  EXPECT_EQ(spans("\uFE0F\u26A1\uFE0Fx"), (std::vector<Pos>{{0, 9, 1, 1}, {9, 10, 1, 4}, {10, 10, 1, 5}}));
  EXPECT_EQ(spans("5 minutes"), (std::vector<Pos>{{0, 9, 1, 1}, {9, 9, 1, 10}}));
  EXPECT_EQ(spans("5 ms"), (std::vector<Pos>{{0, 1, 1, 1}, {2, 4, 1, 3}, {4, 4, 1, 5}}));
  EXPECT_EQ(spans("1_000 >= 2.5"), (std::vector<Pos>{{0, 5, 1, 1}, {6, 8, 1, 7}, {9, 12, 1, 10}, {12, 12, 1, 13}}));
  EXPECT_EQ(spans("\"\u00e9\\\n\" x -- c\u00e9\n"),
            (std::vector<Pos>{{0, 6, 1, 1}, {7, 8, 2, 3}, {9, 15, 2, 5}, {16, 16, 3, 1}}));
}

// One space before a token is skipped at once; any other gap, a space
// before a blank or a line end, and a space at the very end are read as
// before.
TEST(LexerSpans, GapsOfOneSpace) {
  EXPECT_EQ(spans("a b"), (std::vector<Pos>{{0, 1, 1, 1}, {2, 3, 1, 3}, {3, 3, 1, 4}}));
  EXPECT_EQ(spans("a "), (std::vector<Pos>{{0, 1, 1, 1}, {2, 2, 1, 3}}));
  EXPECT_EQ(spans("a  b"), (std::vector<Pos>{{0, 1, 1, 1}, {3, 4, 1, 4}, {4, 4, 1, 5}}));
  EXPECT_EQ(spans("a \tb"), (std::vector<Pos>{{0, 1, 1, 1}, {3, 4, 1, 4}, {4, 4, 1, 5}}));
  EXPECT_EQ(spans("a \nb"), (std::vector<Pos>{{0, 1, 1, 1}, {3, 4, 2, 1}, {4, 4, 2, 2}}));
  EXPECT_EQ(spans("a \r\nb"), (std::vector<Pos>{{0, 1, 1, 1}, {4, 5, 2, 1}, {5, 5, 2, 2}}));
  EXPECT_EQ(spans("a \u00e9 1"), (std::vector<Pos>{{0, 1, 1, 1}, {2, 4, 1, 3}, {5, 6, 1, 5}, {6, 6, 1, 6}}));
  EXPECT_EQ(lexed("x = \"t\" -- c\n( 5 minutes )"),
            "Identifier(\"x\") | Eq | StringLit(\"t\") | LParen | DurationLit { value: 5, unit: Minutes } | RParen");
}

// Columns count characters: after a multibyte character, by whichever road
// it was read, the next token on the line is one column further per
// character, and a new line starts again at column 1.
TEST(LexerSpans, ColumnsAfterMultibyteCharactersOnTheLine) {
  EXPECT_EQ(spans("\"\u00e9\U0001F6A8\" x"), (std::vector<Pos>{{0, 8, 1, 1}, {9, 10, 1, 6}, {10, 10, 1, 7}}));
  EXPECT_EQ(spans("\"\\\u00e9\" x"), (std::vector<Pos>{{0, 5, 1, 1}, {6, 7, 1, 6}, {7, 7, 1, 7}}));
  EXPECT_EQ(spans("a\u00e9b c"), (std::vector<Pos>{{0, 4, 1, 1}, {5, 6, 1, 5}, {6, 6, 1, 6}}));
  EXPECT_EQ(spans("\u00e9 = 1"), (std::vector<Pos>{{0, 2, 1, 1}, {3, 4, 1, 3}, {5, 6, 1, 5}, {6, 6, 1, 6}}));
  EXPECT_EQ(spans("\u26A1 ("), (std::vector<Pos>{{0, 3, 1, 1}, {4, 5, 1, 3}, {5, 5, 1, 4}}));
  EXPECT_EQ(spans("\u00e9\n  b"), (std::vector<Pos>{{0, 2, 1, 1}, {5, 6, 2, 3}, {6, 6, 2, 4}}));
  EXPECT_EQ(spans("-- \u00e9\u00e9\nb"), (std::vector<Pos>{{0, 7, 1, 1}, {8, 9, 2, 1}, {9, 9, 2, 2}}));
  EXPECT_EQ(lexed("\u00e9\u00e9 \"a\xff\""), "error: unexpected character '\uFFFD' at line 1, col 6");
  EXPECT_EQ(lexed("\u00e9 !"), "error: unexpected character '!' at line 1, col 3");
}

// Blanks, texts and words are measured up to sixteen bytes at a time where
// as many remain: wherever the run stops inside or across one or two such
// steps, and whether the source ends right after it or not, the tokens are
// the same.
TEST(Lexer, WordAtATimeStopsAtEveryOffset) {
  for (std::size_t k = 0; k <= 34; ++k) {
    const std::string a(k, 'a');
    for (const std::string tail : {"", " x"}) {
      const std::string more = tail.empty() ? "" : " | Identifier(\"x\")";
      EXPECT_EQ(lexed("\"" + a + "\"" + tail), "StringLit(\"" + a + "\")" + more) << k;
      EXPECT_EQ(lexed("\"" + a + "\\t\"" + tail), "StringLit(\"" + a + "\\t\")" + more) << k;
      EXPECT_EQ(lexed("\"" + a + "\u00e9\"" + tail), "StringLit(\"" + a + "\u00e9\")" + more) << k;
      EXPECT_EQ(lexed("y \"" + a + "\nb\"" + tail), "error: unterminated string literal starting at line 1, col 3")
          << k;
      // Indentation of k blanks, a tab after the eighth.
      const std::size_t col = k + 1 + (k > 8 ? 1 : 0);
      const std::string indent = k > 8 ? std::string(8, ' ') + "\t" + std::string(k - 8, ' ') : std::string(k, ' ');
      const std::size_t at = 2 + indent.size();
      std::vector<Pos> want{{0, 1, 1, 1}, {at, at + 1, 2, col}};
      if (!tail.empty()) want.push_back({at + 2, at + 3, 2, col + 2});
      want.push_back({at + 1 + tail.size(), at + 1 + tail.size(), 2, col + 1 + tail.size()});
      EXPECT_EQ(spans("z\n" + indent + "b" + tail), want) << k;
    }
  }
}

// A keyword is its whole word only, read with room after it or at the very
// end of the source, at eight bytes and on either side of eight.
TEST(Lexer, KeywordsAtTheEndOfTheSource) {
  check_cases({
      {"do", "Do"},
      {"d", "Identifier(\"d\")"},
      {"dox", "Identifier(\"dox\")"},
      {"firewall", "Firewall"},
      {"firewalls", "Identifier(\"firewalls\")"},
      {"firewal", "Identifier(\"firewal\")"},
      {"otherwise", "Otherwise"},
      {"otherwisE", "Identifier(\"otherwisE\")"},
      {"quarantine", "Quarantine"},
      {"x firewall", "Identifier(\"x\") | Firewall"},
      {"firewall x", "Firewall | Identifier(\"x\")"},
      {"firewall_x end", "Identifier(\"firewall_x\") | End"},
      {"end\nend", "End | End"},
  });
}

// A stream handing out a few tokens at a time reads what lex() reads.
TEST(Lexer, StreamBatchesReadWhatLexReads) {
  const std::string src = "check c1\n  set a = \"x {a}\" -- note\n    when a > 10\n\tfirewall block \"1.2.3.4\"\n  end\nend\n";
  const auto whole = lex(src);
  ASSERT_TRUE(whole);
  TokenStream stream(src);
  std::vector<Token> slots(3);
  std::vector<Token> got;
  while (!stream.done()) {
    const std::size_t n = stream.read(slots.data(), slots.size());
    got.insert(got.end(), slots.begin(), slots.begin() + static_cast<std::ptrdiff_t>(n));
  }
  ASSERT_EQ(stream.error(), nullptr);
  ASSERT_EQ(got.size(), whole->size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(debug_token(got[i]), debug_token((*whole)[i])) << i;
  }
}

// Near the end of the source, and at its start, tokens are read byte by
// byte where there is no room for a wide step: the same text reads the
// same at the very start and end as it does with room on both sides.
TEST(Lexer, ATokenReadsTheSameWithRoomAroundIt) {
  const std::string_view cases[] = {
      "do",
      "firewall",
      "otherwise x",
      "EvidencePack",
      "quarantinex",
      "a_very_long_identifier_past_sixteen",
      "\"plain text\"",
      "\"a text longer than sixteen bytes {x}\"",
      "\"sixteen bytes ok\"",
      "\"with \\\"escape\\\" and \\{brace\\}\"",
      "\"\u00e9t\u00e9 \U0001F6E1\"",
      "\"unterminated",
      "\"cut\nshort\"",
      "x \"a\xff" "b\"",
      "12 minutes",
      "5days",
      "7\t\thours",
      "123456789012345678",
      "1234567890123456789012",
      "3.25 + 1_000",
      "1.2.3",
      "a\r\n    b\n\tc",
      "when x >= 3\n  alert high \"m\"\nend",
      "-- a comment \u00e9\nx",
      "\U0001F6E1\uFE0F check",
      "na\u00efve",
      "x\u00a0",
      "a != b",
      "!",
      "#",
  };
  for (const std::string_view c : cases) {
    const auto alone = tokenize(c);
    for (const std::size_t room : {1u, 7u, 8u, 9u, 17u, 40u}) {
      const std::string pad(room, ' ');
      SCOPED_TRACE(::testing::PrintToString(std::string(c)) + " room " + std::to_string(room));
      // Room after: the same tokens; the end moves.
      // Token texts view their source, which must outlive them.
      const std::string after_src = std::string(c) + "\n" + pad;
      const std::string before_src = pad + "\n" + std::string(c);
      const auto after = tokenize(after_src);
      ASSERT_EQ(alone.has_value(), after.has_value());
      if (!alone) {
        EXPECT_EQ(alone.error().message(), after.error().message());
      } else {
        ASSERT_EQ(alone->size(), after->size());
        for (std::size_t i = 0; i + 1 < alone->size(); ++i)
          EXPECT_EQ(debug_token((*alone)[i]), debug_token((*after)[i])) << i;
      }
      // Room before, on a line of its own: the same tokens a line down.
      const auto before = tokenize(before_src);
      ASSERT_EQ(alone.has_value(), before.has_value());
      if (!alone) {
        EXPECT_EQ(alone.error().line + 1, before.error().line);
        EXPECT_EQ(alone.error().col, before.error().col);
        EXPECT_EQ(alone.error().kind, before.error().kind);
        continue;
      }
      ASSERT_EQ(alone->size(), before->size());
      for (std::size_t i = 0; i < alone->size(); ++i) {
        Token moved = (*alone)[i];
        moved.span.start += static_cast<std::uint32_t>(room + 1);
        moved.span.end += static_cast<std::uint32_t>(room + 1);
        moved.span.line += 1;
        EXPECT_EQ(debug_token(moved), debug_token((*before)[i])) << i;
      }
    }
  }
}

// Every keyword is found wherever its word stands, with as many bytes
// before it as a wide read might look back over or fewer, and a word one
// byte longer or shorter is not found.
TEST(Lexer, KeywordsAtEveryDistanceFromTheStart) {
  const std::string_view words[] = {
#define QORV_KEYWORD(word, kind) word,
#include "lexer/keywords.def"
#undef QORV_KEYWORD
  };
  for (const std::string_view w : words) {
    const std::string kind = debug_kind((*lex(w))[0]);
    for (std::size_t room = 0; room <= 10; ++room) {
      const std::string pad(room, ' ');
      EXPECT_EQ(lexed(pad + std::string(w)), kind) << w << " " << room;
      EXPECT_EQ(lexed(pad + std::string(w) + " x"), kind + " | Identifier(\"x\")") << w << " " << room;
      const std::string longer = std::string(w) + "s", tail(w.substr(1)), head(w.substr(0, w.size() - 1));
      for (const std::string& other : {longer, tail, head}) {
        if (other.empty() || keyword(other)) continue;
        EXPECT_EQ(lexed(pad + other), "Identifier(\"" + other + "\")") << w << " " << room;
      }
    }
    EXPECT_NE(kind.substr(0, 10), "Identifier") << w;
  }
}

TEST(LexerSpans, LexDropsCommentsAndEof) {
  auto r = lex("a -- c\nb");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 2u);
  EXPECT_EQ((*r)[1].span, (source::Span{7, 8, 2, 1}));
}

}  // namespace
}  // namespace qorv::lexer

// Offsets are 32-bit, so a longer source is refused up front (nothing of it
// is read: the view below points at a short buffer).
TEST(Lexer, SourceTooLarge) {
  const char text[] = "check x";
  const std::string_view huge(text, qorv::lexer::kMaxSourceBytes + 1);
  for (const auto& r : {qorv::lexer::lex(huge), qorv::lexer::tokenize(huge)}) {
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(),
              "source text of 4294967296 bytes is larger than the limit of 4294967295 bytes");
  }
}
