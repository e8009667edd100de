// Text and list builtins through the dispatch: arguments -> exact result.
#include <cmath>
#include <limits>

#include "case_table.h"

namespace qorv::vm::testing {
namespace {

// Runs builtins from tables of a label, the builtin, its arguments and the exact result, which
// run_cases takes as a whole. The text and list tables cover ordinary calls next to missing
// arguments, arguments of the wrong kind and extreme numbers. The sort tests then fix the order
// between kinds, the order of numbers by value, and what happens to elements that tie.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Unsuitable arguments give a plain value here, not an error. The length of a number or an object
// is 0, a missing needle is found like an empty one, and sha256 without arguments gives the hash
// of the empty text. A repeat count of 2.9 is cut to 2, while a negative, NaN or impossibly large
// count gives an empty text.
TEST(TextBuiltins, Cases) {
  // Replacement goes from left to right without overlap: in "aaa" the first "aa" becomes "b" and
  // one "a" is left, giving "ba". An empty search text matches before each character and at the
  // end, so "ab" becomes "-a-b-". In a slug, "a ! b" loses the "!" and its two spaces merge into
  // one hyphen, while "a!b" has no separator and becomes "ab".
  run_cases({
      {"len counts characters", kLen, {T("héllo")}, 5},
      {"len of a list", kLen, {L({1, 2, 3})}, 3},
      {"len of a number", kLen, {42}, 0},
      {"len of an object", kLen, {O({{"a", 1}})}, 0},
      {"upper maps fully", kUpper, {T("straße")}, T("STRASSE")},
      {"upper of accented", kUpper, {T("héllo ǆ")}, T("HÉLLO Ǆ")},
      {"lower", kLower, {T("ÀB İ")}, T("àb i̇")},
      {"trim unicode white space", kTrim, {T("\u3000\u00a0 a b\t\n\u2029")}, T("a b")},
      {"trim keeps inner space", kTrim, {T("  ")}, T("")},
      {"contains", kContains, {T("abc"), T("bc")}, true},
      {"contains empty needle", kContains, {T("abc"), T("")}, true},
      {"contains missing needle", kContains, {T("abc")}, true},
      {"contains no", kContains, {T("abc"), T("x")}, false},
      {"replace all occurrences", kReplace, {T("aaa"), T("aa"), T("b")}, T("ba")},
      {"replace empty from", kReplace, {T("ab"), T(""), T("-")}, T("-a-b-")},
      {"replace empty from by characters", kReplace, {T("é"), T(""), T("-")}, T("-é-")},
      {"split keeps empty pieces", kSplit, {T("a,b,"), T(",")}, L({T("a"), T("b"), T("")})},
      {"split by empty separator", kSplit, {T("abé"), T("")}, L({T("a"), T("b"), T("é")})},
      {"split empty text", kSplit, {T(""), T(",")}, L({T("")})},
      {"split empty text by empty", kSplit, {T(""), T("")}, L({})},
      {"join display texts", kJoin, {L({1, T("a"), true}), T("-")}, T("1-a-true")},
      {"join without separator", kJoin, {L({1, 2})}, T("12")},
      {"join nested and null", kJoin, {L({L({1, Value()}), 2.5}), T(";")}, T("[1, null];2.5")},
      {"starts_with", kStartsWith, {T("abc"), T("ab")}, true},
      {"starts_with empty", kStartsWith, {T("abc"), T("")}, true},
      {"ends_with", kEndsWith, {T("abc"), T("bc")}, true},
      {"ends_with no", kEndsWith, {T("abc"), T("ab")}, false},
      {"slug", kSlug, {T("  Hello, World!  ")}, T("hello-world")},
      {"slug runs", kSlug, {T("foo__bar--baz")}, T("foo-bar-baz")},
      {"slug drops non-ascii", kSlug, {T("Café Noir")}, T("caf-noir")},
      {"slug of separators only", kSlug, {T("---")}, T("")},
      {"slug dropped char inside run", kSlug, {T("a ! b")}, T("a-b")},
      {"slug dropped char joins", kSlug, {T("a!b")}, T("ab")},
      {"titlecase", kTitlecase, {T("hello wORLD")}, T("Hello WORLD")},
      {"titlecase punctuation", kTitlecase, {T("o'neil-smith")}, T("O'Neil-Smith")},
      {"titlecase digits start words", kTitlecase, {T("3rd place")}, T("3rd Place")},
      {"titlecase full mapping", kTitlecase, {T("ßa élan")}, T("SSa Élan")},
      {"levenshtein", kLevenshtein, {T("kitten"), T("sitting")}, 3},
      {"levenshtein empty", kLevenshtein, {T(""), T("abc")}, 3},
      {"levenshtein characters", kLevenshtein, {T("é"), T("e")}, 1},
      {"levenshtein no transposition", kLevenshtein, {T("ab"), T("ba")}, 2},
      {"sha256", kSha256, {T("abc")},
       T("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad")},
      {"sha256 of nothing", kSha256, {},
       T("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855")},
      {"repeat drops fraction", kRepeat, {T("ab"), 2.9}, T("abab")},
      {"repeat negative", kRepeat, {T("ab"), -1}, T("")},
      {"repeat non-number", kRepeat, {T("ab"), T("x")}, T("")},
      {"repeat number text", kRepeat, {T("ab"), T("2")}, T("abab")},
      {"repeat nan", kRepeat, {T("ab"), kNaN}, T("")},
      {"repeat empty text huge count", kRepeat, {T(""), 1e300}, T("")},
      {"repeat beyond memory", kRepeat, {T("ab"), 1e300}, T("")},
      {"repeat beyond memory, infinite", kRepeat, {T("ab"), kInf}, T("")},
  });
}

// Append treats a non-list as an empty list, so the new element stands alone in the result.
// Without an element it adds nothing, but an explicit null is added. For a non-list, last gives
// null, and map and unique give an empty list.
TEST(ListBuiltins, Cases) {
  // Unique keeps the first of equal elements, and its equality differs from == on doubles: two NaN
  // collapse into one, while 0.0 and -0.0 both stay. The number 1 and the text "1" differ in kind,
  // so both stay too.
  run_cases({
      {"append", kAppend, {L({1}), 2}, L({1, 2})},
      {"append alone adds nothing", kAppend, {L({1})}, L({1})},
      {"append null", kAppend, {L({1}), Value()}, L({1, Value()})},
      {"append to a non-list", kAppend, {T("x"), 2}, L({2})},
      {"append a list as one element", kAppend, {L({1}), L({2, 3})}, L({1, L({2, 3})})},
      {"first of empty", kFirst, {L({})}, Value()},
      {"first", kFirst, {L({T("a"), 2})}, T("a")},
      {"last of a text", kLast, {T("abc")}, Value()},
      {"last", kLast, {L({T("a"), 2})}, 2},
      {"filter copies", kFilter, {L({1, 2, 3}), T("f")}, L({1, 2, 3})},
      {"map copies", kMap, {L({1, 2, 3}), 7}, L({1, 2, 3})},
      {"map of a non-list", kMap, {5}, L({})},
      {"unique by kind and content", kUnique, {L({1, T("1"), 1, T("1")})}, L({1, T("1")})},
      {"unique NaN duplicates", kUnique, {L({kNaN, kNaN})}, L({kNaN})},
      {"unique keeps zero and minus zero", kUnique, {L({0.0, -0.0})}, L({0.0, -0.0})},
      {"unique lists and objects", kUnique,
       {L({L({1}), O({{"a", 1}}), L({1}), O({{"a", 1}}), O({{"a", 2}})})},
       L({L({1}), O({{"a", 1}}), O({{"a", 2}})})},
      {"unique of a non-list", kUnique, {T("aa")}, L({})},
  });
}

// Numbers come first, then texts, then booleans, then everything else. That last group has no
// order of its own: null and a list stay as they were given.
TEST(SortBuiltin, KindsThenValues) {
  // Texts compare by their UTF-8 bytes: "B" (0x42) comes before "a" (0x61), and "é", which starts
  // with 0xC3, comes after "z" (0x7A).
  run_cases({
      {"kinds in order", kSort, {L({true, T("b"), 2, Value(), T("a"), 1})},
       L({1, 2, T("a"), T("b"), true, Value()})},
      {"texts by bytes", kSort, {L({T("b"), T("B"), T("a")})}, L({T("B"), T("a"), T("b")})},
      {"others keep input order", kSort, {L({Value(), L({1}), false})}, L({false, Value(), L({1})})},
      {"booleans false first", kSort, {L({true, false, true})}, L({false, true, true})},
      {"texts by bytes, not characters", kSort, {L({T("é"), T("z"), T("e")})},
       L({T("e"), T("z"), T("é")})},
      {"empty", kSort, {L({})}, L({})},
  });
}

// Numbers order by value: negatives in numeric order, large magnitudes by
// size, and numbers that differ below the sixth decimal do not tie.
TEST(SortBuiltin, NumbersByValue) {
  // Sorting by printed text would fail these rows: "-1" would come before "-2", and 1.0000001 and
  // 1.0000002 look the same at six decimals. NaN is neither less nor greater than any number, so
  // it needs a rule of its own, which puts it after infinity.
  run_cases({
      {"negatives", kSort, {L({-1, -2, 0})}, L({-2, -1, 0})},
      {"large numbers", kSort, {L({100000000000000.0, 20000000000000.0})},
       L({20000000000000.0, 100000000000000.0})},
      {"large negatives", kSort, {L({-1e12, -5e12, 3})}, L({-5e12, -1e12, 3})},
      {"differences below six decimals", kSort, {L({1.0000002, 1.0000001})}, L({1.0000001, 1.0000002})},
      {"fractions", kSort, {L({0.5, -0.25, 0.125})}, L({-0.25, 0.125, 0.5})},
      {"infinities and NaN", kSort, {L({kNaN, kInf, 1, -kInf})}, L({-kInf, 1, kInf, kNaN})},
  });
}

// Sort ties the two zeros although unique keeps them apart. The zero rows prove stability only if
// the comparison of results tells -0.0 from 0.0.
TEST(SortBuiltin, StableForEqualKeys) {
  // 0 and -0 are one value: they keep their input order, as do the "other" kinds.
  run_cases({
      {"zero and minus zero", kSort, {L({-0.0, 0.0, -0.0})}, L({-0.0, 0.0, -0.0})},
      {"minus zero first", kSort, {L({0.0, -0.0})}, L({0.0, -0.0})},
      {"others", kSort, {L({O({{"b", 1}}), Value(), Value(Duration{1, 0}), L({})})},
       L({O({{"b", 1}}), Value(), Value(Duration{1, 0}), L({})})},
  });
}

}  // namespace
}  // namespace qorv::vm::testing
