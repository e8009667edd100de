#pragma once
// Identifier-led phrase statements: one arm per first word. Each family of
// arms lives in a file of its own (phrase_stmt_<family>.cpp) and is listed in
// phrase_stmt_tables.def; the dispatch looks the statement's first word up
// exactly (case-sensitive) in a map built once from those lists.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "parser/parser.h"

namespace qorv::parser {

// Entered with the cursor on the first word (not yet consumed). Builds the
// statement in `out` (a default statement), every node of it carrying
// `stmt_span` where the phrase rules say so, or returns the first error met.
using PhraseStmtArm = PResult<void> (*)(Parser& p, const ast::Span& stmt_span, ast::Statement& out);

// An arm that returns its statement, as an arm.
template <PResult<ast::Statement> (*F)(Parser&, const ast::Span&)>
PResult<void> arm_of(Parser& p, const ast::Span& s, ast::Statement& out) {
  return take(out, F(p, s));
}

struct PhraseStmtEntry {
  std::string_view first_word;
  PhraseStmtArm arm;
};

#define QORV_PHRASE_STMTS(fn) std::span<const PhraseStmtEntry> fn();
#include "parser/phrase_stmt_tables.def"
#undef QORV_PHRASE_STMTS

// The arm of a first word, or null when the word starts no phrase.
PhraseStmtArm find_phrase_stmt_arm(std::string_view first_word);

// Shapes shared by the arms.
// Call statement: an expression statement holding the call `name(args)`.
PResult<ast::Statement> call_statement(std::string name, std::vector<ast::Expr> args, const ast::Span& s);
// Domain phrase on module Other(module_text) (or any module given).
ast::Statement domain_statement(ast::DomainModule module, std::string verb,
                                std::vector<ast::Expr> positional,
                                std::vector<ast::NamedArg> named, const ast::Span& s);
// Agent phrase.
ast::Statement nerith_statement(ast::NerithVerb verb, std::vector<ast::Expr> args,
                                std::vector<ast::NamedArg> named, const ast::Span& s);
// Expression fallback: an expression statement of what parse_expr reads from
// the cursor on, carrying the first word's span.
PResult<ast::Statement> expression_fallback(Parser& p, const ast::Span& s);
// An identifier expression made from a phrase word, with the first word's span.
ast::Expr word_identifier(std::string word, const ast::Span& s);

}  // namespace qorv::parser
