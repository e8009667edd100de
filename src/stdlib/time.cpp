#include "stdlib/time.h"

#include <fmt/format.h>

#include <chrono>
#include <cmath>

namespace qorv::stdlib {
namespace {

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Unsigned 32-bit decimal: one or more digits, optionally one leading "+".
std::optional<std::uint32_t> parse_u32(std::string_view s) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
    if (v > UINT32_MAX) return std::nullopt;
  }
  return static_cast<std::uint32_t>(v);
}

// Exactly two ASCII digits.
std::optional<std::int64_t> two_digits(std::string_view s) {
  if (s.size() != 2 || s[0] < '0' || s[0] > '9' || s[1] < '0' || s[1] > '9') return std::nullopt;
  return (s[0] - '0') * 10 + (s[1] - '0');
}

struct TimeOfDay {
  std::int64_t ms;  // offset from the date's midnight, UTC
};

// "h:m:s" with each piece an unsigned 32-bit number, fields unchecked.
std::optional<TimeOfDay> plain_time(std::string_view t) {
  std::size_t c1 = t.find(':');
  if (c1 == std::string_view::npos) return std::nullopt;
  std::size_t c2 = t.find(':', c1 + 1);
  if (c2 == std::string_view::npos || t.find(':', c2 + 1) != std::string_view::npos)
    return std::nullopt;
  auto h = parse_u32(t.substr(0, c1));
  auto mi = parse_u32(t.substr(c1 + 1, c2 - c1 - 1));
  auto s = parse_u32(t.substr(c2 + 1));
  if (!h || !mi || !s) return std::nullopt;
  return TimeOfDay{(std::int64_t{*h} * 3600 + std::int64_t{*mi} * 60 + *s) * 1000};
}

// RFC 3339 time "hh:mm:ss[.frac][Z|±hh:mm]" with a fraction or a zone: the
// fraction is kept to the millisecond (truncated), the offset applied.
// Fields are range-checked (second 60 is the leap second and counts as the
// next minute's first); a field out of range makes the time unreadable.
std::optional<TimeOfDay> rfc3339_time(std::string_view t) {
  if (t.size() < 8 || t[2] != ':' || t[5] != ':') return std::nullopt;
  auto h = two_digits(t.substr(0, 2)), mi = two_digits(t.substr(3, 2)),
       s = two_digits(t.substr(6, 2));
  if (!h || !mi || !s || *h > 23 || *mi > 59 || *s > 60) return std::nullopt;
  std::int64_t ms = (*h * 3600 + *mi * 60 + *s) * 1000;
  std::string_view rest = t.substr(8);
  bool extended = false;
  if (!rest.empty() && rest[0] == '.') {
    std::size_t i = 1;
    std::int64_t frac = 0, scale = 100;
    while (i < rest.size() && rest[i] >= '0' && rest[i] <= '9') {
      frac += (rest[i] - '0') * scale;
      scale /= 10;
      ++i;
    }
    if (i == 1) return std::nullopt;
    ms += frac;
    rest.remove_prefix(i);
    extended = true;
  }
  if (rest == "Z" || rest == "z") {
    extended = true;
  } else if (!rest.empty()) {
    if (rest.size() != 6 || (rest[0] != '+' && rest[0] != '-') || rest[3] != ':')
      return std::nullopt;
    auto oh = two_digits(rest.substr(1, 2)), om = two_digits(rest.substr(4, 2));
    if (!oh || !om || *oh > 23 || *om > 59) return std::nullopt;
    const std::int64_t offset = (*oh * 3600 + *om * 60) * 1000;
    ms += rest[0] == '+' ? -offset : offset;
    extended = true;
  }
  if (!extended) return std::nullopt;
  return TimeOfDay{ms};
}

// RFC 3339 full date "YYYY-MM-DD": four, two and two digits, a real month
// and a day that the month has.
bool rfc3339_date(std::string_view d) {
  if (d.size() != 10 || d[4] != '-' || d[7] != '-') return false;
  auto y1 = two_digits(d.substr(0, 2)), y2 = two_digits(d.substr(2, 2));
  auto m = two_digits(d.substr(5, 2)), day = two_digits(d.substr(8, 2));
  if (!y1 || !y2 || !m || !day || *m < 1 || *m > 12 || *day < 1) return false;
  const std::int64_t year = *y1 * 100 + *y2;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  constexpr std::int64_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return *day <= kDays[*m - 1] + (*m == 2 && leap ? 1 : 0);
}

void replace_all(std::string& text, std::string_view what, std::string_view with) {
  if (text.find(what) == std::string::npos) return;
  std::string out;
  out.reserve(text.size() + 8);
  std::size_t pos = 0;
  for (std::size_t hit; (hit = text.find(what, pos)) != std::string::npos; pos = hit + what.size()) {
    out.append(text, pos, hit - pos);
    out.append(with);
  }
  out.append(text, pos, std::string::npos);
  text = std::move(out);
}

std::string ymd_text(const CivilDate& d) {
  return fmt::format("{:04}-{:02}-{:02}", d.year, d.month, d.day);
}

}  // namespace

std::int64_t days_from_civil(std::int64_t y, std::int64_t m, std::int64_t d) {
  std::int64_t year = m <= 2 ? y - 1 : y;
  std::int64_t mi = m <= 2 ? m + 9 : m - 3;
  std::int64_t era = floor_div(year, 400);
  std::int64_t yoe = year - 400 * era;
  std::int64_t doy = floor_div(153 * mi + 2, 5) + d - 1;
  std::int64_t doe = 365 * yoe + yoe / 4 - yoe / 100 + doy;
  return 146097 * era + doe - 719468;
}

CivilDate civil_from_days(std::int64_t z) {
  z += 719468;
  std::int64_t era = floor_div(z, 146097);
  std::int64_t doe = z - 146097 * era;
  std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  std::int64_t mp = (5 * doy + 2) / 153;
  std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  std::int64_t year = yoe + 400 * era + (month <= 2 ? 1 : 0);
  return {year, month, day};
}

std::int64_t system_clock_ms() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  return ms < 0 ? 0 : static_cast<std::int64_t>(ms);
}

double time_now_ms() { return static_cast<double>(system_clock_ms()); }

std::string time_today(std::int64_t unix_ms) {
  if (unix_ms < 0) unix_ms = 0;
  return ymd_text(civil_from_days(unix_ms / 1000 / 86400));
}

std::string time_today() { return time_today(system_clock_ms()); }

std::string time_format(std::string_view pattern, double stamp) {
  double secs_f = stamp / 1000;
  std::uint64_t secs = 0;
  if (secs_f >= 18446744073709551616.0)
    secs = UINT64_MAX;
  else if (secs_f >= 1)
    secs = static_cast<std::uint64_t>(secs_f);
  const std::uint64_t sod = secs % 86400;
  const CivilDate d = civil_from_days(static_cast<std::int64_t>(secs / 86400));
  std::string out(pattern);
  replace_all(out, "%Y", fmt::format("{:04}", d.year));
  replace_all(out, "%m", fmt::format("{:02}", d.month));
  replace_all(out, "%d", fmt::format("{:02}", d.day));
  replace_all(out, "%H", fmt::format("{:02}", sod / 3600));
  replace_all(out, "%M", fmt::format("{:02}", sod % 3600 / 60));
  replace_all(out, "%S", fmt::format("{:02}", sod % 60));
  return out;
}

std::optional<Ymd> parse_ymd(std::string_view text) {
  std::size_t a = text.find('-');
  if (a == std::string_view::npos) return std::nullopt;
  std::size_t b = text.find('-', a + 1);
  if (b == std::string_view::npos || text.find('-', b + 1) != std::string_view::npos)
    return std::nullopt;
  auto y = parse_u32(text.substr(0, a));
  auto m = parse_u32(text.substr(a + 1, b - a - 1));
  auto d = parse_u32(text.substr(b + 1));
  if (!y || !m || !d) return std::nullopt;
  return Ymd{*y, *m, *d};
}

double time_parse(std::string_view text) {
  const std::size_t t = text.find('T');
  const std::string_view date = t == std::string_view::npos ? text : text.substr(0, t);
  std::optional<Ymd> ymd = parse_ymd(date);
  if (t == std::string_view::npos && !ymd) return 0;
  const std::int64_t day = ymd ? days_from_civil(ymd->year, ymd->month, ymd->day) : 0;
  std::int64_t tod_ms = 0;
  if (t != std::string_view::npos) {
    std::string_view time = text.substr(t + 1);
    auto tod = plain_time(time);
    // A fraction or a zone is read only as a whole RFC 3339 date-time;
    // otherwise the time is unreadable and the date's midnight remains.
    if (!tod && rfc3339_date(date)) tod = rfc3339_time(time);
    if (tod) tod_ms = tod->ms;
  }
  // The largest dates exceed 64-bit milliseconds: sum wide, round once.
  const __int128 total = static_cast<__int128>(day) * 86400000 + tod_ms;
  return static_cast<double>(total);
}

}  // namespace qorv::stdlib
