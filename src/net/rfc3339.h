#pragma once
// RFC 3339 date and time: reading (with its offset applied) and writing in
// UTC. Instants span the years 0000 to 9999 at nanosecond precision.
#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace qorv::net {

struct Instant {
  std::int64_t seconds = 0;  // since 1970-01-01T00:00:00Z
  std::uint32_t nanos = 0;   // 0 to 999,999,999
  auto operator<=>(const Instant&) const = default;
};

Instant now_utc();

// "YYYY-MM-DDThh:mm:ss[.fraction](Z|+hh:mm|-hh:mm)"; also accepted: a
// lower-case "t" or "z", a space for the "T", and any number of fraction
// digits (beyond nine they are cut). A leap second (:60) and instants that
// fall outside the years 0000 to 9999 in UTC are refused. The error text
// says what is wrong.
std::expected<Instant, std::string> parse_rfc3339(std::string_view text);

// "YYYY-MM-DDThh:mm:ss[.fff|.ffffff|.fffffffff]Z": the fewest of 0, 3, 6
// or 9 fraction digits that show the instant exactly.
void append_rfc3339_utc(std::string& out, Instant t);
std::string rfc3339_utc(Instant t);

}  // namespace qorv::net
