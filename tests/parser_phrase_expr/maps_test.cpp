// Maps, privileges, pattern searches, aggregates, optional values and the
// mathematical phrases that extend earlier ones.
#include "phrase_cases.h"

namespace qorv::parser::test {
namespace {

// One table serves several families of phrases because they share first words: `get` leads to both
// map and access list calls, and `find` to a single search or a search for all matches.
class MapsPatternsAggregates : public testing::TestWithParam<Case> {};
// A `want` of `kEof` marks a phrase that was recognised and then lacked an operand, as in `sum
// all`. That differs from `sum x`, where no phrase matches and the plain name is returned with `x`
// unread.
TEST_P(MapsPatternsAggregates, Parses) { EXPECT_EQ(phrase_of(GetParam().src), GetParam().want); }
// The container or text is written last but passed first: `get k in m` gives `map_get(m, k)`.
// Linking words are mostly optional, yet each rule accepts its own set: `put in map k v into m`
// skips `into`, while `put key k value v into m` takes `into` as the map and leaves `m`. Capitals
// can change the reading too, since `Find all x in t` takes `all` as the pattern. `use this when
// none x 0` needs a second `this` to match. Read numbers show as `3.0`, unread ones as tokens such
// as `IntLit(1)`.
INSTANTIATE_TEST_SUITE_P(
    Cases, MapsPatternsAggregates,
    testing::Values(
        // maps
        Case{"get k in m", "map_get(m, k)"}, Case{"get k m", "map_get(m, k)"},
        Case{"get from map k in m", "map_get(m, k)"}, Case{"Get from k in m", "map_get(m, k)"},
        Case{"get access list f", "acl_get(f)"}, Case{"get access k m", "map_get(m, k)"},
        Case{"get \"k\" in m", "get | StringLit(\"k\") In Identifier(\"m\")"},
        Case{"map has key k in m", "map_contains_key(m, k)"}, Case{"map has k m", "map_contains_key(m, k)"},
        Case{"map has k", kEof},
        Case{"MAP new", "map_new()"}, Case{"map foo", "map | Identifier(\"foo\")"},
        Case{"map New", "map | Identifier(\"New\")"},
        Case{"map keys m", "map_keys(m)"}, Case{"map values m", "map_values(m)"},
        Case{"put key k value v in map m", "map_put(m, k, v)"}, Case{"put key k v m", "map_put(m, k, v)"},
        Case{"put key k value v into m", "map_put(into, k, v) | Identifier(\"m\")"},
        Case{"put in map k v into m", "map_put(m, k, v)"}, Case{"put in map k v m", "map_put(m, k, v)"},
        Case{"put in x", "put | Identifier(\"x\")"},
        Case{"remove from map k in m", "map_remove(m, k)"}, Case{"remove k m", "map_remove(m, k)"},
        Case{"remove from k m", "map_remove(m, k)"}, Case{"remove duplicates x", "unique(x)"},
        Case{"remove 1", "remove | IntLit(1)"},
        Case{"merge maps a b", "map_extend(a, b)"}, Case{"clear map m", "map_clear(m)"},
        Case{"clear map", kEof},
        // privileges
        Case{"drop rights x", "drop_priv() | Identifier(\"x\")"}, Case{"raise rights", "elevate()"},
        Case{"drop Rights", "drop | Identifier(\"Rights\")"},
        // pattern searches
        Case{"find with pattern \"a\" in t", "regex_find(t, \"a\")"},
        Case{"find p t", "regex_find(t, p)"},
        Case{"find \"a\" in t", "find | StringLit(\"a\") In Identifier(\"t\")"},
        Case{"find all p in t", "regex_find_all(t, p)"},
        Case{"Find all x in t", "regex_find(x, all) | In Identifier(\"t\")"},
        Case{"grab all p in t", "regex_captures_all(t, p)"}, Case{"GRAB all p t", "regex_captures_all(t, p)"},
        Case{"grab with pattern p in t", "regex_captures(t, p)"}, Case{"grab with p t", "regex_captures(t, p)"},
        Case{"glob matches pat in name", "glob_is_match(name, pat)"},
        // aggregates
        Case{"SUM all x", "sum(x)"}, Case{"Sum All x", "Sum | Identifier(\"All\") Identifier(\"x\")"},
        Case{"sum x", "sum | Identifier(\"x\")"}, Case{"sum all", kEof},
        Case{"count all x", "len(x)"}, Case{"multiply all x", "product(x)"},
        Case{"smallest item xs", "min(xs)"}, Case{"largest item xs", "max(xs)"},
        Case{"largest x", "largest | Identifier(\"x\")"},
        Case{"take first 3 from xs", "take(xs, 3.0)"}, Case{"take first 3 xs", "take(xs, 3.0)"},
        Case{"take first n", kEof}, Case{"skip first 2 from xs", "skip(xs, 2.0)"},
        // optional values
        Case{"use This IF None a b", "unwrap_or(a, b)"},
        Case{"use this when none x 0", "use | When Identifier(\"none\") Identifier(\"x\") IntLit(0)"},
        Case{"use this this when none x 0", "unwrap_or(x, 0.0)"},
        Case{"use this this if none x 0", "unwrap_or(x, 0.0)"},
        Case{"use this this none x 0", "unwrap_or(x, 0.0)"},
        Case{"use this If x", "use | Identifier(\"x\")"},
        Case{"Use this this when none x 0",
             "Use | Identifier(\"this\") When Identifier(\"none\") Identifier(\"x\") IntLit(0)"},
        // mathematics
        Case{"arc tangent two y x", "atan2(y, x)"}, Case{"ARC Tangent TWO y x", "atan2(y, x)"},
        Case{"power with integer a b", "powi(a, b)"}, Case{"power with a b", "pow(a, b)"},
        Case{"Is not a number x", "is_nan(x)"}, Case{"Is not a Number x", "is_nan(x)"},
        Case{"Is not x", "Is | Identifier(\"x\")"}, Case{"Is not a x", "Is | Identifier(\"x\")"}));

}  // namespace
}  // namespace qorv::parser::test
