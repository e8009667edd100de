#pragma once
// Calendar time of the builtin library: UTC, proleptic Gregorian, no zones,
// no leap seconds. Time stamps are milliseconds since 1970-01-01T00:00:00Z.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/rfc3339.h"

namespace qorv::stdlib {

// The calendar of support/rfc3339.h, under the names the builtins use.
using support::CivilDate;
using support::civil_from_days;
using support::days_from_civil;

// Whole milliseconds since the epoch from the system clock; 0 before it.
std::int64_t system_clock_ms();
// "YYYY-MM-DD" of the UTC day holding `unix_ms` (or now); 0 below the epoch.
std::string time_today(std::int64_t unix_ms);
std::string time_today();
// `pattern` with %Y %m %d %H %M %S replaced for the stamp (clamped to
// 0 .. the largest 64-bit second); other % sequences stay.
std::string time_format(std::string_view pattern, double stamp);

struct Ymd {
  std::uint32_t year, month, day;
  bool operator==(const Ymd&) const = default;
};
// Three "-"-separated unsigned 32-bit numbers (optional leading "+").
std::optional<Ymd> parse_ymd(std::string_view text);
// A date ("2024-01-15") or date-time ("2024-01-15T10:30:00", also with a
// fraction, "Z" or an offset) as a stamp; 0 or the date's midnight when
// unreadable. Instants before the epoch give negative stamps.
double time_parse(std::string_view text);

}  // namespace qorv::stdlib
