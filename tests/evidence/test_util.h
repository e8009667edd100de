#pragma once
// Helpers the evidence tests use in place of the component's own, so that
// expected values never come from the code under test.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include <openssl/evp.h>

#include "evidence/clock.h"

namespace qorv::evidence::testing {

inline std::string hex_of(const unsigned char* p, std::size_t n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    s.push_back(kDigits[p[i] >> 4]);
    s.push_back(kDigits[p[i] & 0xf]);
  }
  return s;
}

template <class Bytes>
std::string hex_of(const Bytes& b) {
  return hex_of(reinterpret_cast<const unsigned char*>(b.data()), b.size());
}

// libcrypto called directly.
inline std::string openssl_sha256_hex(std::string_view bytes) {
  unsigned char d[32];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), d, &len, EVP_sha256(), nullptr);
  return hex_of(d, 32);
}

// 2024-03-05T07:08:09Z plus the given nanoseconds.
inline Timestamp at(std::int64_t nanos = 0) {
  return Timestamp{std::chrono::seconds{1709622489}} + std::chrono::nanoseconds{nanos};
}

}  // namespace qorv::evidence::testing
