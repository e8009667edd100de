// Foreign interfaces and service calls: every form and fallback.
#include <gtest/gtest.h>

#include "phrase_case.h"

namespace qorv::parser::phrase_test {
namespace {

// Each parameter is one table row. The fixture holds no state of its own, so rows do not depend on
// one another or on their order.
class Foreign : public testing::TestWithParam<Case> {};
TEST_P(Foreign, Parses) {
  // statements_of lexes the fragment, parses a body up to `end` or the end of input and renders
  // it. A lexing or parsing failure also comes back as text, so a broken row shows the error
  // message in the comparison rather than stopping the run.
  EXPECT_EQ(statements_of(GetParam().src), GetParam().want) << GetParam().src;
}

// Case rules differ by position. The word after `use` matches in any case, but the word after
// `rust` matches exactly: `use RUST macro` gives macro_hook, while `use rust Macro` falls to the
// plain "use" verb. That fallback still consumes the word, which is why Macro, alpha and block are
// absent from the argument lists. Where no form matches, the words already read are dropped and
// the rest is an expression: `call foreign a` leaves `Expr a`.
INSTANTIATE_TEST_SUITE_P(
    Forms, Foreign,
    testing::Values(
        // platform interfaces, word compared in lower case, canonical verb
        Case{"use c x", R"(Domain Other(ffi) "C" [x])"},
        Case{"use cpp", R"(Domain Other(ffi) "C++" [])"},
        Case{"use CPP", R"(Domain Other(ffi) "C++" [])"},
        Case{"use Cpp", R"(Domain Other(ffi) "C++" [])"},
        Case{"use winapi a b", R"(Domain Other(ffi) "WinAPI" [a, b])"},
        Case{"use POSIX \"open\"", R"(Domain Other(ffi) "POSIX" ["open"])"},
        Case{"use ObjC", R"(Domain Other(ffi) "Objective-C" [])"},
        Case{"use objc", R"(Domain Other(ffi) "Objective-C" [])"},
        Case{"use Com", R"(Domain Other(ffi) "COM" [])"},
        // rust bridge
        Case{"use rust macro m", R"(Domain Other(rust) "macro_hook" [m])"},
        Case{"use RUST macro", R"(Domain Other(rust) "macro_hook" [])"},
        Case{"use rust unsafe p", R"(Domain Other(rust) "unsafe_escape_hatch" [p])"},
        Case{"use rust Macro", R"(Domain Other(rust) "use" [])"},
        Case{"use rust alpha x", R"(Domain Other(rust) "use" [x])"},
        Case{"use rust block x", R"(Domain Other(rust) "use" [x])"},
        Case{"use rust end x", R"(Domain Other(rust) "use" [x])"},
        Case{"use rust\nend", R"(Domain Other(rust) "use" [])"},
        Case{"use rust \"lib\"", R"(Expr "lib")"},
        Case{"use x", "Expr x"},
        Case{"use \"a\"", R"(Expr "a")"},
        Case{"use ffi x", "Expr ffi; Expr x"},
        // call
        Case{"call foreign code a", R"(Domain Other(ffi) "call" [a])"},
        Case{"call foreign a", "Expr a"},
        Case{"call foreign \"code\"", R"(Expr "code")"},
        Case{"call rust f x", R"(Domain Other(rust) "wrapped_api" [f, x])"},
        Case{"call wasm m", R"(Domain Other(wasm) "call" [m])"},
        Case{"call chain c", R"(Domain Other(chain) "contract_call" [c])"},
        Case{"call plugin", "Expr plugin"},
        Case{"call(x)", "Expr x"},
        Case{"bridge cargo", R"(Domain Other(rust) "cargo_integration_bridge" [])"},
        Case{"bridge x", "Expr x"},
        Case{"wasm memory 64", R"(Domain Other(wasm) "memory" [64.0])"},
        Case{"wasm x", "Expr x"},
        // service calls
        Case{"deploy chain token", R"(Domain Other(chain) "deploy_contract" [token])"},
        Case{"deploy x", "Expr x"},
        Case{"migrate database \"v2\"", R"(Domain Other(db) "migrate" ["v2"])"},
        Case{"migrate db", "Expr db"},
        Case{"prepare query q", R"(Domain Other(db) "prepare" [q])"},
        Case{"prepare x", "Expr x"},
        Case{"bind query q 1", R"(Domain Other(db) "bind" [q, 1.0])"},
        Case{"bind queries", "Expr queries"},
        Case{"main screen", R"(Domain Other(screen) "primary" [])"},
        Case{"main x", "Expr x"},
        Case{"back off 5", R"(Domain Other(helper) "backoff" [5.0])"},
        Case{"back x", "Expr x"},
        Case{"roll back", R"(Domain Other(workflow) "rollback" [])"},
        Case{"roll x", "Expr x"},
        // argument runs end at stop kinds, `end` and line ends
        Case{"bind query q set y = 1", R"(Domain Other(db) "bind" [q]; SetVar)"},
        Case{"call wasm m end", R"(Domain Other(wasm) "call" [m] | end)"},
        Case{"call wasm m\nx", R"(Domain Other(wasm) "call" [m]; Expr x)"},
        // the first word is compared exactly
        Case{"Call wasm memory", "Expr Call; Domain Other(wasm) \"memory\" []"}));

// Kept apart from the forms above, although the comparison is the same, so that failing fragments
// are reported under their own suite name.
class ForeignErrors : public testing::TestWithParam<Case> {};
TEST_P(ForeignErrors, Fail) {
  EXPECT_EQ(statements_of(GetParam().src), GetParam().want) << GetParam().src;
}

// In `deploy end` the word `deploy` is already consumed when no form matches, so the fallback
// expression meets End and fails instead of closing the body. Arguments are separated by spaces
// alone: in `call wasm a, b` the comma stands where an expression would have to start.
INSTANTIATE_TEST_SUITE_P(
    Errors, ForeignErrors,
    testing::Values(
        Case{"deploy end", "error: unexpected token End, expected expression"},
        Case{"migrate", "error: unexpected token Eof, expected expression"},
        Case{"main end", "error: unexpected token End, expected expression"},
        Case{"back", "error: unexpected token Eof, expected expression"},
        Case{"use", "error: unexpected token Eof, expected expression"},
        Case{"use rust", "error: unexpected token Eof, expected expression"},
        Case{"call foreign end", "error: unexpected token End, expected expression"},
        Case{"call wasm a, b", "error: unexpected token Comma, expected expression"}));

// `use rust` takes the block's `end` as its word, so the block stays open.
TEST(ForeignQuirks, UseRustConsumesEnd) {
  // A whole program is parsed here, not a bare fragment, because the effect shows up in how the
  // surrounding block is closed.
  auto p = parse_source("check t\n  use rust\nend");
  ASSERT_FALSE(p);
  // The message asks for End, not for an expression, which shows that the phrase itself was
  // complete and that the block is what ran out of input.
  EXPECT_EQ(p.error().message(), "unexpected token Eof, expected End");
  // With a second `end`, the first goes to the phrase and the second closes the check.
  EXPECT_TRUE(parse_source("check t\n  use rust\nend\nend"));
}

TEST(ForeignSpans, FirstWordOnly) {
  // The leading symbol takes three bytes in UTF-8 but one column. After it and a space, `call`
  // starts at byte 4 and column 3, so the test tells byte offsets from character columns.
  auto tokens = lexer::lex("\u26a1 call wasm m x");
  ASSERT_TRUE(tokens);
  Parser p(std::move(*tokens));
  auto st = p.parse_statement();
  ASSERT_TRUE(st);
  // Fields are start byte, end byte, line and column. A span over the whole phrase would end at
  // byte 17 instead of 8.
  const ast::Span call{4, 8, 1, 3};
  EXPECT_EQ(st->span, call);
  // The action stores its own copy of the position, which must agree with that of the enclosing
  // statement.
  EXPECT_EQ(std::get<ast::DomainAction>(st->kind).span, call);
}

TEST(ForeignSpans, FallbackKeepsExpressionSpan) {
  auto tokens = lexer::lex("use x");
  ASSERT_TRUE(tokens);
  Parser p(std::move(*tokens));
  auto st = p.parse_statement();
  ASSERT_TRUE(st);
  // The statement keeps the position of `use`, even though that word was dropped from the result.
  EXPECT_EQ(st->span, (ast::Span{0, 3, 1, 1}));
  // The inner expression keeps the place of `x` itself, so the two spans differ after a fallback,
  // unlike in a matched form.
  EXPECT_EQ(std::get<ast::ExprStmt>(st->kind).expr.span, (ast::Span{4, 5, 1, 5}));
}

}  // namespace
}  // namespace qorv::parser::phrase_test
