#include "stdlib/time.h"

#include <fmt/format.h>

#include <chrono>
#include <cmath>

namespace qorv::stdlib {
namespace {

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

// A whole RFC 3339 date-time with a fraction or a zone: the time of day
// from the date's midnight in UTC, the fraction kept to the millisecond
// (truncated), the offset applied. Second 60 is the leap second and counts
// as the next minute's first; a field out of range makes it unreadable.
std::optional<TimeOfDay> rfc3339_time_of_day(std::string_view text) {
  auto f = support::read_rfc3339_fields(text);
  if (!f || !(f->fraction || f->offset) || !support::rfc3339_fields_in_range(*f, true)) return std::nullopt;
  const std::int64_t ms = (std::int64_t{f->hour} * 3600 + f->minute * 60 + f->second) * 1000 + f->nanos / 1'000'000;
  return TimeOfDay{ms - f->offset.value_or(0) * 1000};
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

std::int64_t system_clock_ms() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  return ms < 0 ? 0 : static_cast<std::int64_t>(ms);
}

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
    if (!tod) tod = rfc3339_time_of_day(text);
    if (tod) tod_ms = tod->ms;
  }
  // The largest dates exceed 64-bit milliseconds: sum wide, round once.
  const __int128 total = static_cast<__int128>(day) * 86400000 + tod_ms;
  return static_cast<double>(total);
}

}  // namespace qorv::stdlib
