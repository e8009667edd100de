#include "evidence/chain.h"

#include <cstring>

#include "evidence/json.h"

namespace qorv::evidence {

namespace {

// Each byte's decimal digits and a comma, made once: a link writes 64 of
// them (its hash, and the previous link's).
struct ByteDigits {
  char text[256][4];
  std::uint8_t len[256];
  constexpr ByteDigits() : text{}, len{} {
    for (unsigned b = 0; b < 256; ++b) {
      std::uint8_t n = 0;
      if (b >= 100) text[b][n++] = static_cast<char>('0' + b / 100);
      if (b >= 10) text[b][n++] = static_cast<char>('0' + b / 10 % 10);
      text[b][n++] = static_cast<char>('0' + b % 10);
      text[b][n] = ',';
      len[b] = n;
    }
  }
};
constexpr ByteDigits kByteDigits;

void append_byte_array(std::string& out, const Digest& d) {
  // At most "255," per byte plus the brackets; one append keeps it cheap.
  char buf[2 + 4 * 32];
  char* p = buf;
  *p++ = '[';
  for (const std::uint8_t b : d) {
    std::memcpy(p, kByteDigits.text[b], 4);  // the comma after the digits too
    p += kByteDigits.len[b] + 1;
  }
  p[-1] = ']';  // over the last comma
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
