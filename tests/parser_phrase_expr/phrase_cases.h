#pragma once
// One expression read from a source text, rendered as its canonical call
// form, then " | " and every token the parse left over.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "../parser/render.h"

namespace qorv::parser::test {

struct Case {
  const char* src;
  const char* want;
};

inline std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.src; }

// What an expression cut short at the end of its text reads as.
inline constexpr const char* kEof = "error: unexpected token Eof, expected expression";

inline std::string phrase_of(std::string_view src) {
  auto tokens = lexer::lex(src);
  if (!tokens) return "lex error: " + tokens.error().message();
  Parser p(std::move(*tokens));
  auto e = p.parse_expr();
  if (!e) return "error: " + e.error().message();
  std::string s = render(*e);
  for (const char* sep = " | "; !p.at_end(); sep = " ") {
    s += sep + lexer::debug_kind(p.cur());
    p.advance();
  }
  return s;
}

inline ast::Expr parsed(std::string_view src) {
  Parser p(*lexer::lex(src));
  return *p.parse_expr();
}

}  // namespace qorv::parser::test
