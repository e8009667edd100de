#pragma once
// Source text to tokens. Stateless entry points: each call scans afresh.
#include <cstddef>
#include <expected>
#include <memory>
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

// Tokens without comments and without the final Eof. Their texts view the
// source, which must outlive them (see Token).
std::expected<std::vector<Token>, LexError> lex(std::string_view source);
// Every token, comments included, ended by Eof.
std::expected<std::vector<Token>, LexError> tokenize(std::string_view source);

namespace detail {
class Scanner;
}

// The tokens of lex(), read a batch at a time, for a parser that consumes
// them as it goes (a whole token list is about ten times the source). The
// source must outlive the stream and the tokens it hands out.
class TokenStream {
 public:
  explicit TokenStream(std::string_view source);
  // What a stream hands out: the tokens of lex(), or those of tokenize()
  // (comments and the final Eof too) for tools that show the whole text.
  enum class Mode { Code, All };
  TokenStream(std::string_view source, Mode mode);
  ~TokenStream();
  TokenStream(TokenStream&&) noexcept;
  TokenStream& operator=(TokenStream&&) noexcept;

  // Fills out[0..) with up to `max` next tokens and returns how many. Slots
  // may hold old tokens: each is overwritten whole. Fewer than `max` means
  // the end of the source or a lexical error.
  std::size_t read(Token* out, std::size_t max);
  // The end was reached or an error found; nothing more will be read.
  bool done() const;
  // The lexical error that ended the stream, if any.
  const LexError* error() const;

 private:
  std::unique_ptr<detail::Scanner> s_;
};

}  // namespace qorv::lexer
