// Dates and RFC 3339 date-times: one module writes both forms of UTC, reads
// the fields, and holds the calendar every component uses.
#include "support/rfc3339.h"

#include <gtest/gtest.h>

#include <string>

namespace qorv::support {
namespace {

TEST(Rfc3339, WritesUtcAsZOrAsZeroOffset) {
  // An instant is seconds from 1970 plus nanoseconds counted forward from that second, so {-1, 1}
  // lies one nanosecond after 23:59:59 on 31 December 1969. The fraction is written in groups of
  // three digits, as many as the value needs: 500'000'000 gives ".500", 123'456'000 gives
  // ".123456" and zero gives nothing.
  const struct {
    Instant at;
    const char* z;
  } cases[] = {
      {{0, 0}, "1970-01-01T00:00:00"},
      {{1'709'528'767, 500'000'000}, "2024-03-04T05:06:07.500"},
      {{1'709'528'767, 123'456'000}, "2024-03-04T05:06:07.123456"},
      {{-1, 1}, "1969-12-31T23:59:59.000000001"},
      {{253'402'300'799, 0}, "9999-12-31T23:59:59"},
      {{-62'167'219'200, 0}, "0000-01-01T00:00:00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rfc3339(c.at), std::string(c.z) + "Z");
    EXPECT_EQ(rfc3339(c.at, UtcMark::ZeroOffset), std::string(c.z) + "+00:00");
    // Reading the offset form back must restore both seconds and nanoseconds, before 1970 as well
    // as after.
    auto back = parse_rfc3339(rfc3339(c.at, UtcMark::ZeroOffset));
    ASSERT_TRUE(back) << c.z;
    EXPECT_EQ(*back, c.at) << c.z;
  }
}

TEST(Rfc3339, FieldsLeaveTheZoneAndTheLeapSecondToTheCaller) {
  auto f = read_rfc3339_fields("2024-02-29T23:59:60.25");
  ASSERT_TRUE(f);
  // Text without a zone is accepted here and leaves the offset empty; parse_rfc3339 below refuses
  // such text as ended too soon.
  EXPECT_FALSE(f->offset);
  EXPECT_TRUE(f->fraction);
  EXPECT_EQ(f->nanos, 250'000'000u);
  // The flag decides whether second 60 is allowed: the same fields pass with true and fail with
  // false.
  EXPECT_TRUE(rfc3339_fields_in_range(*f, true));
  EXPECT_FALSE(rfc3339_fields_in_range(*f, false));
  EXPECT_EQ(parse_rfc3339("2024-02-29T23:59:60Z").error(), "input is out of range");
  EXPECT_EQ(parse_rfc3339("2024-02-29T23:59:59").error(), "premature end of input");
  // The refusal comes from the offset's hour 24, not from the impossible date: the next read takes
  // the same date with a valid offset, and only the range check rejects it.
  EXPECT_EQ(read_rfc3339_fields("2023-02-29T00:00:00+24:00").error(), "input is out of range");
  f = read_rfc3339_fields("2023-02-29T00:00:00-05:30");
  ASSERT_TRUE(f);
  // The sign covers the minutes as well as the hours: -05:30 is -(18000 + 1800) = -19800 seconds.
  EXPECT_EQ(*f->offset, -(5 * 3600 + 30 * 60));
  EXPECT_FALSE(rfc3339_fields_in_range(*f, true));  // 2023 has no 29 February
}

// Read with their offset, written in UTC.
struct Rfc3339Case {
  const char* in;
  const char* out;  // the UTC form, or "error: ..." with the reason
};

class Rfc3339Reading : public ::testing::TestWithParam<Rfc3339Case> {};

TEST_P(Rfc3339Reading, ReadThenWrittenInUtc) {
  auto t = parse_rfc3339(GetParam().in);
  // Success and refusal both become one string, so a table row can expect either; the input is
  // printed on a mismatch.
  EXPECT_EQ(t ? rfc3339(*t) : "error: " + t.error(), GetParam().out) << GetParam().in;
}

// The offset is subtracted to reach UTC, which can change the date: 01:30 at +02:00 falls on the
// day before, and 23:00 at -01:30 on the day after. Range is judged after that step too, so 00:30
// at +01:00 on the first day of year 0000 is refused. Fraction digits past the ninth are dropped.
INSTANTIATE_TEST_SUITE_P(
    Table, Rfc3339Reading,
    ::testing::Values(Rfc3339Case{"2024-05-01T12:00:00Z", "2024-05-01T12:00:00Z"},
                      Rfc3339Case{"2024-05-01T12:00:00+02:00", "2024-05-01T10:00:00Z"},
                      Rfc3339Case{"2024-01-01T01:30:00+02:00", "2023-12-31T23:30:00Z"},
                      Rfc3339Case{"2024-02-28T23:00:00-01:30", "2024-02-29T00:30:00Z"},
                      Rfc3339Case{"2024-05-01T12:00:00.5Z", "2024-05-01T12:00:00.500Z"},
                      Rfc3339Case{"2024-05-01T12:00:00.000001Z", "2024-05-01T12:00:00.000001Z"},
                      Rfc3339Case{"2024-05-01T12:00:00.1234567Z", "2024-05-01T12:00:00.123456700Z"},
                      Rfc3339Case{"2024-05-01T12:00:00.0Z", "2024-05-01T12:00:00Z"},
                      Rfc3339Case{"2024-05-01T12:00:00.1234567891Z", "2024-05-01T12:00:00.123456789Z"},
                      Rfc3339Case{"2024-05-01t12:00:00z", "2024-05-01T12:00:00Z"},
                      Rfc3339Case{"2024-05-01 12:00:00Z", "2024-05-01T12:00:00Z"},
                      Rfc3339Case{"1969-12-31T23:59:59.999Z", "1969-12-31T23:59:59.999Z"},
                      Rfc3339Case{"0000-01-01T00:00:00Z", "0000-01-01T00:00:00Z"},
                      Rfc3339Case{"9999-12-31T23:59:59Z", "9999-12-31T23:59:59Z"},
                      Rfc3339Case{"yesterday", "error: input contains invalid characters"},
                      Rfc3339Case{"2024-05-01", "error: premature end of input"},
                      Rfc3339Case{"2024-05-01T12:00:00", "error: premature end of input"},
                      Rfc3339Case{"2024-05-01T12:00:00Zx", "error: trailing input"},
                      Rfc3339Case{"2024-13-01T12:00:00Z", "error: input is out of range"},
                      Rfc3339Case{"2023-02-29T12:00:00Z", "error: input is out of range"},
                      Rfc3339Case{"2024-05-01T24:00:00Z", "error: input is out of range"},
                      Rfc3339Case{"2024-05-01T23:59:60Z", "error: input is out of range"},
                      Rfc3339Case{"2024-05-01T12:00:00+24:00", "error: input is out of range"},
                      Rfc3339Case{"0000-01-01T00:30:00+01:00", "error: input is out of range"},
                      Rfc3339Case{"2024-05-01T12:00:00.Z", "error: input contains invalid characters"}));

TEST(Rfc3339, NowIsWrittenWithAZone) {
  // The clock's value is not known beforehand, so only the form is checked: a closing Z, and text
  // that the parser accepts.
  const std::string s = rfc3339(now_utc());
  EXPECT_EQ(s.back(), 'Z');
  EXPECT_TRUE(parse_rfc3339(s).has_value()) << s;
}

TEST(CivilDate, DaysBothWays) {
  static_assert(days_from_civil(1970, 1, 1) == 0);
  // A month past 12 carries into the next year, so month 13 of 2024 is January 2025.
  static_assert(days_from_civil(2024, 13, 1) == days_from_civil(2025, 1, 1));
  static_assert(civil_from_days(-1) == CivilDate{1969, 12, 31});
  // The range reaches about 2190 years to either side of 1970, and so below year 0. Steps of 997
  // days keep it to some 1600 samples that land on varying months and days.
  for (std::int64_t z = -800'000; z <= 800'000; z += 997) {
    const CivilDate d = civil_from_days(z);
    EXPECT_EQ(days_from_civil(d.year, d.month, d.day), z);
  }
}

}  // namespace
}  // namespace qorv::support
