/*
 * Pins the exact bytes of what a record's hash is built from: the id, the time text, the JSON of
 * values and kinds, and then the hash itself. The parts build on each other, since a hashed
 * message holds the time in its RFC 3339 form and metadata values as JSON text, so a change to
 * either format also moves the record hashes. Expected values are literals or digests taken
 * straight from libcrypto. The tests share no state and can run in any order; most take their
 * instants from at(), a fixed second plus nanoseconds.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "evidence/json.h"
#include "evidence/kind.h"
#include "evidence/record.h"
#include "test_util.h"

namespace qorv::evidence {
namespace {

using support::JsonArray;
using support::JsonObject;
using support::JsonValue;
using testing::at;

// Expected ids: sha256sum of the 12 message bytes, first 32 digits grouped.
TEST(GenId, FixedInputs) {
  struct Case {
    std::int32_t seq;
    std::uint64_t ms;
    const char* id;
  };
  // The last case gives every byte of the milliseconds a different value, so a change of byte
  // order shows in the id. The -1 case covers a negative sequence number.
  const Case cases[] = {
      {0, 0, "15ec7bf0-b507-32b4-9f82-28e07d243653"},
      {0, 1709622489120, "f01598d4-61f1-35ff-17ba-4f2d80fc0efa"},
      {1, 1709622489120, "690243f8-6c88-8f1d-959b-8cd21b37ba2c"},
      {-1, 1709622489120, "1587b293-8e04-e3a3-d91f-3ffc56523b2f"},
      {7, 0x0102030405060708, "87fdae9b-31e5-962d-d06a-b190fc9833e9"},
  };
  for (const auto& c : cases) EXPECT_EQ(gen_id(c.seq, c.ms), c.id) << c.seq << " " << c.ms;
}

TEST(GenId, Shape) {
  for (std::int32_t seq : {0, 1, -1, 12345, std::numeric_limits<std::int32_t>::min()}) {
    // The mask keeps the addend between 0 and 255 even for a negative seq: -1 adds 255, 12345 adds
    // 57 and the minimum adds 0.
    const std::string id = gen_id(seq, 1709622489120 + static_cast<std::uint64_t>(seq & 0xff));
    ASSERT_EQ(id.size(), 36u);
    for (std::size_t i = 0; i < id.size(); ++i) {
      // 32 hex digits grouped 8-4-4-4-12 with four hyphens make 36 characters, which puts the
      // hyphens at 8, 13, 18 and 23.
      if (i == 8 || i == 13 || i == 18 || i == 23)
        EXPECT_EQ(id[i], '-');
      else
        EXPECT_TRUE((id[i] >= '0' && id[i] <= '9') || (id[i] >= 'a' && id[i] <= 'f')) << id;
    }
  }
  // The id depends on its two arguments alone, and the sequence number tells apart records made in
  // the same millisecond.
  EXPECT_EQ(gen_id(3, 99), gen_id(3, 99));
  EXPECT_NE(gen_id(3, 99), gen_id(4, 99));
}

TEST(Rfc3339, FractionForms) {
  struct Case {
    std::int64_t nanos;
    const char* text;
  };
  // The fraction has 0, 3, 6 or 9 digits, the shortest group of three that loses nothing:
  // 120000000 ns gives .120, 5000 ns gives .000005 and 1 ns needs all nine. Zeros inside a group
  // stay.
  const Case cases[] = {
      {0, "2024-03-05T07:08:09+00:00"},
      {120000000, "2024-03-05T07:08:09.120+00:00"},
      {5000, "2024-03-05T07:08:09.000005+00:00"},
      {1, "2024-03-05T07:08:09.000000001+00:00"},
      {123456789, "2024-03-05T07:08:09.123456789+00:00"},
      {999000, "2024-03-05T07:08:09.000999+00:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(rfc3339(at(c.nanos)), c.text);
  EXPECT_EQ(rfc3339(Timestamp{}), "1970-01-01T00:00:00+00:00");
  // Before the epoch the second is rounded down and the fraction counts up from it: -1 ms is
  // second -1 plus 999 ms.
  EXPECT_EQ(rfc3339(Timestamp{std::chrono::milliseconds{-1}}), "1969-12-31T23:59:59.999+00:00");
  EXPECT_EQ(rfc3339(Timestamp{std::chrono::seconds{951782400}}), "2000-02-29T00:00:00+00:00");
}

TEST(UnixMillis, RoundsDown) {
  EXPECT_EQ(unix_millis(at(120456789)), 1709622489120);
  // Plain integer division would cut -1 ns to 0; rounding down gives -1.
  EXPECT_EQ(unix_millis(Timestamp{std::chrono::nanoseconds{-1}}), -1);
}

TEST(JsonWriter, Values) {
  struct Case {
    JsonValue value;
    const char* json;
  };
  // The unsigned maximum does not fit a signed 64-bit integer and must still print every digit. A
  // whole double keeps its ".0", so 1.0 stays distinct from the integer 1. NaN and infinity have
  // no JSON form and become null. Object keys come out sorted at every depth, whatever order they
  // were given in.
  const Case cases[] = {
      {JsonValue{}, "null"},
      {true, "true"},
      {-42, "-42"},
      {std::numeric_limits<std::uint64_t>::max(), "18446744073709551615"},
      {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
      {2.5, "2.5"},
      {1.0, "1.0"},
      {0.1, "0.1"},
      {1e20, "1e20"},
      {std::nan(""), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {"", "\"\""},
      {JsonArray{1, "a", JsonArray{}}, "[1,\"a\",[]]"},
      {JsonObject{{"b", 1}, {"a", JsonObject{{"z", false}, {"y", nullptr}}}, {"ab", 2}},
       "{\"a\":{\"y\":null,\"z\":false},\"ab\":2,\"b\":1}"},
      // Byte order: 'Z' < 'a' < 0xC3 (é).
      {JsonObject{{"\xc3\xa9", 1}, {"a", 2}, {"Z", 3}}, "{\"Z\":3,\"a\":2,\"\xc3\xa9\":1}"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_json(c.value), c.json);
}

TEST(JsonWriter, StringEscapes) {
  struct Case {
    // A view carries its own length, so the case that starts with a NUL byte keeps all four of its
    // bytes; a plain C string would end at the first.
    std::string_view in;
    const char* out;
  };
  const Case cases[] = {
      {"plain", "\"plain\""},
      {"q\"b\\", "\"q\\\"b\\\\\""},
      {"\b\t\n\f\r", "\"\\b\\t\\n\\f\\r\""},
      {std::string_view("\x00\x01\x0b\x1f", 4), "\"\\u0000\\u0001\\u000b\\u001f\""},
      {"/ \x7f caf\xc3\xa9", "\"/ \x7f caf\xc3\xa9\""},
      // Not UTF-8: each ill-formed piece is one U+FFFD, as the files hold
      // it (the bytes themselves would not be JSON).
      {"\xff\xfe", "\"\xef\xbf\xbd\xef\xbf\xbd\""},
      {"a\xe2\x9a", "\"a\xef\xbf\xbd\""},
  };
  for (const auto& c : cases) EXPECT_EQ(to_json(JsonValue{c.in}), c.out);
}

TEST(EvidenceKindJson, EveryVariant) {
  struct Case {
    EvidenceKind kind;
    const char* json;
  };
  // Fields keep a fixed order that is not sorted, as "tag" before "detail" shows, unlike the keys
  // of a JsonObject. In the raw literals a \t is a backslash and a letter, the escaped output,
  // while the same \t in an input is a real tab. A Custom without details has no "details" member.
  const Case cases[] = {
      {EvidenceKind::NetworkConnect{"h\"ost", 443}, R"({"NetworkConnect":{"host":"h\"ost","port":443}})"},
      {EvidenceKind::NetworkConnect{"", 65535}, R"({"NetworkConnect":{"host":"","port":65535}})"},
      {EvidenceKind::FileRead{"C:\\dir\\f"}, R"({"FileRead":{"path":"C:\\dir\\f"}})"},
      {EvidenceKind::FileWrite{"/tmp/a/b"}, R"({"FileWrite":{"path":"/tmp/a/b"}})"},
      {EvidenceKind::ProcessSpawn{"a\tb\nc\rd\be\f"}, R"({"ProcessSpawn":{"command":"a\tb\nc\rd\be\f"}})"},
      {EvidenceKind::KeyDerive{"\x01\x1f\x7f"}, "{\"KeyDerive\":{\"algorithm\":\"\\u0001\\u001f\x7f\"}}"},
      {EvidenceKind::CryptoSign{"cl\xc3\xa9"}, "{\"CryptoSign\":{\"key_id\":\"cl\xc3\xa9\"}}"},
      {EvidenceKind::GuardCheck{"g", true}, R"({"GuardCheck":{"name":"g","passed":true}})"},
      {EvidenceKind::GuardCheck{"g", false}, R"({"GuardCheck":{"name":"g","passed":false}})"},
      {EvidenceKind::ProbeResult{"t", "r"}, R"({"ProbeResult":{"target":"t","result":"r"}})"},
      {EvidenceKind::Custom{"alert", "x"}, R"({"Custom":{"tag":"alert","detail":"x"}})"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_json(c.kind), c.json);
  EXPECT_EQ(to_json(EvidenceKind::Custom{"alert", "x"}).size(), 39u);
}

// Everything but the id and time stays at its default, so a test's message holds only these two
// and what it sets itself.
EvidenceRecord record_with(std::string id, Timestamp ts) {
  EvidenceRecord r;
  r.id = std::move(id);
  r.timestamp = ts;
  return r;
}

// Expected hashes: sha256sum of the concatenated pieces, written out by hand.
TEST(RecordHash, EmptyRecordHashesIdAndTime) {
  // 'id-12024-03-05T07:08:09+00:00'
  EXPECT_EQ(record_with("id-1", at()).compute_hash(),
            "77b2ce3e7fe7bcc4b9559f6eb03355c09afb4087fe32952cc8be1b5aecacb95a");
}

// The message runs id, time, description, action, source, metadata by sorted key, then tags. Keys
// and tags go in as plain text but values as JSON, so a string value keeps its quotes and escapes.
TEST(RecordHash, AllPieces) {
  EvidenceRecord r = record_with("f01598d4-61f1-35ff-17ba-4f2d80fc0efa", at(120000000));
  r.description = "Blocked 203.0.113.7";
  r.action = "block";
  r.source = "firewall";
  r.metadata.emplace("b", "x\"y");
  r.metadata.emplace("\xc3\xa9", -3);
  r.metadata.emplace("ab", JsonObject{{"z", true}, {"c", JsonArray{1, 2.5, nullptr}}});
  r.metadata.emplace("a", 1);
  r.tags = {"t1", "t2"};
  // ...firewall a 1 ab {"c":[1,2.5,null],"z":true} b "x\"y" é -3 t1 t2
  EXPECT_EQ(r.compute_hash(), "a2cf6272d61ce05f2094f904045a90a42d1f5d233040d047ee90b861b3c9ebbe");

  // hash, custody and sealed are outside the hash.
  r.hash = "something";
  // Sealing a record or adding custody steps must leave its hash as it was, or the hash stored at
  // creation would stop matching.
  r.sealed = true;
  r.custody.push_back({"qorv-runtime", "created", r.hash, at()});
  r.custody.push_back({"analyst", "reviewed", r.hash, at(5)});
  EXPECT_EQ(r.compute_hash(), "a2cf6272d61ce05f2094f904045a90a42d1f5d233040d047ee90b861b3c9ebbe");
}

// Both messages end in "abc", from "ab" + "c" and from "a" + "bc". Putting a separator between
// pieces would change this result and every fixed hash in these tests.
TEST(RecordHash, PiecesAreNotSeparated) {
  EvidenceRecord a = record_with("id", at());
  a.description = "ab";
  a.action = "c";
  EvidenceRecord b = record_with("id", at());
  b.description = "a";
  b.action = "bc";
  EXPECT_EQ(a.compute_hash(), b.compute_hash());

  EvidenceRecord c = record_with("id", at());
  c.metadata.emplace("detail", "x");
  EXPECT_EQ(c.compute_hash(), testing::openssl_sha256_hex("id2024-03-05T07:08:09+00:00detail\"x\""));
}

TEST(RecordHash, MetadataKeysSortedWhateverTheInsertionOrder) {
  EvidenceRecord a = record_with("id", at());
  a.metadata.emplace("b", 1);
  a.metadata.emplace("a", 2);
  a.metadata.emplace("ab", 3);
  EvidenceRecord b = record_with("id", at());
  b.metadata.emplace("ab", 3);
  b.metadata.emplace("a", 2);
  b.metadata.emplace("b", 1);
  // Sorted, the pairs are a=2, ab=3, b=1, which join as "a2ab3b1"; a key sorts before longer keys
  // that begin with it.
  const std::string expected = testing::openssl_sha256_hex("id2024-03-05T07:08:09+00:00a2ab3b1");
  EXPECT_EQ(a.compute_hash(), expected);
  EXPECT_EQ(b.compute_hash(), expected);
}

}  // namespace
}  // namespace qorv::evidence
