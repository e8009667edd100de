#pragma once
// The comment tokens of a source alone, for the formatter's comment map:
// the whole token list that tokenize() builds is about twenty times the
// size of the source.
#include <expected>
#include <string_view>
#include <vector>

#include "lexer/lexer.h"

namespace qorv::lexer {

// The comment tokens in source order (no other token, no Eof), or the first
// lexical error, exactly as tokenize() would report it.
std::expected<std::vector<Token>, LexError> lex_comments(std::string_view source);

}  // namespace qorv::lexer
