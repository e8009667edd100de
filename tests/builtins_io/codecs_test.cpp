// Codec library cases and the codec builtins that wrap them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io_call.h"
#include "stdlib/codecs.h"

namespace qorv::stdlib {
namespace {

using namespace std::string_literals;
using Fn = std::string (*)(std::string_view);

// Checks the text codecs directly and then through the builtins that wrap them. A Case pairs a
// function with an input and its exact output, and the parameterized test runs once for each row
// of the table. Further tests cover what a table can't show: unpaired surrogates, long inputs,
// random bytes, a second base58 implementation to compare with, and stopping early through a Pace.
// Undecodable input mostly shows up as empty text, so many rows expect "".
struct Case {
  const char* name;
  // A plain function pointer taking only the text. This type also selects the one-argument form of
  // base58_encode and base58_decode, which are called with a Pace further down.
  Fn fn;
  std::string input;
  std::string expected;
};

// Adds no state of its own; it only gives the table's tests a suite whose GetParam() returns a
// Case.
class CodecCase : public ::testing::TestWithParam<Case> {};

TEST_P(CodecCase, GivesExactText) {
  const Case& c = GetParam();
  EXPECT_EQ(c.fn(c.input), c.expected) << c.name << " of \"" << c.input << "\"";
}

// Inputs holding a NUL need the s suffix, since a plain literal would end at the NUL. The last two
// kinds of ASCII row differ in what they count: encoding writes one "?" for each character,
// decoding one for each byte. The doubly escaped HTML rows fix an order: "&amp;lt;" stops at
// "&lt;", while "&amp;quot;" goes all the way to a quote.
const Case kCases[] = {
    {"hex_encode", hex_encode, "Hi", "4869"},
    {"hex_encode", hex_encode, "\xff\x01", "ff01"},
    {"hex_decode", hex_decode, " \t4869\n ", "Hi"},
    {"hex_decode", hex_decode, "\u00a04869\u3000", "Hi"},
    {"hex_decode", hex_decode, "486", ""},
    {"hex_decode", hex_decode, "4g", ""},
    {"hex_decode", hex_decode, "ff", ""},
    {"hex_decode", hex_decode, "0x41", ""},
    {"hex_decode", hex_decode, "4A4a", "JJ"},
    {"base32_encode", base32_encode, "f", "MY"},
    {"base32_encode", base32_encode, "foobar", "MZXW6YTBOI"},
    {"base32_encode", base32_encode, "", ""},
    {"base32_decode", base32_decode, "MZXW6===", "foo"},
    {"base32_decode", base32_decode, "mzxw6", "foo"},
    {"base32_decode", base32_decode, "MZ XW 6", "foo"},
    {"base32_decode", base32_decode, "74", ""},  // 0xFF is not UTF-8
    {"base58_encode", base58_encode, "", ""},
    {"base58_encode", base58_encode, "\0"s, "1"},
    {"base58_encode", base58_encode, "\0\0"s, "11"},
    {"base58_encode", base58_encode, "hello", "Cn8eVZg"},
    {"base58_encode", base58_encode, "\0a"s, "12g"},
    {"base58_decode", base58_decode, "Cn8eVZg", "hello"},
    {"base58_decode", base58_decode, "0OIl", "\0"s},
    {"base58_decode", base58_decode, "", "\0"s},
    {"base58_decode", base58_decode, "111", "\0"s},
    {"base58_decode", base58_decode, "C n8e-VZg", "hello"},
    {"base64_encode", base64_encode, "foo", "Zm9v"},
    {"base64_encode", base64_encode, "fo", "Zm8="},
    {"base64_encode", base64_encode, "f", "Zg=="},
    {"base64_decode", base64_decode, "Zm8", "fo"},
    {"base64_decode", base64_decode, "Zm8===", "fo"},
    {"base64_decode", base64_decode, "Zm 9v", ""},
    {"base64_decode", base64_decode, "Z", ""},
    {"base64_decode", base64_decode, "Zm9v\n", "foo"},
    {"base64_decode", base64_decode, "Zm9v!", "foo"},
    {"base64_decode", base64_decode, "Zm=9v", ""},
    {"base64_decode", base64_decode, "Zm9-", ""},
    {"base64_decode", base64_decode, "/w==", ""},  // 0xFF is not UTF-8
    {"utf8_decode_b64", utf8_decode_b64, "w6k=", "\u00e9"},
    {"ascii_encode_b64", ascii_encode_b64, "\u00e9", "Pw=="},
    {"ascii_encode_b64", ascii_encode_b64, "a\U0001F600", "YT8="},
    {"ascii_decode_b64", ascii_decode_b64, "w6k=", "??"},
    {"utf16_encode_b64", utf16_encode_b64, "hi", "aABpAA=="},
    {"utf16_encode_b64", utf16_encode_b64, "\U0001F600", "PdgA3g=="},
    {"utf16_decode_b64", utf16_decode_b64, "aABpAA==", "hi"},
    {"utf16_decode_b64", utf16_decode_b64, "aABpAAA=", "hi"},  // odd trailing byte dropped
    {"utf16_decode_b64", utf16_decode_b64, "6QA=", ""},
    {"utf16_decode_b64", utf16_decode_b64, "AGQ=", "\u6400"},
    {"url_encode", url_encode, "a b/\u00e9", "a%20b%2F%C3%A9"},
    {"url_encode", url_encode, "-._~Az09", "-._~Az09"},
    {"url_decode", url_decode, "a%2fb+c", "a/b+c"},
    {"url_decode", url_decode, "100%", "100%"},
    {"url_decode", url_decode, "%4", "%4"},
    {"url_decode", url_decode, "%zz%41", "%zzA"},
    {"url_decode", url_decode, "%ff", ""},
    {"html_escape_simple", html_escape_simple, "<b>x & 'y'</b>",
     "&lt;b&gt;x &amp; &apos;y&apos;&lt;/b&gt;"},
    {"html_escape_simple", html_escape_simple, "\"q\"", "&quot;q&quot;"},
    {"html_unescape_simple", html_unescape_simple, "&amp;quot;", "\""},
    {"html_unescape_simple", html_unescape_simple, "&amp;lt;", "&lt;"},
    {"html_unescape_simple", html_unescape_simple, "&#39;&nbsp;&gt;", "&#39;&nbsp;>"},
};

// Makes one test for each row, named by its index only, which is why the failure message prints
// the codec's name. A row inserted in the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Table, CodecCase, ::testing::ValuesIn(kCases));

TEST(Codecs, Utf16UnpairedSurrogateGivesEmpty) {
  // Units chosen so their bytes are valid UTF-8 and pass the Base64 step:
  // D841 0080 is a high surrogate without its low half, DC41 0080 a lone low one.
  EXPECT_EQ(utf16_decode_b64(base64_encode_bytes("\x41\xd8\x80\x00"s)), "");
  // In memory the low byte comes first, so the bytes 41 DC 80 00 are the units DC41 and 0080.
  EXPECT_EQ(utf16_decode_b64(base64_encode_bytes("\x41\xdc\x80\x00"s)), "");
  EXPECT_EQ(utf16_decode_b64(base64_encode_bytes("\x41\xd8"s)), "");  // not UTF-8 at all
}

TEST(Codecs, Base64BytesDecodeNeedsUtf8) {
  EXPECT_EQ(base64_decode_to_bytes("AAEC"), std::optional<std::string>("\0\x01\x02"s));
  // The decoded bytes may hold a NUL but must still be valid UTF-8. A lone 0xFF gives no value at
  // all, which the optional keeps apart from an empty result.
  EXPECT_EQ(base64_decode_to_bytes("/w=="), std::nullopt);
  EXPECT_EQ(base64_encode_bytes("\xff\xfe\xfd"), "//79");
}

TEST(Codecs, Base58LongInputRoundTrips) {
  std::string s(2000, 'z');
  // A NUL behind the first byte is an ordinary digit of the big number and must come back, unlike
  // the leading NULs tested below.
  s[1] = '\0';
  EXPECT_EQ(base58_decode(base58_encode(s)), s);
  // Leading "1"s decode to nothing, so leading NULs do not come back.
  EXPECT_EQ(base58_decode(base58_encode("\0\0a"s)), "a");
}

TEST(Codecs, Utf8Validation) {
  EXPECT_TRUE(is_valid_utf8("a\u00e9\U0001F600"));
  // C0 AF is an overlong form of "/", and ED A0 80 would be the surrogate D800. Both have
  // well-shaped lead and continuation bytes, so checking only the shape would let them through.
  EXPECT_FALSE(is_valid_utf8("\xc0\xaf"));
  EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80"));
  EXPECT_EQ(lossy_utf8("a\xffz"), "a\uFFFDz");
}

}  // namespace
}  // namespace qorv::stdlib

namespace qorv::vm::stdlib::io_testing {
namespace {

TEST(CodecBuiltins, EveryPairRoundTripsAsciiText) {
  const std::pair<const char*, const char*> pairs[] = {
      {"hex_encode", "hex_decode"},       {"base32_encode", "base32_decode"},
      {"base58_encode", "base58_decode"}, {"url_encode", "url_decode"},
      {"html_escape", "html_unescape"},   {"utf8_encode", "utf8_decode"},
      {"utf16_encode", "utf16_decode"},   {"ascii_encode", "ascii_decode"},
  };
  Call call;
  for (auto [enc, dec] : pairs) {
    Value encoded = call(enc, {Value("Abc123xyz")});
    EXPECT_EQ(txt(call(dec, {encoded})), "Abc123xyz") << enc;
  }
  EXPECT_EQ(txt(call("utf8_decode", {call("utf8_encode", {Value("h\u00e9 \U0001F600")})})),
            "h\u00e9 \U0001F600");
  // One Call served all the conversions above, so an empty list shows that none of them printed a
  // line.
  EXPECT_TRUE(call.lines.empty());
}

TEST(CodecBuiltins, NonTextArgumentConvertsEmptyText) {
  Call call;
  EXPECT_EQ(txt(call("hex_encode", {Value(5.0)})), "");
  // A missing argument counts as empty text, and base58 decodes that to a single NUL byte. The
  // expected string is built by count because the literal "\0" would be empty.
  EXPECT_EQ(txt(call("base58_decode")), std::string(1, '\0'));
  EXPECT_EQ(txt(call("utf16_encode", {Value(true)})), "");
  EXPECT_EQ(txt(call("url_encode", {Value("a b")})), "a%20b");
  EXPECT_EQ(txt(call("html_escape", {Value("<")})), "&lt;");
}

}  // namespace
}  // namespace qorv::vm::stdlib::io_testing

namespace qorv::stdlib {
namespace {

// Arbitrary bytes never crash a decoder, and what comes out is always UTF-8.
TEST(Codecs, DecodersTakeArbitraryBytes) {
  // A xorshift generator with a fixed start, so a failure repeats on the next run. The start must
  // not be zero, since shifts and xors would keep it zero for good.
  std::uint64_t state = 0x9E3779B97F4A7C15u;
  auto next = [&] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  const Fn decoders[] = {hex_decode, base32_decode, base58_decode, base64_decode, utf8_decode_b64,
                         ascii_decode_b64, utf16_decode_b64, url_decode, html_unescape_simple};
  // Mixes digits of the codecs, padding, pieces of escapes, a valid two-byte UTF-8 pair and the
  // byte FF, so that random strings reach deep into the decoders instead of failing at the first
  // character.
  const std::string_view alphabet = "AZaz09+/=%&;lt gq\x80\xc3\xa9\xff\n";
  for (int round = 0; round < 2000; ++round) {
    std::string input(next() % 40, '\0');
    for (char& c : input) c = alphabet[next() % alphabet.size()];
    for (Fn dec : decoders) {
      std::string out = dec(input);
      // This function is still run on the same input, so a crash would show, but its output isn't
      // held to UTF-8, as the input itself may be ill-formed.
      if (dec != html_unescape_simple) {
        EXPECT_TRUE(is_valid_utf8(out)) << input;
      }
    }
  }
}

// The limb-wise change of base against one digit at a time, on lengths
// around the limbs' edges: the same digits, and decoding gives the bytes back.
std::string base58_by_digit(std::string_view text) {
  static constexpr char kDigits[] = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
  // Each leading NUL becomes one "1". These are counted apart because zero bytes in front add
  // nothing to the number.
  std::size_t zeros = 0;
  while (zeros < text.size() && text[zeros] == '\0') ++zeros;
  // Base-58 digits, lowest first. Each byte multiplies the number by 256 and adds itself. For "a",
  // 97 leaves digit 39 and carry 1, so the digits are {39, 1}, and read backwards they give "2g".
  std::vector<int> digits;
  for (std::size_t i = zeros; i < text.size(); ++i) {
    int carry = static_cast<unsigned char>(text[i]);
    for (int& d : digits) {
      carry += d * 256;
      d = carry % 58;
      carry /= 58;
    }
    for (; carry > 0; carry /= 58) digits.push_back(carry % 58);
  }
  std::string out(zeros, '1');
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) out.push_back(kDigits[*it]);
  return out;
}

TEST(Codecs, Base58MatchesTheDigitByDigitForm) {
  std::uint32_t state = 7;
  for (std::size_t n = 0; n < 80; ++n) {
    std::string bytes(n, '\0');
    for (std::size_t i = 0; i < n; ++i) {
      state = state * 1664525 + 1013904223;
      // Lengths divisible by 3 start with up to two NULs; the rest are letters. The letter is
      // taken from the top bits of the state because the low bits of such a generator repeat
      // quickly.
      bytes[i] = static_cast<char>(n % 3 == 0 && i < 2 ? 0 : 'a' + (state >> 24) % 26);
    }
    const std::string encoded = base58_encode(bytes);
    EXPECT_EQ(encoded, base58_by_digit(bytes)) << n;
    // Decoding keeps no leading zero bytes but one for zero itself.
    const std::size_t lead = bytes.find_first_not_of('\0');
    // There is no nonzero byte only at length 0, where decoding the empty text gives one NUL.
    // Otherwise the leading NULs are cut, as at length 3, where a single letter remains.
    const std::string value = lead == std::string::npos ? std::string(1, '\0') : bytes.substr(lead);
    EXPECT_EQ(base58_decode(encoded), value) << n;
  }
}

TEST(Codecs, Base58StopsWhenItsPaceSaysSo) {
  int asked = 0;
  // The callback counts its calls through the context pointer and answers true twice, then false.
  // An asked count of 3 thus also shows that encoding never asks again once it is refused.
  const Pace stop{[](const void* p) { return ++*static_cast<int*>(const_cast<void*>(p)) < 3; }, &asked};
  EXPECT_FALSE(base58_encode(std::string(20000, 'x'), stop));
  EXPECT_EQ(asked, 3);
  asked = 0;
  EXPECT_FALSE(base58_decode(std::string(20000, 'z'), stop));
  // The counter isn't reset here. After the refused decode any further call would answer false, so
  // success means that no question was asked.
  EXPECT_TRUE(base58_encode("short", stop));  // too short to ask
}

}  // namespace
}  // namespace qorv::stdlib
