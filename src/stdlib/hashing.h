#pragma once
// Hashes and byte statistics of the builtin library.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace qorv::stdlib {

// SHA-256 of the bytes as 64 lower-case hexadecimal digits.
std::string hex_sha256(std::span<const std::uint8_t> bytes);
std::string hex_sha256(std::string_view bytes);
// SHA-256 of a text's UTF-8 bytes (the `sha256` builtin).
std::string sha256_text(std::string_view text);

// SipHash with c compression and d finalisation rounds over `data`, keys k0/k1.
std::uint64_t siphash13(std::string_view data, std::uint64_t k0 = 0, std::uint64_t k1 = 0);
std::uint64_t siphash24(std::string_view data, std::uint64_t k0 = 0, std::uint64_t k1 = 0);

// The machine's value hash: SipHash-1-3 with zero keys over the text's bytes
// followed by one 0xFF byte, as 16 lower-case hexadecimal digits.
std::string hash_value_hex(std::string_view text);

// Shannon entropy of the bytes in bits per byte (0 for the empty text).
double entropy(std::string_view text);

}  // namespace qorv::stdlib
