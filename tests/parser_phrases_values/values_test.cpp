// Phrase statements on values, text and collections: every form, every
// fallback and the listed edge cases, source to statements.
#include <gtest/gtest.h>

#include "render.h"

namespace qorv::parser::phrase_test {
namespace {

// Feeds short phrase statements to the parser and compares what comes back, as rendered text, as
// an error message or as source spans. The ValueCase tables go through body_of, which yields the
// statements or an error in one string, so a row can cover a form, its fallback or its failure.
// The ValueEndCase rows go through error_at_end, where the input stops without the closing end.
// The span tests call body and look into the syntax nodes themselves, since the strings in the
// tables carry no positions.
struct ValueCase {
  // May hold several lines and statements. A line end does not cut a phrase that a joining word
  // continues: "copy x\ninto y" gives the same copy_into call as the one-line form. In "sort table
  // t\nu", though, u is not taken as an operand and stands as its own statement.
  const char* src;
  // Statements in order, joined by "; ", or one text that begins with "error: ". Operators show by
  // name and numbers as decimals, so x + 1 reads (x Add 1.0). For "copy 1 2" the operand ends
  // after 1, no into follows, and the 2 becomes a second statement: "call copy_value(1.0); expr
  // 2.0".
  const char* want;
};

// Holds no state, so the five instantiations can share one test body. Their prefixes must differ,
// because GoogleTest builds the test names from prefix and row index, as in
// Values/ValuePhrases.Parse/0; a row put in the middle renumbers those after it.
class ValuePhrases : public testing::TestWithParam<ValueCase> {};
// The row index in the test name says little, so the source is streamed into the failure message.
// body_of has to return a string object for this to compare content, since EXPECT_EQ on two char
// pointers compares addresses.
TEST_P(ValuePhrases, Parse) { EXPECT_EQ(body_of(GetParam().src), GetParam().want) << GetParam().src; }

// Forms on values.
INSTANTIATE_TEST_SUITE_P(
    Values, ValuePhrases,
    testing::Values(
        ValueCase{"copy x", "call copy_value(x)"}, ValueCase{"copy value x", "call copy_value(x)"},
        ValueCase{"copy x + 1", "call copy_value((x Add 1.0))"},
        ValueCase{"copy x + 1 into y", "call copy_into((x Add 1.0), y)"},
        ValueCase{"copy value x into y", "call copy_into(x, y)"},
        ValueCase{"copy 1 2", "call copy_value(1.0); expr 2.0"},
        ValueCase{"copy x\ninto y", "call copy_into(x, y)"},
        ValueCase{"copy value", "error: unexpected token End, expected expression"},
        ValueCase{"swap x and y", "call swap_values(x, y)"}, ValueCase{"swap x y", "call swap_values(x, y)"},
        ValueCase{"swap values x and y", "call swap_values(x, y)"},
        ValueCase{"swap x + y", "error: unexpected token Plus, expected expression"},
        ValueCase{"take x", "call take_value(x)"}, ValueCase{"take value x", "call take_value(x)"},
        ValueCase{"take x + 1", "error: unexpected token Plus, expected expression"},
        ValueCase{"drop x", "call drop_value(x)"}, ValueCase{"drop value x", "call drop_value(x)"},
        ValueCase{"clear x", "call clear_value(x)"}, ValueCase{"clear value x", "call clear_value(x)"},
        ValueCase{"replace x with y", "call replace_value(x, y)"},
        ValueCase{"replace x y", "call replace_value(x, y)"},
        ValueCase{"replace value x with y + 1", "call replace_value(x, (y Add 1.0))"},
        ValueCase{"skip", "Break"}, ValueCase{"skip step", "Break"}, ValueCase{"skip now", "Break; call now()"}));

// Forms on text and locale.
INSTANTIATE_TEST_SUITE_P(
    TextAndLocale, ValuePhrases,
    testing::Values(
        ValueCase{"slug text t", "call slug(t)"}, ValueCase{"slug string a + b", "call slug((a Add b))"},
        ValueCase{"slug t", "expr t"},
        ValueCase{"local time zone", "Domain Other(locale) \"timezone\" []"},
        ValueCase{"local time zone tz", "Domain Other(locale) \"timezone\" [tz]"},
        ValueCase{"local x", "expr x"}, ValueCase{"local time x", "expr x"},
        ValueCase{"get locale", "Domain Other(locale) \"get\" []"},
        ValueCase{"get locale a b", "Domain Other(locale) \"get\" [a, b]"},
        ValueCase{"get x", "expr x"},
        ValueCase{"plural 5", "Domain Other(locale) \"pluralize\" [5.0]"},
        ValueCase{"plural text 5", "Domain Other(locale) \"pluralize\" [5.0]"},
        ValueCase{"plural", "Domain Other(locale) \"pluralize\" []"},
        ValueCase{"format local date d", "Domain Other(locale) \"format_date\" [d]"},
        ValueCase{"format local money m \"EUR\"", "Domain Other(locale) \"currency\" [m, \"EUR\"]"},
        ValueCase{"format local number n", "Domain Other(locale) \"format_number\" [n]"},
        ValueCase{"format local Number n", "Domain Other(locale) \"format_number\" [n]"},
        ValueCase{"format x", "expr x"}, ValueCase{"format local x", "expr x"},
        ValueCase{"translate g", "Nerith Custom(translate) [g]"},
        ValueCase{"translate with g", "Nerith Custom(translate) [g]"},
        ValueCase{"translate ai g", "Nerith Custom(translate) [g]"},
        ValueCase{"translate with ai g", "Nerith Custom(translate) [g]"},
        ValueCase{"translate g with ai", "Nerith Custom(translate) [g, with, ai]"},
        ValueCase{"json log e", "Domain Other(logger) \"json\" [e]"}, ValueCase{"json e", "expr e"}));

// Forms on tables, stores and databases.
INSTANTIATE_TEST_SUITE_P(
    Tables, ValuePhrases,
    testing::Values(
        ValueCase{"sort table t", "Domain Other(table) \"sort\" [t]"},
        ValueCase{"sort Table t", "expr Table; expr t"}, ValueCase{"sort", "error: unexpected token End, expected expression"},
        ValueCase{"filter table t p", "Domain Other(table) \"filter\" [t, p]"},
        ValueCase{"filter t", "expr t"},
        ValueCase{"add row t r", "Domain Other(table) \"row add\" [t, r]"},
        ValueCase{"add column t c", "Domain Other(table) \"column add\" [t, c]"},
        ValueCase{"add sheet w", "Domain Other(workbook) \"add sheet\" [w]"},
        ValueCase{"add 1", "expr 1.0"},
        ValueCase{"remove row t 1", "Domain Other(table) \"row remove\" [t, 1.0]"},
        ValueCase{"remove column t c", "Domain Other(table) \"column remove\" [t, c]"},
        ValueCase{"remove sheet w s", "Domain Other(workbook) \"remove sheet\" [w, s]"},
        ValueCase{"remove 7", "expr 7.0"},
        ValueCase{"list keys store", "Domain Other(kv) \"keys\" [store]"}, ValueCase{"list x", "expr x"},
        ValueCase{"key exists store k", "Domain Other(kv) \"exists\" [store, k]"}, ValueCase{"key x", "expr x"},
        ValueCase{"rows affected", "Domain Other(db) \"rows_affected\" []"}, ValueCase{"rows x", "expr x"},
        ValueCase{"last inserted id", "Domain Other(db) \"last_id\" []"},
        ValueCase{"last inserted id conn", "Domain Other(db) \"last_id\" [conn]"},
        ValueCase{"last inserted row", "expr row"}, ValueCase{"last x", "expr x"}));

// Forms on documents, containers and images.
INSTANTIATE_TEST_SUITE_P(
    DocumentsAndImages, ValuePhrases,
    testing::Values(
        ValueCase{"split pdf f", "Domain Other(pdf) \"split\" [f]"}, ValueCase{"split f", "expr f"},
        ValueCase{"merge pdf a b", "Domain Other(pdf) \"merge\" [a, b]"}, ValueCase{"merge f", "expr f"},
        ValueCase{"remove docker web1", "Domain Other(docker) \"rm\" [web1]"},
        ValueCase{"find text img", "Domain Other(ocr) \"detect\" [img]"},
        ValueCase{"find text in img", "Domain Other(ocr) \"detect\" [img]"},
        ValueCase{"find text in scan img", "Domain Other(ocr) \"detect\" [img]"},
        ValueCase{"find text scan img", "Domain Other(ocr) \"detect\" [scan, img]"},
        ValueCase{"find object img", "Domain Other(vision) \"object\" [img]"},
        ValueCase{"find face img", "Domain Other(vision) \"face\" [img]"},
        ValueCase{"find face", "Domain Other(vision) \"face\" []"},
        ValueCase{"find(a, b)", "call find(a, b)"},
        // Anything else is the expression that starts at find itself.
        ValueCase{"find(a) + 1", "expr (find(a) Add 1.0)"}));

// Dispatch: exact, case-sensitive first words; line ends; emoji markers.
INSTANTIATE_TEST_SUITE_P(
    Dispatch, ValuePhrases,
    testing::Values(
        ValueCase{"Sort table t", "expr Sort; expr table; expr t"},
        ValueCase{"SORT table t", "expr SORT; expr table; expr t"},
        ValueCase{"\u26a1 sort table t", "Domain Other(table) \"sort\" [t]"},
        ValueCase{"sort table t set y = 1", "Domain Other(table) \"sort\" [t]; SetVar"},
        ValueCase{"sort table t\nu", "Domain Other(table) \"sort\" [t]; expr u"},
        ValueCase{"sort table a, b", "error: unexpected token Comma, expected expression"},
        ValueCase{"merge pdf a: b", "error: unexpected token Colon, expected expression"}));

// The arms raise no error of their own: a slot or fallback that finds no
// expression fails in the expression parser, here at the end of input.
struct ValueEndCase {
  // The token after the last word is Eof here, where the ValueCase rows see End: "copy value"
  // stands in both tables and its message differs in just that token.
  const char* src;
  const char* error;
};

class ValuePhraseEndOfInput : public testing::TestWithParam<ValueEndCase> {};
TEST_P(ValuePhraseEndOfInput, Fails) {
  EXPECT_EQ(error_at_end(GetParam().src), GetParam().error) << GetParam().src;
}
// A joining word commits the phrase to an operand: "copy x" is complete, but after "copy x into"
// the target can no longer be left out. "last inserted" without id is the fallback, which passes
// over both words and then needs an expression. "find(a" fails inside the argument list, so the
// parser asks for RParen instead.
INSTANTIATE_TEST_SUITE_P(
    Cases, ValuePhraseEndOfInput,
    testing::Values(ValueEndCase{"copy value", "unexpected token Eof, expected expression"},
                    ValueEndCase{"copy x into", "unexpected token Eof, expected expression"},
                    ValueEndCase{"swap x and", "unexpected token Eof, expected expression"},
                    ValueEndCase{"take", "unexpected token Eof, expected expression"},
                    ValueEndCase{"replace x with", "unexpected token Eof, expected expression"},
                    ValueEndCase{"slug text", "unexpected token Eof, expected expression"},
                    ValueEndCase{"sort", "unexpected token Eof, expected expression"},
                    ValueEndCase{"last inserted", "unexpected token Eof, expected expression"},
                    ValueEndCase{"find(a", "unexpected token Eof, expected RParen"},
                    // Complete forms: the check then misses its end.
                    ValueEndCase{"skip", "unexpected token Eof, expected End"},
                    ValueEndCase{"find face", "unexpected token Eof, expected End"}));

TEST(ValuePhraseSpans, FirstWordSpanOnStatementAndNode) {
  auto b = body("  \u26a1 sort table t\n  copy x into y\n  local time x + 1");
  ASSERT_TRUE(b) << b.error().message();
  // Has to stop the test on a mismatch, as the checks below index up to element 2.
  ASSERT_EQ(b->size(), 3u);
  // "check t\n" is 8 bytes; the marker is 3 bytes and one column.
  const ast::Span sort_span{14, 18, 2, 5};
  EXPECT_EQ((*b)[0].span, sort_span);
  EXPECT_EQ(std::get<ast::DomainAction>((*b)[0].kind).span, sort_span);
  // An operand keeps its own place: " table " is 7 bytes, so t starts at 18 + 7 = 25 and at column
  // 9 + 7 = 16.
  EXPECT_EQ(std::get<ast::DomainAction>((*b)[0].kind).positional_args.at(0).span,
            (ast::Span{25, 26, 2, 16}));

  const ast::Span copy_span{29, 33, 3, 3};
  EXPECT_EQ((*b)[1].span, copy_span);
  // The call that stands for the phrase covers the word copy alone, bytes 29 to 33, and does not
  // stretch to x and y.
  EXPECT_EQ(std::get<ast::ExprStmt>((*b)[1].kind).expr.span, copy_span);

  // The fallback keeps the expression's own span; the statement keeps `local`.
  EXPECT_EQ((*b)[2].span, (ast::Span{45, 50, 4, 3}));
  const auto& e = std::get<ast::ExprStmt>((*b)[2].kind).expr;
  // x comes after "local time ", 11 bytes from 45, which gives 56. The words the fallback passes
  // over are not part of the expression.
  EXPECT_EQ(e.span.start, 56u);
  EXPECT_EQ(e.span.col, 14u);
}

TEST(ValuePhraseSpans, TranslateAndSkipCarryFirstWord) {
  auto b = body("translate with ai g\nskip step");
  ASSERT_TRUE(b) << b.error().message();
  ASSERT_EQ(b->size(), 2u);
  const auto& n = std::get<ast::NerithAction>((*b)[0].kind);
  EXPECT_EQ(n.span, (*b)[0].span);
  // translate has 9 letters from byte 8, hence 17. The optional words with and ai do not widen the
  // span.
  EXPECT_EQ(n.span, (ast::Span{8, 17, 2, 1}));
  // The first line takes 19 bytes and a newline from byte 8, so skip starts at 28; step belongs to
  // the phrase but stays outside the span.
  EXPECT_EQ((*b)[1].span, (ast::Span{28, 32, 3, 1}));
}

}  // namespace
}  // namespace qorv::parser::phrase_test
