#pragma once
// Evidence packs: the records of a run sealed under one Merkle root.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "evidence/clock.h"
#include "evidence/record.h"

namespace qorv::evidence {

struct PackMetadata {
  std::string name = "evidence-pack";
  std::string description;
  std::string generator = "qorv 1.2 (Tolvane)";
  std::optional<std::string> reference;

  friend bool operator==(const PackMetadata&, const PackMetadata&) = default;
};

struct EvidencePack {
  std::string id;  // gen_id(-1, created_ms)
  std::vector<EvidenceRecord> records;
  std::string merkle_root;
  PackMetadata metadata;
  std::int64_t created_ms = 0;
  Timestamp created;

  friend bool operator==(const EvidencePack&, const EvidencePack&) = default;
};

// Binary hash tree over the records' hash texts: a parent is the hexadecimal
// SHA-256 of its children's texts joined; an odd last node pairs with itself.
// No records give 64 zeros; one record gives its own hash.
std::string compute_merkle_root(const std::vector<EvidenceRecord>& records);
std::string compute_merkle_root(Sha256& hasher, const std::vector<EvidenceRecord>& records);

// A pack of `records` made at `now`: its id, time and Merkle root.
EvidencePack make_pack(Timestamp now, std::vector<EvidenceRecord> records, std::optional<PackMetadata> metadata);

}  // namespace qorv::evidence
