// Expression translation and identifier cleaning.
#include <cmath>

#include <gtest/gtest.h>

#include "rustgen/rustgen.h"
#include "support.h"

namespace qorv::rustgen {
namespace {

// The translation of `source` read in a check whose names hold values of
// no fixed kind.
std::string translate_expr(std::string_view source) {
  return test::translate_value(source, {"a", "b", "c", "d", "e", "f", "x", "event", "ip", "type", "self"});
}
using test::translate_value;

TEST(EmitExpr, FromSource) {
  // A name of no fixed kind: operators go through the prelude's value
  // helpers; numbers are always f64.
  const std::pair<const char*, const char*> cases[] = {
      {"(a + b) * c", "op_mul(op_add(&a, &b), &c)"},
      {"(1 + 2) * 3", "((1.0 + 2.0) * 3.0)"},
      {"not (a and b)", "!(q_truthy(&a) && q_truthy(&b))"},
      {"not (true and false)", "!(true && false)"},
      {"-x", "-q_num(&x)"},
      {"-2", "-2.0"},
      {"a - b / c >= d or e != f",
       "((op_cmp(op_sub(&a, op_div_any(&b, &c)), &d, \"gte\") != std::cmp::Ordering::Less) || !op_eq(&e, &f))"},
      {"1 >= 2 or 3 != 4", "((1.0 >= 2.0) || (3.0 != 4.0))"},
      {"10", "10.0"},
      {"0.5", "0.5"},
      {"true", "true"},
      {"30 seconds", "Duration::from_secs(30)"},
      {"2 hours", "Duration::from_secs(7200)"},
      {"1 day", "Duration::from_secs(86400)"},
      {"5 minutes", "Duration::from_secs(300)"},
      {"event.source_ip", "field(&event, \"source_ip\")"},
      {"event.a.b", "field(field(&event, \"a\"), \"b\")"},
      {"[]", "Vec::<QValue>::new()"},
      {"{}", "obj(vec![])"},
      {"[1, \"a\"]", "vec![q(1.0), q_lit!(\"a\")]"},
      {"{ a: 1, b: x }", "obj_sorted([(\"a\", q(1.0)), (\"b\", x.clone())])"},
      // Names out of order are sorted here, values still worked out in order; a repeated name's first value holds.
      {"{ b: x, a: 1, b: 2 }", "obj_ordered([(\"b\", x.clone()), (\"a\", q(1.0)), (\"b\", q(2.0))], &[1, 0])"},
      {"\"say \\\"hi\\\" \\\\ now\"", "\"say \\\"hi\\\" \\\\ now\""},
      {"\"Blocked {ip} now\"", "format!(\"Blocked {} now\", q_text(&ip))"},
      {"\"{x}\"", "format!(\"{}\", q_text(&x))"},
      {"\"{a}-{b}\"", "format!(\"{}-{}\", q_text(&a), q_text(&b))"},
      {"\"set {a} in \\{literal\\}\"", "format!(\"set {} in {{literal}}\", q_text(&a))"},
      {"\"n={len(x)} u={upper(x)}\"", "format!(\"n={} u={}\", QORV_Num(len(&x)), upper(&x))"},
      {"contains(lower(\"AB\"), \"a\")", "contains(lower(\"AB\"), \"a\")"},
      // A function neither the language nor the playbook defines stops the program there.
      // No builtin and no define: as a run, its arguments then null.
      {"my_func(1, x)", "{ let _ = 1.0; let _ = x; QValue::Null }"},
      {"my_func()", "{ QValue::Null }"},
      {"type", "r#type"},
      {"self", "self_"},
  };
  for (const auto& [source, rust] : cases) EXPECT_EQ(translate_expr(source), rust) << source;
}

TEST(EmitExpr, NumbersInPlainDecimal) {
  const std::pair<double, const char*> cases[] = {
      {3.0, "3.0"}, {2.5, "2.5"}, {1e21, "1000000000000000000000.0"}, {0.1, "0.1"}, {1e-7, "0.0000001"},
      {HUGE_VAL, "f64::INFINITY"}};
  for (const auto& [value, rust] : cases) EXPECT_EQ(translate_value(ast::Expr::number(value, {})), rust) << value;
}

TEST(EmitExpr, StringLiteralEscapes) {
  // Backslash doubled, quote escaped; a line break stays raw; a carriage
  // return, which Rust refuses raw, is written as its escape.
  EXPECT_EQ(translate_value(ast::Expr::string("a\"b\\c\nd", {})), "\"a\\\"b\\\\c\nd\"");
  EXPECT_EQ(translate_value(ast::Expr::string("x\ry", {})), "\"x\\ry\"");
  EXPECT_EQ(translate_value(ast::Expr::string("{x}", {})), "\"{x}\"");  // not a format string
}

TEST(EmitExpr, DurationsSaturate) {
  const auto huge = ast::Expr::duration({UINT64_MAX / 2, ast::DurationUnit::Days}, {});
  EXPECT_EQ(translate_value(huge), "Duration::from_secs(18446744073709551615)");
  const auto edge = ast::Expr::duration({UINT64_MAX / 60, ast::DurationUnit::Minutes}, {});
  EXPECT_EQ(translate_value(edge), "Duration::from_secs(" + std::to_string(UINT64_MAX / 60 * 60) + ")");
}

TEST(EmitExpr, InterpolationWithNoValueStillFormats) {
  ast::StringInterpolation s;
  s.parts.push_back(ast::part::Literal{"a {b}"});
  EXPECT_EQ(translate_value(ast::Expr{s, {}}), "format!(\"a {{b}}\")");
}

TEST(SanitizeIdent, Table) {
  const std::pair<const char*, const char*> cases[] = {
      {"block  host", "block__host"},
      {"a\tb", "a_b"},
      {"a\xC2\xA0" "b", "a_b"},          // no-break space
      {"a\xE3\x80\x80" "b", "a_b"},      // ideographic space
      {"x-ray", "xray"},
      {"caf\xC3\xA9", "caf"},            // non-ASCII letters are dropped
      {"!!", "unnamed"},
      {"", "unnamed"},
      {"9lives", "9lives"},
      {"Mixed_Case1", "Mixed_Case1"},
      {"bad\xFF" "byte", "badbyte"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(sanitize_ident(in), out) << in;
}

TEST(RustIdent, KeywordsBecomeRaw) {
  EXPECT_EQ(rust_ident("type"), "r#type");
  EXPECT_EQ(rust_ident("match"), "r#match");
  EXPECT_EQ(rust_ident("async"), "r#async");
  EXPECT_EQ(rust_ident("self"), "self_");
  EXPECT_EQ(rust_ident("crate"), "crate_");
  EXPECT_EQ(rust_ident("types"), "types");
  EXPECT_EQ(rust_ident("ty pe"), "ty_pe");
}

}  // namespace
}  // namespace qorv::rustgen
