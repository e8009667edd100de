#include "evidence/run_log.h"

#include "evidence/json.h"
#include "evidence/record_json.h"
#include "support/utf8.h"

namespace qorv::evidence {

namespace {

// The tag split at its first ".": source before, action after; without a
// dot the source is "runtime" and the action the whole tag.
std::pair<std::string_view, std::string_view> source_and_action(std::string_view tag) {
  if (const auto dot = tag.find('.'); dot != std::string_view::npos) return {tag.substr(0, dot), tag.substr(dot + 1)};
  return {"runtime", tag};
}

std::uint64_t id_millis(Timestamp t) { return static_cast<std::uint64_t>(unix_millis(t)); }

std::int32_t sequence_of(std::size_t i) {
  // The collector's sequence wraps after 2^31 records.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(i));
}

}  // namespace

std::uint64_t entry_millis(Timestamp t) {
  const auto ms = unix_millis(t);
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

Digest next_custom_link_hash(Sha256& hasher, std::string& scratch, std::uint64_t index, std::uint64_t timestamp_ms,
                             std::string_view tag, std::string_view detail, const Digest& prev_hash,
                             std::string_view details) {
  return custom_link_hash(hasher, scratch, index, {tag, detail, details, timestamp_ms}, prev_hash);
}

std::string canonical_details(const support::JsonValue& value) { return to_json(value); }

void EvidenceLog::add(std::string_view tag, std::string_view detail, std::string_view details, std::string* line) {
  // A text that is not UTF-8 is kept as every file holds it, so the entry,
  // its record and what reads back from the files agree.
  std::string repaired_tag, repaired_detail;
  if (!support::is_valid_utf8(tag)) tag = repaired_tag = support::lossy_utf8(tag);
  if (!support::is_valid_utf8(detail)) detail = repaired_detail = support::lossy_utf8(detail);
  const Timestamp now = clock_();
  const std::uint64_t ms = entry_millis(now);
  const RecordFields fields{tag, detail, details, ms};
  // The journal line is the one text made: the link is hashed over its
  // bytes where they lie.
  const std::size_t start = line ? line->size() : 0;
  try {
    const Digest link = line ? append_line_of_link(*line, hasher_, base_ + entries_.size(), fields, head())
                             : custom_link_hash(hasher_, scratch_, base_ + entries_.size(), fields, head());
    // The record's hash is a function of the entry, its number and its
    // instant: it is computed when a record is asked for, not for every piece.
    link_hashes_.push_back(link);
    try {
      entries_.add(tag, detail, ms, details, now);
    } catch (...) {  // out of memory: the two lists keep one length
      link_hashes_.pop_back();
      throw;
    }
  } catch (...) {  // and no line is left for a piece that is not there
    if (line) line->resize(start);
    throw;
  }
}

void EvidenceLog::drop_last() {
  if (entries_.empty()) return;
  entries_.pop_back();
  link_hashes_.pop_back();
}

ChainLink EvidenceLog::link(std::size_t i) const {
  const EntryView e = entries_.at(i);
  return ChainLink{base_ + i, e.timestamp_ms,
                   EvidenceKind::Custom{std::string(e.tag), std::string(e.detail), std::string(e.details)},
                   i == 0 ? base_head_ : link_hashes_[i - 1],
                   link_hashes_[i]};
}

EvidenceRecord EvidenceLog::record(std::size_t i) const {
  const EntryView e = entries_.at(i);
  const auto [source, action] = source_and_action(e.tag);
  EvidenceRecord r;
  r.id = gen_id(sequence_of(i), id_millis(e.instant));
  r.timestamp = e.instant;
  r.description = e.detail;
  r.action = action;
  r.source = source;
  r.metadata.emplace("detail", support::JsonValue(e.detail));
  if (!e.details.empty()) {
    // Kept in the canonical form the entry was made in: it reads back.
    support::JsonValue details;
    if (support::JsonReader(e.details).read_value(details)) r.metadata.emplace("details", std::move(details));
  }
  r.hash = r.compute_hash();
  r.custody.push_back(CustodyEntry{"qorv-runtime", "created", r.hash, e.instant});
  r.sealed = true;
  return r;
}

std::vector<EvidenceRecord> EvidenceLog::records() const {
  std::vector<EvidenceRecord> out;
  out.reserve(entries_.size());
  for (std::size_t i = 0; i < entries_.size(); ++i) out.push_back(record(i));
  return out;
}

EvidencePack EvidenceLog::finalize(std::optional<PackMetadata> metadata) const {
  return make_pack(clock_(), records(), std::move(metadata));
}

}  // namespace qorv::evidence
