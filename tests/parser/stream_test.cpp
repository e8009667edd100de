// parse_source reads tokens from the lexer as it goes, in chunks recycled
// between items; its answers must be those of lex() then parse() on the
// whole token list, wherever chunk edges fall.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <variant>

#include "lexer/lexer.h"
#include "parser/parser.h"

namespace qorv::parser {
namespace {

std::string whole_list(std::string_view src) {
  auto tokens = lexer::lex(src);
  if (!tokens) return "error: " + ParseError{tokens.error()}.message();
  auto p = parse(std::move(*tokens));
  return p ? "ok" : "error: " + p.error().message();
}

// Items of every size, so edges fall before, inside and after line-end
// tests (argument runs, return values, the set rewind) and long items.
std::string playbook(int items) {
  std::string s;
  for (int i = 0; i < items; ++i) {
    const std::string n = std::to_string(i);
    s += "check c" + n + "\n  set x = " + n + "\n  firewall block ip x\n";
    for (int k = 0; k < i % 13; ++k) s += "  set locale \"fr\"\n  edr isolate host h" + n + "\n";
    s += "  when x > 1 then\n    return\n  end\n  print(\"v {x} done\")\nend\n";
    if (i % 7 == 0) {
      s += "check long" + n + "\n  set xs = [";
      for (int k = 0; k < 400; ++k) s += std::to_string(k) + ", ";
      s += "0]\nend\n";
    }
  }
  return s;
}

TEST(StreamedParse, SameTreeAsTheWholeTokenList) {
  const std::string src = playbook(120);
  auto streamed = parse_source(src);
  auto listed = parse(*lexer::lex(src));
  ASSERT_TRUE(streamed) << streamed.error().message();
  ASSERT_TRUE(listed);
  EXPECT_EQ(*streamed, *listed);
}

// An argument run ends at the line end wherever the line's first token
// falls in a chunk, at its start too (the token before it lies in the
// chunk before), read from the lexer or from a whole list.
TEST(StreamedParse, ArgumentRunEndsAtTheLineEndAtEveryChunkEdge) {
  for (int lead = 0; lead < 70; ++lead) {
    std::string src = "check c\n";
    for (int k = 0; k < lead; ++k) src += "  x\n";  // one token a line
    src += "  linux delete path \"/tmp/q\"\n  y\nend\n";
    for (const bool streamed : {true, false}) {
      auto program = streamed ? parse_source(src) : parse(*lexer::lex(src));
      ASSERT_TRUE(program) << lead;
      const auto& body = std::get<ast::CheckBlock>(program->items.at(0)).body;
      ASSERT_EQ(body.size(), static_cast<std::size_t>(lead) + 2) << lead;
      const auto* action = std::get_if<ast::DomainAction>(&body[lead].kind);
      ASSERT_NE(action, nullptr) << lead;
      // `path` starts phrases (`path exists p`) but none here: a plain name.
      ASSERT_EQ(action->positional_args.size(), 2u) << lead;
      const auto* name = std::get_if<ast::Identifier>(&action->positional_args[0].kind);
      ASSERT_NE(name, nullptr) << lead;
      EXPECT_EQ(name->name, "path");
      EXPECT_TRUE(std::holds_alternative<ast::ExprStmt>(body[lead + 1].kind)) << lead;
    }
  }
}

// A lexical error anywhere wins over the parse's own result, as when the
// whole list is made first, also when the parse fails long before it.
TEST(StreamedParse, LexErrorWinsWherever) {
  const std::string tail = playbook(60);
  const std::string cases[] = {
      "check a\n  set = 1\nend\n" + tail + "x = \"open",  // parse error first, lex error far later
      tail + "check b\n  print(1)\nend\n$",                // lex error after a good program
      "$" + tail,                                          // lex error first
      tail + "check c\n  set = 1\nend\n",                  // parse error only
  };
  for (const std::string& src : cases) {
    auto streamed = parse_source(src);
    ASSERT_FALSE(streamed);
    EXPECT_EQ("error: " + streamed.error().message(), whole_list(src));
  }
}

// Tokens view the source, but a parse error is read after it is gone (a
// request's body, an editor's buffer): the token it names keeps its text.
TEST(StreamedParse, ErrorOutlivesItsSource) {
  const std::string_view cases[][2] = {
      {"check c\n  set = 1\nend\n", "unexpected token Eq, expected identifier"},
      {"check c\nend\noops\n", "unexpected token Identifier(\"oops\"), expected"},
      {"check \"a\\{b\"\nend\n", "unexpected token StringLit(\"a{b\"), expected"},
      {"\"lit\" -- note\n", "unexpected token StringLit(\"lit\"), expected"},
  };
  for (const auto& [src, want] : cases) {
    auto source = std::make_unique<std::string>(src);
    auto r = parse_source(*source);
    source.reset();
    ASSERT_FALSE(r) << src;
    EXPECT_EQ(r.error().message().substr(0, want.size()), want) << src;
  }
}

}  // namespace
}  // namespace qorv::parser
