// Expressions, phrase expressions and type annotations: source to tree.
#include <gtest/gtest.h>

#include "render.h"

namespace qorv::parser::test {
namespace {

// Checks the parser by turning source into compact text and comparing that with the text expected.
// The parameterised suites send their table rows through expr_of or type_of, which lex, parse,
// render and append the first token left over, so errors and early stops are compared just like
// trees. The rendering carries no source positions, so the span tests use parsed instead, which
// hands back the tree itself, and compare its nodes with spans built by sp. Each helper call
// builds its own parser.
struct Case {
  const char* src;
  const char* want;
};

// The expression read from src, then " | " and the first token left over.
std::string expr_of(std::string_view src) {
  // Failures come back as text too, so a table row can expect one; the "lex error: " prefix tells
  // a tokenising failure from a parse failure.
  auto tokens = lexer::lex(src);
  if (!tokens) return "lex error: " + tokens.error().message();
  Parser p(std::move(*tokens));
  auto e = p.parse_expr();
  if (!e) return "error: " + e.error().message();
  std::string s = render(*e);
  // Shows where parsing stopped early: "x = 1" gives "x | Eq", since = does not continue an
  // expression. The 1 after it is not shown.
  if (!p.at_end()) s += " | " + lexer::debug_kind(p.cur());
  return s;
}

// Takes the same steps as expr_of but enters through parse_type, so a row can show how many words
// a type takes: "Big Thing" gives Record(big) and leaves Thing.
std::string type_of(std::string_view src) {
  auto tokens = lexer::lex(src);
  if (!tokens) return "lex error: " + tokens.error().message();
  Parser p(std::move(*tokens));
  auto t = p.parse_type();
  if (!t) return "error: " + t.error().message();
  std::string s = render(*t);
  if (!p.at_end()) s += " | " + lexer::debug_kind(p.cur());
  return s;
}

// Field access is kept on names, as in dot(a.b.c). After a call, a list or a literal the field is
// read but absent from the tree: "f(x).y" gives "f(x)" with nothing left over.
class Precedence : public testing::TestWithParam<Case> {};
// expr_of returns a std::string, so want is compared by content, not by pointer. The source is
// streamed because a failing case is otherwise named by its index.
TEST_P(Precedence, Parses) { EXPECT_EQ(expr_of(GetParam().src), GetParam().want) << GetParam().src; }
// From loosest to tightest the rows fix this order: or, and, not, comparisons, plus and minus,
// times and divide, unary minus. Binary operators of one level group to the left, comparisons
// included, so "a < b < c" compares the result of "a < b" with c. "not a == b" negates the whole
// comparison, while "not a and b" negates a alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, Precedence,
    testing::Values(
        Case{"a or b or c", "((a Or b) Or c)"}, Case{"a - b - c", "((a Sub b) Sub c)"},
        Case{"a / b * c", "((a Div b) Mul c)"}, Case{"a + b * c", "(a Add (b Mul c))"},
        Case{"a or b and c", "(a Or (b And c))"}, Case{"x + 1 > y", "((x Add 1.0) Gt y)"},
        Case{"a is b", "(a Eq b)"}, Case{"a == b", "(a Eq b)"}, Case{"a != b", "(a NotEq b)"},
        Case{"a >= b <= c", "((a GtEq b) LtEq c)"}, Case{"a < b < c", "((a Lt b) Lt c)"},
        Case{"not a == b", "(Not (a Eq b))"}, Case{"not not x", "(Not (Not x))"},
        Case{"not a and b", "((Not a) And b)"},
        Case{"a is not b", "(a Eq not) | Identifier(\"b\")"},
        Case{"- -x", "(Neg (Neg x))"}, Case{"-a.b.c", "(Neg dot(a.b.c))"},
        Case{"-a * b", "((Neg a) Mul b)"}, Case{"a.b.c", "dot(a.b.c)"},
        Case{"a.if", "dot(a.when)"}, Case{"x = 1", "x | Eq"}, Case{"f(x).y", "f(x)"},
        Case{"\"text\".size", "\"text\""}, Case{"a\n- 1", "(a Sub 1.0)"},
        // a literal is an operand like any other, alone or in a list
        Case{"1 + 2 * 3", "(1.0 Add (2.0 Mul 3.0))"}, Case{"\"a\" is \"b\"", "(\"a\" Eq \"b\")"},
        Case{"true and false or 1 > 2", "((true And false) Or (1.0 Gt 2.0))"}, Case{"1\n- 2", "(1.0 Sub 2.0)"},
        Case{"[1 + 2, \"x\".y, 3]", "[(1.0 Add 2.0), \"x\", 3.0]"}, Case{"f(1, 2 / 3)", "f(1.0, (2.0 Div 3.0))"},
        Case{"{a: 1 * 2, b: true}", "{a: (1.0 Mul 2.0), b: true}"}, Case{"[5 minutes != 1]", "[(5 Minutes NotEq 1.0)]"},
        // a name or literal operand beside an operator, and list items of every kind
        Case{"n > 3", "(n Gt 3.0)"}, Case{"n > 3 and m <= 4.5", "((n Gt 3.0) And (m LtEq 4.5))"},
        Case{"n - 1 * m", "(n Sub (1.0 Mul m))"}, Case{"n.x > 1", "(dot(n.x) Gt 1.0)"},
        Case{"x * 2 + 0", "((x Mul 2.0) Add 0.0)"}, Case{"a + b.c", "(a Add dot(b.c))"},
        Case{"a + f(x) * 2", "(a Add (f(x) Mul 2.0))"}, Case{"n > block", "(n Gt block)"},
        Case{"1 - 2.5 - n", "((1.0 Sub 2.5) Sub n)"},
        Case{"x > true\n", "(x Gt true)"}, Case{"f(n > 0.5, true)", "f((n Gt 0.5), true)"},
        Case{"[1, 2.5, true, false, -3, x, \"s\", 4 minutes, [7], 8 > n]",
             "[1.0, 2.5, true, false, (Neg 3.0), x, \"s\", 4 Minutes, [7.0], (8.0 Gt n)]"},
        Case{"[1\n, 2]", "[1.0, 2.0]"}, Case{"[true.x, 2]", "[true, 2.0]"},
        // a call, parentheses or a list as an operand: fields after it, operators on either side
        Case{"f(x).y + 1", "(f(x) Add 1.0)"}, Case{"(a).b > 2", "(dot(a.b) Gt 2.0)"},
        Case{"(a + b) * c", "((a Add b) Mul c)"}, Case{"x - (y)", "(x Sub y)"},
        Case{"[1, 2].n == 2", "([1.0, 2.0] Eq 2.0)"}, Case{"1 + [2] or g(1) and h()", "((1.0 Add [2.0]) Or (g(1.0) And h()))"},
        Case{"not f(x) == (y)", "(Not (f(x) Eq y))"}, Case{"-(a) * [b]", "((Neg a) Mul [b])"},
        Case{"(f(x)).y", "f(x)"}, Case{"x + (", "error: unexpected token Eof, expected expression"},
        Case{"[1, 2 * ] + x", "error: unexpected token RBracket, expected expression"},
        Case{"a.(", "error: unexpected token LParen, expected identifier or keyword"},
        Case{"a +", "error: unexpected token Eof, expected expression"},
        Case{"a * )", "error: unexpected token RParen, expected expression"}));

class Primary : public testing::TestWithParam<Case> {};
TEST_P(Primary, Parses) { EXPECT_EQ(expr_of(GetParam().src), GetParam().want) << GetParam().src; }
// Lists and calls need a comma between items and accept one after the last. Objects are looser:
// "{a: 1, b 2 c: 3}" reads as three pairs although a colon and a comma are absent. A keyword used
// as a name or key renders in one spelling whichever was written, so "if" gives "when". A line
// break does not part a name from its argument list.
INSTANTIATE_TEST_SUITE_P(
    Cases, Primary,
    testing::Values(
        Case{"42", "42.0"}, Case{"1.5", "1.5"}, Case{"5 minutes", "5 Minutes"},
        Case{"true", "true"}, Case{"false", "false"}, Case{"(a + b)", "(a Add b)"},
        Case{"( a\n+ b )", "(a Add b)"}, Case{"[]", "[]"}, Case{"{}", "{}"},
        Case{"[1, 2,]", "[1.0, 2.0]"},
        Case{"[1 2]", "error: unexpected token IntLit(2), expected RBracket"},
        Case{"[1,", "error: unexpected token Eof, expected RBracket"},
        Case{"{a: 1, b 2 c: 3}", "{a: 1.0, b: 2.0, c: 3.0}"},
        Case{"{\"a\": 1}", "error: unexpected token StringLit(\"a\"), expected identifier or keyword"},
        Case{"{if: 1}", "{when: 1.0}"}, Case{"{a: 1", "error: unexpected token Eof, expected RBrace"},
        Case{"f()", "f()"}, Case{"f(1, 2,)", "f(1.0, 2.0)"}, Case{"f", "f"}, Case{"f\n(x)", "f(x)"},
        Case{"f(1 2)", "error: unexpected token IntLit(2), expected RParen"},
        Case{"random(1, 10)", "random(1.0, 10.0)"},
        // keywords as plain words, and the tokens that start no expression
        Case{"check", "check"}, Case{"high", "high"}, Case{"if", "when"}, Case{"text", "Text"},
        Case{"block x", "block | Identifier(\"x\")"},
        Case{"end", "error: unexpected token End, expected expression"},
        Case{"otherwise", "error: unexpected token Otherwise, expected expression"},
        Case{"else", "error: unexpected token Otherwise, expected expression"},
        Case{"catch", "error: unexpected token Catch, expected expression"},
        Case{"import", "error: unexpected token Import, expected expression"},
        Case{"fs", "error: unexpected token Fs, expected expression"},
        Case{",", "error: unexpected token Comma, expected expression"},
        Case{"=", "error: unexpected token Eq, expected expression"},
        Case{"", "error: unexpected token Eof, expected expression"}));

// One parser reading lists, objects and calls whose lengths change from one
// to the next, side by side and nested many levels deep: each keeps exactly
// its own items, whatever the lists read before it held.
TEST(Primary, ListsOfChangingLengthsKeepTheirItems) {
  std::string src = "[[1, 2, 3, 4, 5, 6, 7], [8], [], [9, 10, 11], "
                    "{a: 1, b: 2, c: 3, d: 4}, {e: 5}, {}, {f: 6, g: 7}, "
                    "f(1, 2, 3, 4), f(), f(5), f(6, 7, 8)]";
  // Numbers render with a decimal part, so this text can't be shared with src; an item changed in
  // one must be changed in the other.
  std::string want = "[[1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0], [8.0], [], [9.0, 10.0, 11.0], "
                     "{a: 1.0, b: 2.0, c: 3.0, d: 4.0}, {e: 5.0}, {}, {f: 6.0, g: 7.0}, "
                     "f(1.0, 2.0, 3.0, 4.0), f(), f(5.0), f(6.0, 7.0, 8.0)]";
  // Then a list nested forty deep, each level holding a different count.
  std::string deep_src, deep_want;
  // Level d holds d % 5 calls and then the next level as its last item: level 0 has no call, level
  // 1 has g(0), level 4 has g(0) to g(3), and level 5 has none again. Neighbouring levels thus
  // differ in length.
  for (int d = 0; d < 40; ++d) {
    deep_src += "[";
    deep_want += "[";
    for (int i = 0; i < d % 5; ++i) {
      // The trailing comma is right even after the last call, because another item follows: the
      // next level's list, or {k: 0} at the innermost.
      deep_src += "g(" + std::to_string(i) + "), ";
      deep_want += "g(" + std::to_string(i) + ".0), ";
    }
  }
  // One closing bracket for each pass of the loop above, so this 40 and the loop bound must change
  // together.
  deep_src += "{k: 0}" + std::string(40, ']');
  deep_want += "{k: 0.0}" + std::string(40, ']');
  // The mixed lists stand on both sides of the deep one, so they are read again after forty levels
  // have been opened and closed.
  src = "[" + src + ", " + deep_src + ", " + src + "]";
  want = "[" + want + ", " + deep_want + ", " + want + "]";
  EXPECT_EQ(expr_of(src), want);
}

// Instantiated under the name Cases/Interpolation, so the plain TEST(Interpolation, ...) further
// down is a separate suite and does not use this fixture.
class Interpolation : public testing::TestWithParam<Case> {};
TEST_P(Interpolation, Parses) {
  EXPECT_EQ(expr_of(GetParam().src), GetParam().want) << GetParam().src;
}
// The first unescaped closing brace ends a part, so "{a{b}c}" holds "a{b" and then the text "c}".
// Just the leading expression of a part counts: "a{b" gives a, and "{x y}" gives x. A part that is
// empty or does not parse stays text with its braces, as "{1+}" does, and so does a brace that is
// never closed. In "\\{x}" the backslash itself is escaped, so the brace still opens a part.
INSTANTIATE_TEST_SUITE_P(
    Cases, Interpolation,
    testing::Values(Case{"\"a {x} b\"", "interp(\"a \", {x}, \" b\")"},
                    Case{"\"{x}\"", "interp({x})"}, Case{"\"plain\"", "\"plain\""},
                    Case{"\"{ x + 1 }\"", "interp({(x Add 1.0)})"},
                    Case{"\"{x y}\"", "interp({x})"}, Case{"\"{}\"", "\"{}\""},
                    Case{"\"{ }\"", "\"{}\""}, Case{"\"{)}\"", "\"{)}\""},
                    Case{"\"a{1+}b\"", "interp(\"a\", \"{1+}\", \"b\")"},
                    Case{"\"price {\"", "interp(\"price \", \"{\")"}, Case{"\"{\"", "\"{\""},
                    Case{"\"a}b\"", "\"a}b\""}, Case{"\"{a{b}c}\"", "interp({a}, \"c}\")"},
                    Case{"\"{#}\"", "\"{#}\""}, Case{"\"{a.b} {f(1)}\"", "interp({dot(a.b)}, \" \", {f(1.0)})"},
                    // no-break spaces are trimmed like blanks
                    Case{"\"{\u00a0x\u00a0}\"", "interp({x})"},
                    // escaped braces are text; the others interpolate as before
                    Case{R"("a\{x}b")", R"("a{x}b")"}, Case{R"("a\{x\}b")", R"("a{x}b")"},
                    Case{R"("\{x} {y}")", R"(interp("{x} ", {y}))"},
                    Case{R"("{x} \{y\}")", R"(interp({x}, " {y}"))"},
                    Case{R"("\\{x}")", R"(interp("\\", {x}))"},
                    Case{R"("{x \} y}")", "interp({x})"},
                    Case{R"("\}{x}\{")", R"(interp("}", {x}, "{"))"},
                    // a name met again reads as before; words that are not
                    // plain names (a phrase, a keyword) stay what they are
                    // however often a plain name came first
                    Case{R"("{ab}{uuid}{ab}{uuid}{ba}{if}{ab}{if}")",
                         "interp({ab}, {uuid()}, {ab}, {uuid()}, {ba}, {when}, {ab}, {when})"}));

// A value written as a text literal for generated source (event data) reads
// back as that one plain text, whatever braces, quotes and escapes it holds:
// data never becomes an interpolated expression.
TEST(Interpolation, QuotedValuesStayData) {
  // A brace left unescaped by the quoting would show at once: "{x}" would render as interp({x})
  // instead of a quoted text.
  const char* values[] = {"{x}", "{shell(\"rm\")}", "a\\{x}", "\\", "}{", "{\n}", "{{x}}", "\"{x}\""};
  for (const char* v : values)
    EXPECT_EQ(expr_of(lexer::quote_text_literal(v)), support::quoted_text(v)) << v;
}

class Phrases : public testing::TestWithParam<Case> {};
TEST_P(Phrases, Parse) { EXPECT_EQ(expr_of(GetParam().src), GetParam().want) << GetParam().src; }
// When the words after a phrase's first word don't fit, that word falls back to a plain name and
// the rest is left over, as in "random foo". Not every phrase can fall back: "pick" alone is a
// name, but "shuffle" alone is an error for want of its argument. "pick -1" is a subtraction from
// the name pick. With "in", "change mode" swaps its arguments: "m in p" gives chmod(p, m), while
// "m p" keeps the written order.
INSTANTIATE_TEST_SUITE_P(
    Cases, Phrases,
    testing::Values(
        Case{"uuid", "uuid()"}, Case{"uuid x", "uuid() | Identifier(\"x\")"},
        Case{"UUID", "uuid()"}, Case{"uuid(1)", "uuid(1.0)"},
        Case{"shuffle", "error: unexpected token Eof, expected expression"},
        Case{"shuffle random xs", "shuffle(xs)"}, Case{"shuffle xs", "shuffle(xs)"},
        Case{"pick from xs", "choose(xs)"}, Case{"pick random from xs", "choose(xs)"},
        Case{"pick xs", "choose(xs)"}, Case{"pick -1", "(pick Sub 1.0)"}, Case{"pick", "pick"},
        Case{"random true", "bool()"}, Case{"random true or false", "bool()"},
        Case{"random TRUE", "random | Identifier(\"TRUE\")"},
        Case{"Random bytes 8", "bytes(8.0)"}, Case{"random Bytes 8", "random | Identifier(\"Bytes\")"},
        Case{"random bytes", "error: unexpected token Eof, expected expression"},
        Case{"random foo", "random | Identifier(\"foo\")"},
        Case{"time zone \"UTC\"", "timezone(\"UTC\")"}, Case{"TIME STAMP", "timestamp()"},
        Case{"time out 5 seconds", "timeout(5 Seconds)"},
        Case{"time foo", "time | Identifier(\"foo\")"},
        // a phrase argument runs as far as an expression can
        Case{"time zone a + b", "timezone((a Add b))"},
        // led by the set and change keywords
        Case{"make map", "map_new()"}, Case{"make list", "[]"},
        Case{"make list with room 10", "[]"}, Case{"make list with room )", "[] | RParen"},
        Case{"make thing", "\"\" | Identifier(\"thing\")"},
        Case{"make random x", "\"\" | Identifier(\"x\")"},
        Case{"make random seed 7", "seed(7.0)"}, Case{"set random seed 7", "seed(7.0)"},
        Case{"change owner f u", "chown(f, u)"}, Case{"change group f g", "chgrp(f, g)"},
        Case{"change mode m p", "chmod(m, p)"}, Case{"change mode m in p", "chmod(p, m)"},
        Case{"change x", "change | Identifier(\"x\")"},
        Case{"change Owner f u", "change | Identifier(\"Owner\")"}));

class Types : public testing::TestWithParam<Case> {};
TEST_P(Types, Parse) { EXPECT_EQ(type_of(GetParam().src), GetParam().want) << GetParam().src; }
// Letter case matters: "Text" and "text" are the built-in type, but "TEXT" is a record name, and
// "Set" is a list while "set" is a keyword and an error. Words such as "small" and "big" are
// qualifiers when an integer follows and record names otherwise. "small positive" still uses up
// both words, though it gives just Record(small). Bare "list" and "optional" take Any as their
// item type, but "Option" insists on a bracket.
INSTANTIATE_TEST_SUITE_P(
    Cases, Types,
    testing::Values(
        Case{"text", "Text"}, Case{"string", "Text"}, Case{"Text", "Text"},
        Case{"TEXT", "Record(TEXT)"}, Case{"bool", "Boolean"}, Case{"number", "Number"},
        Case{"hash", "error: unexpected token Hash, expected type"}, Case{"Hash", "Hash"},
        Case{"IP", "IP"}, Case{"CIDR", "CIDR"}, Case{"UserId", "UserId"}, Case{"IOCSet", "IOCSet"},
        Case{"Timeline", "Timeline"}, Case{"EvidencePack", "EvidencePack"},
        Case{"RiskScore", "RiskScore"}, Case{"ControlId", "ControlId"},
        Case{"Big Integer", "Number"}, Case{"Big", "Record(big)"},
        Case{"Big Thing", "Record(big) | Identifier(\"Thing\")"},
        Case{"small positive integer", "Number"}, Case{"small integer", "Number"},
        Case{"small positive", "Record(small)"},
        Case{"small positive x", "Record(small) | Identifier(\"x\")"},
        Case{"decimal number", "Number"}, Case{"decimal", "Record(decimal)"},
        Case{"positive integer", "Number"}, Case{"positive", "Record(positive)"},
        Case{"integer", "Number"}, Case{"character", "Text"},
        Case{"byte buffer", "List(Number)"}, Case{"byte", "Number"}, Case{"bytes", "List(Number)"},
        Case{"Set", "List(Any)"}, Case{"queue", "List(Any)"}, Case{"Stack", "List(Any)"},
        Case{"heap", "List(Any)"},
        Case{"set", "error: unexpected token Set, expected type"},
        Case{"list", "List(Any)"}, Case{"List[List[Number]]", "List(List(Number))"},
        Case{"List[Text", "error: unexpected token Eof, expected RBracket"},
        Case{"Option", "error: unexpected token Eof, expected LBracket"},
        Case{"Option[Text]", "Option(Text)"}, Case{"optional", "Option(Any)"},
        Case{"optional value", "Option(Any)"},
        Case{"Result[Text, Number]", "Result(Text, Number)"},
        Case{"Result[List[Number], Text]", "Result(List(Number), Text)"},
        Case{"List[Option[Text]]", "List(Option(Text))"},
        Case{"Result[Text Number]", "error: unexpected token TyNumber, expected Comma"},
        Case{"result value", "Result(Any, Any)"}, Case{"Result", "Record(result)"},
        Case{"never returns", "Void"}, Case{"nothing", "Void"}, Case{"void", "Void"},
        Case{"never", "Record(never)"}, Case{"Any", "Any"}, Case{"any", "Any"},
        Case{"any value", "Any"}, Case{"object", "Object"}, Case{"Map", "Object"},
        Case{"duration", "Duration"}, Case{"Incident", "Incident"}, Case{"Host", "Record(Host)"},
        Case{"5", "error: unexpected token IntLit(5), expected type"},
        Case{"", "error: unexpected token Eof, expected type"}));

// Offsets count from 0 and end is one past the last character; line and col count from 1.
ast::Span sp(std::uint32_t start, std::uint32_t end, std::uint32_t line, std::uint32_t col) {
  return ast::Span{start, end, line, col};
}

// src must lex and parse, since both results are dereferenced unchecked. Tokens left over go
// unnoticed here, unlike in expr_of.
ast::Expr parsed(std::string_view src) {
  Parser p(*lexer::lex(src));
  return *p.parse_expr();
}

TEST(ExprSpans, BinaryReachesFromLeftOperandToOperator) {
  // The span ends after the operator, at 6, and leaves out the right operand. Line and column are
  // those of the left operand, even when the operator stands on a later line.
  EXPECT_EQ(parsed("left + right").span, sp(0, 6, 1, 1));
  // the left operand of the outer node is itself a binary node
  EXPECT_EQ(parsed("a * b + c").span, sp(0, 7, 1, 1));
  // an operator at the start of the next line
  EXPECT_EQ(parsed("a\n  + b").span, sp(0, 5, 1, 1));
}

TEST(ExprSpans, UnaryIsItsOperator) {
  // The operand is not covered, so a message placed by this span points at the sign or word alone.
  EXPECT_EQ(parsed("-x").span, sp(0, 1, 1, 1));
  EXPECT_EQ(parsed("not x").span, sp(0, 3, 1, 1));
}

TEST(ExprSpans, GroupKeepsInnerSpan) {
  ast::Expr e = parsed("(a + b)");
  // The parentheses add nothing: a starts at 1 and the + ends at 4, so the span is that of the
  // bare a + b.
  EXPECT_EQ(e.span, sp(1, 4, 1, 2));
  EXPECT_EQ(std::get<ast::BinaryOp>(e.kind).rhs->span, sp(5, 6, 1, 6));
}

TEST(ExprSpans, PrimariesAndPhrasesTakeTheirFirstToken) {
  EXPECT_EQ(parsed("a.b.c").span, sp(0, 1, 1, 1));
  EXPECT_EQ(parsed("f(x)").span, sp(0, 1, 1, 1));
  EXPECT_EQ(parsed("[1, 2]").span, sp(0, 1, 1, 1));
  EXPECT_EQ(parsed("  random bytes 8").span, sp(2, 8, 1, 3));
  EXPECT_EQ(parsed("make map").span, sp(0, 4, 1, 1));
  ast::Expr e = parsed("change mode m in p");
  EXPECT_EQ(e.span, sp(0, 6, 1, 1));
  // Argument 0 is p, written last at offset 17, because the "in" form swaps the arguments; the
  // swap must carry each argument's own span along.
  EXPECT_EQ(std::get<ast::FunctionCall>(e.kind).args.at(0).span, sp(17, 18, 1, 18));
}

TEST(ExprSpans, OperandsAndListItemsKeepTheirOwn) {
  ast::Expr e = parsed("n >= 30");
  const auto& cmp = std::get<ast::BinaryOp>(e.kind);
  EXPECT_EQ(cmp.lhs->span, sp(0, 1, 1, 1));
  EXPECT_EQ(cmp.rhs->span, sp(5, 7, 1, 6));
  const ast::Expr list = parsed("[1, 2.5,\n true]");
  const auto& items = std::get<ast::ListLiteral>(list.kind).items;
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].span, sp(1, 2, 1, 2));
  EXPECT_EQ(items[1].span, sp(4, 7, 1, 5));
  EXPECT_EQ(items[2].span, sp(10, 14, 2, 2));
}

TEST(ExprSpans, InterpolatedPartsAreSpannedInTheirOwnText) {
  ast::Expr e = parsed("\"ab {x}\"");
  EXPECT_EQ(e.span, sp(0, 8, 1, 1));
  const auto& parts = std::get<ast::StringInterpolation>(e.kind).parts;
  // Part 0 is the text "ab ", so the expression is part 1. Its span starts from 0 within the
  // braces: x is at 0 to 1 here, although it stands at offset 5 of the whole source.
  EXPECT_EQ(std::get<ast::part::Interpolated>(parts.at(1)).expr->span, sp(0, 1, 1, 1));
}

TEST(ExprValues, DurationKeepsValueAndUnit) {
  ast::Expr e = parsed("2 hours");
  // The value stays 2 in the unit written, not converted to a smaller one. The parentheses around
  // the braced value keep the macro from splitting it at its comma.
  EXPECT_EQ(std::get<ast::lit::Duration>(std::get<ast::Literal>(e.kind)).value,
            (ast::DurationLit{2, ast::DurationUnit::Hours}));
}

}  // namespace
}  // namespace qorv::parser::test
