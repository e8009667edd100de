// Line ends, nesting depth and fs in argument runs: each row shows input
// that went wrong when these constructs ignored line ends, recursed without
// bound, or let fs start an argument.
#include <gtest/gtest.h>

#include "render.h"

namespace qorv::parser::test {
namespace {

struct MendCase {
  const char* src;
  const char* want;
};

class LineEnds : public testing::TestWithParam<MendCase> {};
TEST_P(LineEnds, EndConstructs) { EXPECT_EQ(body_of(GetParam().src), GetParam().want) << GetParam().src; }
INSTANTIATE_TEST_SUITE_P(
    ArgumentRun, LineEnds,
    testing::Values(
        // the next line's statement is not swallowed as arguments
        MendCase{"edr isolate host h\nprint(x)", "{domain edr isolate(host, h); expr print(x)}"},
        MendCase{"firewall block ip\nblock", "{domain firewall block(ip); expr block}"},
        MendCase{"firewall block\nx", "{domain firewall block(); expr x}"},
        MendCase{"set locale \"fr\"\nnotice", "{domain Other:locale set(\"fr\"); expr notice}"},
        // an argument that began on the line runs to its end
        MendCase{"firewall block [a,\n b]\nx", "{domain firewall block([a, b]); expr x}"},
        MendCase{"firewall block a +\n b", "{domain firewall block((a Add b))}"},
        MendCase{"firewall block f(a,\n b) c", "{domain firewall block(f(a, b), c)}"},
        // on one line nothing changes
        MendCase{"firewall block a b", "{domain firewall block(a, b)}"}));
INSTANTIATE_TEST_SUITE_P(
    ReturnValue, LineEnds,
    testing::Values(MendCase{"return\nx", "{return; expr x}"},
                    MendCase{"return value\nx", "{return; expr x}"},
                    MendCase{"return\nvalue", "{return; expr value}"},
                    MendCase{"return x", "{return x}"}, MendCase{"return value x", "{return x}"},
                    MendCase{"return a +\n b", "{return (a Add b)}"}));

TEST(LineEnds, UnknownIntentKeySkipsOnlyItsLine) {
  auto p = parse_source(
      "intent Containment {\n"
      "  max_targts 5\n"  // misspelt
      "  allowed_actions [block]\n"
      "  max_targets 3\n"
      "  prohibited_actions [delete]\n"
      "}");
  ASSERT_TRUE(p) << p.error().message();
  const auto& c = std::get<ast::IntentDecl>(p->items.at(0)).constraints;
  EXPECT_EQ(c.max_targets, std::optional<std::uint64_t>(3));
  EXPECT_EQ(c.allowed_actions, std::vector<std::string>{"block"});
  EXPECT_EQ(c.prohibited_actions, std::vector<std::string>{"delete"});
}

TEST(LineEnds, UnknownIntentKeyOnItsOwnLine) {
  auto p = parse_source("intent I {\n  owner\n  max_targets 2\n}");
  ASSERT_TRUE(p) << p.error().message();
  EXPECT_EQ(std::get<ast::IntentDecl>(p->items.at(0)).constraints.max_targets,
            std::optional<std::uint64_t>(2));
}

INSTANTIATE_TEST_SUITE_P(
    FsEndsArguments, LineEnds,
    testing::Values(
        MendCase{"edr isolate host h\nfs read \"/tmp/x\"",
             "{domain edr isolate(host, h); domain fs read(\"/tmp/x\")}"},
        MendCase{"edr isolate h fs read p", "{domain edr isolate(h); domain fs read(p)}"}));

std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

std::string nested_parens(std::size_t n) { return repeat("(", n) + "x" + repeat(")", n); }
std::string nested_blocks(std::size_t n) { return repeat("do\n", n) + "x\n" + repeat("end\n", n); }

constexpr const char* kTooDeepAtX =
    "error: unexpected token Identifier(\"x\"), expected nesting depth of at most 256";

TEST(Depth, ExpressionsUpToTheBound) {
  // the statement's expression is one level, each parenthesis one more
  EXPECT_EQ(body_of(nested_parens(255)), "{expr x}");
  EXPECT_EQ(body_of(nested_parens(256)), kTooDeepAtX);
}

TEST(Depth, ListsOfOneLiteralUpToTheBound) {
  // each list is one level, as a parenthesis is
  const auto lists = [](std::size_t n) { return repeat("[", n) + "1" + repeat("]", n); };
  EXPECT_EQ(body_of(lists(255)).rfind("{expr [[", 0), 0u);
  EXPECT_EQ(body_of(lists(256)), "error: unexpected token IntLit(1), expected nesting depth of at most 256");
  // a literal is as tall as a name: under an operator too
  for (std::size_t n = 252; n <= 256; ++n) {
    const auto verdict = [&](std::string_view leaf) {
      const std::string r = body_of("set y = " + repeat("[", n) + std::string(leaf) + repeat("]", n) + " + y");
      return r.rfind("error", 0) == 0 ? r.substr(r.find(", expected")) : std::string("parsed");
    };
    EXPECT_EQ(verdict("1"), verdict("x")) << n;
    EXPECT_EQ(verdict("true"), verdict("x")) << n;
    EXPECT_EQ(verdict("\"t\""), verdict("x")) << n;
    EXPECT_EQ(verdict("x > 1"), verdict("x > y")) << n;
  }
}

TEST(Depth, BlocksUpToTheBound) {
  // the check body is one level, each do block one more
  EXPECT_NE(body_of(nested_blocks(255)).rfind("error", 0), 0u);
  EXPECT_EQ(body_of(nested_blocks(256)), kTooDeepAtX);
}

TEST(Depth, HostileInputFailsCleanly) {
  const std::string deep[] = {
      repeat("(", 5000),          repeat("[", 5000),      repeat("{a ", 5000),
      repeat("- ", 5000) + "x",   repeat("not ", 5000) + "x",
      repeat("f(", 5000),         repeat("when x\n", 5000),
      repeat("try\n", 5000),      repeat("random bytes ", 5000),
      "set y = " + repeat("change mode ", 5000),
      "set y = x" + repeat(" + x", 5000),
      "set y = x" + repeat(" or x and x", 5000)};
  for (const std::string& src : deep) {
    std::string r = body_of(src);
    EXPECT_NE(r.find("expected nesting depth of at most 256"), std::string::npos)
        << src.substr(0, 20) << ": " << r.substr(0, 200);
  }
  const std::string nested_types = "List[" + repeat("List[", 5000);  // the tokens view it
  auto tokens = lexer::lex(nested_types);
  ASSERT_TRUE(tokens);
  Parser p(std::move(*tokens));
  EXPECT_EQ(p.parse_type().error().message(),
            "unexpected token Identifier(\"List\"), expected nesting depth of at most 256");
}

TEST(Depth, OperatorChainsBuildTreesUpToTheBound) {
  // a chain of n operators is a tree n + 1 levels high, which every later
  // stage walks recursively
  EXPECT_EQ(body_of("set y = x" + repeat(" + x", 255)).rfind("{set y = ", 0), 0u);
  EXPECT_EQ(body_of("set y = x" + repeat(" + x", 256)),
            "error: unexpected token End, expected nesting depth of at most 256");
  EXPECT_EQ(body_of("set y = [[x" + repeat(" + x", 254) + "]]"),
            "error: unexpected token End, expected nesting depth of at most 256");
  // literal operands are as tall as names
  EXPECT_EQ(body_of("set y = x" + repeat(" + 1", 255)).rfind("{set y = ", 0), 0u);
  EXPECT_EQ(body_of("set y = x" + repeat(" + 1", 256)),
            "error: unexpected token End, expected nesting depth of at most 256");
}

TEST(Depth, LongStatementListsAreNotNesting) {
  // 20000 times "expr x", separators and braces
  EXPECT_EQ(body_of(repeat("x\n", 20000)).size(), 20000 * 8u);
}

}  // namespace
}  // namespace qorv::parser::test

namespace {

// The catch name is read on the `catch` line only; a statement on the next
// line that starts with an identifier belongs to the catch body.
TEST(CatchBinding, EndsAtLineEnd) {
  auto same = qorv::parser::parse_source("check c\ntry\nstop\ncatch err\nprint(err)\nend\nend\n");
  ASSERT_TRUE(same.has_value());
  const auto& t1 = std::get<qorv::ast::TryCatch>(std::get<qorv::ast::CheckBlock>(same->items[0]).body[0].kind);
  EXPECT_EQ(t1.error_binding, std::optional<std::string>("err"));
  EXPECT_EQ(t1.catch_body.size(), 1u);

  auto next = qorv::parser::parse_source("check c\ntry\nstop\ncatch\nprint(\"x\")\nend\nend\n");
  ASSERT_TRUE(next.has_value());
  const auto& t2 = std::get<qorv::ast::TryCatch>(std::get<qorv::ast::CheckBlock>(next->items[0]).body[0].kind);
  EXPECT_EQ(t2.error_binding, std::nullopt);
  ASSERT_EQ(t2.catch_body.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<qorv::ast::ExprStmt>(t2.catch_body[0].kind));
}

}  // namespace
