#pragma once
// The strict binder from a JSON body to a record. A record is described by
// a table of its fields in declaration order, each with a reader; the
// binder accepts the record as an object (keys matched exactly, unknown keys
// read and dropped, a repeated key refused, missing fields reported in
// declaration order) or as an array of all its fields in that order.
#include <bitset>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "support/json.h"

namespace qorv::net {

template <class R>
struct FieldSpec {
  std::string_view name;
  // Reads the field's value at the reader into the record; false on failure
  // (the reader holds the error).
  bool (*read)(support::JsonReader&, R&);
  // May be left out of the object form (it stays as the record's default);
  // the array form still needs it.
  bool optional = false;
};

namespace detail {

template <class R>
bool bind_object(support::JsonReader& r, R& rec, std::span<const FieldSpec<R>> fields) {
  if (!r.enter()) return false;
  std::bitset<64> seen;
  bool first = true, done = false;
  std::string key;
  for (;;) {
    if (!r.next_key(first, key, done)) return false;
    if (done) break;
    std::size_t k = 0;
    while (k < fields.size() && fields[k].name != key) ++k;
    if (k < fields.size() && seen[k]) {
      r.peek();
      return r.fail(support::JsonError::Kind::Data, "duplicate field `" + key + "`");
    }
    r.push_key(key);
    if (!r.colon()) return false;
    if (k < fields.size()) {
      seen[k] = true;
      if (!fields[k].read(r, rec)) return false;
    } else if (!r.skip_value()) {
      return false;
    }
    r.pop();
  }
  if (!r.end_object()) return false;
  for (std::size_t k = 0; k < fields.size(); ++k)
    if (!seen[k] && !fields[k].optional) return r.fail(support::JsonError::Kind::Data, "missing field `" + std::string(fields[k].name) + "`");
  return true;
}

template <class R>
bool bind_array(support::JsonReader& r, R& rec, std::string_view record, std::span<const FieldSpec<R>> fields) {
  if (!r.enter()) return false;
  bool first = true, done = false;
  for (std::size_t k = 0; k < fields.size(); ++k) {
    if (!r.next_element(first, done)) return false;
    if (done) {
      if (!r.end_array()) return false;
      return r.fail(support::JsonError::Kind::Data, "invalid length " + std::to_string(k) + ", expected struct " +
                                               std::string(record) + " with " + std::to_string(fields.size()) +
                                               " elements");
    }
    r.push_index(k);
    if (!fields[k].read(r, rec)) return false;
    r.pop();
  }
  return r.end_array();
}

}  // namespace detail

// The whole text as one record, followed by nothing but white space.
template <class R>
std::expected<R, support::JsonError> bind_record(std::string_view text, std::string_view record,
                                        std::span<const FieldSpec<R>> fields) {
  static_assert(sizeof(std::bitset<64>) > 0);
  support::JsonReader r(text);
  // The record is bound in place in the result and returned as that one
  // object: no local copy to move out and destroy, which g++ 12 misreads
  // as a string member that may be destroyed uninitialised.
  std::expected<R, support::JsonError> out(std::in_place);
  bool ok;
  switch (r.peek()) {
    case '{': ok = detail::bind_object(r, *out, fields); break;
    case '[': ok = detail::bind_array(r, *out, record, fields); break;
    default: ok = r.fail_invalid_type("struct " + std::string(record));
  }
  if (ok) ok = r.finish();
  if (!ok) out = std::unexpected(r.error());
  return out;
}

// The plain-text refusal of a body the binder could not read: 400 for
// malformed JSON, 422 for JSON of the wrong shape.
struct BodyRefusal {
  unsigned status;
  std::string text;
};
BodyRefusal refuse_body(const support::JsonError& e);

}  // namespace qorv::net
