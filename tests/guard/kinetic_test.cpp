// The do-block guard, domain calls, the firewall exclusion and the adapter
// answers as a running playbook sees them.
#include <gtest/gtest.h>

#include "harness.h"
#include "vm/kinetic.h"
#include "values/argument_judge.h"

namespace qorv::vm::testing {
namespace {

// A domain call whose first argument may be a marker word, as the compiler
// marks `firewall block ip X`.
ir::Instr marked_call(std::uint16_t verb, std::uint8_t module, std::uint8_t argc) {
  // The verb is a slot in the module's name table, so slot 0 picks the first name given to
  // module_of; argc is how many stack values the call takes, and a marker word counts as one of
  // them.
  ir::Instr in = ir::Instr::domain_call(verb, module, argc);
  in.word = 1;  // module_of's form of a first argument written `ip`
  return in;
}

// The instruction carries its module as a number. The refusals below name code 3 as "firewall", so
// changing it would send these calls to another module's rules.
constexpr std::uint8_t kFirewall = 3;

// Puts the given ranges into a single list of an otherwise default configuration, so a guard built
// with it differs from one built with GuardConfig{} in that list alone.
GuardConfig ranges(std::vector<std::string> r) { return GuardConfig{.lists = {GuardConfig::ranges(std::move(r))}}; }

// The leading EndDo has nothing to close and must leave the depth at 0. The count then runs 0, 1,
// 2, 1, and the check passes. If the stray close went below zero, the same opens and close would
// end at 0 and the check would fail.
TEST(DoBlock, DepthCountsOpenBlocks) {
  Rig r;
  Fn f(3);
  f << op(Opcode::EndDo) << op(Opcode::BeginDo) << op(Opcode::BeginDo) << op(Opcode::EndDo)
    << idx(Opcode::KineticCheck, 4);
  // Still inside after two opens and one close: the check passes and the
  // run goes on to fail at the next instruction.
  f << idx(Opcode::LoadLocal, 9);
  // The function has three local slots, 0 to 2, so slot 9 fails with its own message. Getting that
  // message rather than a kinetic violation is the proof that the check before it passed.
  auto e = r.guard.execute_function(f.f);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().message(), "runtime panic: local slot 9 out of range");
}

// The second EndDo comes at depth 0 and must not turn the count into something that reads as open.
// Run without a module there is no name table, so the refusal makes a name from the operand, 4.
TEST(DoBlock, KineticCheckOutsideDo) {
  Rig r;
  Fn f;
  f << op(Opcode::BeginDo) << op(Opcode::EndDo) << op(Opcode::EndDo) << idx(Opcode::KineticCheck, 4);
  auto e = r.guard.execute_function(f.f);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().message(), "kinetic violation: action 'kinetic_action_4' executed outside a `do` block");
}

// Verbs that only read, such as `list` and `get`, are refused just like `block`: outside a do
// block the kind of verb is not considered. The refusal comes before the arguments are taken, so
// the text "x" is still on the stack and neither log has an entry.
TEST(DomainCall, RefusedOutsideDoWhateverTheVerb) {
  for (std::string verb : {"list", "get", "block"}) {
    Rig r;
    Fn f;
    f.text("x") << Instr::domain_call(0, 5, 1);
    auto e = r.guard.execute_module(module_of({f.f}, {verb}));
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error().message(), "kinetic violation: action 'iam." + verb + "' executed outside a `do` block");
    EXPECT_TRUE(r.guard.adapters().actions().empty());
    EXPECT_TRUE(r.guard.evidence().empty());
    EXPECT_EQ(r.guard.stack().size(), 1u);  // nothing popped
  }
}

// A verb slot with no name becomes "verb_9" and module code 255 becomes "unknown". Inside a do
// block such a call still succeeds and is recorded under those names, so a call the tables cannot
// name leaves a trace.
TEST(DomainCall, UnknownVerbSlotAndModule) {
  Rig r;
  Fn f;
  f << op(Opcode::BeginDo);
  f.text("x") << Instr::domain_call(9, 255, 1);
  auto out = r.guard.execute_module(module_of({f.f}));
  ASSERT_TRUE(out);
  ASSERT_EQ(out->evidence.size(), 1u);
  EXPECT_EQ(out->evidence[0], (EvidenceEntry{"domain_call", "unknown.verb_9 x", kFixedMs}));
  EXPECT_EQ(out->actions.at("unknown"), std::vector<std::string>{"verb_9 x"});

  // A second guard makes the same call with no do block. The made-up names must also appear in the
  // refusal, and the do check applies even when there are no arguments.
  Rig s;
  Fn g;
  g << Instr::domain_call(9, 255, 0);
  EXPECT_EQ(s.guard.execute_module(module_of({g.f})).error().message(),
            "kinetic violation: action 'unknown.verb_9' executed outside a `do` block");
}

// The call asks for two arguments and only one value is on the stack, so it fails as an underflow
// instead of running with what is there.
TEST(DomainCall, TooFewArguments) {
  Rig r;
  Fn f;
  f << op(Opcode::BeginDo);
  f.num(1) << Instr::domain_call(0, 4, 2);
  EXPECT_EQ(r.guard.execute_module(module_of({f.f}, {"scan"})).error().message(), "stack underflow");
}

// Each module answers through the guard: the result is pushed and the call
// is logged and recorded.
struct Answer {
  std::uint8_t module;
  // Placed at slot 0 of the module's name table, spelled as the source might spell it.
  std::string verb;
  std::vector<Value> args;
  std::string result;  // debug text
  // The expected action log entry: the verb in lower case, then each argument's text with a space
  // before it.
  std::string log;
};

// The rows also fix the edge cases. A call with no arguments logs the bare verb, a sinkhole given
// a number answers false instead of failing, and two empty texts still get their separators, so
// `list` is logged with two trailing spaces.
TEST(DomainCall, AdapterAnswers) {
  const std::vector<Answer> cases = {
      {3, "block", {Value("10.0.0.5")}, "Null", "block 10.0.0.5"},
      {4, "scan", {Value("host1")}, "List([Text(\"mock-finding-001\")])", "scan host1"},
      {5, "get", {Value("alice"), Value("bob")}, "Text(\"mock:alice bob\")", "get alice bob"},
      {5, "get", {}, "Text(\"mock:\")", "get"},
      {11, "sinkhole", {Value("evil.example")}, "Bool(true)", "sinkhole evil.example"},
      {11, "sinkhole", {Value(5.0)}, "Bool(false)", "sinkhole 5"},
      {12, "GeT", {Value("https://x")}, "Text(\"200 OK\")", "get https://x"},  // one verb spelling
      {12, "connect", {Value("x")}, "Null", "connect x"},
      {0, "scan", {}, "List([Text(\"mock-finding-001\")])", "scan"},
      {7, "check", {}, "Bool(true)", "check"},
      {6, "list", {Value(""), Value("")}, "List([])", "list  "},
  };
  // Each row gets a fresh guard, so the stack and the action log hold that row's call and nothing
  // from the row before.
  for (const auto& c : cases) {
    Rig r;
    Fn f;
    f << op(Opcode::BeginDo);
    for (const auto& a : c.args) {
      // The table holds only texts and numbers. A row with another kind of value needs its own
      // branch here, because the else reads the value as a double without testing it.
      if (const auto* t = a.text()) f.text(*t);
      else f.num(*a.get_if<double>());
    }
    f << Instr::domain_call(0, c.module, static_cast<std::uint8_t>(c.args.size()));
    auto out = r.guard.execute_module(module_of({f.f}, {c.verb}));
    ASSERT_TRUE(out) << c.verb;
    // The arguments are gone and exactly one answer stands in their place; a verb with nothing to
    // report still pushes Null, so the stack effect does not depend on the verb.
    ASSERT_EQ(r.guard.stack().size(), 1u);
    EXPECT_EQ(debug(r.guard.stack()[0]), c.result) << c.verb;
    EXPECT_EQ(out->actions.at(std::string(module_name(c.module))), std::vector<std::string>{c.log});
  }
}

// Unlike the mock answers above, these calls change a real file. Order matters: the write makes
// "hi", the append makes it "hi!", the read returns that, the first delete removes the file, and
// the second finds nothing and answers false rather than failing the run.
TEST(DomainCall, FsModuleWorksOnLocalFiles) {
  const auto dir = std::filesystem::path(QORV_BINARY_DIR) / "guard_fs_test";
  std::filesystem::create_directories(dir);
  GuardOptions o;
  o.out = [](std::string_view) {};
  o.fs_root = dir;
  Guard g(std::move(o));
  Fn f;
  f << op(Opcode::BeginDo);
  f.text("out.txt").text("hi") << Instr::domain_call(0, 22, 2);
  f.text("out.txt").text("!") << Instr::domain_call(1, 22, 2);
  f.text("out.txt") << Instr::domain_call(2, 22, 1);
  f.text("out.txt") << Instr::domain_call(3, 22, 1);
  f.text("out.txt") << Instr::domain_call(3, 22, 1);
  ASSERT_TRUE(g.execute_module(module_of({f.f}, {"write", "append", "read", "delete"})));
  std::vector<std::string> got;
  // The stack is walked from the bottom up, so the answers come out in the order the calls were
  // made.
  for (const auto& v : g.stack()) got.push_back(debug(v));
  EXPECT_EQ(got, (std::vector<std::string>{"Bool(true)", "Bool(true)", "Text(\"hi!\")", "Bool(true)", "Bool(false)"}));
}

// The null left by the marker word is an argument like any other in the records. The evidence
// detail, the action log and the evidence pack must all show it, so the three can be compared
// entry for entry.
TEST(DomainCall, EvidenceDetailShowsEveryArgument) {
  Rig r;
  Fn f;
  f << op(Opcode::BeginDo) << Instr::push_null();
  f.text("10.1.2.3") << marked_call(0, kFirewall, 2);
  auto out = r.guard.execute_module(module_of({f.f}, {"block"}));
  ASSERT_TRUE(out);
  EXPECT_EQ(out->evidence.at(0).detail, "firewall.block null 10.1.2.3");
  EXPECT_EQ(out->actions.at("firewall"), std::vector<std::string>{"block null 10.1.2.3"});
  EXPECT_EQ(out->pack.records.at(0).description, "firewall.block null 10.1.2.3");
}

// ---- kinetic actions without a target --------------------------------------

// A kinetic verb whose arguments are all null (a misspelt name) acts on
// nothing: refused, nothing logged. Any real argument lets it run as before.
TEST(NoTarget, KineticActionsOnNothingAreRefused) {
  const struct {
    const char* action;  // inside `do`, in a check where `real` is a text
    const char* refused;  // the module.verb named by the refusal; nullptr: performed
    const char* log;      // the action log entry when performed
  } cases[] = {
      {"firewall block attackr", "firewall.block", nullptr},
      {"firewall block", "firewall.block", nullptr},
      {"firewall Block attackr", "firewall.block", nullptr},  // refused in the verb's one spelling
      {"edr isolate [ws1, ws2]", "edr.isolate", nullptr},
      {"edr isolate [[ws1], []]", "edr.isolate", nullptr},
      {"iam revoke nobody", "iam.revoke", nullptr},
      {"kube cordon node", "kube.cordon", nullptr},
      {"firewall drop attackr", "firewall.drop", nullptr},
      {"firewall block ip \"10.0.0.5\"", nullptr, "block null 10.0.0.5"},
      {"firewall block real", nullptr, "block 203.0.113.9"},
      {"edr isolate [ws1, real]", nullptr, "isolate [null, 203.0.113.9]"},
      {"edr isolate false", "edr.isolate", nullptr},  // a boolean names nothing
      // Not kinetic: reads answer as before, even on nothing.
      {"edr scan attackr", nullptr, "scan null"},
      {"iam get", nullptr, "get"},
      {"firewall drop_table nothing", "firewall.drop_table", nullptr},  // every firewall verb takes an address
  };
  for (const auto& c : cases) {
    Rig r;
    // `real` is set and the other bare names are not, so those evaluate to null. The alert runs
    // first to give each case one earlier piece of evidence, which a later refusal must not
    // remove.
    const auto m = compile_source(std::string("check c\n  alert low \"before\"\n  set real = \"203.0.113.9\"\n  do\n    ") +
                                  c.action + "\n  end\nend\n");
    auto out = r.guard.execute_module(m);
    if (c.refused) {
      ASSERT_FALSE(out) << c.action;
      EXPECT_EQ(out.error().message(), std::string("runtime panic: Safety: Cannot run ") + c.refused +
                                           " without a target \u2014 every argument is null (a misspelt or undefined "
                                           "name?). Nothing was done.")
          << c.action;
      // The error also carries a refusal flag, so a caller can tell a declined action from an
      // ordinary runtime failure without reading the message.
      EXPECT_TRUE(out.error().refusal) << c.action;
      EXPECT_TRUE(r.guard.adapters().actions().empty()) << c.action;
      ASSERT_EQ(r.guard.evidence().size(), 1u) << c.action;  // the alert before it stays
      EXPECT_EQ(r.guard.evidence()[0].tag, "alert");
    } else {
      ASSERT_TRUE(out) << c.action << ": " << out.error().message();
      // The alert adds evidence but no action, so the one module listed here is the one the action
      // called.
      ASSERT_EQ(out->actions.size(), 1u) << c.action;
      EXPECT_EQ(out->actions.begin()->second, std::vector<std::string>{c.log}) << c.action;
    }
  }
}

// The verb is matched without regard to case, and the table is kept per module: the same `rm` is
// kinetic for docker and not for edr.
TEST(NoTarget, KineticTableFollowsTheAnalysis) {
  EXPECT_TRUE(is_kinetic_action("firewall", "block"));
  EXPECT_TRUE(is_kinetic_action("aws", "QUARANTINE"));
  EXPECT_TRUE(is_kinetic_action("docker", "rm"));
  EXPECT_FALSE(is_kinetic_action("edr", "rm"));  // rm is docker's only
  EXPECT_FALSE(is_kinetic_action("firewall", "allow"));
  EXPECT_FALSE(is_kinetic_action("iam", "get"));
}

// ---- the firewall exclusion ----------------------------------------------

// Runs `firewall <verb>` with the given arguments inside a do block; a
// leading null is the marker word `ip`, as the compiler marks it.
std::expected<VmOutput, VmError> block_with(Rig& r, std::string verb, std::function<void(Fn&)> args,
                                            std::uint8_t argc) {
  // The callback must leave exactly argc values on the stack for the call to take. The do block is
  // opened first, so a failure in these tests comes from the exclusion and not from the do check.
  Fn f;
  f << op(Opcode::BeginDo);
  args(f);
  // The marker flag is set even when the first argument is a real address, so the tests also show
  // that the flag does not exempt that argument from the exclusion.
  f << marked_call(0, kFirewall, argc);
  return r.guard.execute_module(module_of({f.f}, {std::move(verb)}));
}

const char* kRefusal10 =
    "runtime panic: Safety: Cannot block IP 10.1.2.3 \u2014 it is in the excluded range 10.0.0.0/8 defined in "
    "integrations/firewall.toml. This is a safety exclusion and cannot be overridden by playbook code.";

// The matching range is second in the list, and the message must name that one and not simply the
// first.
TEST(Exclusion, SecondArgumentTextIsRefused) {
  Rig r(ranges({"192.168.0.0/16", "10.0.0.0/8"}));
  // `firewall block ip "10.1.2.3"`: the marker word holds nothing.
  auto out = block_with(r, "block", [](Fn& f) { f << Instr::push_null(); f.text("10.1.2.3"); }, 2);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().message(), kRefusal10);
  EXPECT_TRUE(r.guard.adapters().actions().empty());
  EXPECT_TRUE(r.guard.evidence().empty());
  // This differs from a call outside a do block, which leaves its arguments on the stack: the
  // exclusion has to look at the values, so they have been popped by the time it refuses.
  EXPECT_TRUE(r.guard.stack().empty());  // the arguments were taken
}

// The exclusion cannot be stepped around by where the address stands.
TEST(Exclusion, EveryAddressArgumentIsTested) {
  const std::vector<std::pair<const char*, std::function<void(Fn&)>>> forms = {
      {"only argument", [](Fn& f) { f.text("10.1.2.3"); }},
      {"third argument", [](Fn& f) { f.text("203.0.113.1").text("198.51.100.2").text("10.1.2.3"); }},
      {"list element", [](Fn& f) { f.text("192.0.2.1").text("10.1.2.3") << idx(Opcode::MakeList, 2); }},
      {"nested list element",
       [](Fn& f) { f.text("192.0.2.1").text("10.1.2.3") << idx(Opcode::MakeList, 1) << idx(Opcode::MakeList, 2); }},
      {"object member", [](Fn& f) { f.text("192.0.2.1").text("10.1.2.3") << idx(Opcode::MakeObject, 1); }},
  };
  for (const auto& [name, build] : forms) {
    Rig r(ranges({"10.0.0.0/8"}));
    // Only that form leaves three values; the others leave a single text, list or object. The
    // std::string makes this a comparison of contents rather than of pointers.
    std::uint8_t argc = name == std::string("third argument") ? 3 : 1;
    auto out = block_with(r, "block", build, argc);
    ASSERT_FALSE(out) << name;
    EXPECT_EQ(out.error().message(), kRefusal10) << name;
  }
}

TEST(Exclusion, AddressValueIsTested) {
  Rig r(ranges({"10.0.0.0/8"}));
  Fn f;
  f << op(Opcode::BeginDo);
  // An address is its own kind of value, not a text. It is pushed straight onto the guard's stack
  // before the run, which works because execute_module starts from the stack as it stands.
  ASSERT_TRUE(r.guard.stack_push(Value::ip("10.1.2.3")));
  f << Instr::domain_call(0, kFirewall, 1);
  auto e = r.guard.execute_module(module_of({f.f}, {"block"}));
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().message(), kRefusal10);
}

TEST(Exclusion, BareAddressRangeCoversThatAddressOnly) {
  Rig r(ranges({"127.0.0.1"}));
  auto out = block_with(r, "block", [](Fn& f) { f.text("127.0.0.1"); }, 1);
  ASSERT_FALSE(out);
  EXPECT_NE(out.error().message().find("excluded range 127.0.0.1 defined"), std::string::npos);
  Rig s(ranges({"127.0.0.1"}));
  EXPECT_TRUE(block_with(s, "block", [](Fn& f) { f.text("127.0.0.2"); }, 1));
}

TEST(Exclusion, CallsThatProceed) {
  struct Proceeds {
    const char* why;
    // No configuration at all and a configuration without lists are separate cases, and both let
    // the call run.
    std::optional<GuardConfig> config;
    std::string verb;
    std::function<void(Fn&)> args;
    std::uint8_t argc;
  };
  const std::vector<Proceeds> cases = {
      {"no configuration", std::nullopt, "block", [](Fn& f) { f.text("10.1.2.3"); }, 1},
      {"no firewall section", GuardConfig{}, "block", [](Fn& f) { f.text("10.1.2.3"); }, 1},
      {"another verb", ranges({"10.0.0.0/8"}), "unblock", [](Fn& f) { f.text("ip").text("10.1.2.3"); }, 2},
      {"outside the ranges", ranges({"10.0.0.0/8"}), "block", [](Fn& f) { f.text("11.1.2.3"); }, 1},
  };
  for (const auto& c : cases) {
    Rig r(c.config);
    auto out = block_with(r, c.verb, c.args, c.argc);
    ASSERT_TRUE(out) << c.why << ": " << out.error().message();
    EXPECT_EQ(out->evidence.size(), 1u) << c.why;
  }
}

// Ranges that do not read protect nothing anyone could name: every action
// the gate judges is refused rather than run unprotected.
TEST(Exclusion, RangesThatDoNotReadRefuseEveryJudgedAction) {
  // Each entry is malformed in its own way: a length above 32, a missing length, no address, and a
  // negative length. The target lies in none of the networks they hint at, so the refusal can only
  // come from the lists failing to read.
  Rig r(ranges({"10.0.0.0/33", "10.0.0.0/", "bad/8", "10.1.2.0/-24"}));
  auto out = block_with(r, "block", [](Fn& f) { f.text("203.0.113.9"); }, 1);
  ASSERT_FALSE(out);
  EXPECT_NE(out.error().message().find("the settings' safety lists do not read"), std::string::npos)
      << out.error().message();
  EXPECT_TRUE(r.guard.adapters().actions().empty());
}

// ---- the do depth does not outlive its function ---------------------------

TEST(DoDepth, ReturnInsideDoDoesNotOpenLaterChecks) {
  // The first function returns with its block still open. Were the depth kept, it would be 1 when
  // the second function starts and its block would run without a `do` of its own.
  Rig r;
  Fn leaky;
  leaky << op(Opcode::BeginDo) << op(Opcode::Return);
  Fn later;
  later.text("x") << Instr::domain_call(0, kFirewall, 1);
  auto out = r.guard.execute_module(module_of({leaky.f, later.f}, {"block"}));
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().message(), "kinetic violation: action 'firewall.block' executed outside a `do` block");
  EXPECT_EQ(r.guard.do_depth(), 0u);
}

// Three other ways out of a function with open blocks: running off the end at depth 2, halting at
// depth 1, and failing on a Pop from an empty stack. Each must bring the depth back to 0.
TEST(DoDepth, EndOfCodeAndHaltAndErrorRestoreTheDepth) {
  {
    Rig r;
    Fn f;
    f << op(Opcode::BeginDo) << op(Opcode::BeginDo);
    ASSERT_TRUE(r.guard.execute_function(f.f));
    EXPECT_EQ(r.guard.do_depth(), 0u);
    // The markers kept for open blocks have to go together with the count, or a later function
    // would start with leftovers.
    EXPECT_TRUE(r.guard.do_markers().empty());
  }
  {
    Rig r;
    Fn f;
    f << op(Opcode::BeginDo) << op(Opcode::Halt);
    ASSERT_TRUE(r.guard.execute_function(f.f));
    EXPECT_EQ(r.guard.do_depth(), 0u);
  }
  {
    Rig r;
    Fn f;
    f << op(Opcode::BeginDo) << op(Opcode::Pop);
    ASSERT_FALSE(r.guard.execute_function(f.f));
    EXPECT_EQ(r.guard.do_depth(), 0u);
  }
}

}  // namespace
}  // namespace qorv::vm::testing
