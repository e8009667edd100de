#pragma once
// Token vocabulary: the kinds in their fixed order, the keyword table, the
// duration units and the debug rendering of tokens.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "source/span.h"
#include "support/debug_writer.h"

namespace qorv::lexer {

enum class TokenKind : std::uint8_t {
#define QORV_TOKEN_KIND(name) name,
#include "lexer/token_kinds.def"
#undef QORV_TOKEN_KIND
};

inline constexpr std::size_t kTokenKindCount = 165;
static_assert(static_cast<std::size_t>(TokenKind::Eof) + 1 == kTokenKindCount);
static_assert(static_cast<int>(TokenKind::TyBoolean) == 113);
static_assert(static_cast<int>(TokenKind::EmojiShield) == 114);
static_assert(static_cast<int>(TokenKind::EmojiTiger) == 136);

enum class DurationUnit : std::uint8_t { Seconds, Minutes, Hours, Days };

// "second"/"seconds" ... "day"/"days"; case-sensitive, no abbreviations.
std::optional<DurationUnit> duration_unit_from_str(std::string_view word);
std::string_view unit_name(DurationUnit u);  // "Seconds", ...

// Stored text of an emoji marker kind (U+FE0F included where it belongs);
// empty for every other kind.
std::string_view emoji_text(TokenKind k);

// Debug name of a kind: "Check", "EmailKw", "TyIp", "StringLit".
std::string_view kind_name(TokenKind k);

// The keyword table: exact, case-sensitive match of a whole identifier.
std::optional<TokenKind> keyword(std::string_view word);

constexpr bool is_keyword_kind(TokenKind k) {
  return static_cast<std::uint8_t>(k) <= static_cast<std::uint8_t>(TokenKind::TyBoolean);
}
constexpr bool is_emoji(TokenKind k) {
  return static_cast<std::uint8_t>(k) >= static_cast<std::uint8_t>(TokenKind::EmojiShield) &&
         static_cast<std::uint8_t>(k) <= static_cast<std::uint8_t>(TokenKind::EmojiTiger);
}

// A token list is about twenty times the size of its source, so a token's
// text is a view, most often of the source itself (a word, a comment, a
// text literal with no escape), and the numeric payloads share storage
// (only the one the kind names is set). The tokens of lex(), tokenize() and
// a TokenStream are valid while their source is; a token kept past it
// calls own_text() first.
//
// Text literals: `text` of a StringLit is the literal's value with every
// escape applied, so `"a\{b\}"` holds a{b} and `"{x}"` holds {x}. A literal
// whose value is not its source bytes (it has an escape) holds the value in
// storage of its own. A brace in the value may be written as itself (an
// interpolation brace, which the parser reads as `{expr}`) or escaped as \{
// or \} (a literal brace, which interpolation leaves alone).
// escaped_braces() tells them apart: the byte offsets in `text` of the
// braces written escaped, in ascending order; empty for almost every
// literal. Whoever writes source from a value (generated playbooks, the
// formatter) escapes its braces, see quote_text_literal.
struct Token {
  TokenKind kind = TokenKind::Eof;
  DurationUnit unit = DurationUnit::Seconds;  // DurationLit
  source::Span span;
  std::string_view text;  // payload of StringLit, Comment, Identifier
  union {
    std::int64_t int_value = 0;     // IntLit
    double float_value;             // FloatLit
    std::uint64_t duration_value;   // DurationLit
  };

  Token() = default;
  // A copy owns a copy of whatever the original owns, and views it.
  Token(const Token& o);
  Token& operator=(const Token& o);
  // The owned storage stays where it is on a move, so `text` stays valid.
  Token(Token&&) noexcept = default;
  Token& operator=(Token&&) noexcept = default;
  ~Token() = default;

  const std::vector<std::uint32_t>& escaped_braces() const { return owned_ ? owned_->braces : kNoBraces; }
  // The text now lives in the token's own storage, valid without the source.
  // A kind without text is left with none (a reused slot may still view an
  // earlier token's).
  void own_text();
  // Whether `text` views the token's own storage rather than the source.
  bool owns_text() const noexcept { return owned_ != nullptr; }

  // For the lexer: the storage a value is decoded into (made empty), the
  // marks of its escaped braces, and forgetting both for a reused slot.
  std::string& decode_buffer();
  void mark_escaped_brace(std::uint32_t offset);
  void drop_owned() noexcept {
    owned_.reset();
    text = {};
  }

 private:
  struct Owned {
    std::string value;
    std::vector<std::uint32_t> braces;
  };
  std::unique_ptr<Owned> owned_;  // null for almost every token
  static inline const std::vector<std::uint32_t> kNoBraces{};
};
// The lexer and parser walk millions of these.
static_assert(sizeof(Token) <= 56);

// Source text of a text literal whose value is exactly `value`, with no
// interpolation: quotes, backslashes, braces and line breaks escaped. The
// value must be UTF-8, as every source is.
std::string quote_text_literal(std::string_view value);

// Plain debug form of the kind with its payload: Check, Identifier("x"),
// IntLit(5), FloatLit(0.5), DurationLit { value: 5, unit: Minutes }.
std::string debug_kind(const Token& t);
void write_debug_kind(support::DebugWriter& w, const Token& t);
// Token { kind: ..., span: Span { ... } } in plain or pretty form.
void write_debug(support::DebugWriter& w, const Token& t);
std::string debug_token(const Token& t, bool pretty = false);

}  // namespace qorv::lexer
