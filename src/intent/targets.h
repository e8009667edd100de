#pragma once
// How many targets a text of an action names: one rule for the static count
// of the intent validator, the count the machine's guard makes at run time
// and the safety nets. The walk over values (vm::for_each_value_target)
// leaves every text to this rule: lists and objects walked with their keys,
// null, booleans, durations and numbers naming nothing.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>

#include "support/address_range.h"
#include "support/text_fold.h"

namespace qorv::intent {

// How many addresses one word stands for: a word that reads as an address
// range every address in it (of several readings, a leading zero as octal
// or decimal, the widest), at most the largest 64-bit count; else 1.
std::uint64_t word_count(std::string_view word);

namespace detail {

// What a text's bytes hold, eight at a time: a byte past ASCII, or one of
// support::next_target_word's ASCII blanks (controls, the space, DEL, a
// comma, a semicolon).
struct TextBytes {
  bool wide = false;
  bool blank = false;
};
inline TextBytes text_bytes(std::string_view text) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL, kHigh = 0x8080808080808080ULL;
  const auto zero_in = [](std::uint64_t v) { return (v - kOnes) & ~v & kHigh; };
  TextBytes t;
  std::uint64_t high = 0, blank = 0;
  for (std::size_t i = 0; i < text.size(); i += 8) {
    std::uint64_t w = 0x6161616161616161ULL;  // 'a' past the end: no blank
    std::memcpy(&w, text.data() + i, std::min<std::size_t>(8, text.size() - i));
    high |= w & kHigh;
    blank |= ((w - 0x21 * kOnes) & ~w & kHigh) | zero_in(w ^ (0x7F * kOnes)) | zero_in(w ^ (',' * kOnes)) |
             zero_in(w ^ (';' * kOnes));
  }
  t.wide = high != 0;
  t.blank = blank != 0;
  return t;
}

}  // namespace detail

// Each word of a text, without its count (word_count() gives it): split
// at white space, control characters, commas and semicolons, after NFKC.
// A template: the static reading calls it for every text it counts, and
// mostly needs no count (the word reads as its kind, which gives one).
template <class F>
void for_each_word(std::string_view text, F&& f) {
  // Most texts are one ASCII word (a host, an address): told in one pass,
  // with nothing to split.
  const detail::TextBytes bytes = detail::text_bytes(text);
  if (!bytes.wide && !bytes.blank) {
    if (!text.empty()) f(text);
    return;
  }
  std::string normal;
  if (bytes.wide) {
    normal = support::nfkc_dots(text);
    text = normal;
  }
  std::size_t i = 0;
  for (auto w = support::next_target_word(text, i); !w.empty(); w = support::next_target_word(text, i)) f(w);
}

// Each word of a text is a target (for_each_word), with its word_count().
// A text of no words names nothing.
template <class F>
void for_each_target_word(std::string_view text, F&& f) {
  for_each_word(text, [&](std::string_view w) { f(w, word_count(w)); });
}

// Saturating sum of target counts.
constexpr std::uint64_t add_targets(std::uint64_t a, std::uint64_t b) {
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

}  // namespace qorv::intent
