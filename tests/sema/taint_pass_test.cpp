// The taint pass: event data reaching kinetic actions.
#include "sema/pass3_taint.h"
#include "sema_test_util.h"

namespace qorv::sema::testing {
namespace {

std::string in_check(std::string body) { return "check c\n" + body + "\nend\n"; }
std::string tainted(std::string value, std::string action) {
  return "tainted value '" + value + "' passed to kinetic action '" + action + "'";
}

std::vector<Row> taint_rows() {
  return {
      {"AssignedEventDataOutsideDo",
       in_check("set ip = event.src_ip\nfirewall block ip"),
       {"kinetic action 'firewall block' must be inside a `do` block"},
       {tainted("ip", "firewall block")}},
      {"AssignedEventDataInsideDo",
       in_check("set ip = event.src_ip\ndo\nfirewall block ip\nend"),
       {},
       {tainted("ip", "firewall block")}},
      {"ReassignmentClears",
       in_check("set ip = event.src_ip\nset ip = \"10.0.0.1\"\ndo\nfirewall block ip\nend"),
       {},
       {}},
      {"ChangeAndKeepTaintToo",
       in_check("set a = 1\nchange a = event.x\nkeep b = event.y\ndo\nedr isolate a b\nend"),
       {},
       {tainted("a", "edr isolate"), tainted("b", "edr isolate")}},
      {"DottedArgumentNamedByItsPath",
       in_check("do\nfirewall block event.src.ip\nend"),
       {},
       {tainted("event.src.ip", "firewall block")}},
      {"OnlyFirstSegmentEventTaints",
       in_check("do\nfirewall block data.event\nfirewall block event\nend"),
       {},
       {}},
      {"BuiltinCallAndInterpolationAreClean",
       in_check("set h = foo(event.host)\ndo\nedr isolate foo(event.host) \"{event.host}\" h\nend"),
       {},
       {}},
      {"OperatorsAndLiteralsCarryTaint",
       in_check("set h = event.port + 1\ndo\nedr isolate h [event.a] {k: event.b} "
                "(not event.c)\nend"),
       {},
       {tainted("h", "edr isolate"), tainted("<expr>", "edr isolate"),
        tainted("<expr>", "edr isolate"), tainted("<expr>", "edr isolate")}},
      {"NonKineticVerbNoWarning", in_check("do\nfirewall allow event.src_ip\nend"), {}, {}},
      {"SharedAcrossBlocks",
       "check a\nset ip = event.src_ip\nend\ncheck b\ndo\nfirewall block ip\nend\nend\n",
       {},
       {tainted("ip", "firewall block")}},
      {"NestedAssignmentCountsAfter",
       in_check("when true\nset ip = event.x\nend\ndo\nfirewall block ip\nend"),
       {},
       {tainted("ip", "firewall block")}},
      {"LoopItemNeverTainted",
       in_check("each item in event.items\ndo\nfirewall block item\nend\nend"),
       {},
       {}},
      {"TryCatchAndFunctionsLookedAt",
       "define f()\ntry\nset x = event.a\ncatch\ndo\niam revoke x\nend\nend\nend\n",
       {},
       {tainted("x", "iam revoke")}},
  };
}

class TaintPass : public ::testing::TestWithParam<Row> {};
TEST_P(TaintPass, Messages) { expect_row(GetParam()); }
INSTANTIATE_TEST_SUITE_P(Table, TaintPass, ::testing::ValuesIn(taint_rows()), row_name);

// The parser never fills named arguments; the tree is built by hand.
TEST(TaintPass, NamedArgumentsWarnByNameAfterPositional) {
  auto program = check_program({
      stmt(ast::DoBlock{{domain(ast::domain::Firewall{}, "block", {ident("a"), dotted({"event", "ip"})},
                                {{"target", dotted({"event", "host"})},
                                 {"note", ast::Expr::string("x", {})},
                                 {"port", dotted({"event", "port"})}})},
                        {}}),
  });
  const auto report = SemanticAnalyzer{}.analyze(program);
  EXPECT_TRUE(report.errors.empty());
  EXPECT_EQ(warning_texts(report),
            (std::vector<std::string>{tainted("event.ip", "firewall block"),
                                      tainted("target", "firewall block"),
                                      tainted("port", "firewall block")}));
}

TEST(TaintPass, WarningsNeverReachAnalyse) {
  const auto program = parse(in_check("do\nfirewall block event.ip\nend"));
  EXPECT_EQ(SemanticAnalyzer{}.analyze(program).warnings.size(), 1u);
  EXPECT_TRUE(analyse(program).has_value());
  EXPECT_TRUE(SemanticChecker{}.check(program).has_value());
}

TEST(TaintPass, OtherModuleUsesItsText) {
  auto program = check_program({domain(ast::domain::Other{"logger"}, "rotate", {dotted({"event", "f"})})});
  const auto report = SemanticAnalyzer{}.analyze(program);
  EXPECT_EQ(error_texts(report),
            std::vector<std::string>{"kinetic action 'logger rotate' must be inside a `do` block"});
  EXPECT_EQ(warning_texts(report), std::vector<std::string>{tainted("event.f", "logger rotate")});
}

}  // namespace
}  // namespace qorv::sema::testing
