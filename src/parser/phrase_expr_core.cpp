// Phrases whose results the primary-expression parser builds itself: random
// values, shuffling and picking, identifiers and time helpers. Ranks leave
// room for the rows of other families with the same first word: after
// "random" the second words in, seed, true, whole, bytes, decimal; after
// "time" uuid, out, zone, stamp, passed, difference.
#include <array>

#include "parser/phrase_expr.h"

namespace qorv::parser {
namespace {

constexpr std::array kCoreRows = {
    // form, exact, result, args, rank, always
    PhraseRow{"random true [or] [false]", "true or false", "bool", "", 30},
    PhraseRow{"random bytes A", "bytes", "bytes", "A", 50},
    PhraseRow{"shuffle [random] A", "random", "shuffle", "A", 0, true},
    PhraseRow{"pick ? [random] [from] A", "random from", "choose", "A", 0, true},
    PhraseRow{"uuid", "", "uuid", "", 0, true},
    PhraseRow{"time out A", "", "timeout", "A", 20},
    PhraseRow{"time zone A", "", "timezone", "A", 30},
    PhraseRow{"time stamp", "", "timestamp", "", 40},
};

}  // namespace

std::span<const PhraseRow> core_phrase_rows() { return kCoreRows; }

}  // namespace qorv::parser
