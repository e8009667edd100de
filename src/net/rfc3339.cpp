/*
 * Turns RFC 3339 text into an Instant, which counts seconds from 1970-01-01 UTC plus nanoseconds,
 * and back. Parsing moves one cursor through the text with digits and expect, and the first error
 * becomes the result. Date and time ranges are checked only once the whole text has the right
 * shape; then the date becomes a day count and the zone offset is subtracted. Writing reverses
 * this and ends in Z.
 */
#include "net/rfc3339.h"

#include <chrono>
#include <cstdio>

namespace qorv::net {

namespace {

constexpr const char* kShort = "premature end of input";
constexpr const char* kInvalid = "input contains invalid characters";
constexpr const char* kRange = "input is out of range";

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
constexpr std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so a leap day comes last and January and February belong to the
  // year before. 1970-01-01 becomes year 1969: era 4, year 369 of it, day 306, which sums to
  // 719468 and so gives 0.
  y -= m <= 2;
  // Division truncates toward zero, so a negative year is shifted first to round down: -1 gives
  // era -1 and yoe 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  // March to July have 153 days, and the integer formula repeats that five-month pattern: April
  // starts at day 31, May at 61.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civil_from_days(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  // Takes the leap days out before dividing by 365. The last day of an era, 146096, leaves 145999
  // and year 399; without the last term it would be 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

bool leap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned days_in_month(std::int64_t y, unsigned m) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : kDays[m - 1];
}

constexpr std::int64_t kMinSeconds = days_from_civil(0, 1, 1) * 86400;
constexpr std::int64_t kMaxSeconds = days_from_civil(10000, 1, 1) * 86400;  // exclusive

// Reads exactly n digits at s[i]; the error says why it could not.
const char* digits(std::string_view s, std::size_t& i, int n, unsigned& out) {
  out = 0;
  for (int k = 0; k < n; ++k, ++i) {
    if (i >= s.size()) return kShort;
    if (s[i] < '0' || s[i] > '9') return kInvalid;
    out = out * 10 + static_cast<unsigned>(s[i] - '0');
  }
  return nullptr;
}

const char* expect(std::string_view s, std::size_t& i, std::string_view any_of) {
  if (i >= s.size()) return kShort;
  if (any_of.find(s[i]) == std::string_view::npos) return kInvalid;
  ++i;
  return nullptr;
}

}  // namespace

Instant now_utc() {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  Instant t;
  t.seconds = ns / 1'000'000'000;
  std::int64_t rest = ns % 1'000'000'000;
  // Before 1970 the remainder is negative; borrowing a second keeps nanos in 0 to 999999999.
  if (rest < 0) rest += 1'000'000'000, --t.seconds;
  t.nanos = static_cast<std::uint32_t>(rest);
  return t;
}

std::expected<Instant, std::string> parse_rfc3339(std::string_view s) {
  std::size_t i = 0;
  unsigned year, month, day, hour, minute, second;
  const char* err = nullptr;
  // Keeps the first error; the && chains below stop at it, so later fields stay unread and unset.
  auto step = [&](const char* e) {
    if (!err) err = e;
    return !err;
  };
  step(digits(s, i, 4, year)) && step(expect(s, i, "-")) && step(digits(s, i, 2, month)) &&
      step(expect(s, i, "-")) && step(digits(s, i, 2, day)) && step(expect(s, i, "Tt ")) &&
      step(digits(s, i, 2, hour)) && step(expect(s, i, ":")) && step(digits(s, i, 2, minute)) &&
      step(expect(s, i, ":")) && step(digits(s, i, 2, second));
  if (err) return std::unexpected(std::string(err));
  std::uint32_t nanos = 0;
  if (i < s.size() && s[i] == '.') {
    ++i;
    const std::size_t start = i;
    std::uint32_t scale = 100'000'000;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      // ".5" adds 500000000. From the tenth digit on scale is 0, so further digits are consumed
      // but cut, not rounded.
      nanos += static_cast<std::uint32_t>(s[i] - '0') * scale;
      scale /= 10;
      ++i;
    }
    if (i == start) return std::unexpected(std::string(i >= s.size() ? kShort : kInvalid));
  }
  if (i >= s.size()) return std::unexpected(std::string(kShort));
  std::int64_t offset = 0;
  const char zone = s[i++];
  if (zone == '+' || zone == '-') {
    unsigned oh, om;
    step(digits(s, i, 2, oh)) && step(expect(s, i, ":")) && step(digits(s, i, 2, om));
    if (err) return std::unexpected(std::string(err));
    if (oh > 23 || om > 59) return std::unexpected(std::string(kRange));
    offset = static_cast<std::int64_t>(oh * 3600 + om * 60) * (zone == '-' ? -1 : 1);
  } else if (zone != 'Z' && zone != 'z') {
    return std::unexpected(std::string(kInvalid));
  }
  if (i != s.size()) return std::unexpected(std::string("trailing input"));
  // The month is tested first because days_in_month indexes its table with it. Second 60 is
  // refused.
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 || minute > 59 ||
      second > 59)
    return std::unexpected(std::string(kRange));
  Instant t;
  t.seconds = days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second - offset;
  t.nanos = nanos;
  // The offset can push a four-digit year out of range: 0000-01-01T00:00:00+01:00 falls an hour
  // before kMinSeconds.
  if (t.seconds < kMinSeconds || t.seconds >= kMaxSeconds) return std::unexpected(std::string(kRange));
  return t;
}

void append_rfc3339_utc(std::string& out, Instant t) {
  std::int64_t days = t.seconds / 86400, secs = t.seconds % 86400;
  // Rounds down before 1970: -1 becomes day -1 and second 86399, which is 23:59:59.
  if (secs < 0) secs += 86400, --days;
  std::int64_t y;
  unsigned m, d;
  civil_from_days(days, y, m, d);
  char buf[40];
  int n = std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02u:%02u:%02u", static_cast<long long>(y), m, d,
                        static_cast<unsigned>(secs / 3600), static_cast<unsigned>(secs / 60 % 60),
                        static_cast<unsigned>(secs % 60));
  out.append(buf, static_cast<std::size_t>(n));
  if (t.nanos != 0) {
    // Writes the shortest of three, six or nine digits that loses nothing: 120000 gives ".000120".
    if (t.nanos % 1'000'000 == 0) n = std::snprintf(buf, sizeof buf, ".%03u", t.nanos / 1'000'000);
    else if (t.nanos % 1'000 == 0) n = std::snprintf(buf, sizeof buf, ".%06u", t.nanos / 1'000);
    else n = std::snprintf(buf, sizeof buf, ".%09u", t.nanos);
    out.append(buf, static_cast<std::size_t>(n));
  }
  out += 'Z';
}

std::string rfc3339_utc(Instant t) {
  std::string s;
  append_rfc3339_utc(s, t);
  return s;
}

}  // namespace qorv::net
