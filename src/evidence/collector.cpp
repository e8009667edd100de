/*
 * Completes each evidence record before storing it, and builds packs from the stored records.
 */
#include "evidence/collector.h"

namespace qorv::evidence {

const EvidenceRecord& EvidenceCollector::record(std::string description, std::string action, std::string source,
                                                Metadata metadata, std::vector<std::string> tags) {
  // One reading serves the id, the timestamp and the custody entry, so the three agree.
  const Timestamp now = clock_();
  EvidenceRecord r;
  r.id = gen_id(hasher_, sequence_, static_cast<std::uint64_t>(unix_millis(now)));
  // Wraps rather than overflowing after 2^31 records.
  sequence_ = static_cast<std::int32_t>(static_cast<std::uint32_t>(sequence_) + 1u);
  r.timestamp = now;
  r.description = std::move(description);
  r.action = std::move(action);
  r.source = std::move(source);
  r.metadata = std::move(metadata);
  r.tags = std::move(tags);
  // Must precede the custody entry, which carries this hash.
  r.hash = r.compute_hash(hasher_);
  r.custody.push_back(CustodyEntry{"qorv-runtime", "created", r.hash, now});
  r.sealed = true;
  records_.push_back(std::move(r));
  return records_.back();
}

EvidencePack EvidenceCollector::finalize(std::optional<PackMetadata> metadata) const {
  // The pack is stamped with a fresh clock reading, not its last record's time.
  return make_pack(clock_(), records_, std::move(metadata));
}

}  // namespace qorv::evidence
