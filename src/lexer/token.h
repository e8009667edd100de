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

// Offsets of the braces a text literal wrote escaped, ascending. Almost no
// token has any, so the list lives behind one pointer that stays null while
// it is empty: a token carries eight bytes for it, not a vector's 24.
class EscapedBraces {
 public:
  using Vec = std::vector<std::uint32_t>;

  EscapedBraces() noexcept = default;
  EscapedBraces(const EscapedBraces& o) : v_(o.v_ ? std::make_unique<Vec>(*o.v_) : nullptr) {}
  EscapedBraces(EscapedBraces&&) noexcept = default;
  EscapedBraces& operator=(const EscapedBraces& o) {
    if (this != &o) v_ = o.v_ ? std::make_unique<Vec>(*o.v_) : nullptr;
    return *this;
  }
  EscapedBraces& operator=(EscapedBraces&&) noexcept = default;

  bool empty() const noexcept { return !v_; }
  std::size_t size() const noexcept { return v_ ? v_->size() : 0; }
  std::uint32_t operator[](std::size_t i) const { return (*v_)[i]; }
  const std::uint32_t* begin() const noexcept { return v_ ? v_->data() : nullptr; }
  const std::uint32_t* end() const noexcept { return v_ ? v_->data() + v_->size() : nullptr; }
  void push_back(std::uint32_t offset) {
    if (!v_) v_ = std::make_unique<Vec>();
    v_->push_back(offset);
  }
  void clear() noexcept { v_.reset(); }

  friend bool operator==(const EscapedBraces& a, const EscapedBraces& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }
  friend bool operator==(const EscapedBraces& a, const Vec& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }

 private:
  std::unique_ptr<Vec> v_;  // null or non-empty
};

// A token list is about twenty times the size of its source, so the numeric
// payloads share storage (only the one the kind names is set).
//
// Text literals: `text` of a StringLit is the literal's value with every
// escape applied, so `"a\{b\}"` holds a{b} and `"{x}"` holds {x}. A brace
// in the value may therefore be written as itself (an interpolation brace,
// which the parser reads as `{expr}`) or escaped as \{ or \} (a literal
// brace, which interpolation leaves alone). `escaped_braces` tells them
// apart: the byte offsets in `text` of the braces written escaped, in
// ascending order; empty for almost every literal. Whoever writes source
// from a value (generated playbooks, the formatter) escapes its braces,
// see quote_text_literal.
struct Token {
  TokenKind kind = TokenKind::Eof;
  DurationUnit unit = DurationUnit::Seconds;  // DurationLit
  source::Span span;
  std::string text;  // payload of StringLit, Comment, Identifier
  union {
    std::int64_t int_value = 0;     // IntLit
    double float_value;             // FloatLit
    std::uint64_t duration_value;   // DurationLit
  };
  EscapedBraces escaped_braces;  // StringLit, see above
};
// The lexer and parser walk millions of these: keep a token in 72 bytes.
static_assert(sizeof(Token) <= 72);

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
