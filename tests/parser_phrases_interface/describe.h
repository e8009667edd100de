#pragma once
// One-line descriptions of parsed statements for case tables: kind, module
// (Other modules marked "Other:"), verb and arguments, written the way the
// expected values are read off the phrase forms.
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ast/ast.h"
#include "ast/debug.h"
#include "parser/parser.h"
#include "support/debug_writer.h"

namespace qorv::parser::phrase_test {

inline std::string describe(const ast::Expr& e);

inline std::string describe_list(const std::vector<ast::Expr>& xs) {
  std::string s;
  for (std::size_t i = 0; i < xs.size(); ++i) s += (i ? ", " : "") + describe(xs[i]);
  return s;
}

inline std::string describe(const ast::Expr& e) {
  if (auto* id = std::get_if<ast::Identifier>(&e.kind)) return id->name;
  if (auto* l = std::get_if<ast::Literal>(&e.kind)) {
    if (auto* s = std::get_if<ast::lit::Str>(l)) return support::quoted_text(s->value);
    if (auto* n = std::get_if<ast::lit::Number>(l)) {
      std::string t;
      support::append_float(t, n->value);
      return t;
    }
  }
  if (auto* c = std::get_if<ast::FunctionCall>(&e.kind)) return c->name + "(" + describe_list(c->args) + ")";
  if (auto* b = std::get_if<ast::BinaryOp>(&e.kind))
    return "(" + describe(*b->lhs) + " " + std::string(ast::kBinOpNames[static_cast<int>(b->op)]) +
           " " + describe(*b->rhs) + ")";
  if (auto* l = std::get_if<ast::ListLiteral>(&e.kind)) return "[" + describe_list(l->items) + "]";
  return ast::debug_string(e, false);
}

inline std::string named_suffix(const std::vector<ast::NamedArg>& named) {
  return named.empty() ? "" : " named:" + std::to_string(named.size());
}

inline std::string describe(const ast::Statement& st) {
  if (auto* d = std::get_if<ast::DomainAction>(&st.kind)) {
    std::string m(ast::display(d->module));
    if (std::holds_alternative<ast::domain::Other>(d->module)) m = "Other:" + m;
    return "domain " + m + " \"" + d->verb + "\"(" + describe_list(d->positional_args) + ")" +
           named_suffix(d->named_args);
  }
  if (auto* n = std::get_if<ast::NerithAction>(&st.kind)) {
    std::string v(ast::display(n->verb));
    if (std::holds_alternative<ast::nerith::Custom>(n->verb)) v = "Custom:" + v;
    return "nerith " + v + "(" + describe_list(n->args) + ")" + named_suffix(n->named_args);
  }
  if (auto* x = std::get_if<ast::ExprStmt>(&st.kind)) return "expr " + describe(x->expr);
  if (std::holds_alternative<ast::BreakStmt>(st.kind)) return "Break";
  if (auto* s = std::get_if<ast::SetVar>(&st.kind)) return "set " + s->name + " = " + describe(s->value);
  return ast::debug_string(st, false);
}

// The statements of one check block holding `src`, joined by "; ", or
// "error: " and the parse error's text.
inline std::string body_of(std::string_view src) {
  auto p = parse_source("check t\n" + std::string(src) + "\nend");
  if (!p) return "error: " + p.error().message();
  const auto& body = std::get<ast::CheckBlock>(p->items.at(0)).body;
  std::string s;
  for (std::size_t i = 0; i < body.size(); ++i) s += (i ? "; " : "") + describe(body[i]);
  return s;
}

// The error text of parsing `src` as a whole file ("ok" when it parses).
inline std::string error_of(std::string_view src) {
  auto p = parse_source(src);
  return p ? "ok" : p.error().message();
}

struct Case {
  const char* src;
  const char* want;
};

}  // namespace qorv::parser::phrase_test
