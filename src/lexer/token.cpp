/*
 * Gives tokens their copy and storage rules, and turns kinds, units and whole tokens into text. A
 * token's text views either the source or a heap block the token owns; the copy constructor and
 * own_text re-point the view when they create that block. The debug functions nest: debug_token
 * calls write_debug, which calls write_debug_kind for the kind and its payload, all on one writer
 * whose take() yields the string.
 */
#include "lexer/token.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "source/span_debug.h"
#include "lexer/emoji.h"
#include "lexer/keyword_index.h"

namespace qorv::lexer {
namespace {

// Expanded from the same list as the enum, so a kind's numeric value is its index here.
constexpr std::array<std::string_view, kTokenKindCount> kKindNames = {
#define QORV_TOKEN_KIND(name) #name,
#include "lexer/token_kinds.def"
#undef QORV_TOKEN_KIND
};

}  // namespace

// If the original owns its text, the view copied first would dangle once the original dies, so the
// block is cloned and text re-pointed at the clone.
Token::Token(const Token& o) : kind(o.kind), unit(o.unit), span(o.span), text(o.text) {
  std::memcpy(&int_value, &o.int_value, sizeof int_value);  // whichever payload is set
  if (o.owned_) {
    owned_ = std::make_unique<Owned>(*o.owned_);
    text = owned_->value;
  }
}

Token& Token::operator=(const Token& o) {
  // The copy is completed in a temporary before the move, so a failed allocation leaves this token
  // as it was.
  if (this != &o) *this = Token(o);
  return *this;
}

void Token::own_text() {
  if (owned_) return;
  if (kind != TokenKind::StringLit && kind != TokenKind::Comment && kind != TokenKind::Identifier) {
    text = {};
    return;
  }
  // A token without a block has no escaped braces, so the new block's empty list leaves
  // escaped_braces() unchanged.
  owned_ = std::make_unique<Owned>();
  owned_->value.assign(text);
  text = owned_->value;
}

// Leaves text alone: the caller must point it at the buffer after the last append, since growth
// can move the characters.
std::string& Token::decode_buffer() {
  if (!owned_) {
    owned_ = std::make_unique<Owned>();
  } else {
    owned_->value.clear();
    owned_->braces.clear();
  }
  return owned_->value;
}

// Call decode_buffer() first, as owned_ must exist; offsets stay ascending only if marked in that
// order.
void Token::mark_escaped_brace(std::uint32_t offset) { owned_->braces.push_back(offset); }

std::string_view kind_name(TokenKind k) {
  const auto i = static_cast<std::size_t>(k);
  return i < kTokenKindCount ? kKindNames[i] : std::string_view("?");
}

std::optional<TokenKind> keyword(std::string_view word) {
  const TokenKind k = detail::find_keyword(word.data(), word.size());
  // Eof is the table's "no match" answer, so it can't be a keyword itself.
  if (k == TokenKind::Eof) return std::nullopt;
  return k;
}

std::optional<DurationUnit> duration_unit_from_str(std::string_view word) {
  if (word == "second" || word == "seconds") return DurationUnit::Seconds;
  if (word == "minute" || word == "minutes") return DurationUnit::Minutes;
  if (word == "hour" || word == "hours") return DurationUnit::Hours;
  if (word == "day" || word == "days") return DurationUnit::Days;
  return std::nullopt;
}

std::string_view unit_name(DurationUnit u) {
  switch (u) {
    case DurationUnit::Seconds: return "Seconds";
    case DurationUnit::Minutes: return "Minutes";
    case DurationUnit::Hours: return "Hours";
    case DurationUnit::Days: return "Days";
  }
  return "?";
}

std::string_view emoji_text(TokenKind k) {
  for (const auto& m : kEmojiMarkers)
    if (m.kind == k) return m.text;
  return {};
}

void write_debug_kind(support::DebugWriter& w, const Token& t) {
  const std::string_view name = kind_name(t.kind);
  switch (t.kind) {
    case TokenKind::StringLit:
    case TokenKind::Comment:
    case TokenKind::Identifier:
      w.open_tuple(name);
      w.text(t.text);
      w.close_tuple();
      return;
    case TokenKind::IntLit:
      w.open_tuple(name);
      w.integer(t.int_value);
      w.close_tuple();
      return;
    case TokenKind::FloatLit:
      w.open_tuple(name);
      w.floating(t.float_value);
      w.close_tuple();
      return;
    case TokenKind::DurationLit:
      w.open_record(name);
      w.field("value");
      w.unsigned_integer(t.duration_value);
      w.field("unit");
      w.atom(unit_name(t.unit));
      w.close_record();
      return;
    default:
      w.atom(name);
      return;
  }
}

std::string quote_text_literal(std::string_view value) {
  std::string out;
  out.reserve(value.size() + 2);
  out += '"';
  // Bytewise is enough for UTF-8, since multi-byte characters use only bytes from 0x80 up. The 4
  // bytes a{b} become the 8 bytes "a\{b\}".
  for (char c : value) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '{': out += "\\{"; break;
      case '}': out += "\\}"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out += c; break;
    }
  }
  out += '"';
  return out;
}

std::string debug_kind(const Token& t) {
  support::DebugWriter w(false);
  write_debug_kind(w, t);
  return w.take();
}

void write_debug(support::DebugWriter& w, const Token& t) {
  w.open_record("Token");
  w.field("kind");
  write_debug_kind(w, t);
  w.field("span");
  source::write_debug(w, t.span);
  w.close_record();
}

std::string debug_token(const Token& t, bool pretty) {
  support::DebugWriter w(pretty);
  write_debug(w, t);
  return w.take();
}

}  // namespace qorv::lexer
