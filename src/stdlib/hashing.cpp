/*
 * Turns bytes into fixed-width hexadecimal hashes and measures how evenly byte values are spread.
 */
#include "stdlib/hashing.h"

#include <array>
#include <cmath>

#include "evidence/digest.h"
#include "support/ascii.h"

namespace qorv::stdlib {

// The evidence chain's SHA-256, so every digest the system shows is made
// one way.
std::string hex_sha256(std::span<const std::uint8_t> bytes) { return evidence::to_hex(evidence::sha256(bytes)); }

std::string hex_sha256(std::string_view bytes) {
  return hex_sha256(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::string sha256_text(std::string_view text) { return hex_sha256(text); }

std::string hash_value_hex(std::string_view text) {
  std::string buf;
  buf.reserve(text.size() + 1);
  buf.append(text);
  buf.push_back('\xFF');
  std::uint64_t h = siphash<1, 3>(buf);
  std::string out(16, '0');
  // Fills from the last digit back, taking the lowest four bits each time, so the most significant
  // digit comes first and leading zeros stay.
  for (int i = 15; i >= 0; --i, h >>= 4) out[static_cast<std::size_t>(i)] = support::kHexLower[h & 0xF];
  return out;
}

double entropy(std::string_view text) {
  if (text.empty()) return 0;
  std::array<std::size_t, 256> counts{};
  // Read as unsigned so that bytes from 0x80 up cannot become negative indexes.
  for (unsigned char c : text) ++counts[c];
  const double n = static_cast<double>(text.size());
  double sum = 0;
  for (std::size_t c : counts) {
    // log2(0) is minus infinity, and multiplying it by 0 would make the sum NaN. For "aabb" two
    // values with p = 0.5 add 0.5 each, giving 1.
    if (c == 0) continue;
    double p = static_cast<double>(c) / n;
    sum -= p * std::log2(p);
  }
  return sum;
}

}  // namespace qorv::stdlib
