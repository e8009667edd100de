// The generated file's layout: head, imports, prelude, functions.
#include <gtest/gtest.h>

#include "parser/parser.h"
#include "rustgen/rustgen.h"

namespace qorv::rustgen {
namespace {

// A parse failure is recorded but does not end the test. The caller gets an empty string, so its
// own text checks fail too, instead of an empty parse result being dereferenced.
std::string generate_text(std::string_view source) {
  auto program = parser::parse_source(source);
  EXPECT_TRUE(program.has_value()) << source;
  return program ? generate(*program).text : std::string();
}

// Counts the lines that begin with `prefix`. A last line without a newline counts, and a final
// newline adds no empty line: "a\nb" has two lines, "a\n" has one. An empty prefix matches every
// line, which gives the total.
std::size_t count_lines_starting(std::string_view text, std::string_view prefix) {
  std::size_t n = 0;
  for (std::size_t at = 0; at < text.size();) {
    auto end = text.find('\n', at);
    // Without this, the step past the end would wrap npos + 1 to 0 and the loop would start over
    // forever.
    if (end == std::string_view::npos) end = text.size();
    if (text.substr(at, end - at).starts_with(prefix)) ++n;
    at = end + 1;
  }
  return n;
}

}  // namespace

TEST(EmitRust, HeadImportsAndPrelude) {
  // An intent alone yields no check or define function, so the text holds just the fixed parts.
  const std::string text = generate_text("intent I {\n  max_targets: 1\n}\n");
  // One head comment: the crates the file needs, each once, and nothing else.
  const std::string head = text.substr(0, text.find("\n#![allow("));
  EXPECT_TRUE(head.starts_with("// Auto-generated from Qorv: one function per check block and per define.\n"));
  // The empty prefix counts all lines, so equal counts mean that even a blank line in the head
  // would fail.
  EXPECT_EQ(count_lines_starting(head, "//"), count_lines_starting(head, ""));
  // The position found here is where the searches below start, so a dependency named only above
  // this list does not count. The order among those entries is not checked.
  const auto crates = head.find("// Crates this file needs (Cargo.toml [dependencies]):\n//   serde_json = \"1\"\n//   regex = ");
  EXPECT_NE(crates, std::string::npos);
  for (const char* dep : {"\n//   sha2 = \"0.10\"\n", "\n//   uuid = { version = \"1\", features = [\"v4\"] }\n",
                          "\n//   toml = \"0.5\"\n", "\n//   qorv_stdlib = ", "librust-regex-dev\n// librust-sha2-dev librust-uuid-dev librust-toml-dev"})
    EXPECT_NE(head.find(dep, crates), std::string::npos) << dep;
  // No crate the prelude never reaches (the old list named forty), no second toml.
  for (const char* stray : {"sysinfo", "eframe", "wgpu", "toml = { version", "0.8"})
    EXPECT_EQ(head.find(stray), std::string::npos) << stray;
  EXPECT_NE(text.find("\n#![allow(unused, unknown_lints, unexpected_cfgs, non_snake_case, non_camel_case_types, "
                      "non_upper_case_globals)]\n\n#[allow(unused_imports)]\nuse std::time::Duration;\n"),
            std::string::npos);
  // Counts the attribute at line starts in the whole text, so adding or dropping an import that
  // carries it changes this number.
  EXPECT_EQ(count_lines_starting(text, "#[allow(unused_imports)]"), 46u);
  EXPECT_NE(text.find("#[allow(unused_imports)]\nuse qorv_stdlib::aws::MockAwsAdapter;\n\n\nuse std::fmt::Display as Txt;\n"),
            std::string::npos);
  // Without checks the text ends with the prelude, then the gate the
  // program judges its actions by and the settings it falls back on.
  EXPECT_NE(text.find(std::string(prelude_text()) + "\n// The gate: "), std::string::npos);
  EXPECT_TRUE(text.ends_with("        _ => \"\",\n    }\n}\n"));
  EXPECT_TRUE(prelude_text().starts_with("\n"));
  // The search above adds one more newline to this one, which makes a blank line between prelude
  // and gate.
  EXPECT_TRUE(prelude_text().ends_with("\n"));
  EXPECT_NE(prelude_text().find("fn domain_stub(module: &str, verb: &str, args: Vec<String>)"), std::string::npos);
}

// Builds the block directly, without the parser, so a test can pick a name and body freely.
ast::TopLevelItem check(std::string name, std::vector<ast::Statement> body = {}) {
  return ast::CheckBlock{std::move(name), std::nullopt, std::move(body), {}};
}

TEST(EmitRust, OneFunctionPerCheckInOrder) {
  auto parsed = parser::parse_source("record R\n  a: Text\nend\n");
  ASSERT_TRUE(parsed.has_value());
  ast::Program program;
  program.items.push_back(check("first one", {ast::Statement{ast::SetVar{"x", std::nullopt, ast::Expr::number(1, {}), {}}, {}}}));
  // A record between two checks must leave nothing between their functions.
  program.items.push_back(parsed->items.front());
  program.items.push_back(check("2nd-one"));
  // Cleaning turns a space into an underscore and drops the hyphen of "2nd-one". Here no character
  // survives, so the name falls back to "unnamed".
  program.items.push_back(check("\xC3\xA9!"));
  const std::string text = generate(program).text;
  // Each check begins by ending at once after a stop, then starts its count.
  const std::string_view want =
      "pub fn check_first_one() {\n  if run_stopped() { return; }\n  gate_begin_check(None);\n  let mut x: f64 = 1.0;\n}\n\n"
      "pub fn check_2ndone() {\n  if run_stopped() { return; }\n  gate_begin_check(None);\n}\n\n"
      "pub fn check_unnamed() {\n  if run_stopped() { return; }\n  gate_begin_check(None);\n}\n\n";
  // The subtraction below is unsigned: a shorter text would wrap it and make substr throw.
  ASSERT_GE(text.size(), want.size());
  EXPECT_EQ(text.substr(text.size() - want.size()), want);
}

TEST(EmitRust, CheckNamedLikeAPreludeFunctionGetsASuffix) {
  ast::Program program;
  program.items.push_back(check("code"));
  // The program has a single check, so the suffix cannot come from a second check of the same
  // name.
  EXPECT_NE(generate(program).text.find("pub fn check_code_2() {\n"), std::string::npos);
}

TEST(EmitRust, RepeatedCleanedNamesGetASuffix) {
  ast::Program program;
  // The first three names all clean to a_b and become a_b, a_b_2 and a_b_3. The fourth is a_b_2
  // from the start, already given to the second, so it becomes a_b_2_2: suffixed names count as
  // taken too.
  for (const char* name : {"a b", "a\tb", "a_b", "a_b_2"}) program.items.push_back(check(name));
  const std::string text = generate(program).text;
  const std::string body = "  if run_stopped() { return; }\n  gate_begin_check(None);\n}\n\n";
  EXPECT_NE(text.find("pub fn check_a_b() {\n" + body + "pub fn check_a_b_2() {\n" + body + "pub fn check_a_b_3() {\n" + body +
                      "pub fn check_a_b_2_2() {\n" + body),
            std::string::npos);
}

TEST(EmitRust, DefinesBecomeFunctionsTheirCallsReach) {
  const std::string text = generate_text(
      "define double(x: Number): Number\n  return x * 2\nend\n\n"
      "define greet(name: Text, tags: List[Text])\n  print(name)\nend\n\n"
      "check c\n  set d = double(2)\n  greet(\"a\", [])\nend\n");
  // Parameters and results take their declared types, numbers f64.
  EXPECT_NE(text.find("pub fn double(mut x: f64) -> f64 {\n  let qorv_frame = gate_call();\n  return (x * 2.0);\n  #[allow(unreachable_code)]\n  Default::default()\n}\n\n"),
            std::string::npos);
  // With no declared result there is neither a return type nor a closing default value. The frame
  // is bound to a name because `let _` would drop it at once instead of at the function's end.
  EXPECT_NE(text.find("pub fn greet(mut name: String, mut tags: Vec<QValue>) {\n  let qorv_frame = gate_call();\n  let _ = print(&name);\n}\n\n"),
            std::string::npos);
  // The empty list spells out its element type, and the unused result of greet is discarded
  // explicitly.
  EXPECT_NE(text.find("  let mut d: f64 = double(2.0);\n  let _ = greet(\"a\".to_string(), Vec::<QValue>::new());\n"),
            std::string::npos);
}

TEST(EmitRust, KeywordNamedDefineIsRaw) {
  // Both names are Rust keywords, so the definition, the parameter's use and the call all need the
  // r# form to compile.
  const std::string text = generate_text("define match(loop: Number): Number\n  return loop\nend\n\ncheck c\n  set m = match(1)\nend\n");
  EXPECT_NE(text.find("pub fn r#match(mut r#loop: f64) -> f64 {\n  let qorv_frame = gate_call();\n  return r#loop;\n"), std::string::npos);
  EXPECT_NE(text.find("  let mut m: f64 = r#match(1.0);\n"), std::string::npos);
}

// A define named like a prelude function keeps clear of it; a variable
// named like a function its line calls does too.
TEST(EmitRust, NamesKeepClearOfThePrelude) {
  const std::string text = generate_text("define with_pairs(x: Text): Number\n  return 1\nend\n\ncheck c\n  set trim = with_pairs(\"a\")\n  alert low \"{trim}\"\nend\n");
  EXPECT_NE(text.find("pub fn with_pairs_fn(mut x: String) -> f64 {"), std::string::npos);
  // The new names must carry through: the call uses the define's suffix, and the alert's {trim}
  // reads the renamed variable.
  EXPECT_NE(text.find("  let mut trim_v: f64 = with_pairs_fn(\"a\".to_string());\n  alert(\"low\", format!(\"{}\", QORV_Num(trim_v)));\n"),
            std::string::npos);
}

}  // namespace qorv::rustgen
