// The JSON string and terminal-safe writers pass plain text over a word at
// a time; whatever the bytes and wherever they stand in a word, they must
// write what a byte-by-byte reading of their rules writes.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "support/json_text.h"
#include "support/terminal_safe.h"
#include "support/utf8.h"

namespace qorv::support {
namespace {

// Checks the JSON and terminal writers against two plain encoders that take one byte at a time and
// so spell out the escaping rules. Seeded random texts go through each append function and its
// reference, and the results must match. A table of fixed texts then pins the output literally,
// which also tests the rules without the references. The UTF-8 variant is held to the JSON
// reference too, run on the text as it is when valid and on its lossy form when not.
std::string json_reference(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case 8: out += "\\b"; break;
      case 9: out += "\\t"; break;
      case 10: out += "\\n"; break;
      case 12: out += "\\f"; break;
      case 13: out += "\\r"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xf];
        } else {
          out += ch;
        }
    }
  }
  return out + "\"";
}

// Printable ASCII passes; controls, DEL, C1 and bytes outside UTF-8 are escaped.
std::string terminal_reference(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      const auto d = decode_utf8(s, i);
      // U+0080 to U+009F are encoded as C2 80 to C2 9F. The length test comes before s[i + 1] is
      // read, so a C2 at the very end is not read past.
      const bool c1 = d.valid && d.length == 2 && c == 0xC2 && static_cast<unsigned char>(s[i + 1]) <= 0x9F;
      if (d.valid && !c1) {
        out.append(s.substr(i, d.length));
        // The loop's own ++i steps over the last byte of the character.
        i += d.length - 1;
      } else if (c1) {
        const auto code = static_cast<unsigned char>(s[++i]);
        out += "\\u{";
        out += kHex[code >> 4];
        out += kHex[code & 0xf];
        out += '}';
      } else {
        out += "\\x";
        out += kHex[c >> 4];
        out += kHex[c & 0xf];
      }
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      out += "\\u{";
      if (c >= 16) out += kHex[c >> 4];
      out += kHex[c & 0xf];
      out += '}';
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Texts of the bytes at the edges of each rule, mostly plain, at every
// length and position in a word.
std::string generated(std::mt19937& rng) {
  static constexpr unsigned char kEdges[] = {0x00, 0x08, 0x0A, 0x1F, 0x20, '"',  '\\', 0x21, 0x5B, 0x5D, 0x7E,
                                             0x7F, 0x80, 0x9B, 0xC2, 0x9F, 0xA0, 0xE2, 0x82, 0xAC, 0xFF, 0xF0};
  std::string s;
  const std::size_t n = rng() % 40;
  for (std::size_t i = 0; i < n; ++i)
    s.push_back(rng() % 3 == 0 ? static_cast<char>(kEdges[rng() % sizeof kEdges]) : static_cast<char>('a' + rng() % 26));
  return s;
}

TEST(TextWriters, WordAtATimeWritesWhatByteByByteWrites) {
  // The fixed seed gives the same texts on each run, so a failure can be repeated.
  std::mt19937 rng(20261217);
  for (int i = 0; i < 50000; ++i) {
    const std::string s = generated(rng);
    std::string json = "x";  // appended after what is there
    append_json_string(json, s);
    ASSERT_EQ(json.substr(0, 1), "x");
    ASSERT_EQ(json.substr(1), json_reference(s)) << testing::PrintToString(s);
    std::string safe = "y";
    append_terminal_safe(safe, s);
    ASSERT_EQ(safe.substr(0, 1), "y");
    ASSERT_EQ(safe.substr(1), terminal_reference(s)) << testing::PrintToString(s);
    std::string utf8;
    append_json_utf8_string(utf8, s);
    ASSERT_EQ(utf8, json_reference(is_valid_utf8(s) ? s : lossy_utf8(s))) << testing::PrintToString(s);
  }
}

// Several escapes stand at index 7 or 8, the last byte of an eight-byte word or the first after
// it.
TEST(TextWriters, NamedCases) {
  const struct {
    std::string_view in, json, terminal;
  } cases[] = {
      {"", "\"\"", ""},
      {"plain text of twenty", "\"plain text of twenty\"", "plain text of twenty"},
      {"abcdefg\"", "\"abcdefg\\\"\"", "abcdefg\""},
      {"abcdefgh\\", "\"abcdefgh\\\\\"", "abcdefgh\\"},
      {"abcdefgh\x1f", "\"abcdefgh\\u001f\"", "abcdefgh\\u{1f}"},
      {"abcdefg\x7f", "\"abcdefg\x7f\"", "abcdefg\\u{7f}"},
      {"line\nbreak", "\"line\\nbreak\"", "line\\nbreak"},
      {"caf\xC3\xA9 \xC2\x9B", "\"caf\xC3\xA9 \xC2\x9B\"", "caf\xC3\xA9 \\u{9b}"},
      {"lone \x9b byte", "\"lone \x9b byte\"", "lone \\x9b byte"},
  };
  for (const auto& c : cases) {
    std::string json;
    append_json_string(json, c.in);
    EXPECT_EQ(json, c.json) << c.in;
    std::string safe;
    append_terminal_safe(safe, c.in);
    EXPECT_EQ(safe, c.terminal) << c.in;
  }
}

}  // namespace
}  // namespace qorv::support
