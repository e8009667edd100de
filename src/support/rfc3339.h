#pragma once
// Calendar dates and RFC 3339 date-times, read and written in one place for
// every component: proleptic Gregorian, UTC, no leap seconds in instants.
// Instants span the years 0000 to 9999 at nanosecond precision.
#include <chrono>
#include <compare>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace qorv::support {

struct CivilDate {
  std::int64_t year;
  std::int64_t month;  // 1..12
  std::int64_t day;    // 1..31
  bool operator==(const CivilDate&) const = default;
};

constexpr std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Days since 1970-01-01; fields are not range-checked (month 13 is January
// of the next year, day 0 the last day of the month before).
constexpr std::int64_t days_from_civil(std::int64_t y, std::int64_t m, std::int64_t d) {
  const std::int64_t year = m <= 2 ? y - 1 : y;
  const std::int64_t mi = m <= 2 ? m + 9 : m - 3;
  const std::int64_t era = floor_div(year, 400);
  const std::int64_t yoe = year - 400 * era;
  const std::int64_t doy = floor_div(153 * mi + 2, 5) + d - 1;
  const std::int64_t doe = 365 * yoe + yoe / 4 - yoe / 100 + doy;
  return 146097 * era + doe - 719468;
}

// Civil date of a day number (any day number, negative included).
constexpr CivilDate civil_from_days(std::int64_t z) {
  z += 719468;
  const std::int64_t era = floor_div(z, 146097);
  const std::int64_t doe = z - 146097 * era;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  return {yoe + 400 * era + (month <= 2 ? 1 : 0), month, day};
}

struct Instant {
  std::int64_t seconds = 0;  // since 1970-01-01T00:00:00Z
  std::uint32_t nanos = 0;   // 0 to 999,999,999
  auto operator<=>(const Instant&) const = default;
};

Instant now_utc();
// The instant of a system clock's time point (its ticks are nanoseconds here).
Instant instant_of(std::chrono::system_clock::time_point at);

// The fields of "YYYY-MM-DD(T|t| )hh:mm:ss[.fraction][Z|z|+hh:mm|-hh:mm]"
// as written: the zone may be missing, and only the offset's fields are
// range-checked here (the date's and time's are the caller's rules).
struct DateTimeFields {
  unsigned year, month, day, hour, minute, second;
  std::uint32_t nanos;                 // fraction digits past nine are cut
  bool fraction;                       // a fraction was written
  std::optional<std::int64_t> offset;  // seconds east of UTC; none: no zone
};
// The error text says what is wrong: "premature end of input", "input
// contains invalid characters", "input is out of range", "trailing input".
std::expected<DateTimeFields, std::string> read_rfc3339_fields(std::string_view text);
// Month, day (of that month), hour and minute in range; the second up to
// 59, or 60 where a leap second is taken.
bool rfc3339_fields_in_range(const DateTimeFields& f, bool leap_second);

// A whole RFC 3339 date-time, zone required, as an instant; a leap second
// (:60) and instants outside the years 0000 to 9999 in UTC are refused.
std::expected<Instant, std::string> parse_rfc3339(std::string_view text);

// "YYYY-MM-DDThh:mm:ss[.fff|.ffffff|.fffffffff]" and the zone of UTC, as
// "Z" or as "+00:00": the fewest of 0, 3, 6 or 9 fraction digits that show
// the instant exactly.
enum class UtcMark : std::uint8_t { Z, ZeroOffset };
void append_rfc3339(std::string& out, Instant t, UtcMark mark = UtcMark::Z);
std::string rfc3339(Instant t, UtcMark mark = UtcMark::Z);

}  // namespace qorv::support
