// Whole playbooks: the seed programs of the fuzz corpus parse, and a small
// program renders exactly as the tree dump shows it.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "ast/debug.h"
#include "render.h"

namespace qorv::parser::test {
namespace {

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// string and no error, so the tests below have to notice that themselves.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(Programs, CorpusPlaybooksParse) {
  for (const char* name : {"playbook.qorv", "expressions.qorv", "nesting.qorv", "types.qorv"}) {
    std::string src = read_file(std::string(QORV_SOURCE_DIR) + "/fuzz/parser/corpus/" + name);
    // An empty source parses without error to a program with no items, so an unreadable corpus
    // file would pass the parse check below. This assertion turns it into a failure.
    ASSERT_FALSE(src.empty()) << name;
    auto p = parse_source(src);
    EXPECT_TRUE(p) << name << ": " << (p ? "" : p.error().message());
  }
}

TEST(Programs, PlaybookShape) {
  auto p = parse_source(read_file(std::string(QORV_SOURCE_DIR) + "/fuzz/parser/corpus/playbook.qorv"));
  ASSERT_TRUE(p);
  // The unchecked indexes 5 and 2 below rely on this count.
  ASSERT_EQ(p->items.size(), 6u);
  const auto& check = std::get<ast::CheckBlock>(p->items[5]);
  EXPECT_EQ(check.intent, std::optional<std::string>("Containment"));
  EXPECT_EQ(render(check.body.at(3)),
            "when ((dot(event.severity) Eq \"high\") And (Not quiet)) "
            "{domain firewall block(ip, dot(event.source.ip)); domain edr isolate(host, dot(event.host)); "
            "domain fs read(\"/etc/passwd\")} otherwise {stop}");
  const auto& intent = std::get<ast::IntentDecl>(p->items[2]).constraints;
  EXPECT_EQ(intent.category, std::optional<std::string>("containment"));
}

TEST(Programs, PlainDump) {
  auto p = parse_source("check A\n  set x = -1 + y\nend");
  ASSERT_TRUE(p);
  // Spans differ by node. The minus sign's node covers just its operator (18 to 19), the sum runs
  // from the start of its left operand to the end of `+` (18 to 22) and leaves out `y` at 23, and
  // the check reaches the end of `end` at 28.
  EXPECT_EQ(
      ast::debug_string(*p, false),
      "Program { items: [Check(CheckBlock { name: \"A\", intent: None, body: [Statement { kind: "
      "SetVar(SetVar { name: \"x\", type_annotation: None, value: Expr { kind: BinaryOp { op: Add, "
      "lhs: Expr { kind: UnaryOp { op: Neg, operand: Expr { kind: Literal(Number(1.0)), span: Span "
      "{ start: 19, end: 20, line: 2, col: 12 } } }, span: Span { start: 18, end: 19, line: 2, col: "
      "11 } }, rhs: Expr { kind: Identifier(\"y\"), span: Span { start: 23, end: 24, line: 2, col: "
      "16 } } }, span: Span { start: 18, end: 22, line: 2, col: 11 } }, span: Span { start: 10, "
      "end: 13, line: 2, col: 3 } }), span: Span { start: 10, end: 13, line: 2, col: 3 } }], span: "
      "Span { start: 0, end: 28, line: 1, col: 1 } })], span: Span { start: 0, end: 5, line: 0, "
      "col: 0 } }");
}

}  // namespace
}  // namespace qorv::parser::test
