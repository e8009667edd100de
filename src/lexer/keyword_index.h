#pragma once
// The keyword table as an open-addressed index, for the scanner's hot loop:
// every word the scanner reads is looked up, so the lookup is inline and a
// word costs two masked loads, a hash and one probe.
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

#include "lexer/token.h"

namespace qorv::lexer::detail {

struct KeywordEntry {
  std::string_view word;
  TokenKind kind;
};

inline constexpr KeywordEntry kKeywords[] = {
#define QORV_KEYWORD(word, kind) {word, TokenKind::kind},
#include "lexer/keywords.def"
#undef QORV_KEYWORD
};
inline constexpr std::size_t kKeywordCount = std::size(kKeywords);
static_assert(kKeywordCount == 126);

inline constexpr std::size_t kMaxKeywordLength = [] {
  std::size_t m = 0;
  for (const auto& e : kKeywords) m = m < e.word.size() ? e.word.size() : m;
  return m;
}();
static_assert(kMaxKeywordLength <= 16);
// Names of one letter are common and never keywords: they skip the lookup.
inline constexpr std::size_t kMinKeywordLength = [] {
  std::size_t m = kMaxKeywordLength;
  for (const auto& e : kKeywords) m = m > e.word.size() ? e.word.size() : m;
  return m;
}();
static_assert(kMinKeywordLength >= 1);

// A word of one to sixteen bytes as two little-endian words: its bytes
// zero-padded to sixteen. A word holds no NUL, so its key is its own.
struct WordKey {
  std::uint64_t lo = 0, hi = 0;
  friend constexpr bool operator==(const WordKey&, const WordKey&) = default;
};

// Byte by byte while the table is built; one load at run time.
constexpr std::uint64_t load_le(const char* p, std::size_t bytes) {
  if (std::endian::native == std::endian::little && !std::is_constant_evaluated() && bytes == 8) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
  }
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < bytes; ++i) v |= std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
  return v;
}

// p[0..n) with 1 <= n <= 16; `back` bytes may be read backwards from p + n
// (at least n): with eight of them the key is a load or two, shifted.
constexpr WordKey key_of(const char* p, std::size_t n, std::size_t back) {
  if (back >= 8 && !std::is_constant_evaluated()) {
    const std::uint64_t last = load_le(p + n - 8, 8);  // ends with the word
    if (n <= 8) return {last >> (64 - 8 * n), 0};
    return {load_le(p, 8), last >> (128 - 8 * n)};
  }
  return {load_le(p, n < 8 ? n : 8), n > 8 ? load_le(p + 8, n - 8) : 0};
}

// A perfect hash: one multiplier, found while the table is built, sends
// every keyword to a slot of its own, so a lookup is one multiply, one slot
// and one comparison, with no probing.
inline constexpr std::size_t kKeywordSlotBits = 11;  // 2,048 slots: one in sixteen used
inline constexpr std::uint8_t kNoKeyword = 0xFF;

constexpr std::size_t keyword_slot(const WordKey& k, std::uint64_t multiplier) {
  return static_cast<std::size_t>(((k.lo ^ k.hi) * multiplier) >> (64 - kKeywordSlotBits));
}

struct KeywordIndex {
  // A key and its kind side by side, one probe's worth of memory.
  struct alignas(32) Entry {
    WordKey key;
    TokenKind kind = TokenKind::Eof;
  };
  std::uint64_t multiplier = 0;
  std::array<Entry, kKeywordCount> entries{};
  std::array<std::uint8_t, std::size_t{1} << kKeywordSlotBits> slots{};  // entry or kNoKeyword
};

inline constexpr KeywordIndex kKeywordIndex = [] {
  KeywordIndex ix;
  for (std::size_t i = 0; i < kKeywordCount; ++i) {
    const std::string_view w = kKeywords[i].word;
    ix.entries[i] = {key_of(w.data(), w.size(), w.size()), kKeywords[i].kind};
  }
  // Odd multipliers in turn until one puts no two keywords in a slot (a
  // few dozen tries, as about one in fifty succeeds), each try marking a
  // bit per slot: cheap enough for every compiler's constant evaluation.
  for (std::uint64_t m = 0x9E3779B97F4A7C15ull;; m += 0x2545F4914F6CDD1Eull) {
    std::array<std::uint64_t, (std::size_t{1} << kKeywordSlotBits) / 64> used{};
    bool clash = false;
    for (std::size_t i = 0; i < kKeywordCount && !clash; ++i) {
      const std::size_t s = keyword_slot(ix.entries[i].key, m);
      clash = (used[s / 64] >> (s % 64)) & 1;
      used[s / 64] |= std::uint64_t{1} << (s % 64);
    }
    if (clash) continue;
    ix.multiplier = m;
    for (auto& s : ix.slots) s = kNoKeyword;
    for (std::size_t i = 0; i < kKeywordCount; ++i)
      ix.slots[keyword_slot(ix.entries[i].key, m)] = static_cast<std::uint8_t>(i);
    return ix;
  }
}();

// The kind of the keyword spelt exactly p[0..n), a word with no NUL; Eof
// for any other word. `back` bytes (at least n) may be read backwards from
// p + n.
[[gnu::always_inline]] inline TokenKind keyword_kind(const char* p, std::size_t n, std::size_t back) {
  if (n - kMinKeywordLength > kMaxKeywordLength - kMinKeywordLength) return TokenKind::Eof;  // too short or long
  const WordKey key = key_of(p, n, back);
  const std::uint8_t i = kKeywordIndex.slots[keyword_slot(key, kKeywordIndex.multiplier)];
  if (i == kNoKeyword) return TokenKind::Eof;
  const KeywordIndex::Entry& e = kKeywordIndex.entries[i];
  return e.key == key ? e.kind : TokenKind::Eof;
}

// The kind of a keyword spelt exactly p[0..n); Eof for any other word.
inline TokenKind find_keyword(const char* p, std::size_t n) {
  if (std::string_view(p, n).find('\0') != std::string_view::npos) return TokenKind::Eof;  // no keyword has one
  return keyword_kind(p, n, n);
}

}  // namespace qorv::lexer::detail
