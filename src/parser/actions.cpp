// Keyword-led action statements: domain actions on a module keyword, and the
// response, evidence, kinetic and agent statements.
#include <utility>

#include "parser/parser.h"

namespace qorv::parser {

using ast::Span;
using ast::Statement;
using lexer::TokenKind;

// module word, verb, argument run: `firewall block ip addr`.
PResult<Statement> Parser::parse_domain_action(const Span& s) {
  ast::DomainModule module = ast::domain_module_from_index(
      kind() == TokenKind::Fs ? ast::kDomainModuleWords - 1
                              : static_cast<std::size_t>(kind()) -
                                    static_cast<std::size_t>(TokenKind::Firewall));
  advance();
  auto verb = expect_word();
  if (!verb) return std::unexpected(std::move(verb.error()));
  auto args = parse_action_args_named();
  if (!args) return std::unexpected(std::move(args.error()));
  return Statement{ast::DomainAction{std::move(module), std::move(verb->first),
                                     std::move(args->first), std::move(args->second), s},
                   s};
}

// Not built yet: alert, notify, pager, webhook, ticket.
PResult<Statement> Parser::parse_response_action(const Span&) {
  return std::unexpected(unexpected("supported statement"));
}

// Not built yet: evidence, proof, audit, export, hash, sign, veltrix.
PResult<Statement> Parser::parse_evidence_statement(const Span&) {
  return std::unexpected(unexpected("supported statement"));
}

// Not built yet: reset, rotate, move.
PResult<Statement> Parser::parse_kinetic_statement(const Span&) {
  return std::unexpected(unexpected("supported statement"));
}

// Not built yet: nerith (and ai, through the phrase dispatch).
PResult<Statement> Parser::parse_agent_action(const Span&) {
  return std::unexpected(unexpected("supported statement"));
}

}  // namespace qorv::parser
