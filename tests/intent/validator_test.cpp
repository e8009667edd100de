// Intent validation: source -> exact errors in order.
#include "intent_test_util.h"

namespace qorv::intent::testing {
namespace {

struct Row {
  std::string name;
  std::string source;
  std::vector<std::string> errors;
};
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

const std::string kSafe =
    "intent Safe {\nmax_targets 5\n}\n";

// A check is judged through the functions it calls, wherever the call stands, even in the
// condition of a when. The counts of calls add up: in CallsThroughFunctionsAddUp the call of two
// brings 2, its own isolate and the block inside one, and the direct call of one brings 1, so 3
// exceeds 2. The recursive call in spread adds nothing, so that row stays at 1. In
// IdleLoopTwoCallsAwayCounts the loop over a parameter counts 100 although it acts on nothing, and
// the isolate makes it 101.
std::vector<Row> rows_first() {
  // In these rows a block yields at most one action finding, the first in source order: edr.block
  // is named and the equally prohibited firewall.block after it is not. An undeclared intent is
  // reported for each outer do block, or once for a check that has none, which makes 2 + 1 = 3 for
  // checks c and d. A misspelled max_target is reported as an unknown key and sets no limit, so
  // the two blocked targets bring no radius finding.
  return {
      {"NoIntentDeclaredStillChecksTheName",
       "check c intent Ghost\ndo\nfirewall block x\nend\nend\n",
       {"intent 'Ghost' is not declared"}},
      {"UndeclaredOncePerDoBlockAndOnceWithout",
       kSafe + "check c intent Ghost\ndo\nfirewall block x\nend\ndo\nend\nend\n"
               "check d intent Ghost\nfirewall block x\nend\n",
       {"intent 'Ghost' is not declared", "intent 'Ghost' is not declared",
        "intent 'Ghost' is not declared"}},
      {"CheckWithoutIntentIgnored",
       kSafe + "check c\ndo\neach h in hosts\nedr isolate h\nend\nend\nend\n",
       {}},
      {"LoopOverVariableExceeds",
       kSafe + "check c intent Safe\ndo\neach h in hosts\nedr isolate h\nend\nend\nend\n",
       {"blast radius 100 exceeds max_targets 5"}},
      {"LoopOverThreeElementList",
       kSafe + "check c intent Safe\ndo\neach h in [1, 2, 3]\nedr isolate h\nend\nend\nend\n",
       {}},
      // Calls a check's walks may pass over are found once for the program:
      // a `do` block reached only through a cycle of calls still counts, and
      // so does a loop two calls away that acts on nothing.
      {"DoBlockReachedOnlyThroughACycleOfCalls",
       kSafe + "define a(n: Number)\nb(n)\ndo\neach h in hosts\nedr isolate h\nend\nend\nend\n"
               "define b(n: Number)\na(n)\nend\ncheck c intent Safe\nb(1)\nend\n",
       {"blast radius 100 exceeds max_targets 5"}},
      {"IdleLoopTwoCallsAwayCounts",
       kSafe + "define loops(xs: List)\neach x in xs\nprint(x)\nend\nend\ndefine outer(xs: List)\nloops(xs)\nend\n"
               "check c intent Safe\ndo\nouter(hosts)\nedr isolate \"ws-1\"\nend\nend\n",
       {"blast radius 101 exceeds max_targets 5"}},
      {"LoopOverCall",
       kSafe + "check c intent Safe\ndo\neach h in hosts()\nedr isolate h\nend\nend\nend\n",
       {"blast radius 1000 exceeds max_targets 5"}},
      {"RadiusEqualToLimitPasses",
       kSafe + "check c intent Safe\ndo\neach h in [1, 2, 3, 4, 5]\nedr isolate h\nend\nend\nend\n",
       {}},
      {"ProhibitedBareVerbMatchesEveryModule",
       "intent Safe {\nprohibited_actions [\"firewall.block\", block]\n}\n"
       "check c intent Safe\ndo\nedr block h\nfirewall block x\nend\nend\n",
       {"action 'edr.block' is prohibited by intent 'Safe'"}},
      {"ProhibitedFullNameOnlyThatModule",
       "intent Safe {\nprohibited_actions [\"firewall.block\"]\n}\n"
       "check c intent Safe\ndo\nedr block h\nend\nend\n",
       {}},
      {"ProhibitedIgnoresCase",
       "intent Safe {\nprohibited_actions [\"Firewall.BLOCK\"]\n}\n"
       "check c intent Safe\ndo\nfirewall Block x\nend\nend\n",
       {"action 'firewall.Block' is prohibited by intent 'Safe'"}},
      {"UnknownKeyNamed",
       "intent Safe {\nmax_target 1\nrisk_level extreme\n}\n"
       "check c intent Safe\ndo\nfirewall block x\nfirewall block y\nend\nend\n",
       {"unknown key 'max_target' in intent 'Safe'", "unknown key 'extreme' in intent 'Safe'"}},
      {"ListLiteralCountsItsElements",
       "intent Safe {\nmax_targets 2\n}\ncheck c intent Safe\ndo\nedr isolate [a, b, c]\nend\nend\n",
       {"blast radius 3 exceeds max_targets 2"}},
      {"CallInsideDoFollowed",
       "intent Safe {\nprohibited_actions [block]\n}\ndefine cut(a: Text)\nfirewall block a\nend\n"
       "check c intent Safe\ndo\nset r = cut(\"x\")\nend\nend\n",
       {"action 'firewall.block' is prohibited by intent 'Safe'"}},
      {"DoOfFunctionCalledOutsideDoCounts",
       "intent Safe {\nmax_targets 1\n}\ndefine cut(a: Text, b: Text)\ndo\nfirewall block a\n"
       "firewall block b\nend\nend\ncheck c intent Safe\nwhen cut(\"x\", \"y\")\nend\nend\n",
       {"blast radius 2 exceeds max_targets 1"}},
      {"CallsThroughFunctionsAddUp",
       "intent Safe {\nmax_targets 2\n}\ndefine one(a: Text)\nfirewall block a\nend\n"
       "define two(a: Text)\none(a)\nedr isolate a\nend\n"
       "check c intent Safe\ndo\ntwo(\"x\")\none(\"y\")\nend\nend\n",
       {"blast radius 3 exceeds max_targets 2"}},
      {"RecursionCountedOnceStatically",
       "intent Safe {\nmax_targets 1\n}\ndefine spread(n: Number)\ndo\nedr isolate n\nend\n"
       "spread(n + 1)\nend\ncheck c intent Safe\nspread(1)\nend\n",
       {}},
      {"OtherChecksFunctionsDoNotCount",
       "intent Safe {\nmax_targets 1\n}\ndefine wide()\ndo\nedr isolate a\nedr isolate b\nend\nend\n"
       "check c intent Safe\ndo\nedr isolate a\nend\nend\ncheck d\nwide()\nend\n",
       {}},
      {"AllowedByVerb",
       "intent Safe {\nallowed_actions [block]\n}\n"
       "check c intent Safe\ndo\nfirewall block x\naws block y\nend\nend\n",
       {}},
  };
}

// Rows that break several rules fix the order of judging within a block: the radius first, then
// prohibited actions over the whole block, then the allowed list. In ProhibitedBeforeAllowed
// aws.stop comes first in the source and is not allowed, yet firewall.block is the action named.
// The count of a whole check is judged too: three blocks of one target each pass a limit of 2 by
// themselves, and their sum of 3 is refused. In DoBlocksInWhenLoopsFound the four blocks have
// their own findings, and no fifth is added for the check.
std::vector<Row> rows_second() {
  // An object counts its keys and its values, so three pairs make 6 targets, and a text counts
  // each word. A range counts its addresses: a /3 holds 2^29 = 536870912, a /30 holds 4, and an
  // IPv6 /32 holds 2^96, which stops at 2^64 - 1. Numbers and durations count nothing, and neither
  // does the word ip before an address. A target spelled the same in two blocks counts once, a
  // loop around a block counts it for each turn, and only one way of a branch counts, so two words
  // on either side give 2, not 4.
  return {
      {"AllowedByFullNameOnly",
       "intent Safe {\nallowed_actions [\"firewall.block\"]\n}\n"
       "check c intent Safe\ndo\nfirewall block x\naws block y\nedr kill z\nend\nend\n",
       {"action 'aws.block' is not in allowed_actions [\"firewall.block\"]"}},
      {"EmptyAllowedAllowsAll",
       "intent Safe {\nmax_targets 10\n}\ncheck c intent Safe\ndo\nfs delete p\nend\nend\n",
       {}},
      {"ProhibitedBeforeAllowed",
       "intent Safe {\nallowed_actions [isolate]\nprohibited_actions [\"firewall.block\"]\n}\n"
       "check c intent Safe\ndo\naws stop i\nfirewall block x\nend\nend\n",
       {"action 'firewall.block' is prohibited by intent 'Safe'"}},
      {"RadiusBeforeActions",
       "intent Safe {\nmax_targets 1\nprohibited_actions [\"firewall.block\"]\n}\n"
       "check c intent Safe\ndo\nfirewall block x\nfirewall block y\nend\nend\n",
       {"blast radius 2 exceeds max_targets 1"}},
      {"NestedDoIsPartOfOuter",
       "intent Safe {\nmax_targets 1\n}\n"
       "check c intent Safe\ndo\nfirewall block x\ndo\nfirewall block y\nend\nend\nend\n",
       {"blast radius 2 exceeds max_targets 1"}},
      {"DoInsideTryAndCatchValidated",
       "intent Safe {\nprohibited_actions [\"edr.isolate\"]\n}\n"
       "check c intent Safe\ntry\ndo\nedr isolate h\nend\ncatch e\ndo\nedr isolate g\nend\nend\nend\n",
       {"action 'edr.isolate' is prohibited by intent 'Safe'",
        "action 'edr.isolate' is prohibited by intent 'Safe'"}},
      {"TryInsideDoCounted",
       "intent Safe {\nmax_targets 1\nprohibited_actions [\"edr.isolate\"]\n}\n"
       "check c intent Safe\ndo\ntry\nedr kill p\ncatch\nedr isolate h\nend\nend\n"
       "do\ntry\nedr isolate h\ncatch\nend\nend\nend\n",
       {"blast radius 2 exceeds max_targets 1",
        "action 'edr.isolate' is prohibited by intent 'Safe'"}},
      {"DoBlocksInWhenLoopsFound",
       "intent Safe {\nmax_targets 0\n}\n"
       "check c intent Safe\nwhen x\ndo\niam lock u\nend\notherwise\ndo\niam lock v\nend\nend\n"
       "each i in xs\ndo\niam lock i\nend\nend\nwhile y\ndo\niam lock w\nend\nend\nend\n",
       {"blast radius 1 exceeds max_targets 0", "blast radius 1 exceeds max_targets 0",
        // the loop stands outside the block, so it multiplies nothing
        "blast radius 1 exceeds max_targets 0", "blast radius 1 exceeds max_targets 0"}},
      {"LaterDeclarationWins",
       "intent Safe {\nmax_targets 0\n}\nintent Safe {\nmax_targets 1\n}\n"
       "check c intent Safe\ndo\nfirewall block x\nend\nend\n",
       {}},
      {"IntentNamesCaseSensitive",
       kSafe + "check c intent safe\ndo\nend\nend\n",
       {"intent 'safe' is not declared"}},
      {"ChecksInSourceOrder",
       "intent A {\nmax_targets 0\n}\nintent B {\nallowed_actions [kill]\n}\n"
       "check c intent B\ndo\nedr isolate h\nend\nend\n"
       "check d intent A\ndo\nedr kill p\nend\nend\n",
       {"action 'edr.isolate' is not in allowed_actions [\"kill\"]",
        "blast radius 1 exceeds max_targets 0"}},
      {"AllowedListQuotedWithEscapes",
       "intent Safe {\nallowed_actions [\"a\\\"b\", \"c\\\\d\", lock]\n}\n"
       "check c intent Safe\ndo\nedr isolate h\nend\nend\n",
       {"action 'edr.isolate' is not in allowed_actions [\"a\\\"b\", \"c\\\\d\", \"lock\"]"}},
      // Targets as the guard counts them: object values, words, ranges.
      {"ObjectKeysAndValuesAreTargets",
       "intent One {\nmax_targets 1\n}\ncheck c intent One\ndo\nedr isolate { a: \"ws-1\", b: \"ws-2\", c: \"ws-3\" }\n"
       "end\nend\n",
       {"blast radius 6 exceeds max_targets 1"}},
      {"NestedObjectAndListValues",
       "intent Two {\nmax_targets 2\n}\ncheck c intent Two\ndo\nedr isolate { a: { b: \"x\", c: [\"y\", \"z\"] } }\n"
       "end\nend\n",
       {"blast radius 6 exceeds max_targets 2"}},
      {"NumbersAndDurationsAreNoTargets",
       "intent One {\nmax_targets 1\n}\ncheck c intent One\ndo\nfirewall block ip \"203.0.113.5\" for 24 hours\n"
       "edr kill 42\nend\nend\n",
       {}},
      {"EachWordOfATextIsATarget",
       "intent One {\nmax_targets 1\n}\ncheck c intent One\ndo\nedr isolate \"ws-1 ws-2 ws-3\"\nend\nend\n",
       {"blast radius 3 exceeds max_targets 1"}},
      {"ARangeCountsItsSize",
       "intent One {\nmax_targets 1\n}\ncheck c intent One\ndo\nfirewall block \"32.0.0.0/3\"\nend\nend\n",
       {"range '32.0.0.0/3' holds 536870912 addresses, more than max_targets 1"}},
      {"ARangeWithinTheBound",
       "intent Four {\nmax_targets 4\n}\ncheck c intent Four\ndo\nfirewall block \"203.0.113.0/30\"\nend\nend\n",
       {}},
      {"AnIPv6RangeSaturates",
       "intent Four {\nmax_targets 4\n}\ncheck c intent Four\ndo\nfirewall block \"2001:db8::/32\"\nend\nend\n",
       {"range '2001:db8::/32' holds 18446744073709551615 addresses, more than max_targets 4"}},
      // The count of a whole check, as the guard makes it while the check runs.
      {"EveryBlockOfACheckCounts",
       "intent Two {\nmax_targets 2\n}\ncheck c intent Two\ndo\nfirewall block \"a\"\nend\ndo\nfirewall block \"b\"\n"
       "end\ndo\nfirewall block \"c\"\nend\nend\n",
       {"blast radius 3 exceeds max_targets 2"}},
      {"ATargetOfTwoBlocksCountsOnce",
       "intent One {\nmax_targets 1\n}\ncheck c intent One\ndo\nfirewall block \"a\"\nend\ndo\nedr isolate \"a\"\n"
       "end\nend\n",
       {}},
      {"EachTurnOfALoopAroundABlock",
       "intent Two {\nmax_targets 2\n}\ncheck c intent Two\neach ip in [\"a\", \"b\", \"c\"]\ndo\nfirewall block ip\n"
       "end\nend\nend\n",
       {"blast radius 3 exceeds max_targets 2"}},
      {"EachCallOfAFunctionHoldingABlock",
       "intent One {\nmax_targets 1\n}\ndefine cut(ip: text)\ndo\nfirewall block ip\nend\nend\n"
       "check c intent One\ncut(\"a\")\ncut(\"b\")\nend\n",
       {"blast radius 2 exceeds max_targets 1"}},
      {"OneWayOfABranchRuns",
       "intent Two {\nmax_targets 2\n}\ncheck c intent Two\nwhen x\ndo\nfirewall block \"a b\"\nend\notherwise\ndo\n"
       "firewall block \"c d\"\nend\nend\nend\n",
       {}},
      {"ANameIsOneTargetAtMost",
       "intent One {\nmax_targets 1\n}\ncheck c intent One\ndo\nfirewall block ip \"203.0.113.1\"\nend\nend\n",
       {}},
  };
}

std::vector<Row> rows() {
  auto all = rows_first();
  auto more = rows_second();
  all.insert(all.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
  return all;
}

class Validator : public ::testing::TestWithParam<Row> {};
TEST_P(Validator, Messages) { EXPECT_EQ(messages(parse(GetParam().source)), GetParam().errors); }
// Row names become test names, which GoogleTest requires to be unique and made of letters, digits
// and underscores, so a name in rows_second must not repeat one from rows_first.
INSTANTIATE_TEST_SUITE_P(Table, Validator, ::testing::ValuesIn(rows()),
                         [](const auto& info) { return info.param.name; });

// Each error carries the place of the node it is about: the offending
// action, else the `do` block checked. Written "line:col".
TEST(Validator, ErrorsCarryTheirNodesPlace) {
  struct Case {
    std::string source;
    std::vector<std::string> places;
  };
  const Case cases[] = {
      // the action further down, not the first occurrence of its name
      {"intent P {\nprohibited_actions [\"firewall.block\"]\n}\n"
       "check a\ndo\nfirewall block x\nend\nend\n"
       "check c intent P\ndo\nedr isolate h\nwhen t\n    firewall block y\nend\nend\nend\n",
       {"13:5"}},
      {"intent A {\nallowed_actions [isolate]\n}\n"
       "check c intent A\n  do\n  edr isolate h\n\tedr kill p\n  end\nend\n",
       {"7:2"}},
      {kSafe + "check c intent Safe\n  do\n    each h in hosts\n      edr isolate h\n    end\n  end\nend\n",
       {"5:3"}},
      {kSafe + "check c intent Ghost\ndo\nend\n   do\nend\nend\n", {"5:1", "7:4"}},
      // one finding per outer `do` block, wherever it sits; a nested one is part of its block
      {"check c intent Ghost\ndo\nfirewall block a\ndo\nend\nend\nwhen x\nset y = 1\notherwise\ndo\nend\nend\n"
       "try\ndo\nend\ncatch\nend\nset z = 2\nend\n",
       {"2:1", "10:1", "14:1"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> places;
    if (auto r = validate(parse(c.source)); !r)
      for (const auto& e : r.error()) places.push_back(std::to_string(e.span.line) + ":" + std::to_string(e.span.col));
    EXPECT_EQ(places, c.places) << c.source;
  }
}

// Each function is simulated once, however often the calls branch.
TEST(Validator, BranchingCallsStayLinear) {
  // f0 counts one target and each later function calls the one before it twice, so the count
  // doubles at each step and f60 reaches 2^60 = 1152921504606846976, which still fits in 64 bits.
  // Following each call anew would enter f0 2^60 times, and the test would not finish. The two
  // calls add up although both isolate the same h.
  std::string src = "intent Safe {\nmax_targets 5\n}\ndefine f0()\nedr isolate h\nend\n";
  for (int i = 1; i <= 60; ++i)
    src += "define f" + std::to_string(i) + "()\nf" + std::to_string(i - 1) + "()\nf" + std::to_string(i - 1) +
           "()\nend\n";
  src += "check c intent Safe\ndo\nf60()\nend\nend\n";
  EXPECT_EQ(messages(parse(src)),
            std::vector<std::string>{"blast radius 1152921504606846976 exceeds max_targets 5"});
}

// The project bound reaches checks without an intent too: check c names none and is still refused
// with 3 targets against 2. Check d has 2, within both its own 10 and the project's 2, and check e
// acts on nothing, so one finding remains. The message says max_blast_radius to tell this bound
// from the intent's.
TEST(Validator, ProjectBoundHoldsForEveryCheck) {
  const auto program = parse(
      "intent Wide {\nmax_targets 10\n}\ncheck c\ndo\nedr isolate [a, b, c]\nend\nend\n"
      "check d intent Wide\ndo\nedr isolate [a, b]\nend\nend\ncheck e\nalert low \"x\"\nend\n");
  auto r = validate(program, ProjectLimits{2});
  ASSERT_FALSE(r);
  ASSERT_EQ(r.error().size(), 1u);
  EXPECT_EQ(r.error()[0].message(), "blast radius 3 exceeds max_blast_radius 2");
  EXPECT_TRUE(validate(program, ProjectLimits{3}));
}

// An argument the source does not write out counts as a reading of the
// source knows it; one it does not know counts one, as before.
TEST(Validator, KnownArgumentsCountTheirTargets) {
  const auto program = parse(
      "intent One {\nmax_targets 2\n}\ncheck c intent One\ndo\nedr isolate hosts\nfirewall block wide\nend\nend\n");
  ProjectLimits project;
  // The callback answers for one argument: true means it has passed the targets to on_word, each
  // with the number it stands for; false means it does not know, and the argument counts as one.
  // Here hosts gives ws-1 and ws-2 and wide gives one, so 3 exceeds 2.
  project.known_targets = [](const ast::Expr& arg, const TargetWordFn& on_word) {
    const auto* id = std::get_if<ast::Identifier>(&arg.kind);
    if (!id || id->name == "wide") return false;
    on_word("ws-1", 1);
    on_word("ws-2", 1);
    return true;
  };
  auto r = validate(program, project);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error()[0].message(), "blast radius 3 exceeds max_targets 2");
  // A word that stands for more than the limit by itself is reported as a range, with its own
  // text, and not as a blast radius: 536870912 against 2.
  project.known_targets = [](const ast::Expr&, const TargetWordFn& on_word) {
    on_word("32.0.0.0/3", 536870912);
    return true;
  };
  r = validate(program, project);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error()[0].message(), "range '32.0.0.0/3' holds 536870912 addresses, more than max_targets 2");
  EXPECT_TRUE(validate(program));  // unknown names: one target each
}

// With a reading's count of a check's targets, an intent's max_targets is
// judged by it as the project's bound is: not by the estimate, which counts
// spellings and guesses a loop's turns. No count: the run judges; a range
// wider than the intent is still found.
TEST(Validator, AReadingsCountJudgesTheIntentAsTheProjectBound) {
  const auto program = parse(kSafe + "check c intent Safe\ndo\neach h in hosts\nedr isolate h\nedr isolate upper(h)\n"
                                     "end\nedr isolate \"10.0.0.0/8\"\nend\nend\n");
  std::optional<std::uint64_t> count = 3;
  ProjectLimits project;
  // The lambda holds count by reference, so the assignments below change what the next validate
  // sees without setting the callback again; count has to live as long as the callback is used.
  project.check_targets = [&](const ast::CheckBlock&) { return count; };
  auto r = validate(program, project);
  // The reading's count of 3 is within the limit of 5, so the loop brings no finding; the /8 holds
  // 2^24 = 16777216 addresses and is refused by its width alone.
  ASSERT_FALSE(r);
  ASSERT_EQ(r.error().size(), 1u);
  EXPECT_EQ(r.error()[0].message(), "range '10.0.0.0/8' holds 16777216 addresses, more than max_targets 5");
  const auto loop = parse(kSafe + "check c intent Safe\ndo\neach h in hosts\nedr isolate h\nedr isolate upper(h)\n"
                                  "end\nend\nend\n");
  EXPECT_TRUE(validate(loop, project));
  count = 6;
  r = validate(loop, project);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error()[0].message(), "blast radius 6 exceeds max_targets 5");
  // The count of 6 now breaks both bounds, the project's 4 and the intent's 5. One finding is
  // expected, and it names max_targets.
  project.max_blast_radius = 4;
  r = validate(loop, project);
  ASSERT_FALSE(r);
  ASSERT_EQ(r.error().size(), 1u);
  EXPECT_EQ(r.error()[0].message(), "blast radius 6 exceeds max_targets 5");
  // With no count neither bound is judged here: the check passes although max_blast_radius is
  // still 4 and the estimate would be 200.
  count = std::nullopt;
  EXPECT_TRUE(validate(loop, project));
  // Without a reading, the estimate: 100 turns of two actions.
  r = validate(loop);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error()[0].message(), "blast radius 200 exceeds max_targets 5");
}

TEST(Validator, FindingsOfOneCheck) {
  const auto program = parse(
      "intent C {\nprohibited_actions [kill]\nmax_targts 1\n}\ncheck a intent C\ndo\nedr kill p\nend\nend\n"
      "check b\ndo\nedr kill p\nend\nend\ncheck g intent Ghost\nend\n");
  // Item 0 is the intent, so the checks are items 1 to 3; std::get throws if the item is of
  // another kind.
  auto check = [&](std::size_t i) -> const ast::CheckBlock& { return std::get<ast::CheckBlock>(program.items.at(i)); };
  // The intents are gathered once from the whole program and shared by the calls below, which each
  // judge one check and return its findings as a list, empty when it passes.
  const ProgramIntents gathered(program);
  std::vector<std::string> a;
  for (const auto& e : IntentValidator{}.validate_check(gathered, check(1))) a.push_back(e.message());
  // The unknown key is listed before the action finding, and both are reported: a mistake in the
  // intent does not hide what its other entries refuse.
  EXPECT_EQ(a, (std::vector<std::string>{"unknown key 'max_targts' in intent 'C'",
                                         "action 'edr.kill' is prohibited by intent 'C'"}));
  // Check b has the same edr kill p but names no intent, so nothing prohibits it.
  EXPECT_TRUE(IntentValidator{}.validate_check(gathered, check(2)).empty());
  // Check g holds no do block, and its undeclared intent is still found once.
  ASSERT_EQ(IntentValidator{}.validate_check(gathered, check(3)).size(), 1u);
  EXPECT_EQ(IntentValidator{}.validate_check(gathered, check(3))[0].message(), "intent 'Ghost' is not declared");
}

// The errors are built by hand, so texts that no row above produces, those of Violation and
// UnknownIntent, are covered as well. In BlastRadius the first two values are the radius and the
// limit, and the third chooses the bound named: true gives max_blast_radius, false max_targets.
TEST(IntentError, DisplayTexts) {
  EXPECT_EQ((IntentError{UnknownKey{"max_target", "C"}}).message(), "unknown key 'max_target' in intent 'C'");
  EXPECT_EQ((IntentError{PhysicsViolation{BlastRadius{7, 3, true, ""}}}).message(),
            "blast radius 7 exceeds max_blast_radius 3");
  EXPECT_EQ((IntentError{Violation{"firewall.block", "Safe", "c"}}).message(),
            "operation 'firewall.block' violates intent 'Safe' in 'c'");
  EXPECT_EQ((IntentError{UnknownIntent{"X"}}).message(), "unknown intent 'X'");
  EXPECT_EQ((IntentError{PhysicsViolation{BlastRadius{7, 3, false, ""}}}).message(),
            "blast radius 7 exceeds max_targets 3");
  EXPECT_EQ((PhysicsViolation{NotAllowed{"a.b", {}}}).message(),
            "action 'a.b' is not in allowed_actions []");
  EXPECT_EQ((PhysicsViolation{UndeclaredIntent{"I"}}).message(), "intent 'I' is not declared");
  EXPECT_EQ((PhysicsViolation{Prohibited{"a.b", "I"}}).message(),
            "action 'a.b' is prohibited by intent 'I'");
}

}  // namespace
}  // namespace qorv::intent::testing
