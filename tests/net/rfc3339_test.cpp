// Reading RFC 3339 instants with their offset and writing them in UTC.
#include <gtest/gtest.h>

#include "net/rfc3339.h"

namespace qorv::net {
namespace {

struct Rfc3339Case {
  const char* in;
  const char* out;  // the UTC form, or "error: ..." with the reason
};

class Rfc3339 : public ::testing::TestWithParam<Rfc3339Case> {};

TEST_P(Rfc3339, ReadThenWrittenInUtc) {
  auto t = parse_rfc3339(GetParam().in);
  EXPECT_EQ(t ? rfc3339_utc(*t) : "error: " + t.error(), GetParam().out) << GetParam().in;
}

INSTANTIATE_TEST_SUITE_P(
    Table, Rfc3339,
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

TEST(Rfc3339Now, IsWrittenWithAZone) {
  const std::string s = rfc3339_utc(now_utc());
  EXPECT_EQ(s.back(), 'Z');
  EXPECT_TRUE(parse_rfc3339(s).has_value()) << s;
}

}  // namespace
}  // namespace qorv::net
