// Spans of phrase nodes and of the arguments a phrase inserts, and phrases in
// the statements that hold them.
#include "phrase_cases.h"

namespace qorv::parser::test {
namespace {

ast::Span sp(std::uint32_t start, std::uint32_t end, std::uint32_t line, std::uint32_t col) {
  return ast::Span{start, end, line, col};
}

// Returns a reference into `e`, so the tests keep the parsed expression in a named variable.
// Throws if the node is not a call.
const std::vector<ast::Expr>& args_of(const ast::Expr& e) { return std::get<ast::FunctionCall>(e.kind).args; }

TEST(PhraseSpans, CallTakesItsFirstTokenAndArgumentsKeepTheirOwn) {
  ast::Expr e = parsed("  get k in m");
  EXPECT_EQ(e.span, sp(2, 5, 1, 3));
  EXPECT_EQ(args_of(e).at(0).span, sp(11, 12, 1, 12));  // m, written last, passed first
  // The first expression ends at `x`, so the phrase on the next line is not read. In parentheses,
  // below, the phrase is the expression, and the span is that of `Stream`, not of the bracket.
  EXPECT_EQ(parsed("x\n  Stream copy a b").span, sp(0, 1, 1, 1));
  EXPECT_EQ(parsed("(\n  Stream copy a b)").span, sp(4, 10, 2, 3));
}

TEST(PhraseSpans, InsertedArgumentsTakeThePhraseSpan) {
  const ast::Span lead = sp(1, 5, 1, 2);
  ast::Expr info = parsed(" show info");
  EXPECT_EQ(info.span, lead);
  EXPECT_EQ(args_of(info).at(0).span, lead);
  ast::Expr unwrap = parsed(" unwrap x");
  // The source has no second argument; the phrase adds the name `null` and gives it the span of
  // `unwrap`.
  EXPECT_EQ(args_of(unwrap).at(1), ast::Expr::identifier("null", sp(1, 7, 1, 2)));
  ast::Expr temp = parsed(" Make temp file");
  EXPECT_EQ(args_of(temp).at(0), ast::Expr::string("tmp", lead));
}

TEST(PhraseSpans, EmptyTextTestIsSpannedByTheFirstWord) {
  const ast::Span lead = sp(0, 4, 1, 1);
  ast::Expr e = parsed("TEXT is empty s");
  EXPECT_EQ(e.span, lead);
  // The phrase becomes a comparison of `len(s)` with 0. Neither side was written out, so both take
  // the span of `TEXT`.
  const auto& b = std::get<ast::BinaryOp>(e.kind);
  EXPECT_EQ(b.lhs->span, lead);
  EXPECT_EQ(*b.rhs, ast::Expr::number(0, lead));
}

TEST(PhraseSpans, PatternIsItsArgumentUnchanged) {
  // No call is wrapped around the string, and its span 13 to 17 includes the quotes.
  EXPECT_EQ(parsed("Make pattern \"a+\""), ast::Expr::string("a+", sp(13, 17, 1, 14)));
  EXPECT_EQ(parsed("Make list").span, sp(0, 4, 1, 1));
}

TEST(PhrasesInStatements, ValuesAndConditions) {
  // Each phrase stops after its operands, so the next `set` starts a new statement.
  EXPECT_EQ(body_of("set r = square root x\nset m = minimum a b\nset e = TEXT is empty s"),
            "{set r = sqrt(x); set m = min(a, b); set e = (len(s) Eq 0.0)}");
  EXPECT_EQ(body_of("when Is file p then\n  set d = read file p\nend"),
            "{when fs_is_file(p) {set d = fs_read(p)}}");
  // the argument of an always-row is taken from the next line
  EXPECT_EQ(body_of("set f = first\n  xs"), "{set f = first(xs)}");
}

}  // namespace
}  // namespace qorv::parser::test
