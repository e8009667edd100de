// The ledger: heights, hashes, the file-hash index and concurrent submissions.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "veltrix/crypto.h"
#include "veltrix/simulator.h"

namespace qorv::veltrix {
namespace {

// Drives the simulator node directly, without HTTP, and checks what it records for each
// submission. The helper parses a fixed transaction around a payload given as JSON text, so the
// payload is the one part that differs between tests. Each submit takes the next height and
// returns a receipt whose hash then finds the stored transaction through get, while lookup_by_hash
// goes by the payload's file_hash.
VeltrixTx tx_with(std::string payload_json) {
  auto tx = read_tx(R"({"tx_type":"FileAnchor","pack_id":"p","merkle_root":"m","timestamp":"2024-05-01T12:00:00Z","signer":"s","signature":"g","payload":)" +
                    payload_json + "}");
  // EXPECT is used because ASSERT cannot stand in a function that returns a value; after a failure
  // an empty transaction is returned.
  EXPECT_TRUE(tx) << payload_json;
  return tx ? *tx : VeltrixTx{};
}

TEST(Crypto, Sha256AsLowerHex) {
  EXPECT_EQ(crypto::sha256_bytes("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(crypto::sha256_bytes(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(Ledger, StartsEmpty) {
  SimulatorNode node;
  EXPECT_EQ(node.block_height(), 0u);
  EXPECT_EQ(node.transaction_count(), 0u);
  EXPECT_EQ(node.get(""), nullptr);
  EXPECT_EQ(node.lookup_by_hash("anything"), nullptr);
}

TEST(Ledger, HashIsCanonicalTextBarHeight) {
  SimulatorNode node;
  // The payload's keys are sorted here, a before file_hash, while the outer fields keep their
  // order. Both submissions below therefore share this text, and only the height makes their
  // hashes differ.
  const std::string canon =
      R"({"tx_type":"FileAnchor","pack_id":"p","merkle_root":"m","timestamp":"2024-05-01T12:00:00Z","signer":"s","signature":"g","payload":{"a":1,"file_hash":"f"}})";
  const AnchorReceipt r1 = node.submit(tx_with(R"({"file_hash":"f","a":1})"));
  EXPECT_EQ(r1.block_number, 1u);
  EXPECT_EQ(r1.tx_hash, crypto::sha256_bytes(canon + "|1"));
  EXPECT_EQ(r1.ledger_url, "veltrix://local-simulator");
  EXPECT_EQ(r1.pack_id, "p");
  // The same transaction again, keys in another order: a new height, a new hash.
  const AnchorReceipt r2 = node.submit(tx_with(R"({"a":1,"file_hash":"f"})"));
  EXPECT_EQ(r2.block_number, 2u);
  EXPECT_EQ(r2.tx_hash, crypto::sha256_bytes(canon + "|2"));
  EXPECT_EQ(node.transaction_count(), 2u);

  auto stored = node.get(r1.tx_hash);
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->block_number, 1u);
  // The receipt's timestamp is the time of storing, not the timestamp inside the transaction.
  EXPECT_EQ(stored->stored_at, r1.timestamp);
  EXPECT_EQ(to_json(*stored), R"({"tx":)" + canon + R"(,"tx_hash":")" + r1.tx_hash + R"(","block_number":1,"stored_at":")" +
                                  support::rfc3339(r1.timestamp) + "\"}");
  // The index names the later transaction; upper case is another key.
  auto found = node.lookup_by_hash("f");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->tx_hash, r2.tx_hash);
  std::string upper = r1.tx_hash;
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
  EXPECT_EQ(node.get(upper), nullptr);
}

TEST(Ledger, OnlyStringFileHashesInObjectsAreIndexed) {
  SimulatorNode node;
  for (const char* payload : {R"({"file_hash":5})", R"({"file_hash":{"x":"y"}})", R"({"file_hash":null})",
                              R"(["file_hash","z"])", R"("file_hash")", R"({"other":"q"})"})
    node.submit(tx_with(payload));
  // All six payloads are accepted and take a height; they are merely left out of the index.
  EXPECT_EQ(node.block_height(), 6u);
  for (const char* key : {"5", "z", "q", "file_hash", ""}) EXPECT_EQ(node.lookup_by_hash(key), nullptr) << key;
  // An empty string is still a string, so it becomes a key, where the look-up of "" found nothing
  // before.
  node.submit(tx_with(R"({"file_hash":""})"));
  EXPECT_NE(node.lookup_by_hash(""), nullptr);
}

TEST(Ledger, ConcurrentSubmissionsGetEveryHeightOnce) {
  SimulatorNode node;
  constexpr int kThreads = 8, kEach = 500;
  // Sized before the threads start and never resized, so each thread can append to its own inner
  // vector without a lock.
  std::vector<std::vector<std::uint64_t>> heights(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int k = 0; k < kEach; ++k) heights[t].push_back(node.submit(tx_with("null")).block_number);
    });
  for (auto& th : threads) th.join();
  std::vector<std::uint64_t> all;
  for (auto& h : heights) all.insert(all.end(), h.begin(), h.end());
  std::sort(all.begin(), all.end());
  ASSERT_EQ(all.size(), 4000u);
  // Sorted, the heights must read 1 to 4000. A height given twice or skipped breaks the match: 1,
  // 2, 2, 4 fails at k = 2, where 3 is expected.
  for (std::size_t k = 0; k < all.size(); ++k) ASSERT_EQ(all[k], k + 1);
  EXPECT_EQ(node.transaction_count(), 4000u);
}

}  // namespace
}  // namespace qorv::veltrix
