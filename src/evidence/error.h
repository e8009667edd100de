/*
 * Describes a failure as a plain value: a kind and the fields that kind uses, with the rest left
 * zero or empty. The static functions build the value, and message() reads back only the fields
 * belonging to its kind.
 */
#pragma once
// The evidence component's error, with its one-line display texts.
#include <cstdint>
#include <string>

namespace qorv::evidence {

struct EvidenceError {
  // A new kind also needs a case in message(), or its text is empty.
  enum class Kind { ChainIntegrity, EmptyChain, Serialization, RecordHashMismatch, MerkleRootMismatch, Io } kind;
  std::uint64_t position = 0;  // ChainIntegrity
  std::string text;            // Serialization, Io: the underlying message
  std::string stored;          // RecordHashMismatch
  std::string computed;        // RecordHashMismatch

  // These initialise by position (kind, position, text, stored, computed), so reordering the
  // fields means changing every factory.
  static EvidenceError chain_integrity(std::uint64_t position) { return {Kind::ChainIntegrity, position, {}, {}, {}}; }
  static EvidenceError empty_chain() { return {Kind::EmptyChain, 0, {}, {}, {}}; }
  static EvidenceError serialization(std::string message) { return {Kind::Serialization, 0, std::move(message), {}, {}}; }
  static EvidenceError record_hash_mismatch(std::string stored, std::string computed) {
    return {Kind::RecordHashMismatch, 0, {}, std::move(stored), std::move(computed)};
  }
  static EvidenceError merkle_root_mismatch() { return {Kind::MerkleRootMismatch, 0, {}, {}, {}}; }
  static EvidenceError io(std::string message) { return {Kind::Io, 0, std::move(message), {}, {}}; }

  std::string message() const;

  friend bool operator==(const EvidenceError&, const EvidenceError&) = default;
};

}  // namespace qorv::evidence
