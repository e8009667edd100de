#pragma once
// A run's evidence kept lean. Each piece is kept once, as its entry (tag,
// detail, time and the instant its collector record carries, packed) with
// the hash of its chain link, computed as it is added over the same bytes
// EvidenceChain::append hashes. Links and records (with the hash
// EvidenceCollector::record would give them) are rebuilt from these on
// demand, so a run of a million alerts keeps a couple of hundred bytes per
// alert instead of three full copies.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "evidence/chain.h"
#include "evidence/clock.h"
#include "evidence/digest.h"
#include "evidence/entries.h"
#include "evidence/pack.h"
#include "evidence/record.h"

namespace qorv::evidence {

class EvidenceLog {
 public:
  explicit EvidenceLog(Clock clock = system_now) : clock_(std::move(clock)) {}
  // Where the chain goes on from: a road whose runs make one record (the
  // shell's inputs) starts each run's first link at the next number after
  // the record's last, with its hash. Before the first add.
  void continue_chain(std::uint64_t count, const Digest& head) {
    base_ = count;
    base_head_ = head;
  }

  // Reads the clock once and adds link n of the chain (kind Custom{tag,
  // detail, details}) and record n of the collector (description and the
  // metadata "detail" = detail, and "details" when there are any; source
  // and action from the tag, split at its first "."; no tags). `details`:
  // canonical compact JSON (see canonical_details), or empty. `line`: the
  // piece's journal line is appended there, the link hashed over its bytes.
  // A text that is not UTF-8 is kept with each ill-formed piece replaced by
  // one U+FFFD, as the files hold it.
  void add(std::string_view tag, std::string_view detail, std::string_view details = {}, std::string* line = nullptr);
  // Takes the last piece back, as if it had never been added: for a piece
  // whose record could not be kept elsewhere (the journal refused it).
  void drop_last();

  std::size_t size() const { return entries_.size(); }
  const EvidenceEntries& entries() const { return entries_; }
  // Hash of link i; the chain head is the last one (zeros when empty).
  const std::vector<Digest>& link_hashes() const { return link_hashes_; }
  Digest head() const { return link_hashes_.empty() ? base_head_ : link_hashes_.back(); }

  // Rebuilt on demand, equal to what the chain and the collector hold.
  ChainLink link(std::size_t i) const;
  EvidenceRecord record(std::size_t i) const;
  std::vector<EvidenceRecord> records() const;
  EvidencePack finalize(std::optional<PackMetadata> metadata = std::nullopt) const;

  // Hands the entries and link hashes over, leaving the log empty.
  EvidenceEntries take_entries() { return std::exchange(entries_, {}); }
  std::vector<Digest> take_link_hashes() { return std::move(link_hashes_); }

 private:
  Clock clock_;
  Sha256 hasher_;
  std::string scratch_;
  EvidenceEntries entries_;
  std::vector<Digest> link_hashes_;
  std::uint64_t base_ = 0;        // links before this run's first (continue_chain)
  Digest base_head_{};
};

// Milliseconds of an instant as the guard stamps entries: 0 before 1970.
std::uint64_t entry_millis(Timestamp t);

// Hash of a chain rebuilt from its entries: link i of (tag, detail,
// timestamp_ms, details) with the previous link's hash.
Digest next_custom_link_hash(Sha256& hasher, std::string& scratch, std::uint64_t index, std::uint64_t timestamp_ms,
                             std::string_view tag, std::string_view detail, const Digest& prev_hash,
                             std::string_view details = {});

// Details as an entry keeps them: `value` (an array) in the canonical
// compact form its hashes are taken over.
std::string canonical_details(const support::JsonValue& value);

}  // namespace qorv::evidence
