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
      // A "--" inside a quoted string is part of the value.
      {"url = \"http://x--y\" -- the proxy\n", "url = \"http://x--y\""},
      {"a = 'x--y'--z\n", "a = 'x--y'"},
      {"\"k--ey\" = \"a\\\"--b\" -- c\n", "\"k--ey\" = \"a\\\"--b\""},
      // Lines of a multi-line string are content, comment-like or not.
      {"s = \"\"\"\n-- kept\nx -- y   \n\"\"\" -- gone\n", "s = \"\"\"\n-- kept\nx -- y   \n\"\"\""},
      {"s = '''a\n--b'''--c\n", "s = '''a\n--b'''"},
      // TOML's own comment is left to the TOML reader; its apostrophe opens nothing.
      {"a = 1 # it's -- not ours\nb = 2 -- ours\n", "a = 1 # it's -- not ours\nb = 2"},
      // An unterminated string is the TOML reader's to report.
      {"a = \"open -- \n", "a = \"open --"},
      {"a = 1\r\nb = 2\r\n", "a = 1\nb = 2"},
      {"x = 'a'\u3000\u00a0\n", "x = 'a'"},
      {"x = 1--2--3\n", "x = 1"},
      // Trailing white space is trimmed back to a byte that is not whole white space.
      {"a = 1\u2003 \x80 \u3000\n", "a = 1\u2003 \x80"},
      {"  \n-\n", "\n-"},
  };
  for (const auto& c : cases) EXPECT_EQ(strip_qor_comments(c.in), c.out) << c.in;
}

TEST(BlankQorComments, SameBytesAtSamePlaces) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"", ""},
      {"a = 1\n", "a = 1\n"},
      {"-- banner\n  -- x\na = 1   \n", "         \n      \na = 1   \n"},
      {"a = 1 -- remark\n[t]\t", "a = 1          \n[t] "},
      {"url = \"http://x--y\" -- p\n", "url = \"http://x--y\"     \n"},
      {"s = \"\"\"\n-- kept\n\"\"\" -- gone", "s = \"\"\"\n-- kept\n\"\"\"        "},
      // The carriage return of a CRLF stays; a last one without a line feed goes.
      {"-- c\r\na = 1 -- x\r\nb = 2\r", "    \r\na = 1     \r\nb = 2 "},
      // Multi-byte blanks become one space per byte.
      {"x = 'a'\u00a0\n-- \u00e9\n", "x = 'a'  \n     \n"},
  };
  for (const auto& c : cases) EXPECT_EQ(blank_qor_comments(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace qorv::config
