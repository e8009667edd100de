/*
 * Checks that html_escape replaces the ampersand, the angle brackets and both kinds of quote mark
 * with entities, and passes other text, non-ASCII characters and the empty string through
 * unchanged.
 */
#include "support/html_escape.h"

#include <gtest/gtest.h>

namespace qorv::support {
namespace {

TEST(HtmlEscape, Table) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"", ""},
      {"plain \u2014 text", "plain \u2014 text"},
      {"&", "&amp;"},
      {"&amp;", "&amp;amp;"},  // the ampersand goes first: nothing is escaped twice
      {"<b>", "&lt;b&gt;"},
      {"\"'", "&quot;&#39;"},
      {"<a href=\"x\" onclick='y'>&</a>", "&lt;a href=&quot;x&quot; onclick=&#39;y&#39;&gt;&amp;&lt;/a&gt;"},
  };
  for (const auto& c : cases) EXPECT_EQ(html_escape(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace qorv::support
