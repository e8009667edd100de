#include "config/strip_comments.h"

#include <gtest/gtest.h>

namespace qorv::config {
namespace {

TEST(StripQorComments, Lines) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"", ""},
      {"a = 1\n", "a = 1"},
      {"-- banner\n  -- indented\na = 1   \n", "a = 1"},
      {"a = 1 -- remark\n\n[t]\t\n", "a = 1\n\n[t]"},
      // Cut at the first "--" even inside a quoted string.
      {"url = \"http://x--y\"\n", "url = \"http://x"},
      {"a = 1\r\nb = 2\r\n", "a = 1\nb = 2"},
      {"x = 'a'\u3000\u00a0\n", "x = 'a'"},
      {"x = 1--2--3\n", "x = 1"},
      {"  \n-\n", "\n-"},
  };
  for (const auto& c : cases) EXPECT_EQ(strip_qor_comments(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace qorv::config
