// Hand-built modules: module and function flow, the stack primitives and
// the meaning of each instruction.
#include <gtest/gtest.h>

#include <cmath>

#include "harness.h"

namespace qorv::vm::testing {
namespace {

// Nothing to run is a success, not an error, and every part of the output is present but empty.
TEST(Module, EmptyModuleGivesEmptyOutput) {
  Rig r;
  auto out = r.guard.execute_module(module_of({}));
  ASSERT_TRUE(out);
  EXPECT_TRUE(out->evidence.empty());
  EXPECT_EQ(out->chain_len, 0u);
  EXPECT_FALSE(out->halted);
  EXPECT_TRUE(out->pack.records.empty());
}

// Code that is empty and a jump to 99 in a one-instruction function both count as a normal end, so
// the third function still runs. The yield callback is called once per finished function, the
// empty one included, which gives 3.
TEST(Module, EmptyCodeAndJumpPastEndEndTheFunctionNormally) {
  Rig r;
  Fn a;  // empty
  Fn b;
  b << jump(Opcode::Jump, 99);
  Fn c;
  // Builtin 37 prints its first argument; the tests here use it to show that a piece of code was
  // reached.
  c.text("ran") << Instr::builtin_call(37, 1);
  int yields = 0;
  auto out = r.guard.execute_module(module_of({a.f, b.f, c.f}), [&] { ++yields; });
  ASSERT_TRUE(out);
  EXPECT_EQ(out->output, std::vector<std::string>{"ran"});
  EXPECT_EQ(yields, 3);
}

// Halt ends the whole module and not just its function: "two" is never printed. The halting
// function does not count as finished, so the callback is not called even once.
TEST(Module, HaltStopsTheRunWithoutYield) {
  Rig r;
  Fn a;
  a.text("one") << Instr::builtin_call(37, 1) << op(Opcode::Halt);
  Fn b;
  b.text("two") << Instr::builtin_call(37, 1);
  int yields = 0;
  auto out = r.guard.execute_module(module_of({a.f, b.f}), [&] { ++yields; });
  ASSERT_TRUE(out);
  EXPECT_TRUE(out->halted);
  EXPECT_EQ(out->output, std::vector<std::string>{"one"});
  EXPECT_EQ(yields, 0);
  // A halted guard runs nothing more and keeps what it gathered.
  auto again = r.guard.execute_module(module_of({b.f}));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->output, std::vector<std::string>{"one"});
  EXPECT_TRUE(r.guard.frames().empty());
}

// The caller gets the error alone, with no partial output. The evidence from the first function is
// still held by the guard and can be read there.
TEST(Module, ErrorInSecondFunctionReturnsOnlyTheError) {
  Rig r;
  Fn a;
  a.text("evidence") << op(Opcode::Audit);
  Fn b;
  b << op(Opcode::Pop);
  auto out = r.guard.execute_module(module_of({a.f, b.f}));
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().message(), "stack underflow");
  EXPECT_EQ(r.guard.evidence().size(), 1u);
}

// The 4096th push succeeds and the next one fails. The refused value is not stored, so the stack
// stays at its limit.
TEST(Stack, PushLimitIs4096) {
  Rig r;
  for (int i = 0; i < 4096; ++i) ASSERT_TRUE(r.guard.stack_push(Value(1.0)));
  auto e = r.guard.stack_push(Value(2.0));
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().message(), "stack overflow (depth 4096)");
  EXPECT_EQ(r.guard.stack().size(), 4096u);
}

// The 4095 numbers and the loaded local fill the stack to 4096, so pushing the 1 must fail
// although Add would bring the depth straight back. Any shortcut that adds a constant to a local
// in one step has to keep this error.
TEST(Stack, LocalArithmeticNearTheLimitStillOverflows) {
  Rig r;
  Fn f(1);
  for (int i = 0; i < 4095; ++i) f.num(i);
  f << idx(Opcode::LoadLocal, 0);
  f.num(1) << op(Opcode::Add);
  auto e = r.guard.execute_function(f.f);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().message(), "stack overflow (depth 4096)");
}

// The last of 4097 pushes overflows. In the second half Add takes its one operand before it finds
// the other missing, and does not put it back, so the stack ends empty.
TEST(Stack, OverflowFromCodeAndUnderflowOnOneValue) {
  Rig r;
  Fn f;
  for (int i = 0; i < 4097; ++i) f.num(i);
  auto e = r.guard.execute_function(f.f);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().message(), "stack overflow (depth 4096)");

  Rig t;
  Fn g;
  g.num(1) << op(Opcode::Add);
  auto a = t.guard.execute_function(g.f);
  ASSERT_FALSE(a);
  EXPECT_EQ(a.error().message(), "stack underflow");
  EXPECT_TRUE(t.guard.stack().empty());
}

// Runs one function and returns the stack it leaves, displayed and debugged.
std::string run_top(Fn& f, Rig& r) {
  auto res = r.guard.execute_function(f.f);
  // Errors are turned into text with a prefix, so one expected string can stand for either a final
  // stack or a failure.
  if (!res) return "error: " + res.error().message();
  std::string out;
  // Values run from the bottom of the stack to the top, parted by " | "; an empty stack gives an
  // empty string.
  for (const auto& v : r.guard.stack()) out += (out.empty() ? "" : " | ") + debug(v);
  return out;
}

// Each kind of compiled constant becomes its value; an integer beyond 2^53
// becomes its nearest double.
TEST(Stack, ConstantsOfEveryKind) {
  Rig r;
  Fn f;
  for (ir::StackVal v : {ir::StackVal{ir::Null{}}, ir::StackVal{true}, ir::StackVal{std::int64_t{-3}},
                         ir::StackVal{0.5}, ir::StackVal{std::string("t")},
                         ir::StackVal{std::int64_t{9007199254740993}}})
    f.f.emit_push(std::move(v));
  // The last constant is 2^53 + 1, which lies halfway between two doubles, ...992 and ...994. The
  // tie goes to the even one, hence ...992.
  EXPECT_EQ(run_top(f, r),
            "Null | Bool(true) | Number(-3.0) | Number(0.5) | Text(\"t\") | Number(9007199254740992.0)");
}

struct Case {
  const char* name;
  std::function<void(Fn&)> build;
  // Either the stack as run_top prints it or its "error: " text.
  const char* expect;
};

class Instructions : public ::testing::TestWithParam<Case> {};

// Every row runs with two local slots, 0 and 1, both Null at the start. That is why the
// out-of-range row uses slot 2.
TEST_P(Instructions, LeaveExpectedStack) {
  Rig r;
  Fn f(2);
  GetParam().build(f);
  EXPECT_EQ(run_top(f, r), GetParam().expect);
}

// Jump targets are absolute instruction indexes, counting each push as one. In JumpIfFalse the 0
// is at index 0, the jump at 1 and the skipped push at 2, so target 3 leaves only Number(2.0).
// Binary operations take the deeper value as the left operand: 5 then 3 under Sub gives 2.
const Case kCases[] = {
    {"SubLeftFirst", [](Fn& f) { f.num(5).num(3) << op(Opcode::Sub); }, "Number(2.0)"},
    {"DivLeftFirst", [](Fn& f) { f.num(6).num(3) << op(Opcode::Div); }, "Number(2.0)"},
    {"DivByZero", [](Fn& f) { f.num(1).num(0) << op(Opcode::Div); }, "error: division by zero"},
    {"DivByNegZero", [](Fn& f) { f.num(1).num(-0.0) << op(Opcode::Div); }, "error: division by zero"},
    {"AddTypeError", [](Fn& f) { f.num(1) << Instr::push_bool(true) << op(Opcode::Add); },
     "error: type error: expected add, got Number vs Bool"},
    {"AddTextNumber", [](Fn& f) { f.text("a").num(1) << op(Opcode::Add); }, "Text(\"a1\")"},
    {"GtTypeError", [](Fn& f) { f.num(1).text("a") << op(Opcode::Gt); },
     "error: type error: expected gt, got Number vs Text"},
    {"LtNullNumber", [](Fn& f) { f << Instr::push_null(); f.num(1) << op(Opcode::Lt); }, "Bool(true)"},
    {"TextGtEq", [](Fn& f) { f.text("a").text("a") << op(Opcode::GtEq); }, "Bool(true)"},
    {"EqMixedKinds", [](Fn& f) { f.num(1).text("1") << op(Opcode::Eq); }, "Bool(false)"},
    {"NotEqNaN", [](Fn& f) { f.num(NAN).num(NAN) << op(Opcode::NotEq); }, "Bool(true)"},
    {"AndOr", [](Fn& f) { f.num(1).text("") << op(Opcode::And); f.num(0).text("x") << op(Opcode::Or); },
     "Bool(false) | Bool(true)"},
    {"Not", [](Fn& f) { f.num(0) << op(Opcode::Not); }, "Bool(true)"},
    {"NegNumber", [](Fn& f) { f.num(0) << op(Opcode::Neg); }, "Number(-0.0)"},
    {"NegText", [](Fn& f) { f.text("ab") << op(Opcode::Neg); },
     "error: type error: expected Number, got Text(\"ab\")"},
    {"IntLiteral", [](Fn& f) { f << Instr::push_int(7); }, "Number(7.0)"},
    {"DupAndPop", [](Fn& f) { f.num(4) << op(Opcode::Dup) << op(Opcode::Dup) << op(Opcode::Pop); },
     "Number(4.0) | Number(4.0)"},
    {"DupEmpty", [](Fn& f) { f << op(Opcode::Dup); }, "error: stack underflow"},
    {"Locals", [](Fn& f) { f.num(9) << idx(Opcode::StoreLocal, 1) << idx(Opcode::LoadLocal, 1)
                                    << idx(Opcode::LoadLocal, 0); },
     "Number(9.0) | Null"},
    {"LocalNumberCompare", [](Fn& f) { f.num(3) << idx(Opcode::StoreLocal, 0) << idx(Opcode::LoadLocal, 0);
                                       // The left operand comes from the local and the right one
                                       // is a constant: 3 < 5 must hold in that order and not the
                                       // reverse.
                                       f.num(5) << op(Opcode::Lt); },
     "Bool(true)"},
    {"LocalNumberTestAndJump", [](Fn& f) { f.num(3) << idx(Opcode::StoreLocal, 0) << idx(Opcode::LoadLocal, 0);
                                           // The pushes and operations take indexes 0 to 5, with
                                           // the jump at 5. Since 3 > 5 is false, it goes to 7 and
                                           // skips the push of 1 at 6. The condition is popped by
                                           // the jump, so only the 2 remains.
                                           f.num(5) << op(Opcode::Gt) << jump(Opcode::JumpIfFalse, 7); f.num(1).num(2); },
     "Number(2.0)"},
    {"LocalOutOfRange", [](Fn& f) { f << idx(Opcode::LoadLocal, 2); },
     "error: runtime panic: local slot 2 out of range"},
    {"GlobalPastEnd", [](Fn& f) { f.num(1) << idx(Opcode::StoreGlobal, 5) << idx(Opcode::LoadGlobal, 5); }, "Null"},
    {"JumpIfFalse", [](Fn& f) { f.num(0) << jump(Opcode::JumpIfFalse, 3); f.num(1).num(2); }, "Number(2.0)"},
    {"JumpIfTrue", [](Fn& f) { f.num(1) << jump(Opcode::JumpIfTrue, 3); f.num(1).num(2); }, "Number(2.0)"},
    {"CallPushesNull", [](Fn& f) { f.num(3) << idx(Opcode::Call, 0); }, "Number(3.0) | Null"},
    {"ReturnEndsFunction", [](Fn& f) { f.num(1) << op(Opcode::Return); f.num(2); }, "Number(1.0)"},
    {"ExportDropsTwo", [](Fn& f) { f.num(1).num(2).num(3) << op(Opcode::Export); }, "Number(1.0)"},
    {"MakeList", [](Fn& f) { f.num(1).text("a") << idx(Opcode::MakeList, 2); },
     "List([Number(1.0), Text(\"a\")])"},
    {"MakeObjectFirstPairWins", [](Fn& f) { f.text("a").num(1).text("a").num(2) << idx(Opcode::MakeObject, 2)
                                                 << Instr::push_text_index(0) << op(Opcode::GetField); },
     "Number(1.0)"},
    {"MakeObjectNumberKey", [](Fn& f) { f.num(3).text("v") << idx(Opcode::MakeObject, 1); },
     "Object({\"3\": Text(\"v\")})"},
    {"MakeObjectUnderflow", [](Fn& f) { f.num(3) << idx(Opcode::MakeObject, 1); }, "error: stack underflow"},
    {"GetFieldMissingAndNonObject",
     [](Fn& f) {
       // Reading an absent key gives Null and not an error.
       f << idx(Opcode::MakeObject, 0); f.text("k") << op(Opcode::GetField);
       // A list has no fields, and asking it for one also gives Null where a type error might be
       // expected.
       f << idx(Opcode::MakeList, 0); f.text("k") << op(Opcode::GetField);
     },
     "Null | Null"},
    {"SetField", [](Fn& f) { f << idx(Opcode::MakeObject, 0); f.text("k").num(1) << op(Opcode::SetField); },
     "Object({\"k\": Number(1.0)})"},
    {"SetFieldNonObject", [](Fn& f) { f.num(1).text("k").num(1) << op(Opcode::SetField); }, "Null"},
    {"PushChar", [](Fn& f) { f << Instr::push_char(U'\u00e9'); }, "Text(\"\u00e9\")"},
    {"HashOfValueEqualsHashOfItsText",
     [](Fn& f) { f.num(3) << op(Opcode::HashValue); f.text("3") << op(Opcode::HashValue) << op(Opcode::Eq); },
     "Bool(true)"},
    {"NowIsTheClock", [](Fn& f) { f << op(Opcode::Now); }, "Number(1704164645678.0)"},
    {"IterNextOnNumber", [](Fn& f) { f.num(5) << op(Opcode::IterNext); }, "Null | Bool(false)"},
    {"IterNextOnList", [](Fn& f) { f.num(1).num(2) << idx(Opcode::MakeList, 2) << op(Opcode::IterNext); },
     "List([Number(2.0)]) | Number(1.0) | Bool(true)"},
    {"NerithCallPushesNull", [](Fn& f) { f.num(1) << idx(Opcode::NerithCall, 7); }, "Number(1.0) | Null"},
    {"InvalidOpcode", [](Fn& f) { f << Instr{static_cast<Opcode>(200), 0, 0, 0, 0}; },
     "error: runtime panic: invalid instruction 200"},
};

// The row's name becomes part of the test's name, so each must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Table, Instructions, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The result is a text of fixed width in lower case, whatever the length of the input, so hashes
// can be compared as plain texts.
TEST(Instructions, HashValueIsSixteenHexDigits) {
  Rig r;
  Fn f;
  f.text("abc") << op(Opcode::HashValue);
  ASSERT_TRUE(r.guard.execute_function(f.f));
  const std::string h = *r.guard.stack().back().text();
  EXPECT_EQ(h.size(), 16u);
  EXPECT_EQ(h.find_first_not_of("0123456789abcdef"), std::string::npos);
}

// Covers a list that is empty, one with a single element and a longer one. The empty case matters
// because the exit must be taken on the first IterNext, before the body runs.
TEST(Instructions, EachLoopRunsBodyPerElementAndLeavesNull) {
  for (int n : {0, 1, 3}) {
    Rig r;
    Fn f(1);
    for (int i = 1; i <= n; ++i) f.num(i);
    f << idx(Opcode::MakeList, static_cast<std::uint16_t>(n));
    // The loop's targets are counted from here, since the number of pushes before it changes with
    // n. For n = 3 the loop starts at b = 4: IterNext is at 5, where the body jumps back to, and
    // IterEnd is at 12, the exit. Adding an instruction to the body means moving b + 8 as well.
    const std::size_t b = f.f.code.size();
    // IterNext leaves the rest of the list, the element and a flag. The jump takes the flag and
    // StoreLocal the element, and the Pop drops what the print pushed, so the rest of the list is
    // on top again for the next round.
    f << op(Opcode::IterStart) << op(Opcode::IterNext) << jump(Opcode::JumpIfFalse, b + 8)
      << idx(Opcode::StoreLocal, 0) << idx(Opcode::LoadLocal, 0) << Instr::builtin_call(37, 1) << op(Opcode::Pop)
      << jump(Opcode::Jump, b + 1) << op(Opcode::IterEnd);
    ASSERT_TRUE(r.guard.execute_function(f.f));
    std::vector<std::string> want;
    for (int i = 1; i <= n; ++i) want.push_back(std::to_string(i));
    EXPECT_EQ(r.guard.output(), want);
    ASSERT_EQ(r.guard.stack().size(), 1u);
    // Once the list runs out, Null stands in its place, and that is the one value the loop leaves.
    EXPECT_TRUE(r.guard.stack()[0].is_null());
  }
}

TEST(Instructions, CopiesAreIndependent) {
  // Changing a copy of an object held in a local leaves the local as it was.
  Rig r;
  // The empty object goes into slot 0 and is loaded again; SetField gives the loaded one a key,
  // and the result goes into slot 1. Loading both shows slot 0 still empty, so a load must not
  // share contents that a later SetField could change.
  Fn f(2);
  f << idx(Opcode::MakeObject, 0) << idx(Opcode::StoreLocal, 0) << idx(Opcode::LoadLocal, 0);
  f.text("k").num(1) << op(Opcode::SetField) << idx(Opcode::StoreLocal, 1) << idx(Opcode::LoadLocal, 0)
                     << idx(Opcode::LoadLocal, 1);
  EXPECT_EQ(run_top(f, r), "Object({}) | Object({\"k\": Number(1.0)})");
}

// Print without arguments writes an empty line, and with two it takes both but shows only the
// first. Alert and notify codes select the word in brackets, such as 0 for LOW and 3 for CRITICAL.
// The named call at slot 0 prints its name, while slot 7 has none and gets a made-up one.
TEST(Instructions, PrintAlertNotifyNerith) {
  Rig r;
  Fn f;
  f << Instr::builtin_call(37, 0);
  // Each print pushes a result, so the two Pops clear the results of both calls and the stack is
  // empty again.
  f.text("a").text("b") << Instr::builtin_call(37, 2) << op(Opcode::Pop) << op(Opcode::Pop);
  f.text("disk") << Instr::with_code(Opcode::Alert, 0);
  f.text("cpu") << Instr::with_code(Opcode::Alert, 3);
  f.text("hi") << Instr::with_code(Opcode::Notify, 9);
  f << idx(Opcode::NerithCall, 7) << idx(Opcode::NerithCall, 0);
  auto out = r.guard.execute_module(module_of({f.f}, {"extract_ioc"}));
  ASSERT_TRUE(out);
  // The output lists only what print wrote, while the sink behind r.lines receives alerts,
  // notifications and the other lines too, in the order they happened.
  EXPECT_EQ(out->output, (std::vector<std::string>{"", "a"}));
  EXPECT_EQ(r.lines, (std::vector<std::string>{"", "a", "\U0001F6A8 [LOW] disk", "\U0001F6A8 [CRITICAL] cpu",
                                               "\U0001F4E3 [webhook] hi", "[NERITH] nerith_7",
                                               "[NERITH] extract_ioc"}));
  ASSERT_EQ(out->evidence.size(), 3u);
  EXPECT_EQ(out->evidence[0], (EvidenceEntry{"alert", "LOW: disk", kFixedMs}));
  EXPECT_EQ(out->evidence[1], (EvidenceEntry{"alert", "CRITICAL: cpu", kFixedMs}));
  EXPECT_EQ(out->evidence[2], (EvidenceEntry{"notify", "webhook: hi", kFixedMs}));
  // A notification also counts as an action. It belongs to no module, so it is filed under
  // "unknown" with its channel in the entry.
  EXPECT_EQ(out->actions.at("unknown"), std::vector<std::string>{"notify:webhook hi"});
  EXPECT_EQ(out->chain_len, 3u);
}

// One call feeds the entry list, the structured records and the hash chain, and the three must
// stay the same length. A tag with a dot is split into source and action, so "firewall.block"
// gives "firewall" and "block"; a tag without one keeps its whole text as the action and gets
// "runtime" as its source.
TEST(Evidence, RecordedThreeWays) {
  Rig r;
  r.guard.add_evidence("firewall.block", "10.0.0.1");
  r.guard.add_evidence("alert", "x");
  const auto records = r.guard.evidence_log().records();
  ASSERT_EQ(records.size(), 2u);
  const auto& a = records[0];
  EXPECT_EQ(a.source, "firewall");
  EXPECT_EQ(a.action, "block");
  EXPECT_EQ(a.description, "10.0.0.1");
  EXPECT_EQ(a.metadata.at("detail"), support::JsonValue("10.0.0.1"));
  EXPECT_EQ(records[1].source, "runtime");
  EXPECT_EQ(records[1].action, "alert");
  EXPECT_EQ(r.guard.evidence_log().link_hashes().size(), 2u);
  EXPECT_EQ(r.guard.evidence()[0].timestamp_ms, kFixedMs);
}

TEST(Evidence, ClockBeforeEpochGivesZero) {
  GuardOptions o;
  o.out = [](std::string_view) {};
  // Five seconds before the epoch is a negative count of milliseconds; the entry must hold 0 and
  // not a wrapped or negative number.
  o.clock = [] { return evidence::Timestamp(std::chrono::milliseconds(-5000)); };
  Guard g(std::move(o));
  g.add_evidence("audit", "x");
  EXPECT_EQ(g.evidence()[0].timestamp_ms, 0u);
}

// Record, anchor and audit each take a value of any kind and keep its text, so the number 1
// becomes "1" and null becomes "null". EvidenceBegin adds no entry of its own, which keeps the
// count at 3.
TEST(Evidence, RecordAnchorAudit) {
  Rig r;
  Fn f;
  f.num(1) << op(Opcode::RecordEvidence);
  f.text("a") << op(Opcode::AnchorEvidence);
  f << Instr::push_null() << op(Opcode::Audit) << op(Opcode::EvidenceBegin);
  auto out = r.guard.execute_module(module_of({f.f}));
  ASSERT_TRUE(out);
  ASSERT_EQ(out->evidence.size(), 3u);
  EXPECT_EQ(out->evidence[0].tag, "evidence_record");
  EXPECT_EQ(out->evidence[0].detail, "1");
  EXPECT_EQ(out->evidence[1].tag, "veltrix_anchor");
  EXPECT_EQ(out->evidence[2].detail, "null");
  EXPECT_EQ(out->pack.records.size(), 3u);
}

}  // namespace
}  // namespace qorv::vm::testing
