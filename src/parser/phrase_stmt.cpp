// Identifier-led phrase statements: the first-word dispatch. No first words
// are known yet, so every identifier-led statement is an expression statement.
#include "parser/parser.h"

namespace qorv::parser {

PResult<std::optional<ast::Statement>> Parser::parse_phrase_statement(const ast::Span&) {
  return std::nullopt;
}

}  // namespace qorv::parser
