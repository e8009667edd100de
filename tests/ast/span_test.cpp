#include <gtest/gtest.h>

#include "ast/debug.h"
#include "ast/span.h"

namespace qorv::ast {
namespace {

struct MergeCase {
  Span a, b, want;
};

TEST(SpanMerge, CoversBothAndKeepsTheEarlierLine) {
  const MergeCase cases[] = {
      // equal lines keep the first span's column even when the second's is smaller
      {{10, 12, 3, 5}, {4, 6, 3, 1}, {4, 12, 3, 5}},
      // a smaller line brings its own column
      {{10, 12, 3, 5}, {4, 6, 2, 9}, {4, 12, 2, 9}},
      // a larger line in b changes nothing but the range
      {{4, 6, 2, 9}, {10, 12, 3, 5}, {4, 12, 2, 9}},
      // the all-zero span has the smallest line
      {{0, 5, 1, 1}, {0, 0, 0, 0}, {0, 5, 0, 0}},
      // b inside a
      {{0, 20, 1, 1}, {5, 8, 1, 6}, {0, 20, 1, 1}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Span::merge(c.a, c.b), c.want)
        << debug_string(c.a, false) << " + " << debug_string(c.b, false);
  }
  const Span s{7, 9, 4, 2};
  EXPECT_EQ(Span::merge(s, s), s);
}

}  // namespace
}  // namespace qorv::ast
