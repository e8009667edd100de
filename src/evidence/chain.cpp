#include "evidence/chain.h"

#include "evidence/json.h"

namespace qorv::evidence {

namespace {

void append_byte_array(std::string& out, const Digest& d) {
  // At most "255," per byte plus the brackets; one append keeps it cheap.
  char buf[2 + 4 * 32];
  char* p = buf;
  *p++ = '[';
  for (std::size_t i = 0; i < d.size(); ++i) {
    if (i != 0) *p++ = ',';
    const unsigned b = d[i];
    if (b >= 100) *p++ = static_cast<char>('0' + b / 100);
    if (b >= 10) *p++ = static_cast<char>('0' + b / 10 % 10);
    *p++ = static_cast<char>('0' + b % 10);
  }
  *p++ = ']';
  out.append(buf, p);
}

}  // namespace

void append_link_text(std::string& out, const ChainLink& link) {
  out += "{\"index\":";
  append_decimal(out, link.index);
  out += ",\"timestamp_ms\":";
  append_decimal(out, link.timestamp_ms);
  out += ",\"kind\":";
  append_kind_json(out, link.kind);
  out += ",\"prev_hash\":";
  append_byte_array(out, link.prev_hash);
  out += ",\"hash\":";
  append_byte_array(out, link.hash);
  out.push_back('}');
}

void append_custom_link_text(std::string& out, std::uint64_t index, std::uint64_t timestamp_ms, std::string_view tag,
                             std::string_view detail, const Digest& prev_hash, std::string_view details) {
  out += "{\"index\":";
  append_decimal(out, index);
  out += ",\"timestamp_ms\":";
  append_decimal(out, timestamp_ms);
  out += ",\"kind\":{\"Custom\":{\"tag\":";
  append_json_string(out, tag);
  out += ",\"detail\":";
  append_json_string(out, detail);
  if (!details.empty()) {
    out += ",\"details\":";
    out += details;
  }
  out += "}},\"prev_hash\":";
  append_byte_array(out, prev_hash);
  out += ",\"hash\":[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0]}";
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
