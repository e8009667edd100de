#include "lexer/token.h"

#include <algorithm>
#include <array>

#include "source/span_debug.h"
#include "lexer/emoji.h"

namespace qorv::lexer {
namespace {

constexpr std::array<std::string_view, kTokenKindCount> kKindNames = {
#define QORV_TOKEN_KIND(name) #name,
#include "lexer/token_kinds.def"
#undef QORV_TOKEN_KIND
};

struct KeywordEntry {
  std::string_view word;
  TokenKind kind;
};

constexpr KeywordEntry kKeywords[] = {
#define QORV_KEYWORD(word, kind) {word, TokenKind::kind},
#include "lexer/keywords.def"
#undef QORV_KEYWORD
};
constexpr std::size_t kKeywordCount = std::size(kKeywords);
static_assert(kKeywordCount == 126);

constexpr std::size_t kMaxKeywordLength = [] {
  std::size_t m = 0;
  for (const auto& e : kKeywords) m = std::max(m, e.word.size());
  return m;
}();

// Keywords bucketed by (length, first byte), so a lookup compares one or two
// candidates without hashing or allocating.
struct KeywordIndex {
  std::array<KeywordEntry, kKeywordCount> entries{};
  // Bucket b = length * 128 + first byte covers entries[begin[b], begin[b + 1]).
  std::array<std::uint8_t, (kMaxKeywordLength + 1) * 128 + 1> begin{};
};

constexpr std::size_t bucket_of(std::string_view w) {
  return w.size() * 128 + static_cast<unsigned char>(w[0]);
}

constexpr KeywordIndex kIndex = [] {
  KeywordIndex ix;
  for (std::size_t i = 0; i < kKeywordCount; ++i) ix.entries[i] = kKeywords[i];
  std::sort(ix.entries.begin(), ix.entries.end(),
            [](const KeywordEntry& a, const KeywordEntry& b) { return bucket_of(a.word) < bucket_of(b.word); });
  std::size_t i = 0;
  for (std::size_t b = 0; b < ix.begin.size(); ++b) {
    while (i < kKeywordCount && bucket_of(ix.entries[i].word) < b) ++i;
    ix.begin[b] = static_cast<std::uint8_t>(i);
  }
  return ix;
}();

}  // namespace

std::string_view kind_name(TokenKind k) {
  const auto i = static_cast<std::size_t>(k);
  return i < kTokenKindCount ? kKindNames[i] : std::string_view("?");
}

std::optional<TokenKind> keyword(std::string_view word) {
  const std::size_t n = word.size();
  if (n == 0 || n > kMaxKeywordLength || static_cast<unsigned char>(word[0]) >= 128) return std::nullopt;
  const std::size_t b = bucket_of(word);
  for (std::size_t i = kIndex.begin[b]; i < kIndex.begin[b + 1]; ++i) {
    const std::string_view w = kIndex.entries[i].word;
    std::size_t k = 1;
    while (k < n && w[k] == word[k]) ++k;
    if (k == n) return kIndex.entries[i].kind;
  }
  return std::nullopt;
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

bool is_escaped_brace(const Token& t, std::size_t offset) {
  return std::binary_search(t.escaped_braces.begin(), t.escaped_braces.end(), offset);
}

std::string quote_text_literal(std::string_view value) {
  std::string out;
  out.reserve(value.size() + 2);
  out += '"';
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
