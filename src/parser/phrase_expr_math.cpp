// Mathematical phrases. Rows that share leading words ("arc tangent",
// "power with", "log base") are alternatives after that prefix: the longer
// form first, then the shorter one from where it stopped. After "is" the
// ranks are infinite 50 and not a number 60.
#include <array>

#include "parser/phrase_expr.h"

namespace qorv::parser {
namespace {

constexpr std::array kMathRows = {
    // form, exact, result, args, rank, always
    PhraseRow{"absolute [value] A", "", "abs", "A", 0, true},
    PhraseRow{"floor [value] A", "", "floor", "A", 0, true},
    PhraseRow{"round [value] A", "", "round", "A", 0, true},
    PhraseRow{"ceiling [value] A", "", "ceil", "A", 0, true},
    PhraseRow{"truncate [value] A", "", "trunc", "A", 0, true},
    PhraseRow{"fraction [part] A", "", "fract", "A", 0, true},
    PhraseRow{"clamp [value] A B C", "", "clamp", "A B C", 0, true},
    PhraseRow{"minimum A B", "", "min", "A B", 0, true},
    PhraseRow{"maximum A B", "", "max", "A B", 0, true},
    PhraseRow{"hypotenuse A B", "", "hypot", "A B", 0, true},
    PhraseRow{"square root A", "", "sqrt", "A"},
    PhraseRow{"cube root A", "", "cbrt", "A"},
    PhraseRow{"power with integer A B", "", "powi", "A B", 10},
    PhraseRow{"power [with] A B", "", "pow", "A B", 20, true},
    PhraseRow{"exponential A", "", "exp", "A", 0, true},
    PhraseRow{"natural log A", "", "ln", "A"},
    PhraseRow{"log base two A", "", "log2", "A", 10},
    PhraseRow{"log base ten A", "", "log10", "A", 20},
    PhraseRow{"sine A", "", "sin", "A", 0, true},
    PhraseRow{"cosine A", "", "cos", "A", 0, true},
    PhraseRow{"tangent A", "", "tan", "A", 0, true},
    PhraseRow{"arc sine A", "", "asin", "A", 10},
    PhraseRow{"arc cosine A", "", "acos", "A", 20},
    PhraseRow{"arc tangent two A B", "", "atan2", "A B", 30},
    PhraseRow{"arc tangent A", "", "atan", "A", 40},
    PhraseRow{"hyperbolic sine A", "", "sinh", "A", 10},
    PhraseRow{"hyperbolic cosine A", "", "cosh", "A", 20},
    PhraseRow{"hyperbolic tangent A", "", "tanh", "A", 30},
    PhraseRow{"sign [of [number]] A", "", "signum", "A", 0, true},
    PhraseRow{"is infinite A", "", "is_infinite", "A", 50},
    PhraseRow{"is not a number A", "", "is_nan", "A", 60},
};

}  // namespace

std::span<const PhraseRow> math_phrase_rows() { return kMathRows; }

}  // namespace qorv::parser
