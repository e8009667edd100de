#pragma once
// The time evidence reads: a UTC instant with nanosecond precision, taken
// from a clock the owner passes in so tests can fix it.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace qorv::evidence {

using Timestamp = std::chrono::sys_time<std::chrono::nanoseconds>;
using Clock = std::function<Timestamp()>;

// The real UTC clock, the default of every owner of a Clock.
Timestamp system_now();

// Whole milliseconds since the Unix epoch, rounded down.
std::int64_t unix_millis(Timestamp t);

// RFC 3339 in UTC: 2024-01-02T03:04:05[.fff|.ffffff|.fffffffff]+00:00, the
// fraction only when non-zero and as short as whole milli-/microseconds allow.
void append_rfc3339(std::string& out, Timestamp t);
std::string rfc3339(Timestamp t);

}  // namespace qorv::evidence
