// Option and result values. After "is" the ranks are success 10, failure 20,
// ahead of the file, number and path tests of the other families. The two
// "use this" rows stand far apart: the first is tried before every other
// "use" row, the exact one last.
#include <array>

#include "parser/phrase_expr.h"

namespace qorv::parser {
namespace {

constexpr std::array kOptionsRows = {
    // form, exact, result, args, rank, always
    PhraseRow{"has value A", "has value", "is_some", "A"},
    PhraseRow{"has no [value] A", "has no value", "is_none", "A"},
    PhraseRow{"some A", "", "option_some", "A", 0, true},
    PhraseRow{"no [value]", "", "option_none", "", 0, true},
    PhraseRow{"success A", "", "result_ok", "A", 0, true},
    PhraseRow{"failure A", "", "result_err", "A", 0, true},
    PhraseRow{"is success A", "", "is_ok", "A", 10},
    PhraseRow{"is failure A", "", "is_err", "A", 20},
    // A stops before `or`, so `unwrap x or y` falls back to y, not to null.
    PhraseRow{"unwrap [value] A@or [or B]", "", "unwrap_or", "A B|null", 0, true},
    PhraseRow{"use this if none A B", "", "unwrap_or", "A B", 10},
    PhraseRow{"use this [when] none A B", "use this when none", "unwrap_or", "A B", 100},
};

}  // namespace

std::span<const PhraseRow> option_phrase_rows() { return kOptionsRows; }

}  // namespace qorv::parser
