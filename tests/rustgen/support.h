#pragma once
// Small builders shared by the generator tests.
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "ast/item.h"
#include "parser/parser.h"
#include "rustgen/rustgen.h"

namespace qorv::rustgen::test {

// A call of `name` with the identifiers a0, a1, ... as its arguments.
inline ast::Expr call(std::string name, std::size_t count) {
  std::vector<ast::Expr> args;
  for (std::size_t i = 0; i < count; ++i) args.push_back(ast::Expr::identifier("a" + std::to_string(i), {}));
  return ast::Expr::call(std::move(name), std::move(args), {});
}

// The body of the first check of `source`, which must parse.
inline std::vector<ast::Statement> check_body(std::string_view source) {
  auto program = parser::parse_source(source);
  EXPECT_TRUE(program.has_value()) << source;
  if (!program) return {};
  for (auto& item : program->items)
    if (auto* c = std::get_if<ast::CheckBlock>(&item)) return std::move(c->body);
  ADD_FAILURE() << "no check in " << source;
  return {};
}

// The Rust of `value` as `qorv rust` writes it where a check reads it alone
// (`let _ = ...;`). Each name of `vars` holds a value of no fixed kind and
// is read again afterwards, so that this read is not its last.
inline std::string translate_value(ast::Expr value, const std::vector<std::string>& vars = {}) {
  std::vector<ast::Statement> body;
  for (const auto& v : vars) {
    std::vector<ast::Expr> zero;
    zero.push_back(ast::Expr::string("0", {}));
    body.push_back(ast::Statement{ast::SetVar{v, std::nullopt, ast::Expr::call("json_read", std::move(zero), {}), {}}, {}});
  }
  body.push_back(ast::Statement{ast::ExprStmt{std::move(value)}, {}});
  for (const auto& v : vars) body.push_back(ast::Statement{ast::ExprStmt{ast::Expr::identifier(v, {})}, {}});
  ast::Program program;
  program.items.push_back(ast::CheckBlock{"c", std::nullopt, std::move(body), {}});
  const std::string text = generate(program).text;
  const std::size_t check = text.rfind("pub fn check_c() {\n");
  const std::size_t at = text.find("  let _ = ", check);
  if (check == std::string::npos || at == std::string::npos) return "<none>";
  const std::size_t start = at + 10, end = text.find(";\n", start);
  return text.substr(start, end - start);
}

// The same for `source`, an expression of a check.
inline std::string translate_value(std::string_view source, const std::vector<std::string>& vars = {}) {
  auto body = check_body("check c\n  set v = " + std::string(source) + "\nend\n");
  const auto* set = body.empty() ? nullptr : std::get_if<ast::SetVar>(&body.front().kind);
  if (!set) return "<not a set>";
  return translate_value(set->value, vars);
}

}  // namespace qorv::rustgen::test
