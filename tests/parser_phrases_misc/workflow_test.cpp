// Workflow, loops, ledger and vision: every form and fallback.
#include <gtest/gtest.h>

#include "phrase_case.h"

namespace qorv::parser::phrase_test {
namespace {

// Loop rows nest a rendered body in braces, so the same text comparison also covers the statements
// inside a loop.
class Workflow : public testing::TestWithParam<Case> {};
TEST_P(Workflow, Parses) {
  EXPECT_EQ(statements_of(GetParam().src), GetParam().want) << GetParam().src;
}

// Some first words are complete alone: `retry`, `resume` and `match` accept an empty argument run.
// Filler words belong to their own verb: `match image x` drops image, but `match object x` keeps
// object as an argument, and `track image` keeps image. The loop needs `for` before `each`;
// without it, `repeat each x in y` drops `repeat` and reads four separate expressions, `in` among
// them.
INSTANTIATE_TEST_SUITE_P(
    Forms, Workflow,
    testing::Values(
        // workflow and runtime control
        Case{"retry", R"(Domain Other(helper) "retry" [])"},
        Case{"retry x y", R"(Domain Other(helper) "retry" [x, y])"},
        Case{"retry\nx", R"(Domain Other(helper) "retry" []; Expr x)"},
        Case{"resume w", R"(Domain Other(workflow) "resume" [w])"},
        Case{"resume", R"(Domain Other(workflow) "resume" [])"},
        Case{"begin transaction", R"(Domain Other(db) "begin" [])"},
        Case{"begin x", "Expr x"},
        Case{"reload module m", R"(Domain Other(dynamic) "reload" [m])"},
        Case{"reload x", "Expr x"},
        Case{"unload module m", R"(Domain Other(dynamic) "unload" [m])"},
        Case{"unload modules", "Expr modules"},
        Case{"update notification n \"t\"", R"(Domain Other(notify) "update" [n, "t"])"},
        Case{"update notifications", "Expr notifications"},
        // ledger chain look-ups
        Case{"chain transaction t", R"(Domain Other(chain) "tx_lookup" [t])"},
        Case{"chain account a", R"(Domain Other(chain) "wallet_account" [a])"},
        Case{"chain balance a", R"(Domain Other(chain) "get_balance" [a])"},
        Case{"chain x", "Expr x"},
        // vision, scanning and camera
        Case{"match x", R"(Domain Other(vision) "match" [x])"},
        Case{"match image x", R"(Domain Other(vision) "match" [x])"},
        Case{"match", R"(Domain Other(vision) "match" [])"},
        Case{"match \"a\"", R"(Domain Other(vision) "match" ["a"])"},
        Case{"match object x", R"(Domain Other(vision) "match" [object, x])"},
        Case{"track object o", R"(Domain Other(vision) "track" [o])"},
        Case{"track o", R"(Domain Other(vision) "track" [o])"},
        Case{"track image", R"(Domain Other(vision) "track" [image])"},
        Case{"scan layout d", R"(Domain Other(scan) "layout analysis" [d])"},
        Case{"scan page p", R"(Domain Other(scan) "page" [p])"},
        Case{"scan pages", "Expr pages"},
        Case{"snap camera", R"(Domain Other(camera) "snapshot" [])"},
        Case{"snap x", "Expr x"},
        // loops
        Case{"repeat while c\n  x\nend", "While c {Expr x}"},
        Case{"repeat for each x in xs\n  y\nend", "Each x in xs {Expr y}"},
        Case{"repeat for x", "Expr x"},
        Case{"repeat x", "Expr x"},
        Case{"repeat each x in y", "Expr each; Expr x; Expr in; Expr y"},
        // argument runs end at stop kinds and `end`
        Case{"retry x set y = 1", R"(Domain Other(helper) "retry" [x]; SetVar)"},
        Case{"match end", R"(Domain Other(vision) "match" [] | end)"}));

class WorkflowErrors : public testing::TestWithParam<Case> {};
TEST_P(WorkflowErrors, Fail) {
  EXPECT_EQ(statements_of(GetParam().src), GetParam().want) << GetParam().src;
}

// In `repeat while c x` the condition is just `c`; `x` becomes the loop body, and the missing
// `end` is what fails. In `repeat for each block in xs end` the item name is refused because
// `block` lexes as a token of its own kind, not as an identifier. Once `for each` has been read
// there is no fallback to an expression, so a missing `in` is an error too.
INSTANTIATE_TEST_SUITE_P(
    Errors, WorkflowErrors,
    testing::Values(
        Case{"chain", "error: unexpected token Eof, expected expression"},
        Case{"repeat", "error: unexpected token Eof, expected expression"},
        Case{"repeat for", "error: unexpected token Eof, expected expression"},
        Case{"repeat while", "error: unexpected token Eof, expected expression"},
        Case{"repeat while c x", "error: unexpected token Eof, expected End"},
        Case{"repeat for each block in xs end",
             "error: unexpected token Block, expected identifier"},
        Case{"repeat for each x xs end", "error: unexpected token Identifier(\"xs\"), expected In"},
        Case{"retry a, b", "error: unexpected token Comma, expected expression"}));

TEST(WorkflowSpans, LoopStatementCarriesRepeat) {
  // The `end` follows the condition directly, so this also shows that a loop with an empty body
  // parses.
  auto tokens = lexer::lex("repeat while c\nend");
  ASSERT_TRUE(tokens);
  Parser p(std::move(*tokens));
  auto st = p.parse_statement();
  ASSERT_TRUE(st);
  // The statement is placed at `repeat`, bytes 0 to 6, because that is the word it starts with.
  EXPECT_EQ(st->span, (ast::Span{0, 6, 1, 1}));
  // The loop node is placed at `while`, bytes 7 to 12 and column 8. Code that reports positions
  // gets a different word depending on which of the two spans it reads.
  EXPECT_EQ(std::get<ast::WhileLoop>(st->kind).span, (ast::Span{7, 12, 1, 8}));
}

// Counterpart to the loop case: for a domain phrase the statement and its action share one span,
// that of the first word.
TEST(WorkflowSpans, DomainCarriesFirstWord) {
  auto tokens = lexer::lex("scan layout d");
  ASSERT_TRUE(tokens);
  Parser p(std::move(*tokens));
  auto st = p.parse_statement();
  ASSERT_TRUE(st);
  // `scan` covers bytes 0 to 4; the matched second word `layout`, which ends at byte 11, is left
  // out.
  EXPECT_EQ(st->span, (ast::Span{0, 4, 1, 1}));
  EXPECT_EQ(std::get<ast::DomainAction>(st->kind).span, (ast::Span{0, 4, 1, 1}));
}

}  // namespace
}  // namespace qorv::parser::phrase_test
