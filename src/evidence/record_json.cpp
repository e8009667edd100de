#include "evidence/record_json.h"

#include <array>
#include <charconv>
#include <cstring>

#include "evidence/json.h"

namespace qorv::evidence {

namespace {

enum class Member : std::uint8_t { Tag, Detail, Details, Time, Hash };

// Each form's framing and member order. A line starts with exactly the
// kind's members (same brace, separator and order), which is what lets a
// line be hashed as its link's kind where it lies.
struct Layout {
  std::string_view open, between, close;
  bool pretty;  // "key": value rather than "key":value
  std::uint8_t count;
  std::array<Member, 5> order;
};
constexpr std::uint8_t kKindMembers = 3;
constexpr Layout kLayouts[] = {
    {"{", ",", "}", false, kKindMembers, {Member::Tag, Member::Detail, Member::Details}},
    {"{", ",", "}\n", false, 5, {Member::Tag, Member::Detail, Member::Details, Member::Time, Member::Hash}},
    {"{\n      ", ",\n      ", "\n    }", true, 5,
     {Member::Tag, Member::Detail, Member::Details, Member::Time, Member::Hash}},
    {"{\n      ", ",\n      ", "\n    }", true, 5,
     {Member::Detail, Member::Details, Member::Hash, Member::Tag, Member::Time}},
};
constexpr std::string_view kKeys[2][5] = {
    {"\"tag\":", "\"detail\":", "\"details\":", "\"timestamp_ms\":", "\"hash\":"},
    {"\"tag\": ", "\"detail\": ", "\"details\": ", "\"timestamp_ms\": ", "\"hash\": "},
};

const Layout& layout(RecordForm form) { return kLayouts[static_cast<std::size_t>(form)]; }

// Members `from` to `to` of the layout's order (a separator before all
// but the first).
void append_members(std::string& out, const Layout& l, const RecordFields& r, const Digest& link, std::size_t from,
                    std::size_t to) {
  for (std::size_t k = from; k < to; ++k) {
    const Member m = l.order[k];
    if (m == Member::Details && r.details.empty()) continue;
    if (k != 0) out += l.between;
    out += kKeys[l.pretty][static_cast<std::size_t>(m)];
    switch (m) {
      case Member::Tag: append_json_string(out, r.tag); break;
      case Member::Detail: append_json_string(out, r.detail); break;
      case Member::Details: out += r.details; break;  // already canonical JSON
      case Member::Time: append_decimal(out, r.timestamp_ms); break;
      case Member::Hash:
        out.push_back('"');
        append_hex(out, link);
        out.push_back('"');
        break;
    }
  }
}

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

// Room for the frame's pieces, written on the stack.
constexpr std::size_t kHeadRoom = 96;
constexpr std::size_t kTailRoom = 2 + 13 + 2 * (2 + 4 * 32) + 10 + 1;

char* put(char* p, std::string_view s) {
  std::memcpy(p, s.data(), s.size());
  return p + s.size();
}

char* put_number(char* p, std::uint64_t n) { return std::to_chars(p, p + 20, n).ptr; }

char* put_byte_array(char* p, const Digest& d) {
  *p++ = '[';
  for (const std::uint8_t b : d) {
    std::memcpy(p, kByteDigits.text[b], 4);  // the comma after the digits too
    p += kByteDigits.len[b] + 1;
  }
  p[-1] = ']';  // over the last comma
  return p;
}

char* put_head(char* p, std::uint64_t index, std::uint64_t timestamp_ms) {
  p = put(p, "{\"index\":");
  p = put_number(p, index);
  p = put(p, ",\"timestamp_ms\":");
  p = put_number(p, timestamp_ms);
  return put(p, ",\"kind\":");
}

char* put_tail(char* p, const Digest& prev, const Digest& hash) {
  p = put(p, ",\"prev_hash\":");
  p = put_byte_array(p, prev);
  p = put(p, ",\"hash\":");
  p = put_byte_array(p, hash);
  *p++ = '}';
  return p;
}

// The end of every link's text that is hashed: its own hash as zeros.
constexpr std::string_view kZeroHashEnd =
    ",\"hash\":[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0]}";

// The hash of a Custom link whose kind's fields, without their closing
// brace, are `fields` (fed where they lie, between the frame's pieces).
Digest hash_custom_link(Sha256& h, std::uint64_t index, std::uint64_t timestamp_ms, std::string_view fields,
                        const Digest& prev) {
  // A short link is fed whole from the stack: libcrypto hashes the blocks
  // of one call together, where pieces would each be finished alone.
  constexpr std::size_t kWhole = 768;
  char text[kHeadRoom + kWhole + kTailRoom];
  char* p = put_head(text, index, timestamp_ms);
  p = put(p, "{\"Custom\":");
  if (fields.size() <= kWhole) {
    p = put(p, fields);
  } else {
    h.update(std::string_view(text, static_cast<std::size_t>(p - text)));
    h.update(fields);
    p = text;
  }
  p = put(p, "}},\"prev_hash\":");
  p = put_byte_array(p, prev);
  p = put(p, kZeroHashEnd);
  h.update(std::string_view(text, static_cast<std::size_t>(p - text)));
  return h.finish();
}

}  // namespace

void append_record(std::string& out, RecordForm form, const RecordFields& r, const Digest& link) {
  const Layout& l = layout(form);
  out += l.open;
  append_members(out, l, r, link, 0, l.count);
  out += l.close;
}

Digest append_line_of_link(std::string& out, Sha256& hasher, std::uint64_t index, const RecordFields& r,
                           const Digest& prev) {
  const Layout& l = layout(RecordForm::Line);
  const std::size_t start = out.size();
  out += l.open;
  append_members(out, l, r, {}, 0, kKindMembers);
  const Digest link = hash_custom_link(hasher, index, r.timestamp_ms,
                                       std::string_view(out).substr(start), prev);
  append_members(out, l, r, link, kKindMembers, l.count);
  out += l.close;
  return link;
}

Digest custom_link_hash(Sha256& hasher, std::string& scratch, std::uint64_t index, const RecordFields& r,
                        const Digest& prev) {
  const Layout& l = layout(RecordForm::Kind);
  scratch.clear();
  scratch += l.open;
  append_members(scratch, l, r, {}, 0, l.count);
  return hash_custom_link(hasher, index, r.timestamp_ms, scratch, prev);
}

void append_custom_link(std::string& out, std::uint64_t index, const RecordFields& r, const Digest& prev) {
  append_link_head(out, index, r.timestamp_ms);
  out += "{\"Custom\":";
  append_record(out, RecordForm::Kind, r);
  out.push_back('}');
  append_link_tail(out, prev, Digest{});
}

void append_link_head(std::string& out, std::uint64_t index, std::uint64_t timestamp_ms) {
  char head[kHeadRoom];
  out.append(head, put_head(head, index, timestamp_ms));
}

void append_link_tail(std::string& out, const Digest& prev, const Digest& hash) {
  char tail[kTailRoom];
  out.append(tail, put_tail(tail, prev, hash));
}

}  // namespace qorv::evidence
