// The taint pass: event data reaching kinetic actions.
#include "daemon/engine.h"
#include "sema/pass3_taint.h"
#include "sema_test_util.h"

namespace qorv::sema::testing {
namespace {

// Supplies the check's closing `end`, so a body closes only the blocks it opens itself and needs
// no final newline.
std::string taint_in_check(std::string body) { return "check c\n" + body + "\nend\n"; }
// The value is what the warning calls the argument: a plain name, a dotted path such as
// `event.src.ip`, `<expr>` for a compound expression, or the parameter name when the argument is
// named. The action is module and verb joined by a space.
std::string tainted(std::string value, std::string action) {
  return "tainted value '" + value + "' passed to kinetic action '" + action + "'";
}

// Warnings come in source order, one per tainted argument, so a row with three tainted compound
// arguments lists `<expr>` three times. Being outside a `do` block is a separate finding:
// AssignedEventDataOutsideDo expects the error and the warning together, while the same action
// inside `do` keeps only the warning.
std::vector<Row> taint_rows() {
  // Taint follows the latest assignment to a name. In CleaningOneNameLeavesTheOthers, `a` and `b`
  // start tainted, `set a = 1` clears `a`, and `set c = b` taints `c`, so `edr isolate a b c`
  // warns for `b` and `c` only. Operators, lists and records pass taint on from any part, whereas
  // a builtin call or an interpolated string yields a clean value. The tracked names are not
  // dropped at the end of a block, which is why SharedAcrossBlocks still warns in the second
  // check.
  return {
      {"AssignedEventDataOutsideDo",
       taint_in_check("set ip = event.src_ip\nfirewall block ip"),
       {"kinetic action 'firewall block' must be inside a `do` block"},
       {tainted("ip", "firewall block")}},
      {"AssignedEventDataInsideDo",
       taint_in_check("set ip = event.src_ip\ndo\nfirewall block ip\nend"),
       {},
       {tainted("ip", "firewall block")}},
      {"ReassignmentClears",
       taint_in_check("set ip = event.src_ip\nset ip = \"10.0.0.1\"\ndo\nfirewall block ip\nend"),
       {},
       {}},
      // Cleaning one name leaves the others as they were, and a name can be
      // tainted again once every name was clean.
      {"CleaningOneNameLeavesTheOthers",
       taint_in_check("set a = event.x\nset b = event.y\nset a = 1\nset c = b\ndo\nedr isolate a b c\nend"),
       {},
       {tainted("b", "edr isolate"), tainted("c", "edr isolate")}},
      {"TaintedAgainAfterAllWasClean",
       taint_in_check("set a = event.x\nset a = 1\nset b = a\nchange a = event.y\ndo\nedr isolate a b\nend"),
       {},
       {tainted("a", "edr isolate")}},
      {"ChangeAndKeepTaintToo",
       taint_in_check("set a = 1\nchange a = event.x\nkeep b = event.y\ndo\nedr isolate a b\nend"),
       {},
       {tainted("a", "edr isolate"), tainted("b", "edr isolate")}},
      {"DottedArgumentNamedByItsPath",
       taint_in_check("do\nfirewall block event.src.ip\nend"),
       {},
       {tainted("event.src.ip", "firewall block")}},
      {"OnlyFirstSegmentEventTaints",
       taint_in_check("do\nfirewall block data.event\nfirewall block event\nend"),
       {},
       {}},
      {"BuiltinCallAndInterpolationAreClean",
       taint_in_check("set h = lower(event.host)\ndo\nedr isolate lower(event.host) \"{event.host}\" h\nend"),
       {},
       {}},
      {"OperatorsAndLiteralsCarryTaint",
       taint_in_check("set h = event.port + 1\ndo\nedr isolate h [event.a] {k: event.b} "
                "(not event.c)\nend"),
       {},
       {tainted("h", "edr isolate"), tainted("<expr>", "edr isolate"),
        tainted("<expr>", "edr isolate"), tainted("<expr>", "edr isolate")}},
      {"NamesAmongLiteralsInRecordsCarryTaint",
       taint_in_check("set rows = [1, \"a\", {k: 2, v: [true, event.x]}]\nset ok = [1, {k: \"b\"}, [2]]\n"
                      "do\nedr isolate rows ok [event_hostname, 3] {a: 1, b: event_username}\nend"),
       {},
       {tainted("rows", "edr isolate"), tainted("<expr>", "edr isolate"), tainted("<expr>", "edr isolate")}},
      {"OperatorOverNamesCarriesTaintFromEitherSide",
       taint_in_check("set a = event.x\nset b = 1 + a\nset c = a * 2\nset d = 1 + 2\nset e = 2 - event_hostname\n"
                      "do\nedr isolate b c d e\nend"),
       {},
       {tainted("b", "edr isolate"), tainted("c", "edr isolate"), tainted("e", "edr isolate")}},
      {"NonKineticVerbNoWarning", taint_in_check("do\nfirewall allow event.src_ip\nend"), {}, {}},
      {"SharedAcrossBlocks",
       "check a\nset ip = event.src_ip\nend\ncheck b\ndo\nfirewall block ip\nend\nend\n",
       {},
       {tainted("ip", "firewall block")}},
      {"NestedAssignmentCountsAfter",
       taint_in_check("when true\nset ip = event.x\nend\ndo\nfirewall block ip\nend"),
       {},
       {tainted("ip", "firewall block")}},
      {"LoopItemNeverTainted",
       taint_in_check("each item in event.items\ndo\nfirewall block item\nend\nend"),
       {},
       {}},
      {"TryCatchAndFunctionsLookedAt",
       "define f()\ntry\nset x = event.a\ncatch\ndo\niam revoke x\nend\nend\nend\n",
       {},
       {tainted("x", "iam revoke")}},
      // The flat names the daemon binds carry event data as `event.x` does.
      {"FlatEventNamesTaint",
       taint_in_check("do\nfirewall block ip event_source_ip\nedr isolate host event_hostname\nend"),
       {},
       {tainted("event_source_ip", "firewall block"), tainted("event_hostname", "edr isolate")}},
      {"FlatEventNameTaintsWhatItIsAssignedTo",
       taint_in_check("set who = event_username\ndo\niam revoke sessions user who\nend"),
       {},
       {tainted("who", "iam revoke")}},
      {"FlatEventNameStaysTaintedAfterAPlaceholder",
       "check ctx\nkeep event_source_ip = \"\"\nend\ncheck c\ndo\nfirewall block event_source_ip\nend\nend\n",
       {},
       {tainted("event_source_ip", "firewall block")}},
      {"OnlyTheBoundFlatNamesTaint",
       taint_in_check("do\nfirewall block event_port\nfirewall block my_event_source_ip\n"
                "firewall allow event_source_ip\nend"),
       {},
       {}},
  };
}

// The table runs as suite `Table/TaintPass`, so the plain TEST cases below can use the name
// TaintPass without clashing with this fixture.
class TaintPass : public ::testing::TestWithParam<Row> {};
TEST_P(TaintPass, Messages) { expect_row(GetParam()); }
INSTANTIATE_TEST_SUITE_P(Table, TaintPass, ::testing::ValuesIn(taint_rows()), row_name);

// The parser never fills named arguments; the tree is built by hand.
TEST(TaintPass, NamedArgumentsWarnByNameAfterPositional) {
  // The argument `a` was never assigned from event data and `note` is a literal, so neither warns.
  // `event.ip` is positional and is reported by its path; `target` and `port` are reported by
  // parameter name, not as `event.host` and `event.port`.
  auto program = check_program({
      stmt(ast::DoBlock{{domain(ast::domain::Firewall{}, "block", {ident("a"), dotted({"event", "ip"})},
                                {{"target", dotted({"event", "host"})},
                                 {"note", ast::Expr::string("x", {})},
                                 {"port", dotted({"event", "port"})}})},
                        {}}),
  });
  const auto report = SemanticAnalyzer{}.analyze(program);
  // The action sits in a DoBlock, so the missing-`do` error cannot appear beside the warnings.
  EXPECT_TRUE(report.errors.empty());
  EXPECT_EQ(warning_texts(report),
            (std::vector<std::string>{tainted("event.ip", "firewall block"),
                                      tainted("target", "firewall block"),
                                      tainted("port", "firewall block")}));
}

TEST(TaintPass, WarningsNeverReachAnalyse) {
  const auto program = parse(taint_in_check("do\nfirewall block event.ip\nend"));
  // Proves first that this program does produce a warning; without that, the two success checks
  // after it would show nothing about warnings being left out of the result.
  EXPECT_EQ(SemanticAnalyzer{}.analyze(program).warnings.size(), 1u);
  EXPECT_TRUE(analyse(program).has_value());
  EXPECT_TRUE(SemanticChecker{}.check(program).has_value());
}

TEST(TaintPass, OtherModuleUsesItsText) {
  // The action is placed straight in the check, with no `do`, so one tree shows the module text
  // `logger` in both the error and the warning.
  auto program = check_program({domain(ast::domain::Other{"logger"}, "rotate", {dotted({"event", "f"})})});
  const auto report = SemanticAnalyzer{}.analyze(program);
  EXPECT_EQ(error_texts(report),
            std::vector<std::string>{"kinetic action 'logger rotate' must be inside a `do` block"});
  EXPECT_EQ(warning_texts(report), std::vector<std::string>{tainted("event.f", "logger rotate")});
}

// The daemon's own context block, under strict taint tracking, refuses a
// playbook that acts on any flat name it binds.
TEST(TaintPass, DaemonRefusesEveryBoundFlatNameUnderStrictTaint) {
  const std::string_view context = daemon::context_template();
  std::size_t bound = 0;
  // Walks the template text binding by binding. The increment runs after each pass, so `bound`
  // ends as the number of `keep event_` lines found.
  for (std::size_t at = 0; (at = context.find("keep event_", at)) != std::string_view::npos; ++bound) {
    // Skips `keep ` (five characters), leaving `at` on the `e` of `event_`. The name then runs up
    // to the next space or `=`, and the next search starts beyond this match, so the loop moves
    // forward.
    at += 5;
    const std::string name(context.substr(at, context.find_first_of(" =", at) - at));
    EXPECT_TRUE(is_event_flat_name(name)) << name;
    // Both rule sets start from the daemon's defaults and set strict_taint explicitly, so they
    // differ in that one setting whatever its default is.
    frontend::Rules strict = daemon::default_rules(), lax = daemon::default_rules();
    strict.strict_taint = true;
    lax.strict_taint = false;
    const auto c = daemon::compile_playbook("p.qorv", "check c\n  do\n    edr isolate host " + name + "\n  end\nend\n",
                                            strict);
    // Under strict rules the taint warning text itself becomes the failure, behind a prefix that
    // names the playbook.
    EXPECT_EQ(c->failure, "semantic error in p.qorv: " + tainted(name, "edr isolate")) << name;
    EXPECT_EQ(daemon::compile_playbook("p.qorv", "check c\n  do\n    edr isolate host " + name + "\n  end\nend\n",
                                       lax)->failure, "") << name;
  }
  // Checks the other direction. The loop shows that each name the template binds is in the table;
  // equal counts catch a table entry that the template does not bind.
  EXPECT_EQ(bound, kEventFlatNames.size());
}

// A left-leaning operator chain is as deep as it is long: event data at its
// bottom, or a tainted name inside a record there, is still found, without
// recursing once per operator.
TEST(TaintPass, EventDataAtTheBottomOfALongChain) {
  // Builds `((bottom + 1) + 1) + ...` with 20000 operators, so `bottom` is the leftmost leaf and
  // can be reached only through every left operand. It is taken by value, which leaves the
  // caller's expression intact.
  const auto chain = [](ast::Expr bottom) {
    for (int i = 0; i < 20000; ++i)
      bottom = ast::Expr::binary(ast::BinOp::Add, std::move(bottom), ast::Expr::number(1, {}), {});
    return bottom;
  };
  // Taken apart from the top so destruction stays shallow.
  const auto dismantle = [](ast::Expr& e) {
    while (auto* b = std::get_if<ast::BinaryOp>(&e.kind)) {
      // The left operand is owned by the node in `e`. Moving it to a local first keeps it alive
      // while the assignment destroys the old top node, which by then holds only a shallow
      // remainder.
      ast::Expr lhs = std::move(*b->lhs);
      e = std::move(lhs);
    }
  };
  std::vector<ast::ObjectField> fields;
  fields.push_back(ast::ObjectField{"k", ident("event_hostname")});
  // Pairs each bottom with whether it must taint the chain. The immediately called lambda lets the
  // vector be const while its elements are still moved in one at a time, which an initializer list
  // would not allow.
  const std::vector<std::pair<ast::Expr, bool>> bottoms = [&] {
    std::vector<std::pair<ast::Expr, bool>> v;
    v.emplace_back(dotted({"event", "src"}), true);
    v.emplace_back(ast::Expr{ast::ObjectLiteral{std::move(fields)}, {}}, true);
    v.emplace_back(dotted({"data", "event"}), false);
    v.emplace_back(ident("clean"), false);
    return v;
  }();
  for (const auto& [bottom, tainted] : bottoms) {
    ast::Expr e = chain(bottom);
    // A fresh tracker has seen no assignments, so taint can come only from the expression itself:
    // `event.src` and the flat name `event_hostname` inside a record count, while `data.event` and
    // the unassigned `clean` do not. EXPECT rather than ASSERT also means a mismatch does not skip
    // the dismantling that must follow.
    EXPECT_EQ(TaintTracker{}.is_tainted_expr(e), tainted);
    dismantle(e);
  }
}

}  // namespace
}  // namespace qorv::sema::testing
