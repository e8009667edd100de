#pragma once
// Hashes and byte statistics of the builtin library.
#include <cstddef>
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

namespace sip {

constexpr std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct SipState {
  std::uint64_t v0, v1, v2, v3;
  void round() {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
  }
};

inline std::uint64_t load_le(const unsigned char* p, std::size_t n) {
  std::uint64_t m = 0;
  for (std::size_t i = 0; i < n; ++i) m |= static_cast<std::uint64_t>(p[i]) << (8 * i);
  return m;
}

}  // namespace sip

// SipHash with C compression and D finalisation rounds over `data`, keys k0/k1.
template <int C, int D>
std::uint64_t siphash(std::string_view data, std::uint64_t k0 = 0, std::uint64_t k1 = 0) {
  using sip::load_le;
  using sip::SipState;
  SipState s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
             k1 ^ 0x7465646279746573ULL};
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  const std::size_t n = data.size();
  const std::size_t whole = n - n % 8;
  for (std::size_t i = 0; i < whole; i += 8) {
    std::uint64_t m = load_le(p + i, 8);
    s.v3 ^= m;
    for (int r = 0; r < C; ++r) s.round();
    s.v0 ^= m;
  }
  std::uint64_t last = load_le(p + whole, n - whole) | (static_cast<std::uint64_t>(n & 0xFF) << 56);
  s.v3 ^= last;
  for (int r = 0; r < C; ++r) s.round();
  s.v0 ^= last;
  s.v2 ^= 0xFF;
  for (int r = 0; r < D; ++r) s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

// The machine's value hash: SipHash-1-3 with zero keys over the text's bytes
// followed by one 0xFF byte, as 16 lower-case hexadecimal digits.
std::string hash_value_hex(std::string_view text);

// Shannon entropy of the bytes in bits per byte (0 for the empty text).
double entropy(std::string_view text);

}  // namespace qorv::stdlib
