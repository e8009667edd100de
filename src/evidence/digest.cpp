#include "evidence/digest.h"
#include "support/ascii.h"

#include <cstring>

// The SHA-256 routines themselves rather than the EVP interface: the first
// EVP digest of a process loads libcrypto's provider tables (about a
// millisecond, most of a short run's start-up), and these routines run the
// same accelerated code. They are marked deprecated in OpenSSL 3.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

namespace qorv::evidence {

namespace {
SHA256_CTX& as_ctx(unsigned char* raw) { return *reinterpret_cast<SHA256_CTX*>(raw); }
}  // namespace

static_assert(sizeof(SHA256_CTX) <= 112 && alignof(SHA256_CTX) <= 8);

Sha256::Sha256() { SHA256_Init(&as_ctx(ctx_)); }

void Sha256::update(std::string_view bytes) {
  if (!bytes.empty()) SHA256_Update(&as_ctx(ctx_), bytes.data(), bytes.size());
}

void Sha256::update(std::span<const std::uint8_t> bytes) {
  if (!bytes.empty()) SHA256_Update(&as_ctx(ctx_), bytes.data(), bytes.size());
}

Digest Sha256::finish() {
  Digest d{};
  SHA256_Final(d.data(), &as_ctx(ctx_));
  SHA256_Init(&as_ctx(ctx_));
  return d;
}

Digest sha256(std::string_view bytes) {
  Digest d{};
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), d.data());
  return d;
}

Digest sha256(std::span<const std::uint8_t> bytes) {
  return sha256(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

namespace {
// Both digits of every byte, made once: each record's hash is written in
// the journal and again in the cache.
struct HexPairs {
  char text[256][2];
  constexpr HexPairs() : text{} {
    for (unsigned b = 0; b < 256; ++b) {
      text[b][0] = support::kHexLower[b >> 4];
      text[b][1] = support::kHexLower[b & 0xf];
    }
  }
};
constexpr HexPairs kHexPairs;
}  // namespace

void append_hex(std::string& out, std::span<const std::uint8_t> bytes) {
  const std::size_t at = out.size();
  out.resize(at + bytes.size() * 2);
  char* p = out.data() + at;
  for (const std::uint8_t b : bytes) {
    std::memcpy(p, kHexPairs.text[b], 2);
    p += 2;
  }
}

std::string to_hex(std::span<const std::uint8_t> bytes) {
  std::string s;
  append_hex(s, bytes);
  return s;
}

}  // namespace qorv::evidence
