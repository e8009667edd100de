// The kinetic-safety pass: source -> exact errors in order.
#include "sema/pass2_kinetic.h"
#include "sema_test_util.h"

namespace qorv::sema::testing {
namespace {

std::string in_check(std::string body) { return "check c\n" + body + "\nend\n"; }
// The action must be spelled as the source has it: `firewall Block x` is reported as 'firewall
// Block', since the message keeps the letter case.
std::string outside(std::string action) {
  return "kinetic action '" + action + "' must be inside a `do` block";
}

// Errors are listed in the order they are reported, which is by pass first and by source place
// within a pass. In TypeErrorsBeforeKineticErrors the action stands a line above the bad `set`,
// yet the type mismatch comes first. InDoRestoredAfterNestedDo follows the state through two
// blocks: the inner `end` leaves the outer `do` open, so `revoke u` passes, and only `revoke v`,
// after the outer `end`, is an error.
std::vector<Row> kinetic_rows() {
  return {
      {"BlockOutsideDo", in_check("firewall block x"), {outside("firewall block")}, {}},
      {"BlockInsideDo", in_check("do\nfirewall block x\nend"), {}, {}},
      // The guard refuses every domain action outside `do`, so the pass
      // flags every one, whatever its verb and its letter case.
      {"AnyVerbOutsideDo", in_check("firewall allow x\nedr contain h\ndns get n"),
       {outside("firewall allow"), outside("edr contain"), outside("dns get")},
       {}},
      {"ModuleOwnVerbsAndOthers",
       in_check("docker rm x\nkube cordon n\nhttp rm x\ndns cordon n"),
       {outside("docker rm"), outside("kube cordon"), outside("http rm"), outside("dns cordon")},
       {}},
      {"VerbInAnyCase", in_check("firewall Block x\nedr ISOLATE h"),
       {outside("firewall Block"), outside("edr ISOLATE")},
       {}},
      {"AnyVerbInsideDoPasses", in_check("do\nfirewall allow x\nedr contain h\nend"), {}, {}},
      {"DoInWhenInDo", in_check("do\nwhen true\ndo\nedr isolate h\nend\nend\nend"), {}, {}},
      {"InDoRestoredAfterNestedDo",
       in_check("do\ndo\nend\niam revoke u\nend\niam revoke v"),
       {outside("iam revoke")},
       {}},
      {"TryAndCatchBodiesLookedAt",
       in_check("try\nedr isolate h\ncatch e\naws terminate i\nend"),
       {outside("edr isolate"), outside("aws terminate")},
       {}},
      {"LoopsAndBranchesLookedAt",
       in_check("each i in xs\niam disable u\nend\nwhile true\nlinux chmod f\nend\n"
                "when true\ncrypto sign k\notherwise\nazure deny r\nend"),
       {outside("iam disable"), outside("linux chmod"), outside("crypto sign"),
        outside("azure deny")},
       {}},
      {"FunctionsAndChecksInSourceOrder",
       "check a\ngcloud stop vm\nend\ndefine f()\nfirewall drop x\nend\n",
       {outside("gcloud stop"), outside("firewall drop")},
       {}},
      {"TypeErrorsBeforeKineticErrors",
       in_check("firewall block x\nset n: Number = \"a\""),
       {"type mismatch: expected Number, found Text", outside("firewall block")},
       {}},
  };
}

class KineticPass : public ::testing::TestWithParam<Row> {};
TEST_P(KineticPass, Messages) { expect_row(GetParam()); }
// GoogleTest puts the prefix before the suite name, so the rows run as Table/KineticPass and stay
// apart from the plain KineticPass test below. It also needs each generated name to be unique and
// free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Table, KineticPass, ::testing::ValuesIn(kinetic_rows()), row_name);

// Agent actions come from a later parser stage; built by hand.
TEST(KineticPass, AgentActionsNeverKinetic) {
  // The word `kill` is a kinetic verb and no `do` is built around the action, so only the kind of
  // the statement can keep it from being an error.
  auto program = check_program({stmt(ast::NerithAction{ast::nerith::Custom{"kill"}, {ident("x")}, {}, {}})});
  // Equality with an empty report rules out warnings as well as errors.
  EXPECT_EQ(SemanticAnalyzer{}.analyze(program), AnalysisReport{});
}

// These functions answer a narrower question than the pass, which flags `firewall allow` outside
// `do` although `allow` is no kinetic verb.
TEST(KineticVerbs, CommonVerbsForEveryModule) {
  for (const char* verb : {"kill", "lock", "move", "block", "reset", "patch", "revoke", "enable",
                           "rotate", "delete", "unlock", "expire", "isolate", "restore",
                           "archive", "snapshot", "rollback", "quarantine"}) {
    EXPECT_TRUE(is_kinetic_verb(verb)) << verb;
    EXPECT_TRUE(is_kinetic_domain_action(ast::domain::Http{}, verb)) << verb;
    EXPECT_TRUE(is_kinetic_domain_action(ast::domain::Other{"logger"}, verb)) << verb;
  }
  // `stop` and `deny` count only for certain modules, so the verb alone is refused. `blocks` shows
  // that the whole word must match, not its beginning.
  for (const char* verb : {"allow", "stop", "deny", "", "blocks"})
    EXPECT_FALSE(is_kinetic_verb(verb)) << verb;
  // Folded as every rule folds verbs: letter case, a Kelvin sign, fullwidth.
  for (const char* verb : {"Block", "\u212aill", "\uff42\uff4c\uff4f\uff43\uff4b"})
    EXPECT_TRUE(is_kinetic_verb(verb)) << verb;
}

TEST(KineticVerbs, ModuleRowsOnlyForTheirModule) {
  struct Case {
    ast::DomainModule module;
    const char* verb;
    bool kinetic;
  };
  namespace d = ast::domain;
  // No verb here is in the common list above, so a true answer has to come from the module's own
  // verbs: `deny` holds for Azure but not for Aws.
  const Case cases[] = {
      {d::Firewall{}, "deny", true},  {d::Firewall{}, "drop", true},
      {d::Firewall{}, "stop", false}, {d::Edr{}, "terminate", true},
      {d::Edr{}, "disable", false},   {d::Iam{}, "disable", true},
      {d::Aws{}, "stop", true},       {d::Aws{}, "terminate", true},
      {d::Aws{}, "deny", false},      {d::Azure{}, "deny", true},
      {d::Azure{}, "stop", true},     {d::Azure{}, "disable", true},
      {d::Gcloud{}, "stop", true},    {d::Gcloud{}, "disable", true},
      {d::Gcloud{}, "deny", false},   {d::Docker{}, "rm", true},
      {d::Docker{}, "remove", true},  {d::Docker{}, "stop", true},
      {d::Kube{}, "evict", true},     {d::Kube{}, "cordon", true},
      {d::Kube{}, "rm", false},       {d::Linux{}, "chmod", true},
      {d::Crypto{}, "sign", true},    {d::Crypto{}, "encrypt", true},
      {d::Helm{}, "stop", false},     {d::Other{"dns"}, "drop", false},
      // A word is its module however the parser read it; an alias is its module.
      {d::Other{"docker"}, "rm", true}, {d::Https{}, "rm", false},
      {d::Other{"logger"}, "rm", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_kinetic_domain_action(c.module, c.verb), c.kinetic)
        << ast::display(c.module) << " " << c.verb;
}

}  // namespace
}  // namespace qorv::sema::testing
