// Testing, assertions and observability: every form and fallback.
#include <gtest/gtest.h>

#include "phrase_case.h"

namespace qorv::parser::phrase_test {
namespace {

// Rows are compared as rendered text, so one fixture serves domain actions, stops and plain
// expressions alike.
class Testing : public testing::TestWithParam<Case> {};
TEST_P(Testing, Parses) {
  // A fragment may yield several statements, joined by "; ". This makes visible where a phrase
  // stops: `should never happen x` gives `Stop; Expr x`, since the stop takes no arguments.
  EXPECT_EQ(statements_of(GetParam().src), GetParam().want) << GetParam().src;
}

// The verb can differ from the word typed: `lint cargo` yields "clippy" and `fatal log` yields
// "critical". After a failed match the next word is read as an expression, not tried as a new
// phrase, so `mock mock` drops the first word and gives `Expr mock`. A first word in another case
// is not dropped at all: `Info x` gives two expressions, Info and x.
INSTANTIATE_TEST_SUITE_P(
    Forms, Testing,
    testing::Values(
        // testing and assertions
        Case{"test cargo", R"(Domain Other(cargo) "test" [])"},
        Case{"test cargo x y", R"(Domain Other(cargo) "test" [x, y])"},
        Case{"lint cargo", R"(Domain Other(cargo) "clippy" [])"},
        Case{"mock test api", R"(Domain Other(test) "mock" [api])"},
        Case{"stub test api", R"(Domain Other(test) "stub" [api])"},
        Case{"fixture test db", R"(Domain Other(test) "fixture" [db])"},
        Case{"coverage test", R"(Domain Other(test) "coverage" [])"},
        Case{"bench test f", R"(Domain Other(test) "benchmark" [f])"},
        Case{"fail test \"no\"", R"(Domain Other(test) "fail" ["no"])"},
        Case{"equal test a b", R"(Domain Other(test) "assert_eq" [a, b])"},
        Case{"cross build arm", R"(Domain Other(cross) "build" [arm])"},
        Case{"should never happen", "Stop"},
        Case{"should never happen x", "Stop; Expr x"},
        // logging and tracing
        Case{"info log \"a\"", R"(Domain Other(tracing) "info" ["a"])"},
        Case{"warn log \"a\"", R"(Domain Other(tracing) "warn" ["a"])"},
        Case{"debug log \"a\"", R"(Domain Other(tracing) "debug" ["a"])"},
        Case{"error log \"a\"", R"(Domain Other(tracing) "error" ["a"])"},
        Case{"fatal log \"a\"", R"(Domain Other(tracing) "critical" ["a"])"},
        Case{"start trace s", R"(Domain Other(tracing) "span_start" [s])"},
        Case{"trace debug", R"(Domain Other(debug) "trace" [])"},
        Case{"stack debug", R"(Domain Other(debug) "backtrace" [])"},
        // metrics, health and profiling
        Case{"count metric hits 1", R"(Domain Other(metrics) "counter" [hits, 1.0])"},
        Case{"gauge metric g", R"(Domain Other(metrics) "gauge" [g])"},
        Case{"histogram metric h", R"(Domain Other(metrics) "histogram" [h])"},
        Case{"health check", R"(Domain Other(health) "check" [])"},
        Case{"ready check", R"(Domain Other(health) "readiness" [])"},
        Case{"memory profile", R"(Domain Other(profiler) "memory" [])"},
        // fallbacks: the first word and matched words are dropped
        Case{"test Cargo", "Expr Cargo"},
        Case{"info Log", "Expr Log"},
        Case{"lint cargos", "Expr cargos"},
        Case{"test \"a\"", R"(Expr "a")"},
        Case{"should never x", "Expr x"},
        Case{"should x", "Expr x"},
        Case{"fatal trace", "Expr trace"},
        Case{"start log", "Expr log"},
        Case{"stack trace", "Expr trace"},
        Case{"count metrics", "Expr metrics"},
        Case{"mock mock", "Expr mock"},
        Case{"equal x", "Expr x"},
        Case{"cross x", "Expr x"},
        Case{"trace x", "Expr x"},
        Case{"histogram x", "Expr x"},
        Case{"health x", "Expr x"},
        Case{"ready x", "Expr x"},
        Case{"memory x", "Expr x"},
        Case{"gauge x", "Expr x"},
        Case{"warn x", "Expr x"},
        Case{"debug x", "Expr x"},
        Case{"error x", "Expr x"},
        Case{"bench x", "Expr x"},
        Case{"fail x", "Expr x"},
        Case{"stub x", "Expr x"},
        Case{"fixture x", "Expr x"},
        Case{"coverage x", "Expr x"},
        // argument runs end at stop kinds, `end` and line ends
        Case{"info log \"a\" set x = 1", R"(Domain Other(tracing) "info" ["a"]; SetVar)"},
        Case{"info log \"a\" end", R"(Domain Other(tracing) "info" ["a"] | end)"},
        Case{"info log \"a\"\nx", R"(Domain Other(tracing) "info" ["a"]; Expr x)"},
        // first words are compared exactly
        Case{"Info x", "Expr Info; Expr x"},
        Case{"Health check", "Expr Health; Expr check"}));

// These rows expect the "error: " prefix that statements_of puts before the parser's message.
class TestingErrors : public testing::TestWithParam<Case> {};
TEST_P(TestingErrors, Fail) {
  EXPECT_EQ(statements_of(GetParam().src), GetParam().want) << GetParam().src;
}

// The position of `end` decides the outcome. In `info end` no form is complete, so End is reported
// as a missing expression, whereas a finished `info log "a"` leaves the `end` unread. In `info log
// a: b` the colon does not turn `a` into an argument name; it stands where an expression should
// start and is rejected.
INSTANTIATE_TEST_SUITE_P(
    Errors, TestingErrors,
    testing::Values(
        Case{"test", "error: unexpected token Eof, expected expression"},
        Case{"should never", "error: unexpected token Eof, expected expression"},
        Case{"info end", "error: unexpected token End, expected expression"},
        Case{"info log a: b", "error: unexpected token Colon, expected expression"}));

TEST(TestingSpans, FirstWordOnly) {
  // The phrase sits on an indented second line, so line and column are checked away from their
  // starting values.
  auto tokens = lexer::lex("x\n  health check a b");
  ASSERT_TRUE(tokens);
  Parser p(std::move(*tokens));
  // The first call consumes `x` and must stop at the line end. The next call then begins at
  // `health`, which is the statement under test.
  ASSERT_TRUE(p.parse_statement());
  auto st = p.parse_statement();
  ASSERT_TRUE(st);
  const ast::Span health{4, 10, 2, 3};
  EXPECT_EQ(st->span, health);
  // Neither `check` nor the arguments `a b` widen the span, in the statement or in the action
  // inside it.
  EXPECT_EQ(std::get<ast::DomainAction>(st->kind).span, health);
}

}  // namespace
}  // namespace qorv::parser::phrase_test
