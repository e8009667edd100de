#pragma once
// Evidence records: identifiers, custody entries and the record hash.
#include <cstdint>
#include <string>
#include <vector>

#include "evidence/clock.h"
#include "evidence/digest.h"
#include "evidence/json.h"

namespace qorv::evidence {

// SHA-256 of the sequence number (4 bytes little-endian) and the time in
// milliseconds (8 bytes little-endian); its first 16 bytes as hexadecimal in
// 8-4-4-4-12 groups. Records use their sequence number, packs -1.
std::string gen_id(std::int32_t sequence, std::uint64_t timestamp_ms);
std::string gen_id(Sha256& hasher, std::int32_t sequence, std::uint64_t timestamp_ms);

struct CustodyEntry {
  std::string actor;
  std::string action;
  std::string hash;  // the record hash when the entry was made
  Timestamp timestamp;

  friend bool operator==(const CustodyEntry&, const CustodyEntry&) = default;
};

struct EvidenceRecord {
  std::string id;
  Timestamp timestamp;
  std::string description;
  std::string action;
  std::string source;
  Metadata metadata;
  std::vector<std::string> tags;
  std::string hash;  // empty until computed
  std::vector<CustodyEntry> custody;
  bool sealed = false;

  // SHA-256, as 64 hexadecimal digits, of id, the RFC 3339 timestamp,
  // description, action, source, each metadata key followed by its compact
  // JSON value (keys ascending), then the tags: concatenated without
  // separators. hash, custody and sealed are not covered.
  std::string compute_hash() const;
  std::string compute_hash(Sha256& hasher) const;

  friend bool operator==(const EvidenceRecord&, const EvidenceRecord&) = default;
};

}  // namespace qorv::evidence
