#pragma once
// The per-run store of hashed evidence records, finalised into packs.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "evidence/clock.h"
#include "evidence/json.h"
#include "evidence/pack.h"
#include "evidence/record.h"

namespace qorv::evidence {

class EvidenceCollector {
 public:
  explicit EvidenceCollector(Clock clock = system_now) : clock_(std::move(clock)) {}

  // Numbers, hashes and seals a new record with one custody entry
  // ("qorv-runtime", "created"). The reference lasts until the next record.
  const EvidenceRecord& record(std::string description, std::string action, std::string source, Metadata metadata,
                               std::vector<std::string> tags);

  // A pack of copies of the records present now; the collector is unchanged.
  EvidencePack finalize(std::optional<PackMetadata> metadata = std::nullopt) const;

  const std::vector<EvidenceRecord>& records() const { return records_; }
  std::int32_t sequence() const { return sequence_; }

 private:
  Clock clock_;
  Sha256 hasher_;
  std::vector<EvidenceRecord> records_;
  std::int32_t sequence_ = 0;
};

}  // namespace qorv::evidence
