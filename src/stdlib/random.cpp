#include "stdlib/random.h"

#include "stdlib/time.h"
#include "support/ascii.h"

#include <uuid/uuid.h>

#include <atomic>
#include <cmath>
#include <random>

namespace qorv::stdlib {
namespace {

// SplitMix64: 64 bits of state, any seed (0 included) gives a full-period
// sequence, and re-seeding is a plain store.
struct ThreadRng {
  bool seeded = false;
  std::uint64_t state = 0;

  std::uint64_t next() {
    if (!seeded) seed_from_entropy();
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }

  void seed_from_entropy() {
    std::random_device rd;
    state = (static_cast<std::uint64_t>(rd()) << 32) ^ rd();
    seeded = true;
  }
};

// The one permitted kind of per-thread mutable state: each thread draws from
// its own generator, so no lock is needed.
thread_local ThreadRng tls_rng;

// Uniform in [0, n) for n > 0 (Lemire's multiply-and-reject).
std::uint64_t below(std::uint64_t n) {
  unsigned __int128 m = static_cast<unsigned __int128>(tls_rng.next()) * n;
  auto low = static_cast<std::uint64_t>(m);
  if (low < n) {
    const std::uint64_t threshold = (0 - n) % n;
    while (low < threshold) {
      m = static_cast<unsigned __int128>(tls_rng.next()) * n;
      low = static_cast<std::uint64_t>(m);
    }
  }
  return static_cast<std::uint64_t>(m >> 64);
}

std::int64_t floor_to_i64(double x) {
  if (std::isnan(x)) return 0;
  x = std::floor(x);
  if (x >= 9223372036854775808.0) return INT64_MAX;
  if (x < -9223372036854775808.0) return INT64_MIN;
  return static_cast<std::int64_t>(x);
}

std::string unparse(const uuid_t u) {
  char buf[37];
  uuid_unparse_lower(u, buf);
  return std::string(buf, 36);
}

// Process-wide snowflake sequence; one fetch-and-add per id keeps ids made
// on different threads apart.
std::atomic<std::uint64_t> g_snowflake_seq{0};

}  // namespace

double random_int() { return static_cast<double>(tls_rng.next() >> 1); }

double random_float() { return static_cast<double>(tls_rng.next() >> 11) * 0x1.0p-53; }

bool random_bool() { return (tls_rng.next() >> 63) != 0; }

double random_range(double a, double b) {
  std::int64_t x = floor_to_i64(a), y = floor_to_i64(b);
  std::int64_t lo = x < y ? x : y, hi = x < y ? y : x;
  if (lo == hi) return static_cast<double>(lo);
  const std::uint64_t span = static_cast<std::uint64_t>(hi) - static_cast<std::uint64_t>(lo);
  // The full 64-bit span has 2^64 values: every raw draw is then uniform.
  const std::uint64_t offset = span == UINT64_MAX ? tls_rng.next() : below(span + 1);
  return static_cast<double>(static_cast<std::int64_t>(static_cast<std::uint64_t>(lo) + offset));
}

std::string random_bytes_hex(double n) {
  if (!(n >= 1) || std::isinf(n)) return {};
  std::uint64_t k = n >= static_cast<double>(kMaxRandomBytes) ? kMaxRandomBytes
                                                                : static_cast<std::uint64_t>(n);
  std::string out(2 * k, '0');
  for (std::uint64_t i = 0; i < k; i += 8) {
    std::uint64_t r = tls_rng.next();
    for (std::uint64_t j = i; j < k && j < i + 8; ++j, r >>= 8) {
      out[2 * j] = support::kHexLower[(r >> 4) & 0xF];
      out[2 * j + 1] = support::kHexLower[r & 0xF];
    }
  }
  return out;
}

void rand_seed(double x) {
  std::uint64_t s = 0;
  if (std::isfinite(x) && x > 0)
    s = x >= 18446744073709551616.0 ? UINT64_MAX : static_cast<std::uint64_t>(x);
  tls_rng.seeded = true;
  tls_rng.state = s;
}

std::uint64_t random_index(std::uint64_t n) { return n == 0 ? 0 : below(n); }

std::string uuid_v4_str() {
  uuid_t u;
  uuid_generate_random(u);
  return unparse(u);
}

std::string uuid_v7_str(std::int64_t unix_ms) {
  // Random bits from a version 4 UUID (variant already 10), then the 48-bit
  // big-endian timestamp and version 7 over it.
  uuid_t u;
  uuid_generate_random(u);
  const auto ms = static_cast<std::uint64_t>(unix_ms < 0 ? 0 : unix_ms);
  for (int i = 0; i < 6; ++i) u[i] = static_cast<unsigned char>(ms >> (8 * (5 - i)));
  u[6] = static_cast<unsigned char>(0x70 | (u[6] & 0x0F));
  return unparse(u);
}

std::string uuid_v7_str() { return uuid_v7_str(system_clock_ms()); }

std::string snowflake_id_str(std::int64_t unix_ms) {
  const std::uint64_t seq = g_snowflake_seq.fetch_add(1, std::memory_order_relaxed) & 0xFFF;
  const auto ms = static_cast<std::uint64_t>(unix_ms < 0 ? 0 : unix_ms);
  return std::to_string((ms << 12) | seq);
}

std::string snowflake_id_str() { return snowflake_id_str(system_clock_ms()); }

}  // namespace qorv::stdlib
