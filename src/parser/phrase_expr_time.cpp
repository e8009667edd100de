// Time and date phrases, the random values whose second words are tested
// after "random", and `make crypto random`. Ranks interleave with the rows of
// the other families: after "random" the second words in 10, seed 20, true 30,
// whole 40, bytes 50, decimal 60; after "time" uuid 10, out 20, zone 30,
// stamp 40, passed 50, difference 60; after "make" crypto 10; after "read"
// and "write" date 10.
#include <array>

#include "parser/phrase_expr.h"

namespace qorv::parser {
namespace {

constexpr std::array kTimeRows = {
    // form, exact, result, args, rank, always
    PhraseRow{"now", "", "now", "", 0, true},
    PhraseRow{"today", "", "today", "", 0, true},
    PhraseRow{"read date A", "", "time_parse", "A", 10},
    PhraseRow{"utc time A", "", "utc", "A"},
    PhraseRow{"local time A", "", "local", "A"},
    PhraseRow{"from time stamp A", "", "from_timestamp", "A"},
    PhraseRow{"day of week A", "", "weekday", "A"},
    PhraseRow{"month of year A", "", "month", "A"},
    PhraseRow{"year number A", "", "year", "A"},
    PhraseRow{"start of day A", "", "start_of_day", "A"},
    PhraseRow{"end of day A", "", "end_of_day", "A"},
    PhraseRow{"repeat every A", "", "interval", "A"},
    PhraseRow{"write date [with] A [in] B", "date with in", "format_time", "B A", 10},
    PhraseRow{"time uuid", "uuid", "uuid_v7", "", 10},
    PhraseRow{"time passed A B", "passed", "elapsed", "A B", 50},
    PhraseRow{"time difference A B", "difference", "elapsed", "A B", 60},
    PhraseRow{"random in [range] A B", "in range", "range", "A B", 10},
    PhraseRow{"random seed A", "seed", "seed", "A", 20},
    PhraseRow{"random whole [number]", "whole", "int", "", 40},
    PhraseRow{"random decimal", "decimal", "float", "", 60},
    PhraseRow{"make crypto random A", "crypto random", "bytes", "A", 10},
};

}  // namespace

std::span<const PhraseRow> time_phrase_rows() { return kTimeRows; }

}  // namespace qorv::parser
