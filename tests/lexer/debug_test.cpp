// Debug rendering of tokens and kinds, plain and pretty.
#include <gtest/gtest.h>

#include <string>

#include "lexer/lexer.h"

namespace qorv::lexer {
namespace {

// A failed or empty lex is recorded as a test failure, yet a default token is returned so the
// caller can go on without indexing an empty list. Pass text that outlives the token, since token
// text can be a view into the source.
Token first_token(std::string_view src) {
  auto r = lex(src);
  EXPECT_TRUE(r && !r->empty());
  return r && !r->empty() ? (*r)[0] : Token{};
}

TEST(TokenDebug, ShellLineForIdentifier) {
  auto r = lex("x");
  ASSERT_TRUE(r);
  std::string shell;
  // The leading two spaces and the newline belong to the expected shell line, not to debug_token;
  // lex leaves out the end token, so one line results.
  for (const auto& t : *r) shell += "  " + debug_token(t) + "\n";
  EXPECT_EQ(shell, "  Token { kind: Identifier(\"x\"), span: Span { start: 0, end: 1, line: 1, col: 1 } }\n");
}

TEST(TokenDebug, PrettyIdentifier) {
  EXPECT_EQ(debug_token(first_token("x"), true),
            "Token {\n"
            "    kind: Identifier(\n"
            "        \"x\",\n"
            "    ),\n"
            "    span: Span {\n"
            "        start: 0,\n"
            "        end: 1,\n"
            "        line: 1,\n"
            "        col: 1,\n"
            "    },\n"
            "}");
}

TEST(TokenDebug, PrettyDurationAndPlainKind) {
  // The leading blank separates the two position schemes: start is a byte offset from 0, giving 1,
  // while col counts from 1, giving 2. The end, 8, is exclusive.
  const Token t = first_token(" 2 hours");
  EXPECT_EQ(debug_token(t), "Token { kind: DurationLit { value: 2, unit: Hours }, span: Span { start: 1, end: 8, line: 1, col: 2 } }");
  EXPECT_EQ(debug_token(t, true),
            "Token {\n"
            "    kind: DurationLit {\n"
            "        value: 2,\n"
            "        unit: Hours,\n"
            "    },\n"
            "    span: Span {\n"
            "        start: 1,\n"
            "        end: 8,\n"
            "        line: 1,\n"
            "        col: 2,\n"
            "    },\n"
            "}");
  // A kind without a payload stays on one line even in pretty form.
  EXPECT_EQ(debug_token(first_token("check"), true),
            "Token {\n    kind: Check,\n    span: Span {\n        start: 0,\n        end: 5,\n"
            "        line: 1,\n        col: 1,\n    },\n}");
}

TEST(TokenDebug, Kinds) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"if", "When"},
      {"email", "EmailKw"},
      {"IP", "TyIp"},
      {"0.5", "FloatLit(0.5)"},
      {"5", "IntLit(5)"},
      {"2 hours", "DurationLit { value: 2, unit: Hours }"},
      {"\"a\\\"b\\nc\"", "StringLit(\"a\\\"b\\nc\")"},
      {"\"it's\"", "StringLit(\"it's\")"},
      {"\"\U0001F6A8\uFE0F\"", "StringLit(\"\U0001F6A8\\u{fe0f}\")"},
      {"\"\u00a0\"", "StringLit(\"\\u{a0}\")"},
      {"\U0001F6E1", "EmojiShield"},
  };
  // String values are decoded by the lexer and escaped again on output: quotes and newlines get
  // backslashes, an apostrophe stays bare, and invisible characters such as U+FE0F become hex
  // escapes while the emoji before it prints as is.
  for (const auto& [src, expected] : cases) EXPECT_EQ(debug_kind(first_token(src)), expected) << src;

  // Uses tokenize because lex drops comments and the end token.
  auto r = tokenize("-- note");
  ASSERT_TRUE(r);
  EXPECT_EQ(debug_kind((*r)[0]), "Comment(\" note\")");
  EXPECT_EQ(debug_kind((*r)[1]), "Eof");
  // Set by hand, since source text -3 lexes as a minus followed by a positive literal.
  Token neg;
  neg.kind = TokenKind::IntLit;
  neg.int_value = -3;
  EXPECT_EQ(debug_kind(neg), "IntLit(-3)");
  Token big;
  big.kind = TokenKind::FloatLit;
  big.float_value = 1e16;
  EXPECT_EQ(debug_kind(big), "FloatLit(1e16)");
}

}  // namespace
}  // namespace qorv::lexer
