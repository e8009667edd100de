// Blast radius and the actions of a `do` block.
#include "intent/physics.h"
#include "intent_test_util.h"

namespace qorv::intent::testing {
namespace {

// The statements of the first `do` block of a check written around `body`.
struct Block {
  ast::Program program;
  // Returns a reference into this Block's own program, so keep the Block in a named variable while
  // the statements are in use. The source from block() has the check first and the do block first
  // in it; the empty program of a failed parse throws here.
  const std::vector<ast::Statement>& body() const {
    return std::get<ast::DoBlock>(std::get<ast::CheckBlock>(program.items.at(0)).body.at(0).kind)
        .body;
  }
};
Block block(const std::string& body) { return {parse("check c\ndo\n" + body + "\nend\nend\n")}; }

struct RadiusRow {
  std::string name;
  std::string body;
  std::uint64_t radius;
};
void PrintTo(const RadiusRow& row, std::ostream* os) { *os << row.name; }

// Each level multiplies by 1000, the estimate for a loop over a call, so depth d stands for 1000^d
// targets: depth 6 gives 10^18, which still fits in 64 bits, and depth 7 gives 10^21, which does
// not.
std::string nested_call_loops(int depth) {
  std::string s;
  for (int i = 0; i < depth; ++i) s += "each x in targets()\n";
  s += "edr isolate x\n";
  for (int i = 0; i < depth; ++i) s += "end\n";
  return s;
}

constexpr std::uint64_t kMax = 18446744073709551615u;

// A loop multiplies its body by the length of a literal list, by 100 for a variable or dotted
// name, and by 1000 for a call. Two actions under event.hosts give 2 * 100 = 200. A body without
// actions counts as one, so an idle loop over hosts is still 100.
std::vector<RadiusRow> radius_rows() {
  return {
      {"Empty", "", 0},
      {"OneActionAnyVerb", "firewall allow x", 1},
      {"OtherStatementsCountNothing", "set a = 1\nwait 5 seconds\nfoo(a)", 0},
      {"OneWayOfWhenAndOtherwise", "when a\nfirewall block x\nedr isolate h\notherwise\niam lock u\nend",
       2},
      {"ATargetNamedAgainCountsOnce", "firewall block \"a b\"\nedr isolate \"b c\"", 3},
      {"WhileAndNestedDoCountTheirBody", "while a\nfirewall block x\nend\ndo\nedr kill p\nend", 2},
      {"LoopOverVariable", "each h in hosts\nedr isolate h\nend", 100},
      {"LoopOverDottedAccess", "each h in event.hosts\nedr isolate h\nedr kill h\nend", 200},
      {"LoopOverList", "each h in [1, 2, 3]\nedr isolate h\nend", 3},
      {"LoopOverEmptyList", "each h in []\nedr isolate h\nend", 0},
      {"LoopOverCall", "each h in hosts()\nedr isolate h\nend", 1000},
      {"EmptyLoopCountsItsMultiplier", "each h in hosts\nset a = h\nend", 100},
      {"NestedLoops", "each a in xs\neach b in ys\nedr isolate b\nend\nend", 10000},
      {"TryAndCatchAdd", "try\nfirewall block x\ncatch\nfirewall block y\nend", 2},
      {"NearTheTopStillExact", nested_call_loops(6), 1000000000000000000u},
      {"SaturatesInsteadOfWrapping", nested_call_loops(22), kMax},
      {"SaturatedSumStaysAtMaximum", nested_call_loops(7) + "\n" + nested_call_loops(7), kMax},
  };
}

class BlastRadiusTable : public ::testing::TestWithParam<RadiusRow> {};
TEST_P(BlastRadiusTable, Simulated) {
  const auto b = block(GetParam().body);
  EXPECT_EQ(PhysicsEngine{}.simulate_blast_radius(b.body()), GetParam().radius);
}
INSTANTIATE_TEST_SUITE_P(Table, BlastRadiusTable, ::testing::ValuesIn(radius_rows()),
                         [](const auto& info) { return info.param.name; });

// 1000^22 is 2^66 * 5^66, so 64-bit arithmetic that wrapped would give exactly 0, and the check
// would pass under max_targets 1000000.
TEST(BlastRadiusTable, SaturatedRadiusStillExceedsTheLimit) {
  const auto program = parse("intent Safe {\nmax_targets 1000000\n}\ncheck c intent Safe\ndo\n" +
                             nested_call_loops(22) + "end\nend\n");
  EXPECT_EQ(messages(program),
            std::vector<std::string>{"blast radius 18446744073709551615 exceeds max_targets 1000000"});
}

// The list takes both ways of when and otherwise, unlike the radius, which counts one of them. The
// verb keeps its case, as in aws.Stop, and set locale without an equals sign is an action, listed
// as locale.set.
TEST(BlockActions, ModuleWordDotVerbInSourceOrder) {
  const auto b = block(
      "firewall block x\nwhen a\nedr isolate h\notherwise\naws Stop i\nend\n"
      "each i in xs\niam lock i\nend\nwhile a\ndns flush\nend\ntry\nfs delete p\ncatch\nkube evict q\nend\n"
      "set locale \"fr\"");
  const auto passed = PhysicsEngine{}.validate_block(CheckLimits{}, b.body());
  ASSERT_TRUE(passed.has_value());
  EXPECT_EQ(passed->actions,
            (std::vector<std::string>{"firewall.block", "edr.isolate", "aws.Stop", "iam.lock",
                                      "dns.flush", "fs.delete", "kube.evict", "locale.set"}));
}

TEST(ValidateBlock, PassingBlockCarriesActionsAndRadius) {
  const auto b = block("firewall block x\nedr isolate h");
  const auto result = PhysicsEngine{}.validate_block(CheckLimits::make("Safe", true, 2, {}, {}, 0), b.body());
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->radius, 2u);
  EXPECT_EQ(result->actions, (std::vector<std::string>{"firewall.block", "edr.isolate"}));
  // The false argument marks the intent as undeclared, and that alone refuses the block although
  // no limit is set.
  const auto missing = PhysicsEngine{}.validate_block(CheckLimits::make("Other", false, {}, {}, {}, 0), b.body());
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), PhysicsViolation{UndeclaredIntent{"Other"}});
}

}  // namespace
}  // namespace qorv::intent::testing
