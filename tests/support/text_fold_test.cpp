// The one folding of texts every rule compares by.
#include <gtest/gtest.h>

#include "support/text_fold.h"

namespace qorv::support {
namespace {

TEST(TextFold, CompatibilityFormsAndCase) {
  EXPECT_EQ(nfkc("\uff11\uff10\uff41"), "10a");
  EXPECT_EQ(nfkc("\ufb01le"), "file");                      // ligature
  EXPECT_EQ(nfkc("e\u0301"), "\u00e9");                     // composed
  EXPECT_EQ(nfkc("a\xff" "b"), "a\xff" "b");                // bytes that are not UTF-8 stay
  EXPECT_EQ(nfkc("\u3002"), "\u3002");
  EXPECT_EQ(nfkc_dots("a\u3002b\uff0ec\uff61d"), "a.b.c.d");
  EXPECT_EQ(fold_case("\u212aill"), "kill");                // Kelvin sign
  EXPECT_EQ(fold_case("BLOCK"), "block");
  EXPECT_EQ(fold_case("s\u0441an"), "s\u0441an");          // a Cyrillic look-alike stays itself
  EXPECT_EQ(fold_name("\uff24\uff23-01"), "dc-01");
  EXPECT_EQ(fold_name("STRASSE"), fold_name("stra\u00dfe"));
}

}  // namespace
}  // namespace qorv::support
