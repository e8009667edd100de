#pragma once
// Source text to tokens. Stateless entry points: each call scans afresh.
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "lexer/token.h"

namespace qorv::lexer {

struct LexError {
  enum class Kind { UnexpectedCharacter, UnterminatedString, InvalidNumber, SourceTooLarge };
  Kind kind = Kind::UnexpectedCharacter;
  char32_t ch = 0;   // UnexpectedCharacter (U+FFFD for a byte that is not UTF-8)
  std::string text;  // InvalidNumber (underscores removed)
  std::size_t size = 0;  // SourceTooLarge: the source's length in bytes
  std::size_t line = 0, col = 0;
  std::string message() const;
};

// Spans are 32-bit: a longer source is refused before anything is read.
inline constexpr std::size_t kMaxSourceBytes = 0xFFFFFFFFu;

// Tokens without comments and without the final Eof.
std::expected<std::vector<Token>, LexError> lex(std::string_view source);
// Every token, comments included, ended by Eof.
std::expected<std::vector<Token>, LexError> tokenize(std::string_view source);

}  // namespace qorv::lexer
