#include "stdlib/hashing.h"

#include <array>
#include <cmath>
#include <cstring>

#include "evidence/digest.h"
#include "support/ascii.h"

namespace qorv::stdlib {
namespace {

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

std::uint64_t load_le(const unsigned char* p, std::size_t n) {
  std::uint64_t m = 0;
  for (std::size_t i = 0; i < n; ++i) m |= static_cast<std::uint64_t>(p[i]) << (8 * i);
  return m;
}

template <int C, int D>
std::uint64_t siphash(std::string_view data, std::uint64_t k0, std::uint64_t k1) {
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

}  // namespace

// The evidence chain's SHA-256, so every digest the system shows is made
// one way.
std::string hex_sha256(std::span<const std::uint8_t> bytes) { return evidence::to_hex(evidence::sha256(bytes)); }

std::string hex_sha256(std::string_view bytes) {
  return hex_sha256(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::string sha256_text(std::string_view text) { return hex_sha256(text); }

std::uint64_t siphash13(std::string_view data, std::uint64_t k0, std::uint64_t k1) {
  return siphash<1, 3>(data, k0, k1);
}

std::uint64_t siphash24(std::string_view data, std::uint64_t k0, std::uint64_t k1) {
  return siphash<2, 4>(data, k0, k1);
}

std::string hash_value_hex(std::string_view text) {
  std::string buf;
  buf.reserve(text.size() + 1);
  buf.append(text);
  buf.push_back('\xFF');
  std::uint64_t h = siphash13(buf);
  std::string out(16, '0');
  for (int i = 15; i >= 0; --i, h >>= 4) out[static_cast<std::size_t>(i)] = support::kHexLower[h & 0xF];
  return out;
}

double entropy(std::string_view text) {
  if (text.empty()) return 0;
  std::array<std::size_t, 256> counts{};
  for (unsigned char c : text) ++counts[c];
  const double n = static_cast<double>(text.size());
  double sum = 0;
  for (std::size_t c : counts) {
    if (c == 0) continue;
    double p = static_cast<double>(c) / n;
    sum -= p * std::log2(p);
  }
  return sum;
}

}  // namespace qorv::stdlib
