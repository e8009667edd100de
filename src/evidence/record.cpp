/*
 * Derives record identifiers and content hashes with SHA-256. The overloads without a hasher
 * create a local one and forward to those that reuse the caller's. compute_hash returns its result
 * without storing it, so the caller assigns the hash once all covered fields are set.
 */
#include "evidence/record.h"

#include "evidence/digest.h"

namespace qorv::evidence {

std::string gen_id(std::int32_t sequence, std::uint64_t timestamp_ms) {
  Sha256 hasher;
  return gen_id(hasher, sequence, timestamp_ms);
}

std::string gen_id(Sha256& hasher, std::int32_t sequence, std::uint64_t timestamp_ms) {
  std::uint8_t msg[12];
  // Unsigned conversion makes -1 four 0xFF bytes; the shifts below fix the byte order whatever the
  // host's, so 258 is stored as 02 01 00 00.
  const auto seq = static_cast<std::uint32_t>(sequence);
  for (int i = 0; i < 4; ++i) msg[i] = static_cast<std::uint8_t>(seq >> (8 * i));
  for (int i = 0; i < 8; ++i) msg[4 + i] = static_cast<std::uint8_t>(timestamp_ms >> (8 * i));
  hasher.update(std::span<const std::uint8_t>(msg));
  const Digest d = hasher.finish();

  // Bytes 0-3, 4-5, 6-7, 8-9 and 10-15 of the digest make the five groups.
  std::string id;
  id.reserve(36);
  const std::span<const std::uint8_t> bytes(d);
  append_hex(id, bytes.subspan(0, 4));
  id.push_back('-');
  append_hex(id, bytes.subspan(4, 2));
  id.push_back('-');
  append_hex(id, bytes.subspan(6, 2));
  id.push_back('-');
  append_hex(id, bytes.subspan(8, 2));
  id.push_back('-');
  append_hex(id, bytes.subspan(10, 6));
  return id;
}

std::string EvidenceRecord::compute_hash() const {
  Sha256 hasher;
  return compute_hash(hasher);
}

std::string EvidenceRecord::compute_hash(Sha256& h) const {
  h.update(id);
  std::string scratch;
  scratch.reserve(64);
  append_rfc3339(scratch, timestamp);
  h.update(scratch);
  h.update(description);
  h.update(action);
  h.update(source);
  // The order of updates is part of the hash, as is the order of tags in their vector.
  for (const auto& [key, value] : metadata) {
    h.update(key);
    // Without this, each value would be hashed with the timestamp or earlier values still in front
    // of it.
    scratch.clear();
    append_json(scratch, value);
    h.update(scratch);
  }
  for (const auto& tag : tags) h.update(tag);
  const Digest d = h.finish();
  return to_hex(d);
}

}  // namespace qorv::evidence
