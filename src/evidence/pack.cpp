/*
 * Seals records into a pack by folding their stored hash texts pairwise into one root. The hashes
 * are taken as they stand, not recomputed, so each record's hash must be filled in before
 * make_pack runs.
 */
#include "evidence/pack.h"

#include "evidence/digest.h"

namespace qorv::evidence {

std::string compute_merkle_root(const std::vector<EvidenceRecord>& records) {
  Sha256 hasher;
  return compute_merkle_root(hasher, records);
}

std::string compute_merkle_root(Sha256& hasher, const std::vector<EvidenceRecord>& records) {
  if (records.empty()) return std::string(64, '0');
  if (records.size() == 1) return records.front().hash;

  std::vector<std::string> level;
  level.reserve(records.size());
  for (const auto& r : records) level.push_back(r.hash);

  // Each pass shrinks the level in place, 5 nodes to 3, 2, then 1. Writing slot i / 2 is harmless
  // because both children have already been fed to the hasher and later pairs lie further right.
  while (level.size() > 1) {
    const std::size_t n = level.size();
    for (std::size_t i = 0; i < n; i += 2) {
      const std::string& left = level[i];
      const std::string& right = i + 1 < n ? level[i + 1] : left;
      hasher.update(left);
      hasher.update(right);
      level[i / 2] = to_hex(hasher.finish());
    }
    level.resize((n + 1) / 2);
  }
  return level.front();
}

EvidencePack make_pack(Timestamp now, std::vector<EvidenceRecord> records, std::optional<PackMetadata> metadata) {
  EvidencePack pack;
  pack.created_ms = unix_millis(now);
  pack.created = now;
  pack.id = gen_id(-1, static_cast<std::uint64_t>(pack.created_ms));
  // Must precede the move below, which takes the records away.
  pack.merkle_root = compute_merkle_root(records);
  pack.records = std::move(records);
  pack.metadata = metadata ? std::move(*metadata) : PackMetadata{};
  return pack;
}

}  // namespace qorv::evidence
