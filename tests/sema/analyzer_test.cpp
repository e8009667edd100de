// The two entry points and the display texts of every finding.
#include "sema_test_util.h"

namespace qorv::sema::testing {
namespace {

TEST(Analyse, ErrorsOnlyInOrder) {
  const auto program = parse(
      "check c\nset ip = event.x\nfirewall block ip\nset n: Number = \"a\"\nend\n");
  const auto result = analyse(program);
  ASSERT_FALSE(result.has_value());
  std::vector<std::string> texts;
  for (const auto& e : result.error()) texts.push_back(e.message());
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "type mismatch: expected Number, found Text",
                       "kinetic action 'firewall block' must be inside a `do` block"}));
  // The full report carries the same errors plus the warning.
  const auto report = SemanticAnalyzer{}.analyze(program);
  EXPECT_EQ(report.errors, result.error());
  EXPECT_EQ(warning_texts(report),
            std::vector<std::string>{"tainted value 'ip' passed to kinetic action 'firewall block'"});
}

TEST(Analyse, CleanProgramHasNoValue) {
  EXPECT_TRUE(analyse(parse("check c\nset a = 1\ndo\nfirewall block a\nend\nend\n")).has_value());
  EXPECT_EQ(SemanticAnalyzer{}.analyze(ast::Program{}), AnalysisReport{});
}

// Every finding carries the place of the node it is about, written here as
// "line:col+length" of its span.
std::string place(const ast::Span& s) {
  return std::to_string(s.line) + ":" + std::to_string(s.col) + "+" + std::to_string(s.end - s.start);
}

TEST(Analyze, FindingsCarryTheirNodesPlace) {
  struct Case {
    const char* source;
    std::vector<std::string> errors, warnings;
  };
  const Case cases[] = {
      // annotation mismatch: the value; operators: the binary node (left operand to operator)
      {"-- a comment first\ncheck c\n  set n: Number = \"a\"\nend\n", {"3:19+3"}, {}},
      {"check c\nset n = 1\nset m = n +  \"a\"\nend\n", {"3:9+3"}, {}},
      {"check c\nset t = 1 > \"a\" and 2\nend\n", {"2:9+3", "2:9+11"}, {}},
      {"check c\nkeep k = 1\n  change k = 2\nend\n", {"3:3+6"}, {}},
      // the offending action, not an earlier allowed one with the same text
      {"check c\ndo\nfirewall block a\nend\n  firewall block b\nend\n", {"5:3+8"}, {}},
      {"define f()\nwhen true\n\tedr isolate h\nend\nend\n", {"3:2+3"}, {}},
      // taint: the argument itself
      {"check c\nset ip = event.src\ndo\nfirewall block  ip\nend\nend\n", {}, {"4:17+2"}},
      {"check c\ndo\nfirewall block event.src_ip\nend\nend\n", {}, {"3:16+5"}},
  };
  for (const Case& c : cases) {
    const auto report = SemanticAnalyzer{}.analyze(parse(c.source));
    std::vector<std::string> errors, warnings;
    for (const auto& e : report.errors) errors.push_back(place(e.span));
    for (const auto& w : report.warnings) warnings.push_back(place(w.span));
    EXPECT_EQ(errors, c.errors) << c.source;
    EXPECT_EQ(warnings, c.warnings) << c.source;
  }
}

TEST(SemaError, DisplayTexts) {
  const std::pair<SemaError, std::string> cases[] = {
      {{UndefinedName{"x"}}, "undefined name 'x'"},
      {{TypeMismatch{"Number", "Text"}}, "type mismatch: expected Number, found Text"},
      {{ImmutableAssign{"k"}}, "cannot assign to immutable binding 'k'"},
      {{DuplicateDefinition{"f"}}, "duplicate definition of 'f'"},
      {{MissingReturn{"f"}}, "missing return value in function 'f'"},
      {{KineticOutsideDo{"edr isolate"}}, "kinetic action 'edr isolate' must be inside a `do` block"},
  };
  for (const auto& [e, text] : cases) EXPECT_EQ(e.message(), text);
  EXPECT_EQ((SemaWarning{"v", "a b"}).message(), "tainted value 'v' passed to kinetic action 'a b'");
}

}  // namespace
}  // namespace qorv::sema::testing
