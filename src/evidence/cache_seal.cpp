/*
 * Computes the SHA-256 values that bind a cache's members together. Each module's log is digested
 * first and handed to the seal by name, and the head is then taken over all of them. The order of
 * the pieces is part of the format: swapping two changes the head.
 */
#include "evidence/cache_seal.h"

#include <array>

namespace qorv::evidence {
namespace {

// Every variable-length piece is preceded by its length, so no two caches
// feed the same bytes.
void put_u64(Sha256& h, std::uint64_t n) {
  std::array<std::uint8_t, 8> b{};
  // Most significant byte first: 258 ends in the bytes 1, 2.
  for (int i = 7; i >= 0; --i, n >>= 8) b[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(n);
  h.update(std::span<const std::uint8_t>(b));
}

void put_text(Sha256& h, std::string_view s) {
  put_u64(h, s.size());
  h.update(s);
}

}  // namespace

void ActionLogDigest::add(std::string_view action) {
  put_text(hasher_, action);
  ++count_;
}

Digest ActionLogDigest::finish() {
  put_u64(hasher_, count_);
  // Reset along with the hasher, so the object can take another log.
  count_ = 0;
  return hasher_.finish();
}

Digest CacheSeal::head(std::string_view source_file, std::uint64_t run_at, std::uint64_t chain_length,
                       const Digest& last_link) const {
  Sha256 h;
  h.update(std::string_view("qorv evidence cache head v2\n"));
  h.update(std::span<const std::uint8_t>(last_link));
  put_u64(h, chain_length);
  put_u64(h, run_at);
  put_text(h, source_file);
  put_u64(h, modules_.size());
  for (const auto& [name, digest] : modules_) {
    put_text(h, name);
    h.update(std::span<const std::uint8_t>(digest));
  }
  return h.finish();
}

}  // namespace qorv::evidence
