// Text that is not UTF-8, made lossless-looking: each maximal ill-formed
// piece becomes one U+FFFD. The evidence cache wrote such text through a
// JSON library before; its bytes are hashed, so the rule must match that
// library's byte for byte.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <random>
#include <string>

#include "support/json_text.h"
#include "support/utf8.h"

namespace qorv::support {
namespace {

std::string ours(std::string_view s) {
  std::string out;
  append_json_string(out, lossy_utf8(s));
  return out;
}

std::string library(std::string_view s) {
  return nlohmann::json(std::string(s)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

TEST(LossyUtf8, OneReplacementPerIllFormedPiece) {
  const std::string r = "\xEF\xBF\xBD";
  const struct {
    std::string in, out;
  } cases[] = {
      {"plain", "plain"},
      {"a\xFFz", "a" + r + "z"},
      {"\xE2\x82", r},                       // cut short at the end
      {"\xE2\x82" "A", r + "A"},             // cut short before a byte that starts anew
      {"\xE0\x80\x80", r + r + r},           // overlong: the second byte is out of range
      {"\xED\xA0\x80", r + r + r},           // a surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},   // past U+10FFFF
      {"\xF0\x9F\x98", r},                   // a four-byte sequence cut short
      {"\xC0\xAF", r + r},                   // a lead byte that never starts one
      {"\xE2\x82\xAC", "\xE2\x82\xAC"},      // the euro sign, whole
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lossy_utf8(c.in), c.out) << c.in;
    EXPECT_EQ(ours(c.in), library(c.in)) << c.in;
  }
}

// The check skips ASCII in wide steps: a piece must be seen wherever it
// stands, before, across and after a step's boundary, and at the very end.
TEST(Utf8Check, SeesEachPieceAtEveryOffsetOfALongAsciiRun) {
  const struct {
    std::string piece;
    bool valid;
  } cases[] = {
      {"\xC3\xA9", true},                // é
      {"\xF0\x9F\x9B\xA1", true},        // a four-byte emoji
      {"\xFF", false},
      {"\xE2\x82", false},               // cut short before ASCII
      {"\xED\xA0\x80", false},           // a surrogate
      {"\xC0\xAF", false},               // overlong
      {"\xE2\x95\x90", true},            // box drawing
      {"\xEF\xBF\xBD", true},            // the replacement character
      {"\xE2\x95" "A", false},           // a three-byte lead before ASCII
      {"\xC3\xC3\xA9", false},           // a two-byte lead before another lead
      {"\xC3", false},                   // cut short, at the end too
  };
  for (const auto& c : cases) {
    for (std::size_t at = 0; at < 80; ++at) {
      SCOPED_TRACE(at);
      const std::string before(at, 'a');
      EXPECT_EQ(is_valid_utf8(before + c.piece + std::string(40, 'b')), c.valid) << c.piece;
      EXPECT_EQ(is_valid_utf8(before + c.piece), c.valid) << c.piece;
    }
  }
  for (std::size_t at = 0; at < 80; ++at) EXPECT_FALSE(is_valid_utf8(std::string(at, 'a') + "\xF0\x9F\x9B"));
}

TEST(LossyUtf8, SameBytesAsTheJsonLibraryOnRandomText) {
  std::mt19937 rng(51);
  const unsigned char alphabet[] = {'a', '"', '\\', 0x01, 0x1F, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF,
                                    0xC0, 0xC2, 0xDF, 0xE0, 0xE1, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF};
  std::uniform_int_distribution<std::size_t> pick(0, sizeof alphabet - 1), len(0, 12);
  for (int n = 0; n < 20000; ++n) {
    std::string s(len(rng), '\0');
    for (char& c : s) c = static_cast<char>(alphabet[pick(rng)]);
    ASSERT_EQ(ours(s), library(s)) << ::testing::PrintToString(s);
  }
}

}  // namespace
}  // namespace qorv::support
