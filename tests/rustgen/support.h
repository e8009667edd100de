#pragma once
// Small builders shared by the generator tests.
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "ast/item.h"
#include "parser/parser.h"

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

}  // namespace qorv::rustgen::test
