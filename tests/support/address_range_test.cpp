// The one address reader: which addresses a text given to an action may
// stand for, word splitting and range sizes.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "support/address_range.h"
#include "support/text_fold.h"

#include "../fullwidth.h"

namespace qorv::support {
namespace {

using namespace std::string_literals;

constexpr std::uint32_t kTen123 = 0x0A010203u;  // 10.1.2.3

// Whether a tool given the text may act on the address: the whole text or
// any of its words, as the address reader reads them, embedded IPv4 included.
bool reads_as(std::string_view text, Address128 address) {
  auto has = [&](std::string_view t) {
    for (const auto& s : with_embedded(address_readings(t)))
      if (s.first <= address && address <= s.last) return true;
    return false;
  };
  const std::string normal = nfkc_dots(text);
  if (has(normal)) return true;
  for (std::string_view w : target_words(normal))
    if (has(w)) return true;
  return false;
}

// Whether an address meets a range, every spelling of each read.
bool meets(std::string_view address, std::string_view range) {
  const auto spans = address_readings(range);
  for (const auto& a : with_embedded(address_readings(address)))
    for (const auto& r : spans)
      if (a.overlaps(r)) return true;
  return false;
}

TEST(AddressRange, AddressesMeetRangesInEverySpelling) {
  struct C {
    const char* address;
    const char* range;
    bool in;
  };
  const C cases[] = {
      {"10.1.2.3", "10.0.0.0/8", true},     {"10.1.2.3", "10.9.9.9/8", true},
      {"10.1.2.3", "10.0.0.0/33", false},   {"10.1.2.3", "0.0.0.0/0", true},
      {"10.1.2.3", "10.0.0.0", false},      {"10.1.2.3", "10.1.2.3", true},
      {"10.1.2.3", "10.0.0.0/", false},     {"10.1.2.3", "10.1.2.0/+24", true},
      {"10.1.2.3", "10.1.2.0/024", true},   {"10.1.2.3", "10.1.2.0/-24", false},
      {"10.1.2.3", "10.1.2.0/+", false},    {"10.1.2.3", "10.1.3.0/24", false},
      {"10.1.2.3", "10.1.2.3/32", true},    {"10.1.2.4", "10.1.2.3/32", false},
      {"010.1.2.3", "10.0.0.0/8", true},    {"+10.1.2.3", "10.0.0.0/8", true},
      {"10.1.2", "0.0.0.0/0", true},        {"10.1.2.3.4", "0.0.0.0/0", false},
      {"256.1.2.3", "0.0.0.0/0", false},    {"10..2.3", "0.0.0.0/0", false},
      {"10.1.2.3 ", "0.0.0.0/0", true},     {"10.1.2.3", "10.0.0/0", true},
      {"10.1.2.3", "10.0.0.0/99999999999", false},
  };
  for (const auto& c : cases) EXPECT_EQ(meets(c.address, c.range), c.in) << c.address << " in " << c.range;
}


TEST(AddressRange, EmbeddedAndHiddenSpellingsReadAsTheIPv4) {
  const std::string rows[] = {
      "10.1.2.3",
      "10.1.2.3\0"s,                           // NUL: a C reader stops there
      "10.1.2.3\0junk"s,
      "\x01" "10.1.2.3\x7f",                   // control characters are blanks
      "10.1.2.3\u0085",                        // C1 next line
      "::10.1.2.3",                            // IPv4-compatible
      "::a01:203",
      "64:ff9b::10.1.2.3",                     // NAT64 well-known prefix
      "64:ff9b::a01:203",
      "64:FF9B::A01:203",
      "::ffff:0:10.1.2.3",                     // SIIT
      "::ffff:0:a01:203",
      "2002:a01:203::1",                       // 6to4
      "2002:a01:203:5::/64",
      "2001:0:4136:e378:8000:63bf:f5fe:fdfc",  // Teredo client, complemented
      "[64:ff9b::a01:203]:443",
      "::ffff:10.1.2.3",
      "64:ff9b::a01:200/120",                  // a range inside the prefix
      ";64:ff9b::a01:203",                     // one word that is not the whole text
      ",10.1.2.3,",
  };
  for (const auto& t : rows) EXPECT_TRUE(reads_as(t, mapped_ipv4(kTen123))) << t;
}

// Found by fuzzing: digits too many for a decimal reading still read in
// octal, as inet_aton reads them.
TEST(AddressRange, OctalBeyondTheDecimalRange) {
  EXPECT_TRUE(reads_as("000000000000000000000000010000040020", mapped_ipv4(0x40004010u)));
}

TEST(AddressRange, LocalhostIsLoopback) {
  for (const char* t : {"localhost", "localhost.", "LocalHost", "db.localhost", "db.localhost.", "localhost:8080",
                        " localhost\n"}) {
    EXPECT_TRUE(reads_as(t, mapped_ipv4(0x7F000001u))) << t;
    EXPECT_TRUE(reads_as(t, 1)) << t;  // ::1
  }
  for (const char* t : {"notlocalhost", "localhost.com", "localhostx", "local host"})
    EXPECT_FALSE(reads_as(t, mapped_ipv4(0x7F000001u))) << t;
}

TEST(AddressRange, OtherAddressesDoNotReadAsTheIPv4) {
  for (const char* t : {"11.1.2.3", "64:ff9b::b01:203", "64:ff9b:1::b01:203", "2002:b01:203::1",
                        "2001:db8::a01:203", "fd00::a01:203", "::ffff:1:a01:203", "2003:a01:203::1", "ws-1",
                        "10.1.2.3x"})
    EXPECT_FALSE(reads_as(t, mapped_ipv4(kTen123))) << t;
}

TEST(AddressRange, EmbeddingBlocksAsRanges) {
  // The whole NAT64 prefix stands for every IPv4 address; a 6to4 /16 too.
  for (const char* t : {"64:ff9b::/96", "2002::/16", "2001::/32", "::/0"})
    EXPECT_TRUE(reads_as(t, mapped_ipv4(kTen123))) << t;
  // A span reaching past the IPv4 field in one embedding block covers all of it.
  const auto spans = with_embedded({AddressSpan{(Address128{0x2002} << 112), (Address128{0x2002} << 112) | 0xFF}});
  EXPECT_NE(std::find(spans.begin(), spans.end(), AddressSpan{mapped_ipv4(0), mapped_ipv4(0)}), spans.end());
}

TEST(AddressRange, WordsSplitAtBlanksControlsCommasAndSemicolons) {
  struct Row {
    std::string text;
    std::vector<std::string_view> words;
  };
  const Row rows[] = {
      {"ws-1 ws-2 ws-3", {"ws-1", "ws-2", "ws-3"}},
      {"a,b;c", {"a", "b", "c"}},
      {"a\0b"s, {"a", "b"}},
      {"\t a \u00a0b\u2003", {"a", "b"}},
      {"", {}},
      {" ,; ", {}},
      {"caf\u00e9 \u0432\u043e", {"caf\u00e9", "\u0432\u043e"}},
  };
  for (const auto& r : rows) EXPECT_EQ(target_words(r.text), r.words) << r.text;
}

TEST(AddressRange, SpanSizesSaturate) {
  EXPECT_EQ(span_size(address_readings("32.0.0.0/3").front()), 536870912u);
  EXPECT_EQ(span_size(address_readings("10.0.0.1-10.0.0.5").front()), 5u);
  EXPECT_EQ(span_size(address_readings("10.1.2.3").front()), 1u);
  EXPECT_EQ(span_size(address_readings("::/64").front()), UINT64_MAX);
  EXPECT_EQ(span_size(address_readings("::/0").front()), UINT64_MAX);
  EXPECT_EQ(span_size(address_readings("::/65").front()), std::uint64_t{1} << 63);
}

}  // namespace
}  // namespace qorv::support

namespace qorv::support {
namespace {

// Spellings a resolver or a URL parser reads as 10.1.2.3: compatibility
// forms, the other full stops, ISATAP, the local-use NAT64 block, brackets,
// a root dot and a zone after IPv4.
TEST(AddressRange, NormalisedAndCarriedSpellingsReadAsTheIPv4) {
  for (const char* t : {"\uff11\uff10.\uff11.\uff12.\uff13", "\uff11\uff10\u3002\uff11\u3002\uff12\u3002\uff13",
                        "10\uff0e1\uff0e2\uff0e3", "10\uff611\uff612\uff613", "\U0001D7CF\U0001D7CE.1.2.3",
                        "::5efe:10.1.2.3", "::5efe:a01:203", "fe80::200:5efe:10.1.2.3", "2001:db8::5efe:a01:203",
                        "64:ff9b:1::a01:203", "64:ff9b:1:a01:2:300::", "64:ff9b:1:a:1:203::", "64:ff9b:1:0:a:102:300:0",
                        "[10.1.2.3]:80", "[10.1.2.3]", "10.1.2.3.", "10.1.2.3%eth0", "10.1.2.3%25eth0"})
    EXPECT_TRUE(reads_as(t, mapped_ipv4(kTen123))) << t;
  for (const char* t : {"::5eff:10.1.2.3", "fe80::300:5efe:10.1.2.3", "64:ff9a:1::a01:203", "10.1.2.3..", "[10.1.2.3"})
    EXPECT_FALSE(reads_as(t, mapped_ipv4(kTen123))) << t;
}

TEST(AddressRange, OneAddressForServersAndEvents) {
  EXPECT_EQ(address_text(*single_address("\uff11\uff12\uff17.0.0.1")), "127.0.0.1");
  EXPECT_EQ(address_text(*single_address("::1")), "::1");
  EXPECT_EQ(address_text(*single_address("::ffff:10.1.2.3")), "10.1.2.3");
  for (const char* t : {"10.0.0.0/8", "10.1.2.3:80", "010.1.2.3", "10.1.2.3.", "ws-1", ""})
    EXPECT_FALSE(single_address(t)) << t;
  for (const char* t : {"127.0.0.1", "127.1", "\uff11\uff12\uff17.0.0.1", "::1", "::ffff:127.0.0.1", "localhost"})
    EXPECT_TRUE(is_loopback(t)) << t;
  for (const char* t : {"0.0.0.0", "::", "10.1.2.3", "127.0.0.1/7"}) EXPECT_FALSE(is_loopback(t)) << t;
}

// Letters past the hex digits end a reading, unless a zone, a port or the
// loopback name carries them; names and paths have none.
TEST(AddressRange, OtherLettersReadOnlyInAZoneAPortOrTheLoopbackName) {
  struct C {
    const char* text;
    bool reads;
  };
  const C cases[] = {
      {"10.1.2.3%eth0", true}, {"fe80::1%eth0", true},   {"10.1.2.3:ssh", true},  {"[::1]:http", true},
      {"db.localhost", true},  {"0XA.1.2.3", true},      {"0xa010203", true},     {"10.1.2.3-10.1.2.9", true},
      {"[10.1.2.3]/8", true},  {"\t10.1.2.3.\n", true}, {"ws-0", false},         {"/var/tmp/q0", false},
      {"pod-0", false},        {"10.1.2.3q", false},     {"dead.beef", false},    {"0xg.1.2.3", false},
  };
  for (const auto& c : cases) EXPECT_EQ(!address_readings(c.text).empty(), c.reads) << c.text;
}

// Printable ASCII is read where it lies, anything else normalised first:
// a text and its spelling with some characters in their fullwidth forms
// (which NFKC makes the ASCII ones) have the same readings.
TEST(AddressRange, PlainTextsReadAsTheirFullwidthSpellings) {
  const std::vector<std::string> atoms = {"10", "1", "0", "255", "0x", "a", "f", "g", "x", "X", "q", ".", "..", ":",
                                          "::", "/", "-", "+", "[", "]", "%", "eth0", "localhost", "ws", "ffff", " "};
  std::mt19937 random(20261217);
  int read = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    for (int n = static_cast<int>(random() % 8); n >= 0; --n) text += atoms[random() % atoms.size()];
    const std::string wide = qorv::fixtures::some_fullwidth(text, random);
    const auto plain = address_readings(text);
    ASSERT_EQ(plain, address_readings(wide)) << text << " | " << wide;
    read += !plain.empty();
  }
  EXPECT_GT(read, 1000);  // the texts are not all refused
}

}  // namespace
}  // namespace qorv::support
