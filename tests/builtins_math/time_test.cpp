// Calendar arithmetic, time formatting and parsing of the library.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "stdlib/time.h"

namespace qorv::stdlib {
namespace {

// Milliseconds in a day: 24 * 3600 * 1000.
constexpr double kDay = 86400000;
constexpr double k20240115 = 1705276800000;  // midnight, UTC

// Days count from 1970-01-01 and go negative before it. Fields out of range roll over: month 13 is
// the next January, month 0 the previous December, day 0 the last day of the month before, and 30
// February 2023 becomes 2 March.
TEST(Calendar, KnownDays) {
  EXPECT_EQ(days_from_civil(1970, 1, 1), 0);
  EXPECT_EQ(days_from_civil(2000, 3, 1), 11017);
  EXPECT_EQ(days_from_civil(2024, 2, 29), 19782);
  EXPECT_EQ(days_from_civil(1969, 12, 31), -1);
  EXPECT_EQ(days_from_civil(2024, 13, 1), days_from_civil(2025, 1, 1));
  EXPECT_EQ(days_from_civil(2023, 2, 30), days_from_civil(2023, 3, 2));
  EXPECT_EQ(days_from_civil(2024, 3, 0), days_from_civil(2024, 2, 29));
  EXPECT_EQ(days_from_civil(2024, 0, 1), days_from_civil(2023, 12, 1));
  EXPECT_EQ(civil_from_days(19782), (CivilDate{2024, 2, 29}));
  EXPECT_EQ(civil_from_days(-1), (CivilDate{1969, 12, 31}));
}

TEST(Calendar, RoundTripsEveryFewDaysOverMillennia) {
  // 800000 days is about 2190 years, so the loop crosses many century and leap-year boundaries on
  // both sides of 1970.
  for (std::int64_t z = -800000; z <= 800000; z += 13) {
    CivilDate d = civil_from_days(z);
    ASSERT_EQ(days_from_civil(d.year, d.month, d.day), z);
    ASSERT_TRUE(d.month >= 1 && d.month <= 12 && d.day >= 1 && d.day <= 31);
  }
}

// Date and time are read separately around the T. An unreadable date counts as 1970-01-01 and an
// unreadable time as midnight, so "xT01:00:00" still gives 3600000. Plain fields may carry a plus
// sign and may overflow: 10:75:00 is 36000 + 4500 seconds. A year of 4294967296 no longer fits 32
// bits, which makes the date unreadable.
TEST(TimeParse, FormsOfTheDateAndTime) {
  struct Case {
    const char* text;
    double want;
  };
  const Case cases[] = {
      {"2024-03-01", 1709251200000},
      {"2024-01-15", k20240115},
      {"2024-01-15T10:30:00", 1705314600000},
      {"1970-01-01", 0},
      {"garbage", 0},
      {"", 0},
      {"xT01:00:00", 3600000},
      {"2024-01-15T10:30", k20240115},
      {"2024-01-15 10:30:00", 0},
      {"2024-01-15T", k20240115},
      {"T", 0},
      {"+2024-+01-+15", k20240115},
      {"2024-01-15T+10:+30:+00", 1705314600000},
      {"2024-01-15T10:75:00", k20240115 + (36000 + 4500) * 1000.0},
      {"2024-01-15T10:30:00:00", k20240115},
      {"2024-01-15T10:30:-1", k20240115},
      {"2024--15", 0},
      {"-2024-01-15", 0},
      {"4294967296-01-01", 0},
      {"1969-12-31", -kDay},  // before the epoch: a negative stamp
      {"1969-12-31T23:00:00", -3600000},
  };
  for (const Case& c : cases) EXPECT_EQ(time_parse(c.text), c.want) << c.text;
  EXPECT_EQ(time_parse("2024-13-01"), time_parse("2025-01-01"));
}

// A fraction or zone switches to strict reading. The offset is subtracted, so 10:30 at +02:00 is
// 08:30 UTC, and digits past the millisecond are cut off. If the strict form fails, the time is
// dropped but the date still follows the lenient rules: 2023-02-29 lands on midnight of 1 March.
TEST(TimeParse, Rfc3339KeepsItsTimeOfDay) {
  struct Case {
    const char* text;
    double want;
  };
  const Case cases[] = {
      {"2024-01-15T10:30:00Z", 1705314600000},
      {"2024-01-15T10:30:00z", 1705314600000},
      {"2024-01-15T10:30:00.5Z", 1705314600500},
      {"2024-01-15T10:30:00.123456789Z", 1705314600123},
      {"2024-01-15T10:30:00.250", 1705314600250},
      {"2024-01-15T10:30:00+02:00", 1705314600000 - 7200000},
      {"2024-01-15T10:30:00-05:30", 1705314600000 + 19800000},
      {"2024-01-15T10:30:00.999+00:00", 1705314600999},
      {"1970-01-01T00:30:00+01:00", -1800000},
      // Not RFC 3339: the date's midnight, as for any unreadable time.
      {"2024-01-15T10:30:00+0200", k20240115},
      {"2024-01-15T10:30:00Zjunk", k20240115},
      {"2024-01-15T10:30:00.Z", k20240115},
      {"2024-01-15T1:30:00Z", k20240115},
      {"2024-01-15T10:30:00+2:00", k20240115},
      // Fields out of range: unreadable, never rolled over.
      {"2024-01-15T24:00:00Z", k20240115},
      {"2024-01-15T10:60:00Z", k20240115},
      {"2024-01-15T10:30:61Z", k20240115},
      {"2024-01-15T10:30:99.5Z", k20240115},
      {"2024-01-15T10:30:00+25:00", k20240115},
      {"2024-01-15T10:30:00-02:60", k20240115},
      {"2024-01-15T23:59:60Z", k20240115 + kDay},  // the leap second stays
      {"2024-02-29T00:00:01Z", 1709164801000},
      // The date must be a padded, real calendar date; else its midnight.
      {"2024-1-15T10:30:00Z", k20240115},
      {"2024-01-5T10:30:00Z", k20240115 - 10 * kDay},
      {"+2024-01-15T10:30:00Z", k20240115},
      {"2023-02-29T10:30:00Z", 1677628800000},
      {"2024-04-31T10:30:00.5Z", 1714521600000},
      {"xT10:30:00Z", 0},
      // Without fraction or zone the plain form keeps its unchecked fields.
      {"2024-01-15T24:00:00", k20240115 + kDay},
  };
  for (const Case& c : cases) EXPECT_EQ(time_parse(c.text), c.want) << c.text;
}

// The year alone contributes about 1.36e20 milliseconds, beyond the 64-bit integer range, so the
// sum has to be formed in floating point.
TEST(TimeParse, LargestFieldsStayFinite) {
  double t = time_parse("4294967295-4294967295-4294967295T4294967295:4294967295:4294967295");
  EXPECT_TRUE(std::isfinite(t) && t > 1e20) << t;
}

// The pieces are checked as 32-bit numbers, not as calendar fields, so month 0 and day 0 pass.
// Each piece may have one leading plus; a second plus, a blank or a fourth piece makes the whole
// text fail.
TEST(ParseYmd, ThreeUnsignedPieces) {
  EXPECT_EQ(parse_ymd("2024-01-15"), (Ymd{2024, 1, 15}));
  EXPECT_EQ(parse_ymd("2024-+1-15"), (Ymd{2024, 1, 15}));
  EXPECT_EQ(parse_ymd("4294967295-0-0"), (Ymd{4294967295u, 0, 0}));
  for (const char* bad : {"2024-01", "2024-01-15-1", "2024--15", "2024-++1-15", " 2024-01-15",
                          "2024-01-15 ", "4294967296-1-1", "2024-1a-15", ""})
    EXPECT_FALSE(parse_ymd(bad)) << bad;
}

TEST(TimeFormat, Directives) {
  const char* iso = "%Y-%m-%dT%H:%M:%S";
  EXPECT_EQ(time_format(iso, 1705314600000), "2024-01-15T10:30:00");
  EXPECT_EQ(time_format(iso, 0), "1970-01-01T00:00:00");
  // Negative and NaN stamps are formatted as the epoch, although time_parse can return negative
  // stamps.
  EXPECT_EQ(time_format(iso, -5), "1970-01-01T00:00:00");
  EXPECT_EQ(time_format(iso, std::numeric_limits<double>::quiet_NaN()), "1970-01-01T00:00:00");
  // Milliseconds are dropped, not rounded up to the next second.
  EXPECT_EQ(time_format(iso, 1705314600999), "2024-01-15T10:30:00");
  EXPECT_EQ(time_format(iso, 253402300799000), "9999-12-31T23:59:59");
  EXPECT_EQ(time_format("%Y", 253402300800000), "10000");
  // Unknown directives are copied as they stand. "%%" is no escape: the first percent sign is kept
  // and the following %Y is still expanded.
  EXPECT_EQ(time_format("%y %Q %%Y", 0), "%y %Q %1970");
  // 3723000 ms is 1 h, 2 min and 3 s. The lone percent sign at the end is kept.
  EXPECT_EQ(time_format("%H%H %S%", 3723000), "0101 03%");
  EXPECT_EQ(time_format("", 0), "");
  // Stamps beyond the 64-bit second range are held at its end.
  EXPECT_EQ(time_format(iso, 1e300), time_format(iso, 18446744073709551615000.0));
  // Infinity is held at 18446744073709551615 seconds. That leaves 25215 seconds after whole days,
  // which is 07:00:15.
  EXPECT_EQ(time_format("%H:%M:%S", std::numeric_limits<double>::infinity()), "07:00:15");
}

TEST(TimeToday, DateOfTheDay) {
  EXPECT_EQ(time_today(1705314600000), "2024-01-15");
  EXPECT_EQ(time_today(0), "1970-01-01");
  // A time before the epoch is held at day zero and does not give 1969-12-31.
  EXPECT_EQ(time_today(-1), "1970-01-01");
  EXPECT_EQ(time_today().size(), 10u);
}

}  // namespace
}  // namespace qorv::stdlib
