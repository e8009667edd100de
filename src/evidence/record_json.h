#pragma once
// One evidence record's JSON, in every form it takes: inside its chain
// link (the bytes its hash is taken over), as a journal line, in the cache
// and in an export. One writer and one escaping (append_json_string), so a
// text reads back the same from each and every link recomputes from what
// the files hold.
#include <cstdint>
#include <string>
#include <string_view>

#include "evidence/digest.h"

namespace qorv::evidence {

// A record's members; `details`: canonical compact JSON, or empty (then the
// member is not written, as records without details always were).
struct RecordFields {
  std::string_view tag;
  std::string_view detail;
  std::string_view details = {};
  std::uint64_t timestamp_ms = 0;
};

enum class RecordForm : std::uint8_t {
  Kind,    // the fields of its link's Custom kind: {"tag":…,"detail":…[,"details":…]}
  Line,    // a journal line: the kind's fields, then "timestamp_ms" and "hash" (hex); with its line feed
  Cache,   // an element of the cache's records: pretty, members in the line's order
  Export,  // an element of an export's records: pretty, members sorted by name
};

// The record in `form`; `link` is its chain link's hash (not written in the
// Kind form).
void append_record(std::string& out, RecordForm form, const RecordFields& r, const Digest& link = {});

// The record's journal line, its chain link (`index`, after `prev`) hashed
// over the line's own bytes where they lie: the members a line shares with
// the link are written once. Returns the link's hash.
Digest append_line_of_link(std::string& out, Sha256& hasher, std::uint64_t index, const RecordFields& r,
                           const Digest& prev);

// The hash of that link alone; `scratch` is kept by the caller between calls.
Digest custom_link_hash(Sha256& hasher, std::string& scratch, std::uint64_t index, const RecordFields& r,
                        const Digest& prev);

// The link's own text (with a zero hash, the text that is hashed).
void append_custom_link(std::string& out, std::uint64_t index, const RecordFields& r, const Digest& prev);

// A link's frame around its kind: `{"index":…,"timestamp_ms":…,"kind":` and,
// after the kind, `,"prev_hash":[…],"hash":[…]}`.
void append_link_head(std::string& out, std::uint64_t index, std::uint64_t timestamp_ms);
void append_link_tail(std::string& out, const Digest& prev, const Digest& hash);

}  // namespace qorv::evidence
