/*
 * Hashes bytes with the evidence library's SHA-256 and returns hexadecimal text.
 */
#include "veltrix/crypto.h"

#include "evidence/digest.h"

namespace qorv::veltrix::crypto {

std::string sha256_bytes(std::string_view bytes) { return evidence::to_hex(evidence::sha256(bytes)); }

}  // namespace qorv::veltrix::crypto
