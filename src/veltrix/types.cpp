/*
 * Converts between Veltrix transactions and JSON. For reading, read_tx gives bind_record a table
 * that pairs each field name with a reader, which parses one value into its own member of the
 * VeltrixTx and returns false on failure. For writing, append_canonical produces the one fixed
 * form of a transaction, used both for hashing and in answers, and to_json writes the receipt.
 */
#include "veltrix/types.h"

#include <array>
#include <charconv>

#include "net/bind.h"

namespace qorv::veltrix {

namespace {

// Positions are the TxType values, cast in both directions, so the order must match the enum:
// Notarize at index 2 stands for value 2.
constexpr std::array<std::string_view, 3> kTxTypeNames{"EvidenceAnchor", "FileAnchor", "Notarize"};
constexpr std::string_view kExpectedTypes = "one of `EvidenceAnchor`, `FileAnchor`, `Notarize`";
constexpr std::string_view kText = "a string";
constexpr std::string_view kDateTime = "an RFC 3339 formatted date and time string";

// The name must match exactly, including case; out is left alone when none does.
bool tx_type_from(support::JsonReader& r, std::string_view name, TxType& out) {
  for (std::size_t k = 0; k < kTxTypeNames.size(); ++k)
    if (kTxTypeNames[k] == name) {
      out = static_cast<TxType>(k);
      return true;
    }
  return r.fail(support::JsonError::Kind::Data,
                "unknown variant `" + std::string(name) + "`, expected " + std::string(kExpectedTypes));
}

// The kind's name as a string, or an object holding only the name with a
// null value. Any other JSON type is malformed here.
bool read_tx_type(support::JsonReader& r, VeltrixTx& tx) {
  std::string name;
  const int c = r.peek();
  if (c == '"') return r.read_string(name) && tx_type_from(r, name, tx.tx_type);
  if (c != '{') return r.fail(support::JsonError::Kind::Syntax, c == -1 ? "EOF while parsing a value" : "expected value", false);
  if (!r.enter()) return false;
  if (r.peek() != '"') return r.fail(support::JsonError::Kind::Syntax, "expected value", false);
  if (!r.read_string(name) || !tx_type_from(r, name, tx.tx_type)) return false;
  // The name stays pushed while its value is read and is popped only after success, so a failure
  // in between leaves it in place.
  r.push_key(name);
  if (!r.colon()) return false;
  // Looks at the first letter only, so that a value such as 1 is reported as a wrong type;
  // read_value then reads the whole word.
  if (r.peek() != 'n') return r.fail_invalid_type("unit");
  support::JsonValue null;
  if (!r.read_value(null)) return false;
  r.pop();
  // Only a closing brace may follow the null, so a second member fails here at its comma.
  const int end = r.peek();
  if (end != '}')
    return r.fail(support::JsonError::Kind::Syntax, end == -1 ? "EOF while parsing an object" : "expected value");
  r.bump();
  r.leave();
  return true;
}

bool read_pack_id(support::JsonReader& r, VeltrixTx& tx) { return r.read_text(tx.pack_id, kText); }
bool read_merkle_root(support::JsonReader& r, VeltrixTx& tx) { return r.read_text(tx.merkle_root, kText); }
bool read_signer(support::JsonReader& r, VeltrixTx& tx) { return r.read_text(tx.signer, kText); }
bool read_signature(support::JsonReader& r, VeltrixTx& tx) { return r.read_text(tx.signature, kText); }
bool read_payload(support::JsonReader& r, VeltrixTx& tx) { return r.read_value(tx.payload); }

bool read_timestamp(support::JsonReader& r, VeltrixTx& tx) {
  // Checked first so that a non-string is reported as a wrong type, while a string that is no
  // valid date gets the parser's own message.
  if (r.peek() != '"') return r.fail_invalid_type(kDateTime);
  std::string text;
  if (!r.read_string(text)) return false;
  auto t = support::parse_rfc3339(text);
  if (!t) return r.fail(support::JsonError::Kind::Data, t.error());
  tx.timestamp = *t;
  return true;
}

constexpr std::array<net::FieldSpec<VeltrixTx>, 7> kTxFields{{
    {"tx_type", read_tx_type},
    {"pack_id", read_pack_id},
    {"merkle_root", read_merkle_root},
    {"timestamp", read_timestamp},
    {"signer", read_signer},
    {"signature", read_signature},
    {"payload", read_payload},
}};

}  // namespace

std::string_view tx_type_name(TxType t) { return kTxTypeNames[static_cast<std::size_t>(t)]; }

std::expected<VeltrixTx, support::JsonError> read_tx(std::string_view body) {
  return net::bind_record<VeltrixTx>(body, "VeltrixTx", kTxFields);
}

// Adds the quotes itself, because callers use it to append straight to the output string.
void append_instant(std::string& out, support::Instant t) {
  out += '"';
  support::append_rfc3339(out, t, support::UtcMark::Z);
  out += '"';
}

// The hash in submit is taken over this text, so changing the key order or the date form changes
// the hash of the same transaction.
void append_canonical(std::string& out, const VeltrixTx& tx) {
  support::JsonWriter w(out);
  w.object().key("tx_type").text(tx_type_name(tx.tx_type)).key("pack_id").text(tx.pack_id);
  w.key("merkle_root").text(tx.merkle_root).key("timestamp").with([&](std::string& o) { append_instant(o, tx.timestamp); });
  w.key("signer").text(tx.signer).key("signature").text(tx.signature).key("payload").value(tx.payload).end();
}

std::string canonical_json(const VeltrixTx& tx) {
  std::string out;
  append_canonical(out, tx);
  return out;
}

std::string to_json(const AnchorReceipt& r) {
  std::string out;
  // Only spares regrowth; the string still grows if escaping makes the texts longer.
  out.reserve(256 + r.merkle_root.size() + r.pack_id.size() + r.signer.size() + r.signature.size());
  support::JsonWriter w(out);
  w.object().key("tx_hash").text(r.tx_hash).key("block_number").number(r.block_number);
  w.key("timestamp").with([&](std::string& o) { append_instant(o, r.timestamp); });
  w.key("merkle_root").text(r.merkle_root).key("pack_id").text(r.pack_id).key("signer").text(r.signer);
  w.key("signature").text(r.signature).key("ledger_url").text(r.ledger_url).end();
  return out;
}

}  // namespace qorv::veltrix
