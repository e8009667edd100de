// Text algorithms and glob matching of the library, beyond what the builtin
// tables already show.
#include <gtest/gtest.h>

#include <string>

#include "stdlib/glob.h"
#include "stdlib/text_algorithms.h"

namespace qorv::stdlib {
namespace {

TEST(TextAlgorithms, MaskSecret) {
  EXPECT_EQ(mask_secret("x"), "****");
  EXPECT_EQ(mask_secret(std::string(100, 'k')), "****");
  EXPECT_EQ(mask_secret(""), "");
}

TEST(TextAlgorithms, TrimUsesWhiteSpaceProperty) {
  // Every White_Space character is trimmed; the zero-width space is not white space.
  const std::string ws =
      "\t\n\v\f\r \u0085\u00a0\u1680\u2000\u2005\u200a\u2028\u2029\u202f\u205f\u3000";
  EXPECT_EQ(str_trim(ws + "x y" + ws), "x y");
  EXPECT_EQ(str_trim("\u200bx\u200b"), "\u200bx\u200b");
  EXPECT_EQ(str_trim(ws), "");
}

TEST(TextAlgorithms, CaseMappingIsFull) {
  EXPECT_EQ(str_upper("straße"), "STRASSE");
  EXPECT_EQ(str_upper("ﬁ"), "FI");
  EXPECT_EQ(str_lower("ΑΣ"), "ας");  // final sigma in context
  EXPECT_EQ(str_upper("i"), "I");   // root locale, not Turkish
}

TEST(TextAlgorithms, InvalidUtf8DoesNotBreakAnything) {
  const std::string bad = "a\xff\xfe";
  EXPECT_EQ(str_len(bad), 3u);
  EXPECT_EQ(str_split(bad, "").size(), 3u);
  EXPECT_EQ(text_levenshtein("\xff", "\xfe"), 1u);
  EXPECT_EQ(text_levenshtein("\xff", "\xff"), 0u);
  EXPECT_EQ(text_slug("A\xff-b"), "a-b");
  EXPECT_EQ(str_trim(" \xff "), "\xff");
  (void)str_upper(bad);
  (void)text_titlecase(bad);
}

TEST(TextAlgorithms, Levenshtein) {
  EXPECT_EQ(text_levenshtein("kitten", "sitting"), 3u);
  EXPECT_EQ(text_levenshtein("abc", ""), 3u);
  EXPECT_EQ(text_levenshtein("", ""), 0u);
  EXPECT_EQ(text_levenshtein("flaw", "lawn"), 2u);
  EXPECT_EQ(text_levenshtein("日本語", "日本"), 1u);
}

TEST(Glob, Translation) {
  EXPECT_EQ(glob_to_regex("*.t?t"), "^.*\\.t.t$");
  EXPECT_EQ(glob_to_regex("$()+.[\\]^{|}"), "^\\$\\(\\)\\+\\.\\[\\\\\\]\\^\\{\\|\\}$");
  EXPECT_EQ(glob_to_regex(""), "^$");
}

TEST(Glob, Cases) {
  struct Row {
    const char* text;
    const char* pattern;
    bool match;
  };
  const Row rows[] = {
      {"report.txt", "*.txt", true},   {"reportXtxt", "*.txt", false}, {"a/b/c", "a*c", true},
      {"ab", "a?", true},              {"ab", "a??", false},           {"a[1]", "a[1]", true},
      {"a\nb", "*", false},            {"", "*", true},                {"", "?", false},
      {"é", "?", true},                {"a\\b", "a\\b", true},         {"ab", "a\\b", false},
      {"A.TXT", "*.txt", false},       {"x{1}", "x{1}", true},         {"a|b", "a|b", true},
      {"a", "a|b", false},             {"$1", "$?", true},             {"abc", "", false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.text) + " ~ " + r.pattern);
    EXPECT_EQ(glob_is_match(r.text, r.pattern), r.match);
  }
}

}  // namespace
}  // namespace qorv::stdlib
