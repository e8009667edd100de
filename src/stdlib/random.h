#pragma once
// Random values and identifiers of the builtin library. Every draw comes from
// the calling thread's generator: seeded lazily from the platform's entropy,
// re-seedable with rand_seed, never shared between threads.
#include <cstddef>
#include <cstdint>
#include <string>

namespace qorv::stdlib {

// Largest byte count random_bytes_hex draws; larger requests are held here.
inline constexpr std::uint64_t kMaxRandomBytes = std::uint64_t{1} << 20;

double random_int();    // integer from 0 to 2^63 - 1
double random_float();  // [0, 1)
bool random_bool();
// Integer between floor(a) and floor(b), both ends included, in either order.
double random_range(double a, double b);
// n random bytes (n truncated; 0 for negative, NaN and infinities) as hex.
std::string random_bytes_hex(double n);
// Replaces the thread's generator state with x truncated to 64 bits.
void rand_seed(double x);
// Uniform index in [0, n) without modulo bias; 0 when n is 0.
std::uint64_t random_index(std::uint64_t n);

// Version 4 UUID, hyphenated lower case (36 characters).
std::string uuid_v4_str();
// Version 7 UUID for the instant `unix_ms` (or now, by the system clock).
std::string uuid_v7_str(std::int64_t unix_ms);
std::string uuid_v7_str();
// Decimal (ms << 12 | 12-bit process-wide sequence).
std::string snowflake_id_str(std::int64_t unix_ms);
std::string snowflake_id_str();

}  // namespace qorv::stdlib
