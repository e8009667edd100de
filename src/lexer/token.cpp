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

// A word of one to sixteen bytes as two little-endian loads, overlapping
// where it is short: with its length they tell every such word apart, so a
// candidate is compared in two steps whatever its length.
struct WordKey {
  std::uint64_t lo = 0, hi = 0;
  friend constexpr bool operator==(const WordKey&, const WordKey&) = default;
};

// Byte by byte, which the compiler turns into one load.
constexpr std::uint64_t load_le(const char* p, std::size_t bytes) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < bytes; ++i) v |= std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
  return v;
}

constexpr WordKey key_of(const char* p, std::size_t n) {
  if (n >= 8) return {load_le(p, 8), load_le(p + n - 8, 8)};
  if (n >= 4) return {load_le(p, 4), load_le(p + n - 4, 4)};
  return {load_le(p, 1) | load_le(p + n / 2, 1) << 8 | load_le(p + n - 1, 1) << 16, 0};
}

constexpr std::size_t kKeyBytes = 16;
static_assert(kMaxKeywordLength <= kKeyBytes);

struct KeyedEntry {
  WordKey key;
  TokenKind kind = TokenKind::Eof;
};

// Keywords bucketed by (length, first byte), so a lookup compares one or two
// candidates without hashing or allocating.
struct KeywordIndex {
  std::array<KeyedEntry, kKeywordCount> entries{};
  // Bucket b = length * 128 + first byte covers entries[begin[b], begin[b + 1]).
  std::array<std::uint8_t, (kMaxKeywordLength + 1) * 128 + 1> begin{};
};

constexpr std::size_t bucket_of(std::string_view w) {
  return w.size() * 128 + static_cast<unsigned char>(w[0]);
}

constexpr KeywordIndex kIndex = [] {
  std::array<KeywordEntry, kKeywordCount> sorted{};
  for (std::size_t i = 0; i < kKeywordCount; ++i) sorted[i] = kKeywords[i];
  std::sort(sorted.begin(), sorted.end(),
            [](const KeywordEntry& a, const KeywordEntry& b) { return bucket_of(a.word) < bucket_of(b.word); });
  KeywordIndex ix;
  for (std::size_t i = 0; i < kKeywordCount; ++i)
    ix.entries[i] = {key_of(sorted[i].word.data(), sorted[i].word.size()), sorted[i].kind};
  std::size_t i = 0;
  for (std::size_t b = 0; b < ix.begin.size(); ++b) {
    while (i < kKeywordCount && bucket_of(sorted[i].word) < b) ++i;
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
  std::size_t i = kIndex.begin[b];
  const std::size_t end = kIndex.begin[b + 1];
  if (i == end) return std::nullopt;  // most identifiers
  const WordKey key = key_of(word.data(), n);
  for (; i < end; ++i)
    if (kIndex.entries[i].key == key) return kIndex.entries[i].kind;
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
