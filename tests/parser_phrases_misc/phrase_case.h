#pragma once
// Statement lists parsed from a source fragment, rendered compactly so a case
// reads as: kind, module, verb and the argument expressions.
#include <ostream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ast/ast.h"
#include "ast/debug.h"
#include "lexer/lexer.h"
#include "parser/parser.h"
#include "support/debug_writer.h"

namespace qorv::parser::phrase_test {

inline std::string render(const ast::Statement& st);

// One row of a case table: source fragment and its rendering or error.
struct Case {
  const char* src;
  const char* want;
};
inline void PrintTo(const Case& c, std::ostream* os) { *os << '"' << c.src << '"'; }

// Identifiers by name, texts quoted, numbers shortest; anything else in its
// debug rendering.
inline std::string render(const ast::Expr& e) {
  if (auto* i = std::get_if<ast::Identifier>(&e.kind)) return i->name;
  if (auto* l = std::get_if<ast::Literal>(&e.kind)) {
    if (auto* s = std::get_if<ast::lit::Str>(l)) return support::quoted_text(s->value);
    if (auto* n = std::get_if<ast::lit::Number>(l)) {
      std::string t;
      support::append_float(t, n->value);
      return t;
    }
  }
  if (auto* c = std::get_if<ast::FunctionCall>(&e.kind)) {
    std::string s = c->name + "(";
    for (std::size_t i = 0; i < c->args.size(); ++i) s += (i ? ", " : "") + render(c->args[i]);
    return s + ")";
  }
  return ast::debug_string(e.kind, false);
}

inline std::string render_list(const std::vector<ast::Statement>& body) {
  std::string s;
  for (std::size_t i = 0; i < body.size(); ++i) s += (i ? "; " : "") + render(body[i]);
  return s;
}

struct Renderer {
  std::string operator()(const ast::DomainAction& d) const {
    std::string m(ast::display(d.module));
    if (std::holds_alternative<ast::domain::Other>(d.module)) m = "Other(" + m + ")";
    std::string s = "Domain " + m + " \"" + d.verb + "\" [";
    for (std::size_t i = 0; i < d.positional_args.size(); ++i)
      s += (i ? ", " : "") + render(d.positional_args[i]);
    s += "]";
    if (!d.named_args.empty()) s += " named " + std::to_string(d.named_args.size());
    return s;
  }
  std::string operator()(const ast::ExprStmt& e) const { return "Expr " + render(e.expr); }
  std::string operator()(const ast::StopStmt&) const { return "Stop"; }
  std::string operator()(const ast::WhileLoop& w) const {
    return "While " + render(w.condition) + " {" + render_list(w.body) + "}";
  }
  std::string operator()(const ast::EachLoop& e) const {
    return "Each " + e.item + " in " + render(e.collection) + " {" + render_list(e.body) + "}";
  }
  template <class T>
  std::string operator()(const T&) const {
    return "other";
  }
};

inline std::string render(const ast::Statement& st) {
  std::string kind(ast::kStatementKindNames[st.kind.index()]);
  std::string r = std::visit(Renderer{}, st.kind);
  return r == "other" ? kind : r;
}

// The statements of `src` up to its end (or an `end`), rendered; or the
// parse error's text. A trailing `end` is reported so quirks that consume it
// show.
inline std::string statements_of(std::string_view src) {
  auto tokens = lexer::lex(src);
  if (!tokens) return "lex error";
  Parser p(std::move(*tokens));
  auto body = p.parse_body();
  if (!body) return "error: " + body.error().message();
  std::string s = render_list(*body);
  if (p.at(lexer::TokenKind::End)) s += " | end";
  return s;
}

}  // namespace qorv::parser::phrase_test
