// Identifier-led phrase statements: the first-word dispatch and the shapes
// the arms share.
#include "parser/phrase_stmt.h"

#include <string>
#include <utility>
#include <vector>

#include "parser/word_index.h"

namespace qorv::parser {
namespace {

using ArmMap = WordIndex<PhraseStmtArm>;

ArmMap build_arms() {
  std::vector<std::pair<std::string, PhraseStmtArm>> entries;
#define QORV_PHRASE_STMTS(fn) \
  for (const PhraseStmtEntry& e : fn()) entries.emplace_back(std::string(e.first_word), e.arm);
#include "parser/phrase_stmt_tables.def"
#undef QORV_PHRASE_STMTS
  return ArmMap(std::move(entries));
}

// Built once, read-only afterwards.
const ArmMap& arms() {
  static const ArmMap m = build_arms();
  return m;
}

}  // namespace

PhraseStmtArm find_phrase_stmt_arm(std::string_view first_word) {
  // Every first word is 2 to 12 bytes long.
  if (first_word.size() < 2 || first_word.size() > 12) return nullptr;
  const PhraseStmtArm* arm = arms().find(first_word);
  return arm ? *arm : nullptr;
}

PResult<ast::Statement> call_statement(std::string name, std::vector<ast::Expr> args, const ast::Span& s) {
  PResult<ast::Statement> r = make_statement<ast::ExprStmt>(s);
  ast::Expr& call = std::get<ast::ExprStmt>(r->kind).expr;
  call.kind.emplace<ast::FunctionCall>(std::move(name), std::move(args));
  call.span = s;
  return r;
}

ast::Statement domain_statement(ast::DomainModule module, std::string verb,
                                std::vector<ast::Expr> positional,
                                std::vector<ast::NamedArg> named, const ast::Span& s) {
  return ast::Statement{ast::DomainAction{std::move(module), std::move(verb), std::move(positional),
                                          std::move(named), s},
                        s};
}

ast::Statement nerith_statement(ast::NerithVerb verb, std::vector<ast::Expr> args,
                                std::vector<ast::NamedArg> named, const ast::Span& s) {
  return ast::Statement{ast::NerithAction{std::move(verb), std::move(args), std::move(named), s}, s};
}

PResult<ast::Statement> expression_fallback(Parser& p, const ast::Span& s) {
  auto e = p.parse_expr();
  if (!e) return std::unexpected(std::move(e.error()));
  return make_statement<ast::ExprStmt>(s, std::move(*e));
}

ast::Expr word_identifier(std::string word, const ast::Span& s) {
  return ast::Expr::identifier(std::move(word), s);
}

}  // namespace qorv::parser
