/*
 * Gives the analysis tests two ways to get a program: parsing Qorv source text, or building the
 * tree from small helpers when the parser can't produce the shape. Table tests hand a Row to
 * expect_row, which parses its source, runs the analyzer once and compares the texts of errors and
 * warnings as whole lists, so a missing, extra or reordered finding fails. Hand-built programs go
 * to the analyzer directly, and their reports are read through the same text helpers.
 */
#pragma once
// Parsing and small tree builders shared by the analysis tests.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "ast/ast.h"
#include "parser/parser.h"
#include "sema/checker.h"

namespace qorv::sema::testing {

inline ast::Program parse(std::string_view source) {
  auto program = parser::parse_source(source);
  if (!program) {
    // ADD_FAILURE marks the test failed but does not stop it, so the caller carries on with an
    // empty program.
    ADD_FAILURE() << "parse error: " << program.error().message() << "\nin:\n" << source;
    return {};
  }
  return std::move(*program);
}

inline std::vector<std::string> error_texts(const AnalysisReport& r) {
  std::vector<std::string> out;
  for (const auto& e : r.errors) out.push_back(e.message());
  return out;
}

inline std::vector<std::string> warning_texts(const AnalysisReport& r) {
  std::vector<std::string> out;
  for (const auto& w : r.warnings) out.push_back(w.message());
  return out;
}

// One row of a message table: source -> exact findings in order.
struct Row {
  std::string name;
  std::string source;
  std::vector<std::string> errors;
  std::vector<std::string> warnings;
};

inline void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

// Becomes part of the gtest test name, so each name must be unique in its table and made only of
// letters, digits or underscores.
inline std::string row_name(const ::testing::TestParamInfo<Row>& info) { return info.param.name; }

inline void expect_row(const Row& row) {
  const auto program = parse(row.source);
  const auto report = SemanticAnalyzer{}.analyze(program);
  EXPECT_EQ(error_texts(report), row.errors) << row.source;
  EXPECT_EQ(warning_texts(report), row.warnings) << row.source;
}

// Hand-built trees, for shapes the parser never makes (named arguments).
inline ast::Expr ident(std::string name) { return ast::Expr::identifier(std::move(name), {}); }
inline ast::Expr dotted(std::vector<std::string> parts) {
  return ast::Expr{ast::DottedAccess{std::move(parts)}, {}};
}
inline ast::Statement stmt(ast::StatementKind kind) { return ast::Statement{std::move(kind), {}}; }
inline ast::Statement domain(ast::DomainModule module, std::string verb,
                             std::vector<ast::Expr> positional,
                             std::vector<ast::NamedArg> named = {}) {
  return stmt(ast::DomainAction{std::move(module), std::move(verb), std::move(positional),
                                std::move(named), {}});
}
inline ast::Program check_program(std::vector<ast::Statement> body) {
  ast::Program p;
  p.items.emplace_back(ast::CheckBlock{"c", std::nullopt, std::move(body), {}});
  return p;
}

}  // namespace qorv::sema::testing
