/*
 * Wraps a source fragment in a one-check program, parses it and turns the statements or the parse
 * error into text. The block is opened and closed around the fragment, its statements are taken
 * out, and each is rendered, with nested expressions handled by recursion. A second path leaves
 * the block open to provoke errors at the end of input. The functions share no state.
 */
#pragma once
// Compact renderings of phrase statements for case tables, so an expected
// value reads like the statement it names: kind, module, verb, arguments.
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ast/ast.h"
#include "ast/debug.h"
#include "parser/parser.h"
#include "support/debug_writer.h"

namespace qorv::parser::phrase_test {

// Declared early because render_list and this function call each other.
inline std::string render(const ast::Expr& e);

inline std::string render_list(const std::vector<ast::Expr>& xs) {
  std::string s;
  for (std::size_t i = 0; i < xs.size(); ++i) s += (i ? ", " : "") + render(xs[i]);
  return s;
}

inline std::string render(const ast::Expr& e) {
  if (auto* i = std::get_if<ast::Identifier>(&e.kind)) return i->name;
  if (auto* c = std::get_if<ast::FunctionCall>(&e.kind)) return c->name + "(" + render_list(c->args) + ")";
  // Parentheses make the grouping visible: `print x + 1` renders as `call print((x Add 1.0))`. The
  // operator's value indexes the name table, so both must keep the same order.
  if (auto* b = std::get_if<ast::BinaryOp>(&e.kind))
    return "(" + render(*b->lhs) + " " + std::string(ast::kBinOpNames[static_cast<int>(b->op)]) + " " +
           render(*b->rhs) + ")";
  if (auto* l = std::get_if<ast::Literal>(&e.kind)) {
    if (auto* n = std::get_if<ast::lit::Number>(l)) {
      std::string t;
      support::append_float(t, n->value);
      return t;
    }
    if (auto* s = std::get_if<ast::lit::Str>(l)) return support::quoted_text(s->value);
  }
  return ast::debug_string(e, false);
}

inline std::string render(const ast::Statement& st) {
  if (auto* d = std::get_if<ast::DomainAction>(&st.kind)) {
    std::string m(ast::display(d->module));
    if (std::holds_alternative<ast::domain::Other>(d->module)) m = "Other(" + m + ")";
    // Any named argument adds a marker that breaks the comparison, since no table row expects one.
    return "Domain " + m + " \"" + d->verb + "\" [" + render_list(d->positional_args) + "]" +
           (d->named_args.empty() ? "" : " named!");
  }
  if (auto* n = std::get_if<ast::NerithAction>(&st.kind)) {
    // A custom verb also shows its own name: `classify x` gives `Custom(classify)`, while
    // `summarize` gives plain `Summarize`.
    std::string v = ast::kNerithVerbNames[n->verb.index()] == std::string_view("Custom")
                        ? "Custom(" + std::string(ast::display(n->verb)) + ")"
                        : std::string(ast::kNerithVerbNames[n->verb.index()]);
    return "Nerith " + v + " [" + render_list(n->args) + "]" + (n->named_args.empty() ? "" : " named!");
  }
  if (auto* x = std::get_if<ast::ExprStmt>(&st.kind)) {
    // At statement level a call is labelled "call" instead of "expr", so rows tell it from a plain
    // value.
    if (auto* c = std::get_if<ast::FunctionCall>(&x->expr.kind))
      return "call " + c->name + "(" + render_list(c->args) + ")";
    return "expr " + render(x->expr);
  }
  // Other kinds show their name alone, so `set y = 1` is just `SetVar` and its contents go
  // unchecked.
  return std::string(ast::kStatementKindNames[st.kind.index()]);
}

inline PResult<std::vector<ast::Statement>> body(std::string_view src) {
  auto p = parse_source("check t\n" + std::string(src) + "\nend");
  if (!p) return std::unexpected(p.error());
  // Copies the statements, so they outlive the parsed program.
  return std::get<ast::CheckBlock>(p->items.at(0)).body;
}

// The statements of a one-check program, joined by "; ", or the error text.
inline std::string body_of(std::string_view src) {
  auto b = body(src);
  if (!b) return "error: " + b.error().message();
  std::string s;
  for (std::size_t i = 0; i < b->size(); ++i) s += (i ? "; " : "") + render((*b)[i]);
  return s;
}

// A program that is cut off after `src`: errors at the end of input.
inline std::string error_at_end(std::string_view src) {
  auto p = parse_source("check t\n" + std::string(src));
  return p ? "ok" : p.error().message();
}

}  // namespace qorv::parser::phrase_test
