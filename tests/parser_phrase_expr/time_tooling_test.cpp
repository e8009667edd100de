// Time and dates, random values, compiler tooling, options and results, text
// and lists.
#include "phrase_cases.h"

namespace qorv::parser::test {
namespace {

// Checks which call each word phrase turns into, and what remains unread after it, by comparing
// the text from phrase_of with a table. A case ends in one of three ways: a complete call, a call
// or plain name followed by a bar and the unread tokens, or an error text. The error for a closing
// parenthesis found where an argument must start is used several times, so it is kept in this
// constant; the other errors are written out in their rows or come from kEof. Each case stands
// alone, so their order carries no meaning.
constexpr const char* kRParen = "error: unexpected token RParen, expected expression";

// The parameter carries the whole input and the expected text, so the fixture needs no set-up.
// GoogleTest registers suites by name, and the unnamed namespace does not hide that name: another
// fixture called the same in one test binary would clash.
class TimeToolingOptionsText : public testing::TestWithParam<Case> {};
// The expected text is matched exactly, spaces and token spelling included. For "now x + 1" it
// must be the finished call, then the bar, then Identifier, Plus and IntLit in source order, which
// shows that "now" takes no argument and leaves the sum untouched. A change in how tokens or calls
// are printed therefore breaks rows whose parsing is still right.
TEST_P(TimeToolingOptionsText, Parses) { EXPECT_EQ(phrase_of(GetParam().src), GetParam().want); }
// Missing arguments follow two rules. After "show info" a closer or comma gives the empty text and
// stays unread, but "run lint )" and "emit code, x" are errors, although both phrases accept the
// end of input. In "unwrap" the first "or" splits value from default and later ones are operators,
// so "a and b or c or d" gives (a And b) and (c Or d); with no "or" the default is null. "list" is
// skipped in "sort list xs" yet is itself the argument in "first list". Lowercase "end" is a
// keyword token, so "start of day" has no lowercase counterpart.
INSTANTIATE_TEST_SUITE_P(
    Cases, TimeToolingOptionsText,
    testing::Values(
        // time and dates
        Case{"now", "now()"}, Case{"now x + 1", "now() | Identifier(\"x\") Plus IntLit(1)"},
        Case{"NOW", "now()"}, Case{"today", "today()"},
        Case{"read date s", "time_parse(s)"}, Case{"utc time t", "utc(t)"},
        Case{"local time t", "local(t)"}, Case{"from time stamp n", "from_timestamp(n)"},
        Case{"day of week d", "weekday(d)"}, Case{"day of d", "day | Identifier(\"d\")"},
        Case{"month of year d", "month(d)"}, Case{"year number d", "year(d)"},
        Case{"start of day t", "start_of_day(t)"}, Case{"End of day t", "end_of_day(t)"},
        Case{"end of day t", "error: unexpected token End, expected expression"},
        Case{"repeat every 5 minutes", "interval(5 Minutes)"},
        Case{"write date with f in t", "format_time(t, f)"}, Case{"write date f t", "format_time(t, f)"},
        Case{"time passed a b", "elapsed(a, b)"}, Case{"time difference a b", "elapsed(a, b)"},
        Case{"time Passed a b", "time | Identifier(\"Passed\") Identifier(\"a\") Identifier(\"b\")"},
        Case{"TIME uuid", "uuid_v7()"}, Case{"time uuid x", "uuid_v7() | Identifier(\"x\")"},
        // random values
        Case{"random whole", "int()"}, Case{"random whole number", "int()"},
        Case{"random whole NUMBER", "int()"}, Case{"random whole x", "int() | Identifier(\"x\")"},
        Case{"random Whole", "random | Identifier(\"Whole\")"},
        Case{"random decimal", "float()"}, Case{"random seed 7", "seed(7.0)"},
        Case{"random in range 1 10", "range(1.0, 10.0)"}, Case{"random in 1 10", "range(1.0, 10.0)"},
        Case{"Make crypto random 16", "bytes(16.0)"},
        Case{"Make crypto x", "Make | Identifier(\"x\")"},
        // compiler tooling: an argument left out before a closer is the empty text
        Case{"show info", "log_info(\"\")"}, Case{"show info, x", "log_info(\"\") | Comma Identifier(\"x\")"},
        Case{"show info)", "log_info(\"\") | RParen"}, Case{"show info}", "log_info(\"\") | RBrace"},
        Case{"show info]", "log_info(\"\") | RBracket"}, Case{"show info end", "log_info(\"\") | End"},
        Case{"show info msg", "log_info(msg)"}, Case{"show me", "show | Identifier(\"me\")"},
        Case{"SHOW warning w", "log_warn(w)"}, Case{"show error e", "log_error(e)"},
        Case{"show trace t", "log_trace(t)"}, Case{"show note n", "compiler_note(n)"},
        Case{"show hint h", "compiler_hint(h)"}, Case{"show tokens s", "tokens(s)"},
        Case{"show syntax tree x", "ast(x)"}, Case{"show syntax end", "ast(\"\") | End"},
        Case{"show lowered code x", "ir(x)"}, Case{"show lowered", "ir(\"\")"},
        Case{"show Info x", "show | Identifier(\"Info\") Identifier(\"x\")"},
        Case{"mark span a b", "diagnostic_span(a, b)"}, Case{"mark span a", kEof},
        Case{"run lint", "lint(\"\")"}, Case{"run lint x", "lint(x)"}, Case{"run lint )", kRParen},
        Case{"fix lint", "fix_lint(\"\")"}, Case{"format code src", "rustfmt(src)"},
        Case{"build code end", "build(\"\") | End"}, Case{"emit code", "emit(\"\")"},
        Case{"emit code )", kRParen}, Case{"emit code, x", "error: unexpected token Comma, expected expression"},
        // options and results
        Case{"has value x", "is_some(x)"},
        Case{"Has value x", "Has | Identifier(\"value\") Identifier(\"x\")"},
        Case{"has no value x", "is_none(x)"}, Case{"has no x", "is_none(x)"},
        Case{"has x", "has | Identifier(\"x\")"},
        Case{"some x", "option_some(x)"}, Case{"some", kEof}, Case{"some )", kRParen},
        Case{"no value", "option_none()"}, Case{"no", "option_none()"},
        Case{"success x", "result_ok(x)"}, Case{"failure e", "result_err(e)"},
        Case{"Is success r", "is_ok(r)"}, Case{"IS failure r", "is_err(r)"},
        Case{"is success r", "is | Identifier(\"success\") Identifier(\"r\")"},
        Case{"unwrap value x or y", "unwrap_or(x, y)"}, Case{"unwrap x OR y", "unwrap_or(x, y)"},
        Case{"unwrap x", "unwrap_or(x, null)"},
        Case{"unwrap a and b or c or d", "unwrap_or((a And b), (c Or d))"},
        Case{"unwrap x y", "unwrap_or(x, null) | Identifier(\"y\")"}, Case{"unwrap", kEof},
        // text and lists
        Case{"TEXT length s", "len(s)"}, Case{"text length s", "Text | Identifier(\"length\") Identifier(\"s\")"},
        Case{"TEXT Length s", "TEXT | Identifier(\"Length\") Identifier(\"s\")"},
        Case{"TEXT escape s", "html_escape(s)"}, Case{"TEXT unescape s", "html_unescape(s)"},
        Case{"tExt slug s", "slug(s)"}, Case{"TEXT lower s", "lower(s)"}, Case{"TEXT upper s", "upper(s)"},
        Case{"TEXT foo s", "TEXT | Identifier(\"foo\") Identifier(\"s\")"},
        Case{"lower text s", "lower(s)"}, Case{"lower s", "lower(s)"}, Case{"upper \"a\"", "upper(\"a\")"},
        Case{"lower + 1", "(lower Add 1.0)"}, Case{"lower text - 1", "(lower Sub 1.0)"},
        Case{"list length xs", "len(xs)"},
        Case{"first in list xs", "first(xs)"}, Case{"first in xs", "first(xs)"},
        Case{"first xs", "first(xs)"}, Case{"first list", "first(list)"}, Case{"first", kEof},
        Case{"last in list xs", "last(xs)"},
        Case{"sort list xs", "sort(xs)"}, Case{"sort xs", "sort | Identifier(\"xs\")"},
        Case{"remove duplicates list xs", "unique(xs)"}, Case{"remove duplicates from xs", "unique(xs)"},
        Case{"remove duplicates xs", "unique(xs)"}, Case{"remove duplicates from list xs", "unique(xs)"},
        Case{"Make list", "[]"}, Case{"Make list with", "[]"}, Case{"Make list with room 10", "[]"},
        Case{"Make list with room )", "[] | RParen"}, Case{"Make list x", "[] | Identifier(\"x\")"}));

}  // namespace
}  // namespace qorv::parser::test
