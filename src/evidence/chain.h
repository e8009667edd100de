#pragma once
// The append-only hash chain: each link hashes its own JSON text, which
// carries the previous link's hash.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "evidence/digest.h"
#include "evidence/error.h"
#include "evidence/kind.h"

namespace qorv::evidence {

struct ChainLink {
  std::uint64_t index = 0;
  std::uint64_t timestamp_ms = 0;
  EvidenceKind kind;
  Digest prev_hash{};  // zeros for the first link
  Digest hash{};       // SHA-256 of the link text written with a zero hash

  friend bool operator==(const ChainLink&, const ChainLink&) = default;
};

// The link as compact JSON, members "index", "timestamp_ms", "kind",
// "prev_hash", "hash" in that order, hashes as arrays of 32 byte values.
// Writes the link as it is, so a zero hash gives the text that is hashed.
void append_link_text(std::string& out, const ChainLink& link);
// (A link of kind Custom is written and hashed without building it: see
// record_json.h.)

class EvidenceChain {
 public:
  // Adds link n (n = current length) linked to link n - 1. Fails only if the
  // link cannot be written, leaving the chain unchanged.
  std::expected<void, EvidenceError> append(EvidenceKind kind, std::uint64_t timestamp_ms);

  const std::vector<ChainLink>& links() const { return links_; }
  std::size_t size() const { return links_.size(); }
  bool empty() const { return links_.empty(); }

  friend bool operator==(const EvidenceChain& a, const EvidenceChain& b) { return a.links_ == b.links_; }

 private:
  std::vector<ChainLink> links_;
  Sha256 hasher_;
  std::string text_;  // scratch for the link text, kept to spare an allocation per link
};

}  // namespace qorv::evidence
