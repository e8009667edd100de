// Text algorithms and glob matching of the library, beyond what the builtin
// tables already show.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "stdlib/glob.h"
#include "stdlib/text_algorithms.h"

namespace qorv::stdlib {
namespace {

// Calls the text functions and the glob matcher directly, mostly with fixed inputs and exact
// outputs. The edit distance is also compared with a plain table computed here, on texts drawn
// from a generator with a fixed start value, so a failing round comes back on the next run. Glob
// patterns are checked as the regex they turn into and again as match results.
TEST(TextAlgorithms, MaskSecret) {
  // One character and a hundred give the same four stars, so the mask does not show how long the
  // secret is; only an empty text stays empty.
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
  // The bytes 0xff and 0xfe cannot occur in UTF-8. Each one counts as a character of its own,
  // which makes the length 3.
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

// The two-row table, the plain form of the distance.
std::size_t levenshtein_by_table(const std::vector<char32_t>& x, const std::vector<char32_t>& y) {
  // Two rows are enough: prev[j] is the distance from the first i - 1 characters of x to the first
  // j of y, and cur is the row for i.
  std::vector<std::size_t> prev(y.size() + 1), cur(y.size() + 1);
  for (std::size_t j = 0; j <= y.size(); ++j) prev[j] = j;
  for (std::size_t i = 1; i <= x.size(); ++i) {
    cur[0] = i;
    for (std::size_t j = 1; j <= y.size(); ++j)
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (x[i - 1] == y[j - 1] ? 0 : 1)});
    // The finished row moves into prev, so the result is read from there. With an empty x the loop
    // never runs and prev still holds the right answer, the length of y.
    std::swap(prev, cur);
  }
  return prev[y.size()];
}

TEST(TextAlgorithms, LevenshteinMatchesTheTableAcrossBands) {
  // Lengths on both sides of the 64-row bands, few letters (many matches)
  // and a multi-byte one.
  const char32_t letters[] = {U'a', U'b', U'c', U'\u00e9'};
  std::uint32_t state = 1;
  // The state wraps at 32 bits and the shift keeps its top 8, giving 0 to 255. Modulo 200 the
  // lengths run from 0 to 199, which reaches a fourth band of 64.
  auto next = [&] { return (state = state * 1664525 + 1013904223) >> 24; };
  for (int round = 0; round < 60; ++round) {
    std::vector<char32_t> x(next() % 200), y(next() % 200);
    for (auto& c : x) c = letters[next() % 4];
    for (auto& c : y) c = letters[next() % (round % 2 ? 2 : 4)];
    // The table compares code points while the library takes UTF-8. The accented letter becomes
    // two bytes, so a distance counted in bytes would disagree.
    auto utf8 = [](const std::vector<char32_t>& cps) {
      std::string s;
      for (char32_t c : cps) s += c == U'\u00e9' ? "\u00e9" : std::string(1, static_cast<char>(c));
      return s;
    };
    EXPECT_EQ(text_levenshtein(utf8(x), utf8(y)), levenshtein_by_table(x, y)) << utf8(x) << " / " << utf8(y);
  }
  EXPECT_EQ(text_levenshtein(std::string(130, 'a'), std::string(64, 'a')), 66u);
}

TEST(TextAlgorithms, LevenshteinStopsWhenItsPaceSaysSo) {
  // This callback refuses at once, and the result must then test false. Run to the end, the
  // distance would be 1000.
  const Pace stop{[](const void*) { return false; }, nullptr};
  EXPECT_FALSE(text_levenshtein(std::string(1000, 'a'), std::string(1000, 'b'), stop));
}

TEST(Glob, Translation) {
  EXPECT_EQ(glob_to_regex("*.t?t"), "^.*\\.t.t$");
  // Brackets, braces and the bar are escaped like the other regex signs, so a glob has no classes
  // or alternatives, only the two wildcards.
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
