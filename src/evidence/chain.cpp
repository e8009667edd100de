#include "evidence/chain.h"

#include "evidence/record_json.h"

namespace qorv::evidence {

void append_link_text(std::string& out, const ChainLink& link) {
  append_link_head(out, link.index, link.timestamp_ms);
  append_kind_json(out, link.kind);
  append_link_tail(out, link.prev_hash, link.hash);
}

std::expected<void, EvidenceError> EvidenceChain::append(EvidenceKind kind, std::uint64_t timestamp_ms) {
  ChainLink link{links_.size(), timestamp_ms, std::move(kind), links_.empty() ? Digest{} : links_.back().hash, Digest{}};
  text_.clear();
  // Our writer has no failure path: every field type has a JSON form.
  append_link_text(text_, link);
  link.hash = hasher_.digest(text_);
  links_.push_back(std::move(link));
  return {};
}

}  // namespace qorv::evidence
