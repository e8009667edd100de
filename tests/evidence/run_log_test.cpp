// The lean run log hashes exactly what the chain and the collector hash.
#include <gtest/gtest.h>

#include "evidence/chain.h"
#include "evidence/collector.h"
#include "evidence/run_log.h"
#include "test_util.h"

namespace qorv::evidence {
namespace {

using testing::at;
using testing::hex_of;
using testing::openssl_sha256_hex;

// A clock that moves on by a different step each reading, crossing
// millisecond and second boundaries.
Clock stepping_clock() {
  // The count lives on the heap because the returned lambda outlives this call, and copies of one
  // clock share it. Each call makes a new count, so two clocks give the same series. The count
  // moves before it is read: the first reading is 1'000'234'567 ns, already in the next second.
  auto n = std::make_shared<std::int64_t>(999'000'000);
  return [n] {
    *n += 1'234'567;
    return at(*n);
  };
}

TEST(EvidenceLog, RecordsMatchTheCollectorsIndependentHashes) {
  EvidenceLog log([] { return at(120456789); });
  log.add("firewall.block", "Blocked 203.0.113.7");
  log.add("edr.isolate", "Isolated host-7");
  // Values from sha256sum, as the collector's own tests hold them.
  const EvidenceRecord r0 = log.record(0);
  // The same id as gen_id(0, 1709622489120): an entry's position serves as its sequence number.
  EXPECT_EQ(r0.id, "f01598d4-61f1-35ff-17ba-4f2d80fc0efa");
  EXPECT_EQ(r0.hash, "f9da074fa371b92228d3a11601aacaadf68a9050fbcf1e59b00e62aeb6ef5f49");
  EXPECT_EQ(r0.source, "firewall");
  EXPECT_EQ(r0.action, "block");
  EXPECT_EQ(log.record(1).hash, "7702343d876a288df4465b0498c6ee0c3864f391a552ed06adc458791e1c5909");
  // The entry holds whole milliseconds, so 120456789 ns past the second is stamped as 120.
  EXPECT_EQ(log.entries()[1], (EvidenceEntry{"edr.isolate", "Isolated host-7", 1709622489120}));
}

TEST(EvidenceLog, FirstLinkHashesItsOwnText) {
  EvidenceLog log([] { return at(5'000'000); });
  log.add("alert", "HIGH: a \"b\"\n");
  const std::string zeros = "[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0]";
  const std::string text = "{\"index\":0,\"timestamp_ms\":1709622489005,\"kind\":{\"Custom\":{\"tag\":\"alert\","
                           "\"detail\":\"HIGH: a \\\"b\\\"\\n\"}},\"prev_hash\":" + zeros + ",\"hash\":" + zeros + "}";
  // A link's hash cannot cover itself, so the hashed text holds 32 zero bytes in its place,
  // written as decimal numbers. The first link has no predecessor and its prev_hash is zeros too.
  EXPECT_EQ(hex_of(log.link_hashes()[0]), openssl_sha256_hex(text));
  EXPECT_EQ(log.head(), log.link_hashes()[0]);
  // An empty log's head is the all-zero digest, the same value the first link takes as prev_hash.
  EXPECT_EQ(EvidenceLog().head(), Digest{});
}

// The same pieces through the chain and the collector, side by side.
TEST(EvidenceLog, SameLinksRecordsAndPackAsChainAndCollector) {
  // Static, so the pointer that c_str() puts in the table stays valid for the whole test.
  static const std::string kLong(300, 'z');
  const std::pair<const char*, const char*> pieces[] = {
      {"alert", "CRITICAL: x"},        {"domain_call", "firewall.block 10.0.0.1"},
      {"firewall.block", "dotted"},    {"notify", "tab\there \x01 \xe2\x9a\xa1 \\"},
      {"audit", ""},                   {"evidence_record", kLong.c_str()},
      {"a.b.c", "first dot splits"},
  };
  // Both read their clock once per piece, so equal clocks give equal times.
  EvidenceLog log(stepping_clock());
  // The chain has no clock here; it is given the time of the collector's record for the same
  // piece.
  EvidenceChain chain;
  EvidenceCollector expected(stepping_clock());
  for (const auto& [tag, detail] : pieces) log.add(tag, detail);
  for (const auto& [tag, detail] : pieces) {
    std::string_view t = tag;
    // Only the first dot splits: "a.b.c" gives source "a" and action "b.c". A tag without a dot,
    // such as "alert", becomes the action whole, with "runtime" as source.
    const auto dot = t.find('.');
    const std::string source = dot == std::string_view::npos ? "runtime" : std::string(t.substr(0, dot));
    const std::string action = dot == std::string_view::npos ? std::string(t) : std::string(t.substr(dot + 1));
    const EvidenceRecord& r = expected.record(detail, action, source, Metadata{{"detail", std::string(detail)}}, {});
    ASSERT_TRUE(chain.append(EvidenceKind::Custom{tag, detail}, static_cast<std::uint64_t>(unix_millis(r.timestamp))));
  }
  // Must stop the test on a mismatch, because the loop below indexes the chain and the collector
  // by the log's size.
  ASSERT_EQ(log.size(), std::size(pieces));
  for (std::size_t i = 0; i < log.size(); ++i) {
    EXPECT_EQ(log.link(i), chain.links()[i]) << i;
    EXPECT_EQ(log.record(i), expected.records()[i]) << i;
  }
  EXPECT_EQ(log.head(), chain.links().back().hash);
  EXPECT_EQ(log.finalize().merkle_root, compute_merkle_root(expected.records()));
}

TEST(EvidenceLog, ClockBeforeTheEpochStampsZero) {
  // The stamp is unsigned, so -5000 ms is held at 0; a bare cast would wrap it to
  // 18446744073709546616.
  EvidenceLog log([] { return Timestamp(std::chrono::milliseconds(-5000)); });
  log.add("audit", "x");
  EXPECT_EQ(log.entries()[0].timestamp_ms, 0u);
}

TEST(EvidenceLog, HandsOverItsEntries) {
  EvidenceLog log([] { return at(); });
  log.add("alert", "a");
  // Copied before the entries and hashes are moved out, since the log may no longer have a head to
  // give afterwards.
  const Digest h = log.head();
  auto entries = log.take_entries();
  auto hashes = log.take_link_hashes();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(hashes, std::vector<Digest>{h});
}

}  // namespace
}  // namespace qorv::evidence
