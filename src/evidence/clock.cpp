/*
 * Reads the system clock and converts instants to epoch milliseconds or RFC 3339 text.
 */
#include "evidence/clock.h"

#include "support/rfc3339.h"

namespace qorv::evidence {

Timestamp system_now() { return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now()); }

std::int64_t unix_millis(Timestamp t) {
  // floor rounds towards the past: 1 ns before the epoch gives -1, where a cast would give 0.
  return std::chrono::floor<std::chrono::milliseconds>(t).time_since_epoch().count();
}

void append_rfc3339(std::string& out, Timestamp t) {
  support::append_rfc3339(out, support::instant_of(t), support::UtcMark::ZeroOffset);
}

std::string rfc3339(Timestamp t) {
  std::string s;
  append_rfc3339(s, t);
  return s;
}

}  // namespace qorv::evidence
