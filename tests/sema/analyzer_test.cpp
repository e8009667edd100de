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
