#include "evidence/clock.h"

namespace qorv::evidence {

Timestamp system_now() { return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now()); }

std::int64_t unix_millis(Timestamp t) {
  return std::chrono::floor<std::chrono::milliseconds>(t).time_since_epoch().count();
}

namespace {

void put_digits(char* p, std::uint64_t v, int width) {
  for (int i = width - 1; i >= 0; --i) {
    p[i] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
}

}  // namespace

void append_rfc3339(std::string& out, Timestamp t) {
  using namespace std::chrono;
  const auto day = floor<days>(t);
  const year_month_day ymd{day};
  const hh_mm_ss hms{t - day};
  const auto ns = static_cast<std::uint64_t>(hms.subseconds().count());

  // The representable range (years 1677 to 2262) always gives four year digits.
  char buf[40];
  put_digits(buf, static_cast<std::uint64_t>(static_cast<int>(ymd.year())), 4);
  buf[4] = '-';
  put_digits(buf + 5, static_cast<unsigned>(ymd.month()), 2);
  buf[7] = '-';
  put_digits(buf + 8, static_cast<unsigned>(ymd.day()), 2);
  buf[10] = 'T';
  put_digits(buf + 11, static_cast<std::uint64_t>(hms.hours().count()), 2);
  buf[13] = ':';
  put_digits(buf + 14, static_cast<std::uint64_t>(hms.minutes().count()), 2);
  buf[16] = ':';
  put_digits(buf + 17, static_cast<std::uint64_t>(hms.seconds().count()), 2);
  std::size_t n = 19;
  if (ns != 0) {
    buf[n++] = '.';
    if (ns % 1'000'000 == 0) {
      put_digits(buf + n, ns / 1'000'000, 3);
      n += 3;
    } else if (ns % 1'000 == 0) {
      put_digits(buf + n, ns / 1'000, 6);
      n += 6;
    } else {
      put_digits(buf + n, ns, 9);
      n += 9;
    }
  }
  out.append(buf, n);
  out += "+00:00";
}

std::string rfc3339(Timestamp t) {
  std::string s;
  append_rfc3339(s, t);
  return s;
}

}  // namespace qorv::evidence
