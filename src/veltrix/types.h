#pragma once
// The simulator's records: the transaction a client submits, its kind, the
// receipt it gets back, and their canonical JSON text.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "support/json.h"
#include "support/rfc3339.h"

namespace qorv::veltrix {

// In declaration order: the order of the names in refusals.
enum class TxType : std::uint8_t { EvidenceAnchor, FileAnchor, Notarize };

std::string_view tx_type_name(TxType t);

struct VeltrixTx {
  TxType tx_type = TxType::EvidenceAnchor;
  std::string pack_id;
  std::string merkle_root;
  support::Instant timestamp;  // UTC
  std::string signer;
  std::string signature;
  support::JsonValue payload;  // objects keep their keys in byte order
};

struct AnchorReceipt {
  std::string tx_hash;
  std::uint64_t block_number = 0;
  support::Instant timestamp;  // when the ledger accepted the transaction
  std::string merkle_root;
  std::string pack_id;
  std::string signer;
  std::string signature;
  std::string ledger_url;
};

inline constexpr std::string_view kLedgerUrl = "veltrix://local-simulator";

// Reads a request body as a transaction: an object (or an array of the
// seven fields in order), strictly, with the refusal's path and position.
std::expected<VeltrixTx, support::JsonError> read_tx(std::string_view body);

// The canonical text: compact, fields in declaration order, payload object
// keys in byte order, instants in UTC ending in "Z".
void append_canonical(std::string& out, const VeltrixTx& tx);
std::string canonical_json(const VeltrixTx& tx);
std::string to_json(const AnchorReceipt& r);
// An instant as a JSON string, in UTC ending in "Z".
void append_instant(std::string& out, support::Instant t);

}  // namespace qorv::veltrix
