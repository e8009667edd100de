// Token, syntax-tree, format, guard and compile routes: each stage runs to
// completion on the posted text alone; nothing is kept between requests.
#include <algorithm>

#include "ast/debug.h"
#include "fmt/formatter.h"
#include "intent/validator.h"
#include "lexer/lexer.h"
#include "parser/parser.h"
#include "playground/routes.h"
#include "sema/checker.h"

namespace qorv::playground {

namespace {

net::Response bad(std::string_view error) {
  net::Response r = net::Response::json(error_json(error));
  r.status = 400;
  return r;
}

CheckReport check(std::string_view source) {
  CheckReport r;
  auto toks = lexer::lex(source);
  if (!toks) {
    r.violations.push_back("Lex error: " + toks.error().message());
    return r;
  }
  auto program = parser::parse(std::move(*toks));
  if (!program) {
    r.violations.push_back("Parse error: " + program.error().message());
    return r;
  }
  const auto report = sema::SemanticAnalyzer{}.analyze(*program);
  for (const auto& e : report.errors) r.violations.push_back(e.message());
  for (const auto& w : report.warnings) r.warnings.push_back(w.message());
  if (auto intents = intent::validate(*program); !intents)
    for (const auto& e : intents.error()) r.violations.push_back("Intent: " + e.message());
  return r;
}

}  // namespace

net::Response tokens(std::string_view source) {
  auto toks = lexer::tokenize(source);
  if (!toks) return bad(toks.error().message());
  std::vector<TokenItem> items;
  items.reserve(toks->size());
  for (const auto& t : *toks)
    if (t.kind != lexer::TokenKind::Eof) items.push_back(token_item(t));
  return net::Response::json(tokens_json(items));
}

net::Response ast(std::string_view source) {
  auto toks = lexer::lex(source);
  if (!toks) return bad(toks.error().message());
  auto program = parser::parse(std::move(*toks));
  if (!program) return bad(program.error().message());
  return net::Response::json(ast_json(ast::debug_pretty(*program)));
}

net::Response fmt(std::string_view source) {
  const auto unchanged = [&] { return net::Response::json(fmt_json(source, false)); };
  auto toks = lexer::tokenize(source);
  if (!toks) return unchanged();
  // Comments are collected before the parser, which takes none, sees the list.
  const auto comments = qorv::fmt::collect_comments(*toks);
  std::erase_if(*toks, [](const lexer::Token& t) {
    return t.kind == lexer::TokenKind::Comment || t.kind == lexer::TokenKind::Eof;
  });
  auto program = parser::parse(std::move(*toks));
  if (!program) return unchanged();
  const std::string formatted = qorv::fmt::format_program(*program, comments);
  return net::Response::json(fmt_json(formatted, formatted != source));
}

net::Response guard(std::string_view source) { return net::Response::json(guard_json(check(source))); }
net::Response compile(std::string_view source) { return net::Response::json(compile_json(check(source))); }

}  // namespace qorv::playground
