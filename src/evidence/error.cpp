/*
 * Turns an error into its display text, chosen by kind and filled from the fields that kind sets.
 */
#include "evidence/error.h"

#include <fmt/format.h>

namespace qorv::evidence {

std::string EvidenceError::message() const {
  switch (kind) {
    case Kind::ChainIntegrity: return fmt::format("chain integrity failure: hash mismatch at record {}", position);
    case Kind::EmptyChain: return "empty evidence chain";
    case Kind::Serialization: return fmt::format("serialization error: {}", text);
    case Kind::RecordHashMismatch:
      return fmt::format("record hash mismatch: stored '{}' != computed '{}'", stored, computed);
    case Kind::MerkleRootMismatch: return "pack merkle root mismatch";
    case Kind::Io: return fmt::format("io error: {}", text);
  }
  // Reached only if kind holds a value outside its enumerators, since every case returns.
  return {};
}

}  // namespace qorv::evidence
