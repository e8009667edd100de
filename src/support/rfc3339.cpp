/*
 * Converts between RFC 3339 text and Instant values. Reading has two stages: read_rfc3339_fields
 * walks the text once with one shared index and reports syntax errors, then parse_rfc3339 demands
 * a zone, checks ranges and subtracts the offset to reach UTC. Writing splits the seconds into a
 * day number and a time of day, then places digits in a stack buffer. Both directions count nanos
 * forward from the whole second, before 1970 too.
 */
#include "support/rfc3339.h"

#include <chrono>
#include <cstdio>

namespace qorv::support {

namespace {

constexpr const char* kShort = "premature end of input";
constexpr const char* kInvalid = "input contains invalid characters";
constexpr const char* kRange = "input is out of range";

bool leap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// m must be 1 to 12, since it indexes the table unchecked.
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

// Fills from the right, so short values get leading zeros (7 in width 2 gives "07") and digits
// beyond the width are dropped.
void put_digits(char* p, std::uint64_t v, int width) {
  for (int i = width - 1; i >= 0; --i) {
    p[i] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
}

// Takes one character if it is among any_of; on failure i stays where it was.
const char* expect(std::string_view s, std::size_t& i, std::string_view any_of) {
  if (i >= s.size()) return kShort;
  if (any_of.find(s[i]) == std::string_view::npos) return kInvalid;
  ++i;
  return nullptr;
}

}  // namespace

Instant now_utc() { return instant_of(std::chrono::system_clock::now()); }

Instant instant_of(std::chrono::system_clock::time_point at) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
  Instant t;
  t.seconds = ns / 1'000'000'000;
  std::int64_t rest = ns % 1'000'000'000;
  // Division truncates toward zero, so a time before 1970 borrows a second: -1 ns becomes seconds
  // -1, nanos 999,999,999.
  if (rest < 0) rest += 1'000'000'000, --t.seconds;
  t.nanos = static_cast<std::uint32_t>(rest);
  return t;
}

std::expected<DateTimeFields, std::string> read_rfc3339_fields(std::string_view s) {
  std::size_t i = 0;
  DateTimeFields f{};
  const char* err = nullptr;
  // Keeps the first error and returns false from then on, so the && chains stop reading at the
  // first bad field.
  auto step = [&](const char* e) {
    if (!err) err = e;
    return !err;
  };
  step(digits(s, i, 4, f.year)) && step(expect(s, i, "-")) && step(digits(s, i, 2, f.month)) &&
      step(expect(s, i, "-")) && step(digits(s, i, 2, f.day)) && step(expect(s, i, "Tt ")) &&
      step(digits(s, i, 2, f.hour)) && step(expect(s, i, ":")) && step(digits(s, i, 2, f.minute)) &&
      step(expect(s, i, ":")) && step(digits(s, i, 2, f.second));
  if (err) return std::unexpected(std::string(err));
  if (i < s.size() && s[i] == '.') {
    ++i;
    const std::size_t start = i;
    std::uint32_t scale = 100'000'000;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      // ".25" adds 200,000,000 and 50,000,000. After nine digits scale is 0, so further digits are
      // consumed but add nothing.
      f.nanos += static_cast<std::uint32_t>(s[i] - '0') * scale;
      scale /= 10;
      ++i;
    }
    if (i == start) return std::unexpected(std::string(i >= s.size() ? kShort : kInvalid));
    f.fraction = true;
  }
  // Text ending here has no zone: offset stays empty and the caller decides whether that is
  // acceptable.
  if (i >= s.size()) return f;
  const char zone = s[i++];
  if (zone == '+' || zone == '-') {
    unsigned oh, om;
    step(digits(s, i, 2, oh)) && step(expect(s, i, ":")) && step(digits(s, i, 2, om));
    if (err) return std::unexpected(std::string(err));
    if (oh > 23 || om > 59) return std::unexpected(std::string(kRange));
    // "-05:30" gives -(18000 + 1800) = -19800.
    f.offset = static_cast<std::int64_t>(oh * 3600 + om * 60) * (zone == '-' ? -1 : 1);
  } else if (zone == 'Z' || zone == 'z') {
    f.offset = 0;
  } else {
    return std::unexpected(std::string(kInvalid));
  }
  if (i != s.size()) return std::unexpected(std::string("trailing input"));
  return f;
}

bool rfc3339_fields_in_range(const DateTimeFields& f, bool leap_second) {
  // The month is tested before days_in_month uses it as an index.
  return f.month >= 1 && f.month <= 12 && f.day >= 1 && f.day <= days_in_month(f.year, f.month) && f.hour <= 23 &&
         f.minute <= 59 && f.second <= (leap_second ? 60u : 59u);
}

std::expected<Instant, std::string> parse_rfc3339(std::string_view s) {
  auto f = read_rfc3339_fields(s);
  if (!f) return std::unexpected(std::move(f.error()));
  if (!f->offset) return std::unexpected(std::string(kShort));
  if (!rfc3339_fields_in_range(*f, false)) return std::unexpected(std::string(kRange));
  Instant t;
  // Local time minus its offset is UTC: 00:30 at +01:00 falls at 23:30 the day before.
  t.seconds = days_from_civil(f->year, f->month, f->day) * 86400 + f->hour * 3600 + f->minute * 60 + f->second -
              *f->offset;
  t.nanos = f->nanos;
  // Tested after the offset is applied, because that can move a valid local date out of range:
  // 0000-01-01T00:00:00+01:00 lies before year 0.
  if (t.seconds < kMinSeconds || t.seconds >= kMaxSeconds) return std::unexpected(std::string(kRange));
  return t;
}

void append_rfc3339(std::string& out, Instant t, UtcMark mark) {
  std::int64_t days = t.seconds / 86400, secs = t.seconds % 86400;
  // Keeps the time of day in 0 to 86399: second -1 becomes day -1, 23:59:59.
  if (secs < 0) secs += 86400, --days;
  const CivilDate d = civil_from_days(days);
  // Digits put in place: evidence writes one of these per record it hashes.
  char buf[64];
  std::size_t n = 0;
  // put_digits handles neither a sign nor a fifth digit, so other years go through snprintf.
  if (d.year >= 0 && d.year <= 9999) {
    put_digits(buf, static_cast<std::uint64_t>(d.year), 4);
    n = 4;
  } else {
    n = static_cast<std::size_t>(std::snprintf(buf, 24, "%04lld", static_cast<long long>(d.year)));
  }
  buf[n] = '-';
  put_digits(buf + n + 1, static_cast<std::uint64_t>(d.month), 2);
  buf[n + 3] = '-';
  put_digits(buf + n + 4, static_cast<std::uint64_t>(d.day), 2);
  buf[n + 6] = 'T';
  put_digits(buf + n + 7, static_cast<std::uint64_t>(secs / 3600), 2);
  buf[n + 9] = ':';
  put_digits(buf + n + 10, static_cast<std::uint64_t>(secs / 60 % 60), 2);
  buf[n + 12] = ':';
  put_digits(buf + n + 13, static_cast<std::uint64_t>(secs % 60), 2);
  // The length of "-MM-DDThh:mm:ss", written above relative to the end of the year.
  n += 15;
  if (t.nanos != 0) {
    buf[n++] = '.';
    // Tries the coarsest unit first: 500,000,000 prints as "500", 1,500,000 as "001500" and 1,500
    // as "000001500".
    if (t.nanos % 1'000'000 == 0) {
      put_digits(buf + n, t.nanos / 1'000'000, 3);
      n += 3;
    } else if (t.nanos % 1'000 == 0) {
      put_digits(buf + n, t.nanos / 1'000, 6);
      n += 6;
    } else {
      put_digits(buf + n, t.nanos, 9);
      n += 9;
    }
  }
  out.append(buf, n);
  out += mark == UtcMark::Z ? "Z" : "+00:00";
}

std::string rfc3339(Instant t, UtcMark mark) {
  std::string s;
  append_rfc3339(s, t, mark);
  return s;
}

}  // namespace qorv::support
