#pragma once
// Small helpers shared by the keyword action statements (actions*.cpp).
#include <expected>
#include <string_view>
#include <utility>

#include "parser/parser.h"

namespace qorv::parser::actions {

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

}  // namespace qorv::parser::actions
