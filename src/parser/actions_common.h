#pragma once
// Small helpers shared by the keyword action statements (actions*.cpp).
#include <expected>
#include <optional>
#include <string_view>
#include <utility>

#include "parser/parser.h"

namespace qorv::parser::actions {

// The names the action files are written in (`using namespace actions`).
using ast::Span;
using ast::Statement;
using lexer::TokenKind;

template <class T>
std::unexpected<ParseError> fail(PResult<T>& r) {
  return std::unexpected(std::move(r.error()));
}

// An optional filler word: consumed only when the current token's word is
// exactly `w` (an identifier's text or a keyword's canonical word).
inline bool skip_word(Parser& p, std::string_view w) {
  if (p.word() != w) return false;
  p.advance();
  return true;
}

// The severity keywords are contiguous and in the order of Severity.
inline std::optional<ast::Severity> severity_of(TokenKind k) {
  const auto i = static_cast<int>(k) - static_cast<int>(TokenKind::Critical);
  if (i < 0 || i > static_cast<int>(TokenKind::Warning) - static_cast<int>(TokenKind::Critical))
    return std::nullopt;
  return static_cast<ast::Severity>(i);
}
static_assert(static_cast<int>(lexer::TokenKind::Warning) - static_cast<int>(lexer::TokenKind::Critical) ==
              static_cast<int>(ast::Severity::Warning));

}  // namespace qorv::parser::actions
