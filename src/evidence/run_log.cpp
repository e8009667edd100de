#include "evidence/run_log.h"

#include "evidence/json.h"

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
                             std::string_view tag, std::string_view detail, const Digest& prev_hash) {
  scratch.clear();
  append_custom_link_text(scratch, index, timestamp_ms, tag, detail, prev_hash);
  return hasher.digest(scratch);
}

void EvidenceLog::add(std::string_view tag, std::string_view detail) {
  const Timestamp now = clock_();
  const std::uint64_t ms = entry_millis(now);
  const std::size_t n = entries_.size();
  const Digest link = next_custom_link_hash(hasher_, scratch_, n, ms, tag, detail, head());

  // The record's hash over the pieces EvidenceRecord::compute_hash feeds.
  const auto [source, action] = source_and_action(tag);
  const std::string id = gen_id(hasher_, sequence_of(n), id_millis(now));
  hasher_.update(id);
  scratch_.clear();
  append_rfc3339(scratch_, now);
  hasher_.update(scratch_);
  hasher_.update(detail);
  hasher_.update(action);
  hasher_.update(source);
  hasher_.update(std::string_view("detail"));
  scratch_.clear();
  append_json_string(scratch_, detail);
  hasher_.update(scratch_);
  const Digest record = hasher_.finish();

  entries_.push_back(EvidenceEntry{std::string(tag), std::string(detail), ms});
  link_hashes_.push_back(link);
  record_hashes_.push_back(record);
  times_.push_back(now);
}

ChainLink EvidenceLog::link(std::size_t i) const {
  const EvidenceEntry& e = entries_.at(i);
  return ChainLink{i, e.timestamp_ms, EvidenceKind::Custom{e.tag, e.detail}, i == 0 ? Digest{} : link_hashes_[i - 1],
                   link_hashes_[i]};
}

EvidenceRecord EvidenceLog::record(std::size_t i) const {
  const EvidenceEntry& e = entries_.at(i);
  const auto [source, action] = source_and_action(e.tag);
  EvidenceRecord r;
  r.id = gen_id(sequence_of(i), id_millis(times_[i]));
  r.timestamp = times_[i];
  r.description = e.detail;
  r.action = action;
  r.source = source;
  r.metadata.emplace("detail", JsonValue(e.detail));
  r.hash = to_hex(record_hashes_[i]);
  r.custody.push_back(CustodyEntry{"qorv-runtime", "created", r.hash, times_[i]});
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
  const Timestamp now = clock_();
  EvidencePack pack;
  pack.created_ms = unix_millis(now);
  pack.created = now;
  pack.id = gen_id(-1, static_cast<std::uint64_t>(pack.created_ms));
  pack.records = records();
  pack.merkle_root = compute_merkle_root(pack.records);
  pack.metadata = metadata ? std::move(*metadata) : PackMetadata{};
  return pack;
}

}  // namespace qorv::evidence
