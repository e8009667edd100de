/*
 * Turns a typed event into a one-member JSON object whose key is the variant's name.
 * append_kind_json writes that outer frame, then either hands a Custom kind to append_record or
 * visits the other alternatives, where overload resolution picks the write_fields that lists the
 * members through a FieldWriter.
 */
#include "evidence/kind.h"

#include "evidence/json.h"
#include "evidence/record_json.h"

namespace qorv::evidence {

namespace {

// Tracks whether a comma is due within one object, so each object needs a fresh instance.
struct FieldWriter {
  std::string& out;
  bool first = true;

  // Leaves the output right after the colon; the caller must append exactly one value before the
  // next key.
  void key(std::string_view name) {
    if (!first) out.push_back(',');
    first = false;
    out.push_back('"');
    out += name;  // field names need no escaping
    out += "\":";
  }
  void text(std::string_view name, std::string_view v) {
    key(name);
    append_json_string(out, v);
  }
};

void write_fields(FieldWriter& w, const EvidenceKind::NetworkConnect& k) {
  w.text("host", k.host);
  w.key("port");
  append_decimal(w.out, k.port);
}
void write_fields(FieldWriter& w, const EvidenceKind::FileRead& k) { w.text("path", k.path); }
void write_fields(FieldWriter& w, const EvidenceKind::FileWrite& k) { w.text("path", k.path); }
void write_fields(FieldWriter& w, const EvidenceKind::ProcessSpawn& k) { w.text("command", k.command); }
void write_fields(FieldWriter& w, const EvidenceKind::KeyDerive& k) { w.text("algorithm", k.algorithm); }
void write_fields(FieldWriter& w, const EvidenceKind::CryptoSign& k) { w.text("key_id", k.key_id); }
void write_fields(FieldWriter& w, const EvidenceKind::GuardCheck& k) {
  w.text("name", k.name);
  w.key("passed");
  w.out += k.passed ? "true" : "false";
}
void write_fields(FieldWriter& w, const EvidenceKind::ProbeResult& k) {
  w.text("target", k.target);
  w.text("result", k.result);
}
}  // namespace

void append_kind_json(std::string& out, const EvidenceKind& kind) {
  out += "{\"";
  out += kind.name();
  out += "\":";
  // The braces around Custom's fields come from append_record, so only the other branch writes its
  // own. FileRead with path "a" gives {"FileRead":{"path":"a"}}.
  if (const auto* c = std::get_if<EvidenceKind::Custom>(&kind.value)) {
    // A record's fields: written by the record's one writer.
    append_record(out, RecordForm::Kind, {c->tag, c->detail, c->details});
  } else {
    out.push_back('{');
    FieldWriter w{out};
    std::visit(
        [&w]<class K>(const K& k) {
          // Custom has no write_fields overload, yet the lambda is instantiated for it too; the
          // compile-time test keeps that instantiation valid.
          if constexpr (!std::is_same_v<K, EvidenceKind::Custom>) write_fields(w, k);
        },
        kind.value);
    out.push_back('}');
  }
  out.push_back('}');
}

std::string to_json(const EvidenceKind& kind) {
  std::string s;
  append_kind_json(s, kind);
  return s;
}

}  // namespace qorv::evidence
