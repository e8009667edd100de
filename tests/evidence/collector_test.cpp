/*
 * Checks that a collector turns events into sealed records and packs that can be reproduced
 * exactly. A frozen clock is handed in, so ids, times and hashes become constants that can be
 * compared in full. Ids come from a sequence number and the time in milliseconds, a record's hash
 * covers its id and contents, and a pack's root is built from the record hashes in order.
 * Finalising takes a snapshot, so the collector can go on recording without changing packs already
 * made.
 */
#include <gtest/gtest.h>

#include "evidence/collector.h"
#include "evidence/error.h"
#include "test_util.h"

namespace qorv::evidence {
namespace {

using testing::at;
using testing::openssl_sha256_hex;

// 2024-03-05T07:08:09.120456789Z: whole milliseconds 1709622489120.
Clock fixed_clock() {
  // The argument counts nanoseconds within the second. Every call returns the same instant, so
  // repeated calls to record and finalize see no time pass.
  return [] { return at(120456789); };
}

constexpr const char* kId0 = "f01598d4-61f1-35ff-17ba-4f2d80fc0efa";  // gen_id(0, 1709622489120)
constexpr const char* kId1 = "690243f8-6c88-8f1d-959b-8cd21b37ba2c";  // gen_id(1, 1709622489120)
// A pack takes -1 in place of a sequence number, so its id differs from those of records made in
// the same millisecond.
constexpr const char* kPackId = "1587b293-8e04-e3a3-d91f-3ffc56523b2f";  // gen_id(-1, 1709622489120)
// sha256sum of id, time, description, action, source, 'detail', '"<text>"'.
constexpr const char* kHash0 = "f9da074fa371b92228d3a11601aacaadf68a9050fbcf1e59b00e62aeb6ef5f49";
constexpr const char* kHash1 = "7702343d876a288df4465b0498c6ee0c3864f391a552ed06adc458791e1c5909";

// Neither record has tags, which is why their hashes are kHash0 and kHash1. With a tag the digest
// would be another one.
void record_two(EvidenceCollector& c) {
  c.record("Blocked 203.0.113.7", "block", "firewall", Metadata{{"detail", "Blocked 203.0.113.7"}}, {});
  c.record("Isolated host-7", "isolate", "edr", Metadata{{"detail", "Isolated host-7"}}, {});
}

TEST(EvidenceCollector, RecordsAtAFixedTime) {
  EvidenceCollector c(fixed_clock());
  EXPECT_EQ(c.sequence(), 0);
  const EvidenceRecord& r = c.record("Blocked 203.0.113.7", "block", "firewall",
                                     Metadata{{"detail", "Blocked 203.0.113.7"}}, {"t"});
  EXPECT_EQ(r.id, kId0);
  EXPECT_EQ(r.timestamp, at(120456789));
  EXPECT_EQ(r.description, "Blocked 203.0.113.7");
  EXPECT_EQ(r.action, "block");
  EXPECT_EQ(r.source, "firewall");
  EXPECT_EQ(r.tags, std::vector<std::string>{"t"});
  // The parts are joined without separators: id, time with nine decimals, description, action,
  // source, metadata key, metadata value as quoted JSON, then the tag. The final t is why this
  // hash is not kHash0.
  EXPECT_EQ(r.hash, openssl_sha256_hex(std::string(kId0) +
                                       "2024-03-05T07:08:09.120456789+00:00Blocked 203.0.113.7blockfirewall"
                                       "detail\"Blocked 203.0.113.7\"t"));
  EXPECT_TRUE(r.sealed);
  ASSERT_EQ(r.custody.size(), 1u);
  // A new record starts with one custody entry, which repeats the record's own hash and time.
  EXPECT_EQ(r.custody[0], (CustodyEntry{"qorv-runtime", "created", r.hash, at(120456789)}));
  EXPECT_EQ(c.sequence(), 1);

  const EvidenceRecord& r1 = c.record("Isolated host-7", "isolate", "edr", Metadata{{"detail", "Isolated host-7"}}, {});
  EXPECT_EQ(r1.id, kId1);
  EXPECT_EQ(r1.hash, kHash1);
  EXPECT_EQ(c.sequence(), 2);
  EXPECT_EQ(c.records().size(), 2u);
}

TEST(EvidenceCollector, FinalizeMakesIndependentPacks) {
  EvidenceCollector c(fixed_clock());
  record_two(c);
  const EvidencePack p = c.finalize();
  EXPECT_EQ(p.id, kPackId);
  // The milliseconds drop the remaining 456,789 nanoseconds, while created keeps them.
  EXPECT_EQ(p.created_ms, 1709622489120);
  EXPECT_EQ(p.created, at(120456789));
  ASSERT_EQ(p.records.size(), 2u);
  EXPECT_EQ(p.records[0].hash, kHash0);
  EXPECT_EQ(p.records[1].hash, kHash1);
  EXPECT_EQ(p.records, c.records());
  // sha256sum of kHash0 followed by kHash1
  EXPECT_EQ(p.merkle_root, "fd24c233eb71d9c524fd6d7d030b7f8a2e01b33e392c376792693346f27b99e1");
  EXPECT_EQ(p.metadata.name, "evidence-pack");
  EXPECT_EQ(p.metadata.description, "");
  EXPECT_EQ(p.metadata.generator, "qorv 1.2 (Tolvane)");
  EXPECT_EQ(p.metadata.reference, std::nullopt);

  // Finalising consumes no sequence number and leaves the records in place.
  EXPECT_EQ(c.sequence(), 2);
  // With the clock frozen, a second pack is equal in every field, its id included.
  EXPECT_EQ(c.finalize(), p);
  c.record("later", "audit", "runtime", {}, {});
  // The pack holds its own records, so the one added afterwards does not appear in it.
  EXPECT_EQ(p.records.size(), 2u);
  EXPECT_EQ(c.finalize().records.size(), 3u);
  // The third record gets number 2 although finalize has run in between.
  EXPECT_EQ(c.records()[2].id, gen_id(2, 1709622489120));
}

TEST(EvidenceCollector, FinalizeWithMetadata) {
  EvidenceCollector c(fixed_clock());
  PackMetadata m{"incident-42", "lateral movement", "tests", "INC-42"};
  const EvidencePack p = c.finalize(m);
  EXPECT_EQ(p.metadata, m);
  EXPECT_TRUE(p.records.empty());
  // With no records there is nothing to hash, and the root is 64 zero digits.
  EXPECT_EQ(p.merkle_root, std::string(64, '0'));
}

TEST(EvidenceCollector, SameMillisecondGivesSameIds) {
  EvidenceCollector a(fixed_clock());
  // 120,999,999 ns is still millisecond 120, as time is cut and not rounded. Both clocks give
  // 1709622489120, and the ids match although the contents differ.
  EvidenceCollector b([] { return at(120999999); });
  EXPECT_EQ(a.record("x", "a", "s", {}, {}).id, b.record("y", "b", "t", {}, {}).id);
  EXPECT_EQ(a.finalize().id, b.finalize().id);
}

TEST(EvidenceCollector, RealClockIsTheDefault) {
  EvidenceCollector c;
  // The record's time must fall between two readings of the same clock, which holds as long as the
  // system clock is not set back meanwhile.
  const auto before = system_now();
  const auto& r = c.record("x", "a", "s", {}, {});
  EXPECT_GE(r.timestamp, before);
  EXPECT_LE(r.timestamp, system_now());
}

// Expected roots: sha256sum over the joined hexadecimal texts.
TEST(MerkleRoot, ZeroToFiveRecords) {
  const char* leaves[] = {
      "89019822c1f814f4b67a1f75e3159fe1917f426df3788d6315b9680efdf72d6a",
      "382dc01d4d9ace954ea799b59d79cd20a72bbe35aca5111931f72179c285375f",
      "55a5939427237b0ed8edbffee56c8443d238602638f326c8d7668288b9c04d28",
      "96c10f2e9609fa49d4029b0a75c35f6cb8769f52b9d4a60162b9ea4bf6f46ebb",
      "40e6fd7657941bd6e90191599d27713ace72d0bb2e80eae73cb351e3406defe5",
  };
  // The index is the number of records. A single hash is its own root, and a level with an odd
  // count pairs its last node with itself: five leaves give 3 nodes, then 2, then 1.
  const char* roots[] = {
      "0000000000000000000000000000000000000000000000000000000000000000",
      leaves[0],
      "42e6200bad0146e0747613a9233fc6bf3c646273b268cc6df7fe08b698de18ac",  // H(A.B)
      "4ace1da03cca0d4023f6d240a218a427bddd14bed6b7822fb5e4c33712b55c57",  // H(H(A.B).H(C.C))
      "295cb339259b3687fb93e7c0a9f3aaccd2c81dd38215663194334d5546353763",  // H(H(A.B).H(C.D))
      "b09131911fc2d3a7305c4001c99522feccab37e7e4d2e7108f1473019408ae6d",  // H(H(H(A.B).H(C.D)).H(H(E.E).H(E.E)))
  };
  std::vector<EvidenceRecord> records;
  for (std::size_t n = 0; n <= 5; ++n) {
    // The root is compared before the next leaf is added, so pass n sees exactly n records.
    EXPECT_EQ(compute_merkle_root(records), roots[n]) << n << " records";
    // There are six roots but five leaves, so the last pass must not add one.
    if (n < 5) {
      EvidenceRecord r;
      // The other fields stay empty, because the root depends on the stored hashes alone.
      r.hash = leaves[n];
      records.push_back(r);
    }
  }
}

TEST(EvidenceError, DisplayTexts) {
  struct Case {
    EvidenceError error;
    const char* text;
  };
  // Where two texts are passed, their order matters: the stored hash comes first and the computed
  // one second.
  const Case cases[] = {
      {EvidenceError::chain_integrity(3), "chain integrity failure: hash mismatch at record 3"},
      {EvidenceError::empty_chain(), "empty evidence chain"},
      {EvidenceError::serialization("bad value"), "serialization error: bad value"},
      {EvidenceError::record_hash_mismatch("ab", "cd"), "record hash mismatch: stored 'ab' != computed 'cd'"},
      {EvidenceError::merkle_root_mismatch(), "pack merkle root mismatch"},
      {EvidenceError::io("disk full"), "io error: disk full"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.message(), c.text);
}

}  // namespace
}  // namespace qorv::evidence
