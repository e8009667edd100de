// Text functions, the second words after "TEXT", mathematics and the
// constructors led by "Make".
#include "phrase_cases.h"

namespace qorv::parser::test {
namespace {

// Runs a table of short sources through phrase_of and compares each result with one expected
// string. That string holds the parsed expression and, after a bar, the tokens left unread, so a
// case pins both the meaning of a phrase and the place where it stops. Where a required argument
// is missing, as with a lone "slug", the table expects kEof instead. The fixture is empty and the
// cases share no state, so they can run in any order.
class TextMath : public testing::TestWithParam<Case> {};
// Comparing the whole string makes the unread tokens count too. In "Make map x" the phrase ends
// after "map" and x must stay behind the bar; a parser that swallowed x would fail here even
// though the expression is right. Numbers print differently on the two sides: a parsed 3 shows as
// 3.0, an unread 2 as IntLit(2).
TEST_P(TextMath, Parses) { EXPECT_EQ(phrase_of(GetParam().src), GetParam().want); }
// Many rows come in pairs, with and without the optional words, and both must give the same call.
// When no phrase fits, the first word becomes a plain name, but words matched on the way are not
// put back: "log base 2 x" leaves 2 and x, and "base" is gone. Operators bind before arguments are
// counted, so "minimum 1 -2" is one subtraction and lacks its second argument, while "minimum a
// and b c" has two. Letter case matters for some words: "arc Cosine" works, "TEXT Has" does not.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextMath,
    testing::Values(
        // text functions
        Case{"title text s", "titlecase(s)"}, Case{"title string x", "titlecase(x)"},
        Case{"title s", "titlecase(s)"}, Case{"title -x", "(title Sub x)"},
        Case{"title text -x", "(title Sub x)"},
        Case{"Trim START x", "trim_start(x)"}, Case{"trim end x", "trim_end(x)"},
        Case{"trim text x", "trim(x)"}, Case{"trim x", "trim(x)"}, Case{"trim -x", "(trim Sub x)"},
        Case{"slug text s", "slug(s)"}, Case{"slug -x", "slug((Neg x))"}, Case{"slug", kEof},
        Case{"escape text s", "html_escape(s)"}, Case{"unescape s", "html_unescape(s)"},
        Case{"join text xs with sep", "join(xs, sep)"}, Case{"join xs sep", "join(xs, sep)"},
        Case{"split text s by d", "split(s, d)"}, Case{"split s d", "split(s, d)"},
        Case{"replace in text s a with b", "replace(s, a, b)"}, Case{"replace s a b", "replace(s, a, b)"},
        Case{"replace text in s a b", "replace(in, s, a) | Identifier(\"b\")"},
        Case{"list has 3 items", "contains(items, 3.0)"}, Case{"list has x in xs", "contains(xs, x)"},
        Case{"add to list xs x", "append(xs, x)"}, Case{"add to x", "add | Identifier(\"x\")"},
        Case{"add x", "add | Identifier(\"x\")"},
        // the second words after "TEXT"
        Case{"TEXT trim s", "trim(s)"}, Case{"TEXT title s", "titlecase(s)"},
        Case{"TEXT join xs with sep", "join(xs, sep)"}, Case{"TEXT split s by d", "split(s, d)"},
        Case{"TEXT replace s a with b", "replace(s, a, b)"},
        Case{"TEXT has \"x\" in s", "contains(s, \"x\")"},
        Case{"TEXT Has \"x\" in s", "TEXT | Identifier(\"Has\") StringLit(\"x\") In Identifier(\"s\")"},
        Case{"TEXT starts with p in s", "starts_with(s, p)"}, Case{"TEXT ends with p s", "ends_with(s, p)"},
        Case{"TEXT ends p s", "ends_with(s, p)"},
        Case{"TEXT distance a b", "levenshtein(a, b)"},
        Case{"TEXT is empty s", "(len(s) Eq 0.0)"}, Case{"TEXT is s", "TEXT | Identifier(\"s\")"},
        // mathematics
        Case{"absolute value x", "abs(x)"}, Case{"absolute x", "abs(x)"}, Case{"floor x", "floor(x)"},
        Case{"round value x", "round(x)"}, Case{"ceiling x", "ceil(x)"}, Case{"truncate x", "trunc(x)"},
        Case{"truncate file x", "trunc(file) | Identifier(\"x\")"},
        Case{"fraction part x", "fract(x)"}, Case{"clamp value x 0 1", "clamp(x, 0.0, 1.0)"},
        Case{"minimum a b", "min(a, b)"}, Case{"minimum 1 -2", kEof},
        Case{"minimum a and b c", "min((a And b), c)"},
        Case{"maximum a b", "max(a, b)"}, Case{"hypotenuse a b", "hypot(a, b)"},
        Case{"square root x", "sqrt(x)"}, Case{"square x", "square | Identifier(\"x\")"},
        Case{"cube root x", "cbrt(x)"},
        Case{"power with 2 3", "pow(2.0, 3.0)"}, Case{"power 2 3", "pow(2.0, 3.0)"},
        Case{"exponential x", "exp(x)"}, Case{"exponential", kEof},
        Case{"natural log x", "ln(x)"}, Case{"log base two x", "log2(x)"},
        Case{"LOG BASE TEN x", "log10(x)"},
        Case{"log base 2 x", "log | IntLit(2) Identifier(\"x\")"}, Case{"log x", "log | Identifier(\"x\")"},
        Case{"sine x", "sin(x)"}, Case{"cosine x", "cos(x)"}, Case{"tangent x", "tan(x)"},
        Case{"arc sine x", "asin(x)"}, Case{"arc Cosine x", "acos(x)"}, Case{"arc tangent x", "atan(x)"},
        Case{"arc x", "arc | Identifier(\"x\")"},
        Case{"hyperbolic sine x", "sinh(x)"}, Case{"hyperbolic COSINE x", "cosh(x)"},
        Case{"hyperbolic tangent x", "tanh(x)"}, Case{"hyperbolic x", "hyperbolic | Identifier(\"x\")"},
        Case{"Sign of number x", "signum(x)"}, Case{"Sign of x", "signum(x)"}, Case{"Sign x", "signum(x)"},
        Case{"Is infinite x", "is_infinite(x)"},
        // constructors and files
        Case{"Make map", "map_new()"}, Case{"Make map x", "map_new() | Identifier(\"x\")"},
        Case{"Make text", "\"\""}, Case{"Make TEXT", "\"\""},
        Case{"make text", "\"\" | TyText"},
        Case{"Make pattern \"a+\"", "\"a+\""}, Case{"Make Pattern x", "Make | Identifier(\"Pattern\") Identifier(\"x\")"},
        Case{"open file p", "fs_open(p)"}));

}  // namespace
}  // namespace qorv::parser::test
