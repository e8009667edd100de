#pragma once
// SHA-256 through libcrypto's SHA-256 routines, and the lower-case
// hexadecimal text of digests.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace qorv::evidence {

using Digest = std::array<std::uint8_t, 32>;

// Incremental SHA-256; pieces fed by update() are hashed as one message.
// A copy starts a fresh message (a message is never in flight across calls).
class Sha256 {
 public:
  Sha256();
  Sha256(const Sha256&) : Sha256() {}
  Sha256& operator=(const Sha256&) { return *this; }

  void update(std::string_view bytes);
  void update(std::span<const std::uint8_t> bytes);
  // Digest of everything fed since the last finish; starts a new message.
  Digest finish();
  Digest digest(std::string_view bytes) {
    update(bytes);
    return finish();
  }

 private:
  // libcrypto's SHA256_CTX, kept opaque here (its size is checked where it
  // is used).
  alignas(8) unsigned char ctx_[112];
};

Digest sha256(std::string_view bytes);
Digest sha256(std::span<const std::uint8_t> bytes);

// Two lower-case digits per byte, in byte order.
void append_hex(std::string& out, std::span<const std::uint8_t> bytes);
std::string to_hex(std::span<const std::uint8_t> bytes);

}  // namespace qorv::evidence
