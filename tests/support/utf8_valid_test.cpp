// The whole-text UTF-8 check: the wide steps over ASCII, box drawing and
// two-byte letters must accept and refuse exactly what the one-character
// decoder does, wherever in a block a character falls.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "support/utf8.h"

namespace qorv::support {
namespace {

// One character at a time, by the decoder.
bool by_decoder(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto d = decode_utf8(s, i);
    if (!d.valid) return false;
    i += d.length;
  }
  return true;
}

struct Piece {
  const char* bytes;
  bool valid;
};

constexpr Piece kPieces[] = {
    {"\xC2\x80", true},           // smallest two-byte
    {"\xDF\xBF", true},           // largest two-byte
    {"\xC0\x80", false},          // overlong NUL
    {"\xC1\xBF", false},          // overlong
    {"\xC3", false},              // cut short
    {"\xC3" "A", false},          // continuation missing
    {"\xC3\xC3", false},          // lead where a continuation belongs
    {"\x80", false},              // stray continuation
    {"\xE2\x94\x80", true},       // box drawing
    {"\xE2\x95\x90", true},       // double line
    {"\xE0\xA0\x80", true},       // U+0800
    {"\xE0\x9F\xBF", false},      // overlong three-byte
    {"\xE0\x80\x80", false},      // overlong three-byte
    {"\xED\x9F\xBF", true},       // U+D7FF
    {"\xED\xA0\x80", false},      // surrogate U+D800
    {"\xED\xBF\xBF", false},      // surrogate U+DFFF
    {"\xEE\x80\x80", true},       // U+E000
    {"\xEF\xBF\xBF", true},       // U+FFFF
    {"\xE2\x94", false},          // cut short
    {"\xE2" "A\x80", false},      // second byte not a continuation
    {"\xE2\x94" "A", false},      // third byte not a continuation
    {"\xF0\x90\x80\x80", true},   // U+10000
    {"\xF4\x8F\xBF\xBF", true},   // U+10FFFF
    {"\xF0\x8F\xBF\xBF", false},  // overlong four-byte
    {"\xF4\x90\x80\x80", false},  // past U+10FFFF
    {"\xF5\x80\x80\x80", false},  // lead past F4
    {"\xFF", false},
    {"\xF0\x9F\x98", false},      // cut short
};

// Each piece after 0..144 bytes of a filler, then more filler: every
// alignment against the sixteen- and 128-byte steps, inside runs of each
// kind the wide steps take.
TEST(Utf8Valid, EdgeCasesAtEveryAlignment) {
  const std::string fillers[] = {"a", "\xE2\x95\x90", "\xC3\xA9", "\xE2\x94\x80" "b"};
  for (const Piece& piece : kPieces) {
    for (const std::string& filler : fillers) {
      for (std::size_t before = 0; before <= 144; ++before) {
        std::string text;
        while (text.size() < before) text += filler;
        text += piece.bytes;
        for (std::size_t after : {0u, 1u, 17u, 40u, 130u}) {
          std::string whole = text;
          while (whole.size() < text.size() + after) whole += filler;
          SCOPED_TRACE(testing::PrintToString(whole));
          EXPECT_EQ(is_valid_utf8(whole), piece.valid);
          EXPECT_EQ(is_valid_utf8(whole), by_decoder(whole));
        }
      }
    }
  }
}

// A view ending where the 128-byte ASCII steps end is read no further: the
// byte past it, not UTF-8 on its own, must not count.
TEST(Utf8Valid, ViewEndingAfterWholeAsciiSteps) {
  for (std::size_t size : {128u, 256u}) {
    std::string buffer(size, 'a');
    buffer += '\xFF';
    EXPECT_TRUE(is_valid_utf8(std::string_view(buffer.data(), size))) << size;
  }
}

// Random texts built from the same pieces and ASCII agree with the decoder.
TEST(Utf8Valid, AgreesWithTheDecoder) {
  std::mt19937 rng(7);
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    const int parts = static_cast<int>(rng() % 24);
    for (int k = 0; k < parts; ++k) {
      const unsigned pick = rng() % 10;
      if (pick < 4)
        text += "\xE2\x95\x90\xE2\x94\x80";
      else if (pick < 6)
        text.append(rng() % 20, 'x');
      else if (pick < 7)
        text += "\xC3\xA9\xC3\xA9";
      else if (pick < 9 && rng() % 8 == 0)
        text += kPieces[rng() % std::size(kPieces)].bytes;
      else
        text.push_back(static_cast<char>(rng() % 256));
    }
    ASSERT_EQ(is_valid_utf8(text), by_decoder(text)) << testing::PrintToString(text);
  }
}

}  // namespace
}  // namespace qorv::support
