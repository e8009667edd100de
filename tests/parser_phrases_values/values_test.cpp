// Phrase statements on values, text and collections: every form, every
// fallback and the listed edge cases, source to statements.
#include <gtest/gtest.h>

#include "render.h"

namespace qorv::parser::phrase_test {
namespace {

struct Case {
  const char* src;
  const char* want;
};

class ValuePhrases : public testing::TestWithParam<Case> {};
TEST_P(ValuePhrases, Parse) { EXPECT_EQ(body_of(GetParam().src), GetParam().want) << GetParam().src; }

// Forms on values.
INSTANTIATE_TEST_SUITE_P(
    Values, ValuePhrases,
    testing::Values(
        Case{"copy x", "call copy_value(x)"}, Case{"copy value x", "call copy_value(x)"},
        Case{"copy x + 1", "call copy_value((x Add 1.0))"},
        Case{"copy x + 1 into y", "call copy_into((x Add 1.0), y)"},
        Case{"copy value x into y", "call copy_into(x, y)"},
        Case{"copy 1 2", "call copy_value(1.0); expr 2.0"},
        Case{"copy x\ninto y", "call copy_into(x, y)"},
        Case{"copy value", "error: unexpected token End, expected expression"},
        Case{"swap x and y", "call swap_values(x, y)"}, Case{"swap x y", "call swap_values(x, y)"},
        Case{"swap values x and y", "call swap_values(x, y)"},
        Case{"swap x + y", "error: unexpected token Plus, expected expression"},
        Case{"take x", "call take_value(x)"}, Case{"take value x", "call take_value(x)"},
        Case{"take x + 1", "error: unexpected token Plus, expected expression"},
        Case{"drop x", "call drop_value(x)"}, Case{"drop value x", "call drop_value(x)"},
        Case{"clear x", "call clear_value(x)"}, Case{"clear value x", "call clear_value(x)"},
        Case{"replace x with y", "call replace_value(x, y)"},
        Case{"replace x y", "call replace_value(x, y)"},
        Case{"replace value x with y + 1", "call replace_value(x, (y Add 1.0))"},
        Case{"skip", "Break"}, Case{"skip step", "Break"}, Case{"skip now", "Break; call now()"}));

// Forms on text and locale.
INSTANTIATE_TEST_SUITE_P(
    TextAndLocale, ValuePhrases,
    testing::Values(
        Case{"slug text t", "call slug(t)"}, Case{"slug string a + b", "call slug((a Add b))"},
        Case{"slug t", "expr t"},
        Case{"local time zone", "Domain Other(locale) \"timezone\" []"},
        Case{"local time zone tz", "Domain Other(locale) \"timezone\" [tz]"},
        Case{"local x", "expr x"}, Case{"local time x", "expr x"},
        Case{"get locale", "Domain Other(locale) \"get\" []"},
        Case{"get locale a b", "Domain Other(locale) \"get\" [a, b]"},
        Case{"get x", "expr x"},
        Case{"plural 5", "Domain Other(locale) \"pluralize\" [5.0]"},
        Case{"plural text 5", "Domain Other(locale) \"pluralize\" [5.0]"},
        Case{"plural", "Domain Other(locale) \"pluralize\" []"},
        Case{"format local date d", "Domain Other(locale) \"format_date\" [d]"},
        Case{"format local money m \"EUR\"", "Domain Other(locale) \"currency\" [m, \"EUR\"]"},
        Case{"format local number n", "Domain Other(locale) \"format_number\" [n]"},
        Case{"format local Number n", "Domain Other(locale) \"format_number\" [n]"},
        Case{"format x", "expr x"}, Case{"format local x", "expr x"},
        Case{"translate g", "Nerith Custom(translate) [g]"},
        Case{"translate with g", "Nerith Custom(translate) [g]"},
        Case{"translate ai g", "Nerith Custom(translate) [g]"},
        Case{"translate with ai g", "Nerith Custom(translate) [g]"},
        Case{"translate g with ai", "Nerith Custom(translate) [g, with, ai]"},
        Case{"json log e", "Domain Other(logger) \"json\" [e]"}, Case{"json e", "expr e"}));

// Forms on tables, stores and databases.
INSTANTIATE_TEST_SUITE_P(
    Tables, ValuePhrases,
    testing::Values(
        Case{"sort table t", "Domain Other(table) \"sort\" [t]"},
        Case{"sort Table t", "expr Table; expr t"}, Case{"sort", "error: unexpected token End, expected expression"},
        Case{"filter table t p", "Domain Other(table) \"filter\" [t, p]"},
        Case{"filter t", "expr t"},
        Case{"add row t r", "Domain Other(table) \"row add\" [t, r]"},
        Case{"add column t c", "Domain Other(table) \"column add\" [t, c]"},
        Case{"add sheet w", "Domain Other(workbook) \"add sheet\" [w]"},
        Case{"add 1", "expr 1.0"},
        Case{"remove row t 1", "Domain Other(table) \"row remove\" [t, 1.0]"},
        Case{"remove column t c", "Domain Other(table) \"column remove\" [t, c]"},
        Case{"remove sheet w s", "Domain Other(workbook) \"remove sheet\" [w, s]"},
        Case{"remove 7", "expr 7.0"},
        Case{"list keys store", "Domain Other(kv) \"keys\" [store]"}, Case{"list x", "expr x"},
        Case{"key exists store k", "Domain Other(kv) \"exists\" [store, k]"}, Case{"key x", "expr x"},
        Case{"rows affected", "Domain Other(db) \"rows_affected\" []"}, Case{"rows x", "expr x"},
        Case{"last inserted id", "Domain Other(db) \"last_id\" []"},
        Case{"last inserted id conn", "Domain Other(db) \"last_id\" [conn]"},
        Case{"last inserted row", "expr row"}, Case{"last x", "expr x"}));

// Forms on documents, containers and images.
INSTANTIATE_TEST_SUITE_P(
    DocumentsAndImages, ValuePhrases,
    testing::Values(
        Case{"split pdf f", "Domain Other(pdf) \"split\" [f]"}, Case{"split f", "expr f"},
        Case{"merge pdf a b", "Domain Other(pdf) \"merge\" [a, b]"}, Case{"merge f", "expr f"},
        Case{"remove docker web1", "Domain Other(docker) \"rm\" [web1]"},
        Case{"find text img", "Domain Other(ocr) \"detect\" [img]"},
        Case{"find text in img", "Domain Other(ocr) \"detect\" [img]"},
        Case{"find text in scan img", "Domain Other(ocr) \"detect\" [img]"},
        Case{"find text scan img", "Domain Other(ocr) \"detect\" [scan, img]"},
        Case{"find object img", "Domain Other(vision) \"object\" [img]"},
        Case{"find face img", "Domain Other(vision) \"face\" [img]"},
        Case{"find face", "Domain Other(vision) \"face\" []"},
        Case{"find(a, b)", "call find(a, b)"},
        // Anything else is the expression that starts at find itself.
        Case{"find(a) + 1", "expr (find(a) Add 1.0)"}));

// Dispatch: exact, case-sensitive first words; line ends; emoji markers.
INSTANTIATE_TEST_SUITE_P(
    Dispatch, ValuePhrases,
    testing::Values(
        Case{"Sort table t", "expr Sort; expr table; expr t"},
        Case{"SORT table t", "expr SORT; expr table; expr t"},
        Case{"\u26a1 sort table t", "Domain Other(table) \"sort\" [t]"},
        Case{"sort table t set y = 1", "Domain Other(table) \"sort\" [t]; SetVar"},
        Case{"sort table t\nu", "Domain Other(table) \"sort\" [t]; expr u"},
        Case{"sort table a, b", "error: unexpected token Comma, expected expression"},
        Case{"merge pdf a: b", "error: unexpected token Colon, expected expression"}));

// The arms raise no error of their own: a slot or fallback that finds no
// expression fails in the expression parser, here at the end of input.
struct EndCase {
  const char* src;
  const char* error;
};

class ValuePhraseEndOfInput : public testing::TestWithParam<EndCase> {};
TEST_P(ValuePhraseEndOfInput, Fails) {
  EXPECT_EQ(error_at_end(GetParam().src), GetParam().error) << GetParam().src;
}
INSTANTIATE_TEST_SUITE_P(
    Cases, ValuePhraseEndOfInput,
    testing::Values(EndCase{"copy value", "unexpected token Eof, expected expression"},
                    EndCase{"copy x into", "unexpected token Eof, expected expression"},
                    EndCase{"swap x and", "unexpected token Eof, expected expression"},
                    EndCase{"take", "unexpected token Eof, expected expression"},
                    EndCase{"replace x with", "unexpected token Eof, expected expression"},
                    EndCase{"slug text", "unexpected token Eof, expected expression"},
                    EndCase{"sort", "unexpected token Eof, expected expression"},
                    EndCase{"last inserted", "unexpected token Eof, expected expression"},
                    EndCase{"find(a", "unexpected token Eof, expected RParen"},
                    // Complete forms: the check then misses its end.
                    EndCase{"skip", "unexpected token Eof, expected End"},
                    EndCase{"find face", "unexpected token Eof, expected End"}));

TEST(ValuePhraseSpans, FirstWordSpanOnStatementAndNode) {
  auto b = body("  \u26a1 sort table t\n  copy x into y\n  local time x + 1");
  ASSERT_TRUE(b) << b.error().message();
  ASSERT_EQ(b->size(), 3u);
  // "check t\n" is 8 bytes; the marker is 3 bytes and one column.
  const ast::Span sort_span{14, 18, 2, 5};
  EXPECT_EQ((*b)[0].span, sort_span);
  EXPECT_EQ(std::get<ast::DomainAction>((*b)[0].kind).span, sort_span);
  EXPECT_EQ(std::get<ast::DomainAction>((*b)[0].kind).positional_args.at(0).span,
            (ast::Span{25, 26, 2, 16}));

  const ast::Span copy_span{29, 33, 3, 3};
  EXPECT_EQ((*b)[1].span, copy_span);
  EXPECT_EQ(std::get<ast::ExprStmt>((*b)[1].kind).expr.span, copy_span);

  // The fallback keeps the expression's own span; the statement keeps `local`.
  EXPECT_EQ((*b)[2].span, (ast::Span{45, 50, 4, 3}));
  const auto& e = std::get<ast::ExprStmt>((*b)[2].kind).expr;
  EXPECT_EQ(e.span.start, 56u);
  EXPECT_EQ(e.span.col, 14u);
}

TEST(ValuePhraseSpans, TranslateAndSkipCarryFirstWord) {
  auto b = body("translate with ai g\nskip step");
  ASSERT_TRUE(b) << b.error().message();
  ASSERT_EQ(b->size(), 2u);
  const auto& n = std::get<ast::NerithAction>((*b)[0].kind);
  EXPECT_EQ(n.span, (*b)[0].span);
  EXPECT_EQ(n.span, (ast::Span{8, 17, 2, 1}));
  EXPECT_EQ((*b)[1].span, (ast::Span{28, 32, 3, 1}));
}

}  // namespace
}  // namespace qorv::parser::phrase_test
