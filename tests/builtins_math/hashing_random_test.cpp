// Hashing, entropy, the thread's random generator and identifiers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <string>

#include "stdlib/hashing.h"
#include "stdlib/random.h"
#include "stdlib/time.h"
#include "values/stdlib.h"

namespace qorv::stdlib {
namespace {

TEST(Sha256, KnownDigests) {
  EXPECT_EQ(sha256_text("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha256_text(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  const std::uint8_t bytes[] = {'a', 'b', 'c'};
  // The byte overload has to agree with the text overload on the same three bytes.
  EXPECT_EQ(hex_sha256(std::span<const std::uint8_t>(bytes)), sha256_text("abc"));
}

// Byte i holds the value i, so 256 bytes contain each byte value exactly once, which the entropy
// test relies on.
std::string counting_bytes(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s.push_back(static_cast<char>(i));
  return s;
}

TEST(SipHash, ReferenceVectorsOfTwoFour) {
  // Key 00..0f, message 00..(n-1), from the SipHash paper.
  const std::uint64_t k0 = 0x0706050403020100ULL, k1 = 0x0f0e0d0c0b0a0908ULL;
  // SipHash reads eight-byte words, so lengths 0, 1, 8 and 15 cover no input, a short tail, one
  // whole word, and a word with the longest tail. The extra parentheses keep the macro from
  // splitting at the template's comma.
  EXPECT_EQ((siphash<2, 4>(counting_bytes(0), k0, k1)), 0x726fdb47dd0e0e31ULL);
  EXPECT_EQ((siphash<2, 4>(counting_bytes(1), k0, k1)), 0x74f839c593dc67fdULL);
  EXPECT_EQ((siphash<2, 4>(counting_bytes(8), k0, k1)), 0x93f5f5799a932462ULL);
  EXPECT_EQ((siphash<2, 4>(counting_bytes(15), k0, k1)), 0xa129ca6149be45e5ULL);
}

TEST(SipHash, OneThreeWithZeroKeys) {
  EXPECT_EQ((siphash<1, 3>("abc")), 0xc03bc3a0042630f2ULL);
  EXPECT_EQ((siphash<1, 3>("0123456789abcdef-x")), 0x80aaa59c0842a5cfULL);
  // The machine's value hash appends one 0xFF byte.
  EXPECT_EQ(hash_value_hex(""), "30406ea523c53def");
  EXPECT_EQ(hash_value_hex("abc"), "ef09e0f4895a251d");
  EXPECT_EQ(hash_value_hex("abc").size(), 16u);
}

// For "aab" the shares are 2/3 and 1/3, which gives about 0.918 bits. With 256 distinct bytes each
// share is 1/256, which gives the maximum of 8.
TEST(Entropy, BitsPerByte) {
  EXPECT_EQ(entropy("aaaa"), 0);
  EXPECT_EQ(entropy("ab"), 1);
  EXPECT_EQ(entropy(""), 0);
  EXPECT_DOUBLE_EQ(entropy("aab"), 0.91829583405448956);
  EXPECT_DOUBLE_EQ(entropy(counting_bytes(256)), 8);
  EXPECT_DOUBLE_EQ(entropy("\xc3\xa9"), 1) << "counts UTF-8 bytes, not characters";
}

TEST(Random, IndexAndRangeEdges) {
  EXPECT_EQ(random_index(0), 0u);
  EXPECT_EQ(random_index(1), 0u);
  EXPECT_EQ(random_range(5, 5), 5);
  // Both bounds are floored, so 1.5 and 1.9 leave just 1. The next line tells floor from
  // truncation: -0.5 must give -1, not 0.
  EXPECT_EQ(random_range(1.5, 1.9), 1);
  EXPECT_EQ(random_range(-0.5, -0.5), -1);
  std::set<double> seen;
  // Reversed bounds 3.9 and 1.2 mean 1 to 3 with both ends included. In 300 draws, missing one of
  // the three values is practically impossible.
  for (int i = 0; i < 300; ++i) {
    double r = random_range(3.9, 1.2);
    ASSERT_TRUE(r == 1 || r == 2 || r == 3) << r;
    seen.insert(r);
    std::uint64_t k = random_index(3);
    ASSERT_LT(k, 3u);
  }
  EXPECT_EQ(seen.size(), 3u);
  // The distance between these bounds overflows a double to infinity, yet the result must stay
  // finite.
  const double big = std::numeric_limits<double>::max();
  EXPECT_TRUE(std::isfinite(random_range(-big, big)));
}

TEST(Random, IndexIsRoughlyUniform) {
  // The fixed seed makes the counts repeatable. A fair draw has a standard deviation near 91 per
  // bucket and 50 for the booleans, so both tolerances are about six deviations wide.
  rand_seed(42);
  int counts[6] = {};
  for (int i = 0; i < 60000; ++i) ++counts[random_index(6)];
  for (int c : counts) EXPECT_NEAR(c, 10000, 600);
  int trues = 0;
  for (int i = 0; i < 10000; ++i) trues += random_bool();
  EXPECT_NEAR(trues, 5000, 300);
}

// Each byte gives two digits and the count is cut to a whole number, so 2.9 yields 4 characters.
// Negative and NaN counts yield an empty text.
TEST(Random, BytesHexLength) {
  EXPECT_EQ(random_bytes_hex(0), "");
  EXPECT_EQ(random_bytes_hex(-3), "");
  EXPECT_EQ(random_bytes_hex(std::nan("")), "");
  EXPECT_EQ(random_bytes_hex(2.9).size(), 4u);
  EXPECT_EQ(random_bytes_hex(17).size(), 34u);
}

// The three kinds of draw follow one seed, so the replay has to make the same calls in the same
// order.
TEST(Random, SeedFixesTheSequence) {
  rand_seed(7);
  double a = random_int(), b = random_float();
  std::string c = random_bytes_hex(5);
  rand_seed(7);
  EXPECT_EQ(random_int(), a);
  EXPECT_EQ(random_float(), b);
  EXPECT_EQ(random_bytes_hex(5), c);
}

TEST(Identifiers, UuidVersions) {
  std::string v4 = uuid_v4_str(), v7 = uuid_v7_str();
  ASSERT_EQ(v4.size(), 36u);
  ASSERT_EQ(v7.size(), 36u);
  EXPECT_EQ(v4[14], '4');
  EXPECT_EQ(v7[14], '7');
  // The first 13 characters are twelve hex digits and a hyphen, which is the 48-bit millisecond
  // stamp. A negative time is held at zero.
  EXPECT_EQ(uuid_v7_str(1705314600000).substr(0, 13), "018d0cab-c440");
  EXPECT_EQ(uuid_v7_str(-5).substr(0, 13), "00000000-0000");
}

// The time sits above the low 12 bits, which hold a sequence number. The mask on the expected
// value allows for the step from 4095 back to 0.
TEST(Identifiers, SnowflakeLayout) {
  std::uint64_t a = std::stoull(snowflake_id_str(1000)), b = std::stoull(snowflake_id_str(1000));
  EXPECT_EQ(a >> 12, 1000u);
  EXPECT_EQ((b & 0xFFF), ((a & 0xFFF) + 1) & 0xFFF);
  std::uint64_t now = std::stoull(snowflake_id_str()) >> 12;
  EXPECT_NEAR(static_cast<double>(now), static_cast<double>(system_clock_ms()), 60000);
}

TEST(DefaultOutput, LogLinesGoToStandardOutput) {
  ::testing::internal::CaptureStdout();
  const qorv::vm::Value arg("ready");
  // No context is passed here, so the line must reach the process's standard output with a newline
  // added.
  qorv::vm::Value r = qorv::vm::stdlib::dispatch(105, std::span(&arg, 1));
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(r.is_null());
  EXPECT_EQ(out, "[info] ready\n");
}

}  // namespace
}  // namespace qorv::stdlib
