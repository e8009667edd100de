#pragma once
// The simulator's hashing: SHA-256 as 64 lower-case hexadecimal digits.
#include <string>
#include <string_view>

namespace qorv::veltrix::crypto {

std::string sha256_bytes(std::string_view bytes);

}  // namespace qorv::veltrix::crypto
