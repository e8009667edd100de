// Maps, privileges, pattern searches, list aggregates and mixing. Several
// rows put the written second argument first (`get k in m` is map_get(m, k)).
// After "map" the ranks are new 10, has 20, keys 30, items 40, values 50,
// length 60; after "remove" the word-led row 20 follows `remove duplicates`.
#include <array>

#include "parser/phrase_expr.h"

namespace qorv::parser {
namespace {

constexpr std::array kMapsRows = {
    // form, exact, result, args, rank, always
    PhraseRow{"get access list A", "access list", "acl_get", "A", 10},
    PhraseRow{"get ?w [from [map]] A [in] B", "from map in", "map_get", "B A", 20, true},
    PhraseRow{"map new", "new", "map_new", "", 10},
    PhraseRow{"map has [key] A [in] B", "has key in", "map_contains_key", "B A", 20},
    PhraseRow{"map keys A", "keys", "map_keys", "A", 30},
    PhraseRow{"map items A", "items", "map_items", "A", 40},
    PhraseRow{"map values A", "values", "map_values", "A", 50},
    PhraseRow{"map length A", "length", "map_len", "A", 60},
    PhraseRow{"put key A [value] B [in] [map] C", "key value in map", "map_put", "C A B", 10},
    PhraseRow{"put in map A B [into] C", "in map into", "map_put", "C A B", 20},
    PhraseRow{"remove ?w [from [map]] A [in] B", "from map in", "map_remove", "B A", 20, true},
    PhraseRow{"merge maps A B", "maps", "map_extend", "A B"},
    PhraseRow{"clear map A", "map", "map_clear", "A"},
    PhraseRow{"drop rights", "rights", "drop_priv", ""},
    PhraseRow{"raise rights", "rights", "elevate", ""},
    // Only the lower-case "find" selects `find all`; "grab all" in any case.
    PhraseRow{"find all A [in] B", "find all in", "regex_find_all", "B A", 10},
    PhraseRow{"find ?w [with [pattern]] A [in] B", "with pattern in", "regex_find", "B A", 20, true},
    PhraseRow{"grab all A [in] B", "all in", "regex_captures_all", "B A", 10},
    PhraseRow{"grab ?w [with [pattern]] A [in] B", "with pattern in", "regex_captures", "B A", 20,
              true},
    PhraseRow{"glob matches A [in] B", "matches in", "glob_is_match", "B A"},
    PhraseRow{"pattern matches A [in] B", "matches in", "regex_is_match", "B A"},
    PhraseRow{"mix between A B by C", "", "lerp", "A B C"},
    PhraseRow{"sum all A", "all", "sum", "A"},
    PhraseRow{"count all A", "all", "len", "A"},
    PhraseRow{"multiply all A", "all", "product", "A"},
    PhraseRow{"smallest item A", "item", "min", "A"},
    PhraseRow{"largest item A", "item", "max", "A"},
    PhraseRow{"take first A [from] B", "first from", "take", "B A"},
    PhraseRow{"skip first A [from] B", "first from", "skip", "B A"},
};

}  // namespace

std::span<const PhraseRow> map_phrase_rows() { return kMapsRows; }

}  // namespace qorv::parser
