// The guard's superinstructions against the instructions one by one: each
// program runs once on locals, where loads of locals fuse, and once on
// globals, which never fuse and run every instruction through its own
// handler. Both must print, fail, catch, stop and pay the budget alike.
#include "vm/quicken.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "ir/module.h"
#include "vm/guard.h"

namespace qorv::vm {
namespace {

using ir::Instr;
using ir::Opcode;

constexpr std::uint16_t kPrint = 37;

// A function written once for both shapes: variable v is local v or global v.
struct Code {
  bool local;
  ir::IRFunction f{"f"};

  Code& ld(std::uint16_t v) { return in(Instr::with_index(local ? Opcode::LoadLocal : Opcode::LoadGlobal, v)); }
  Code& st(std::uint16_t v) { return in(Instr::with_index(local ? Opcode::StoreLocal : Opcode::StoreGlobal, v)); }
  Code& num(double d) {
    f.emit_push(d);
    return *this;
  }
  Code& text(std::string s) {
    f.emit_push(std::move(s));
    return *this;
  }
  Code& op(Opcode o) { return in(Instr::simple(o)); }
  Code& jump(Opcode o, std::size_t target) { return in(Instr::with_target(o, target)); }
  Code& print() { return in(Instr::builtin_call(kPrint, 1)).op(Opcode::Pop); }
  std::size_t at() const { return f.code.size(); }
  // A jump whose target patch() sets later.
  std::size_t fwd(Opcode o) {
    jump(o, 0);
    return at() - 1;
  }
  Code& patch(std::size_t jump_at) {
    f.code[jump_at].set_target(at());
    return *this;
  }
  Code& in(Instr i) {
    f.code.push_back(i);
    return *this;
  }
};

using Build = void (*)(Code&);

struct Outcome {
  std::vector<std::string> lines;
  std::optional<std::string> error;  // empty: the run ended normally
  std::vector<std::string> stack;    // debug texts, bottom first
};

constexpr std::uint16_t kVars = 4;

ir::IRModule module_of(Build build, bool local) {
  Code c{local};
  if (local) c.f.locals.assign(kVars, "v");
  build(c);
  ir::IRModule m;
  m.name = "t";
  if (!local) m.globals.assign(kVars, "g");
  m.functions.push_back(std::move(c.f));
  return m;
}

// false: the guard runs the IR as it stands (the tests below that compare
// against it set it for their second run).
bool superinstructions = true;

Outcome run(const ir::IRModule& m, std::optional<std::uint64_t> budget = std::nullopt,
            std::size_t stop_at_line = 0) {
  Outcome o;
  static std::atomic<int> flag;
  flag = 0;
  GuardOptions opts;
  opts.out = [&o, stop_at_line](std::string_view l) {
    o.lines.emplace_back(l);
    if (o.lines.size() == stop_at_line) flag = 15;  // as the SIGTERM handler does
  };
  opts.interrupt = &flag;
  opts.bounds.instruction_budget = budget;
  opts.superinstructions = superinstructions;
  Guard g(std::move(opts));
  auto r = g.execute_module(m);
  if (!r) o.error = r.error().message();
  for (const Value& v : g.stack()) o.stack.push_back(debug(v));
  return o;
}

// The least budget the run completes within; 0 when none up to `limit`.
std::uint64_t budget_used(const ir::IRModule& m, std::uint64_t limit = 100000) {
  if (run(m, limit).error) return 0;
  std::uint64_t lo = 0, hi = limit;  // lo fails (or is 0), hi completes
  while (hi - lo > 1) {
    const std::uint64_t mid = lo + (hi - lo) / 2;
    (run(m, mid).error ? lo : hi) = mid;
  }
  return hi;
}

// Whether a load of a local fused with what follows it (jumps back quicken
// in both shapes).
bool fuses_a_load(const ir::IRModule& m) {
  for (const Instr& in : quicken(m.functions[0]))
    if (static_cast<std::size_t>(in.op) > static_cast<std::size_t>(QuickOp::JumpBack)) return true;
  return false;
}

struct Case {
  const char* name;
  Build build;
  std::vector<std::string> lines;  // as both shapes print them
  const char* error;               // nullptr: none
  std::uint64_t budget;            // units the run takes; 0: not checked
};

const double kNaN = std::numeric_limits<double>::quiet_NaN();

const Case kCases[] = {
    // while v1 < 5: v0 = v0 + v1; v1 = v1 + 1. The function is 21 long, each
    // of the 5 turns pays its 13, the print 1.
    {"SumWhile",
     [](Code& c) {
       c.num(0).st(0).num(0).st(1);
       const std::size_t top = c.at();
       c.ld(1).num(5).op(Opcode::Lt);
       const std::size_t exit = c.fwd(Opcode::JumpIfFalse);
       c.ld(0).ld(1).op(Opcode::Add).st(0);
       c.ld(1).num(1).op(Opcode::Add).st(1);
       c.jump(Opcode::Jump, top);
       c.patch(exit).ld(0).print().op(Opcode::Return);
     },
     {"10"}, nullptr, 21 + 5 * 13 + 1},
    // Every operator with a number and with a local on the right, the
    // result stored, pushed or tested.
    {"EveryOperator",
     [](Code& c) {
       c.num(7).st(0).num(2).st(1);
       c.ld(0).num(3).op(Opcode::Sub).st(2).ld(2).print();
       c.ld(0).ld(1).op(Opcode::Mul).st(2).ld(2).print();
       c.ld(0).ld(1).op(Opcode::Sub).print();
       c.ld(0).num(0.5).op(Opcode::Mul).print();
       c.ld(0).num(7).op(Opcode::LtEq).print();
       c.ld(0).ld(1).op(Opcode::GtEq).print();
       c.ld(1).ld(0).op(Opcode::Gt).print();
       c.ld(0).num(1).op(Opcode::Lt).print();
       c.ld(0).num(7).op(Opcode::GtEq);
       const std::size_t skip = c.fwd(Opcode::JumpIfFalse);
       c.text("ge").print();
       c.ld(1).ld(0).op(Opcode::Gt);
       const std::size_t skip2 = c.fwd(Opcode::JumpIfFalse);
       c.text("gt").print();
       c.patch(skip2).text("end").print();
       c.patch(skip).op(Opcode::Return);
     },
     {"4", "14", "5", "3.5", "true", "true", "false", "false", "ge", "end"}, nullptr, 0},
    // An integer literal (a duration) as the right operand.
    {"IntegerLiteral",
     [](Code& c) {
       c.num(1).st(0);
       c.ld(0).in(Instr::push_int(41)).op(Opcode::Add).st(0);
       c.ld(0).print().op(Opcode::Return);
     },
     {"42"}, nullptr, 0},
    // A text on either side: the operator's own error, or text building.
    {"TextLeft",
     [](Code& c) {
       c.text("a").st(0);
       c.ld(0).num(3).op(Opcode::Lt);
       c.patch(c.fwd(Opcode::JumpIfFalse)).op(Opcode::Return);
     },
     {}, "type error: expected lt, got Text vs Number", 0},
    {"TextRight",
     [](Code& c) {
       c.num(1).st(0).text("b").st(1);
       c.ld(0).ld(1).op(Opcode::Mul).st(2);
       c.op(Opcode::Return);
     },
     {}, "type error: expected mul, got Number vs Text", 0},
    {"TextBuilt",
     [](Code& c) {
       c.text("n").st(0);
       c.ld(0).num(1).op(Opcode::Add).st(0);
       c.ld(0).print().op(Opcode::Return);
     },
     {"n1"}, nullptr, 0},
    {"NullLocal",
     [](Code& c) {
       c.ld(3).num(1).op(Opcode::Sub).st(0);
       c.op(Opcode::Return);
     },
     {}, "type error: expected sub, got Null vs Number", 0},
    // NaN fails every test: the loop body never runs.
    {"NaN",
     [](Code& c) {
       c.num(kNaN).st(0);
       c.ld(0).num(1).op(Opcode::Add).st(1).ld(1).print();
       const std::size_t top = c.at();
       c.ld(0).num(1).op(Opcode::Lt);
       const std::size_t exit = c.fwd(Opcode::JumpIfFalse);
       c.text("less").print();
       c.jump(Opcode::Jump, top);
       c.patch(exit).ld(0).ld(0).op(Opcode::GtEq).print();
       c.op(Opcode::Return);
     },
     {"NaN", "false"}, nullptr, 0},
    // A number stored over a text and over a list.
    {"StoreOverText",
     [](Code& c) {
       c.text("old").st(2).num(2).st(0);
       c.in(Instr::with_index(Opcode::MakeList, 0)).st(3);
       c.ld(0).num(3).op(Opcode::Mul).st(2);
       c.ld(0).ld(0).op(Opcode::Add).st(3);
       c.ld(2).print().ld(3).print().op(Opcode::Return);
     },
     {"6", "4"}, nullptr, 0},
    // A type error inside a loop under `try`: the catch sees it, the loop's
    // turns are paid up to it.
    {"LoopUnderTry",
     [](Code& c) {
       c.num(0).st(0);
       const std::size_t handler = c.fwd(Opcode::TryBegin);
       const std::size_t top = c.at();
       c.ld(0).num(3).op(Opcode::Lt);
       const std::size_t exit = c.fwd(Opcode::JumpIfFalse);
       c.ld(0).num(1).op(Opcode::Add).st(0);
       c.ld(0).num(2).op(Opcode::GtEq);
       const std::size_t keep = c.fwd(Opcode::JumpIfFalse);
       c.text("x").st(0);
       c.patch(keep).jump(Opcode::Jump, top);
       c.patch(exit).op(Opcode::TryEnd).op(Opcode::Return);
       c.patch(handler).print().ld(0).print().op(Opcode::Return);
     },
     {"type error: expected lt, got Text vs Number", "x"}, nullptr, 0},
    // A jump into the middle of a shape runs the rest one by one.
    {"JumpIntoShape",
     [](Code& c) {
       c.num(0).st(0);
       c.ld(0);
       const std::size_t middle = c.at();
       c.num(1).op(Opcode::Add).st(0);
       c.ld(0).num(5).op(Opcode::Lt);
       const std::size_t exit = c.fwd(Opcode::JumpIfFalse);
       c.ld(0).jump(Opcode::Jump, middle);
       c.patch(exit).ld(0).print().op(Opcode::Return);
     },
     {"5"}, nullptr, 0},
    // A loop that never ends: the budget ends it, its turns paid alike.
    {"EndlessLoop",
     [](Code& c) {
       c.num(0).st(0);
       const std::size_t top = c.at();
       c.ld(0).num(1).op(Opcode::Add).st(0);
       c.jump(Opcode::Jump, top);
     },
     {}, "runtime panic: instruction budget of 100000 exceeded", 0},
    // A shape at the very end of the function, its value left on the stack.
    {"ShapeAtTheEnd",
     [](Code& c) {
       c.num(3).st(1);
       c.ld(1).num(4).op(Opcode::Mul);
     },
     {}, nullptr, 0},
    // A test's jump past the end ends the function.
    {"JumpPastTheEnd",
     [](Code& c) {
       c.num(3).st(1);
       c.ld(1).num(4).op(Opcode::Gt).jump(Opcode::JumpIfFalse, 1000);
       c.text("no").print();
     },
     {}, nullptr, 0},
    // `p.key` read from a local: a number, a text, a list, a missing key, and
    // a local that holds no object; the object itself stays as it was.
    {"FieldRead",
     [](Code& c) {
       c.text("n").num(7).text("t").text("x").text("b").op(Opcode::Dup);
       c.in(Instr::with_index(Opcode::MakeObject, 3)).st(0).num(3).st(1);
       c.ld(0).text("n").op(Opcode::GetField).print();
       c.ld(0).text("t").op(Opcode::GetField).print();
       c.ld(0).text("b").op(Opcode::GetField).print();
       c.ld(0).text("none").op(Opcode::GetField).print();
       c.ld(1).text("n").op(Opcode::GetField).print();
       c.ld(0).text("t").op(Opcode::GetField).print().op(Opcode::Return);
     },
     {"7", "x", "b", "null", "null", "x"}, nullptr, 0},
    // `x == null` and `x != null` decided by the local's kind: null, a
    // number, an object read last by the second test, a text read last.
    {"NullTest",
     [](Code& c) {
       c.num(0).st(1).text("").st(2);
       c.text("k").num(1).in(Instr::with_index(Opcode::MakeObject, 1)).st(3);
       for (const std::uint16_t v : {0, 1, 3}) {
         c.ld(v).in(Instr::push_null()).op(Opcode::Eq);
         const std::size_t set = c.fwd(Opcode::JumpIfFalse);
         c.text("null").print();
         c.patch(set).ld(v).in(Instr::push_null()).op(Opcode::NotEq);
         const std::size_t null = c.fwd(Opcode::JumpIfFalse);
         c.text("set").print();
         c.patch(null);
       }
       c.ld(2).in(Instr::push_null()).op(Opcode::Eq);
       const std::size_t set = c.fwd(Opcode::JumpIfFalse);
       c.text("null").print();
       c.patch(set).num(5).st(2).ld(2).print().op(Opcode::Return);
     },
     {"null", "set", "set", "5"}, nullptr, 0},
    // Object literals: ten keys written last to first (past the small
    // objects' scan, so the lookup needs them in order), a literal inside
    // another, and two equal keys, the first of which wins.
    {"ObjectLiteral",
     [](Code& c) {
       for (int i = 9; i >= 0; --i) c.text(std::string(1, static_cast<char>('a' + i))).num(i);
       c.in(Instr::with_index(Opcode::MakeObject, 10)).st(0);
       for (int i = 0; i < 10; ++i) c.ld(0).text(std::string(1, static_cast<char>('a' + i))).op(Opcode::GetField).print();
       c.text("z").text("t").text("m").text("in").num(2).in(Instr::with_index(Opcode::MakeObject, 1));
       c.in(Instr::with_index(Opcode::MakeObject, 2)).st(1);
       c.ld(1).text("z").op(Opcode::GetField).print();
       c.ld(1).text("m").op(Opcode::GetField).text("in").op(Opcode::GetField).print();
       c.text("k").num(1).text("k").num(2).in(Instr::with_index(Opcode::MakeObject, 2)).st(2);
       c.ld(2).text("k").op(Opcode::GetField).print().op(Opcode::Return);
     },
     {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "t", "2", "1"}, nullptr, 0},
    // A value that fails half way through a literal: the operator's error.
    {"ObjectLiteralFails",
     [](Code& c) {
       c.text("s").st(0);
       c.text("a").num(1).text("b").ld(0).num(1).op(Opcode::Sub).in(Instr::with_index(Opcode::MakeObject, 2));
       c.st(1).op(Opcode::Return);
     },
     {}, "type error: expected sub, got Text vs Number", 0},
    // An operator's result stored in a local: numbers into a number, and
    // the ways one by one (a text destination, a text operand).
    {"OperatorIntoLocal",
     [](Code& c) {
       c.num(0).st(0).text("t").st(1);
       c.num(2).num(3).op(Opcode::Mul).st(0).ld(0).print();
       c.num(2).num(3).op(Opcode::Sub).st(1).ld(1).print();
       c.text("a").num(1).op(Opcode::Add).st(0).ld(0).print().op(Opcode::Return);
     },
     {"6", "-1", "a1"}, nullptr, 0},
    // `each` over a list of three: each turn's jump back enters IterNext.
    {"EachLoop",
     [](Code& c) {
       c.num(0).st(2).num(1).num(2).num(3).in(Instr::with_index(Opcode::MakeList, 3)).st(0);
       c.ld(0).op(Opcode::IterStart);
       const std::size_t top = c.at();
       c.op(Opcode::IterNext);
       const std::size_t exit = c.fwd(Opcode::JumpIfFalse);
       c.st(1).ld(2).ld(1).op(Opcode::Add).st(2).jump(Opcode::Jump, top);
       c.patch(exit).op(Opcode::IterEnd).op(Opcode::Pop).ld(2).print().op(Opcode::Return);
     },
     {"6"}, nullptr, 0},
    // A loop head whose local turns into a text: the jump back enters the
    // compare, which runs one by one and fails as Lt does.
    {"LoopHeadFallsBack",
     [](Code& c) {
       c.num(0).st(0);
       const std::size_t top = c.at();
       c.ld(0).num(3).op(Opcode::Lt);
       const std::size_t exit = c.fwd(Opcode::JumpIfFalse);
       c.ld(0).print().text("s").st(0).jump(Opcode::Jump, top);
       c.patch(exit).op(Opcode::Return);
     },
     {"0"}, "type error: expected lt, got Text vs Number", 0},
};

class Quickened : public ::testing::TestWithParam<Case> {};

TEST_P(Quickened, RunsAsTheInstructionsOneByOne) {
  const Case& c = GetParam();
  const auto fused = module_of(c.build, true);
  const auto plain = module_of(c.build, false);
  ASSERT_TRUE(fuses_a_load(fused));
  ASSERT_FALSE(fuses_a_load(plain));
  const std::uint64_t limit = 100000;
  const Outcome a = run(fused, limit), b = run(plain, limit);
  EXPECT_EQ(a.lines, c.lines);
  EXPECT_EQ(a.error.value_or(""), c.error ? c.error : "");
  EXPECT_EQ(a.lines, b.lines);
  EXPECT_EQ(a.error, b.error);
  EXPECT_EQ(a.stack, b.stack);
  const std::uint64_t used = budget_used(fused, limit);
  EXPECT_EQ(used, budget_used(plain, limit));
  if (c.budget) {
    EXPECT_EQ(used, c.budget);
  }
  // One unit short, both stop at the same place with the same output.
  if (used > 1) {
    const Outcome sa = run(fused, used - 1), sb = run(plain, used - 1);
    EXPECT_EQ(sa.lines, sb.lines);
    EXPECT_EQ(sa.error, sb.error);
    EXPECT_EQ(sa.error.value_or(""), "runtime panic: instruction budget of " + std::to_string(used - 1) + " exceeded");
  }
}

INSTANTIATE_TEST_SUITE_P(Table, Quickened, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A stop signal ends a loop at its next turn in either shape, after the
// same printed lines; no catch sees it.
TEST(Quickened, StopFlagEndsTheLoopAtTheSameTurn) {
  const Build spin = [](Code& c) {
    c.num(0).st(0);
    const std::size_t handler = c.fwd(Opcode::TryBegin);
    const std::size_t top = c.at();
    c.ld(0).print();
    c.ld(0).num(1).op(Opcode::Add).st(0);
    c.ld(0).num(1e9).op(Opcode::Lt);
    const std::size_t exit = c.fwd(Opcode::JumpIfFalse);
    c.jump(Opcode::Jump, top);
    c.patch(exit).patch(handler).text("caught").print().op(Opcode::Return);
  };
  const auto fused = module_of(spin, true);
  const auto plain = module_of(spin, false);
  const Outcome a = run(fused, std::nullopt, 3), b = run(plain, std::nullopt, 3);
  EXPECT_EQ(a.lines, (std::vector<std::string>{"0", "1", "2"}));
  EXPECT_EQ(a.error.value_or(""), "interrupted by SIGTERM");
  EXPECT_EQ(a.lines, b.lines);
  EXPECT_EQ(a.error, b.error);
}

// A stack one short of full: the shape's two pushes overflow exactly where
// the instructions one by one do.
TEST(Quickened, FullStackOverflowsAlike) {
  for (std::size_t room : {1u, 2u, 3u}) {
    std::vector<std::string> errors;
    for (bool local : {true, false}) {
      Code c{local};
      if (local) c.f.locals.assign(kVars, "v");
      c.num(1).st(0);
      for (std::size_t i = 0; i + room < kStackLimit; ++i) c.in(Instr::push_null());
      c.ld(0).num(2).op(Opcode::Add).st(1);
      c.ld(0).num(2).op(Opcode::Lt);
      const std::size_t exit = c.fwd(Opcode::JumpIfFalse);
      c.ld(1).print().patch(exit);
      c.ld(1).text("k").op(Opcode::GetField).st(2);
      ir::IRModule m;
      if (!local) m.globals.assign(kVars, "g");
      m.functions.push_back(std::move(c.f));
      const Outcome o = run(m);
      errors.push_back(o.error.value_or("") + "|" + std::to_string(o.stack.size()));
    }
    EXPECT_EQ(errors[0], errors[1]) << room;
    EXPECT_EQ(errors[0], room == 1 ? "stack overflow (depth 4096)|4096" : "|" + std::to_string(kStackLimit - room))
        << room;
  }
}

}  // namespace
}  // namespace qorv::vm

namespace qorv::vm {
namespace {

constexpr std::uint16_t kJoin = 7;
constexpr std::uint16_t kMapPut = 58;
constexpr std::uint16_t kMapGet = 59;
constexpr std::uint16_t kMapLen = 65;

Code& get(Code& c, const char* key) { return c.text(key).in(Instr::builtin_call(kMapGet, 2)); }

// m = {a: {x: 1}} in variable 0.
void nested_map(Code& c) {
  c.text("a").text("x").num(1).in(Instr::with_index(Opcode::MakeObject, 1));
  c.in(Instr::with_index(Opcode::MakeObject, 1)).st(0);
}

// inner = map_get(m, "a"); inner = map_put(inner, "x", v)
void update_inner(Code& c, double v) {
  get(c.ld(0), "a").st(1);
  c.ld(1).text("x").num(v).in(Instr::builtin_call(kMapPut, 3)).st(1);
}

// m = map_put(m, "a", inner)
void write_back(Code& c) { c.ld(0).text("a").ld(1).in(Instr::builtin_call(kMapPut, 3)).st(0); }

void print_ax(Code& c, std::uint16_t var) { get(get(c.ld(var), "a"), "x").print(); }
void print_x(Code& c, std::uint16_t var) { get(c.ld(var), "x").print(); }

struct TakeCase {
  const char* name;
  Build build;
  std::vector<std::string> lines;
  std::size_t takes;  // map_get calls the quickened code may take from
};

const TakeCase kTakeCases[] = {
    // Written back at once: the map sees the update; a copy made before
    // (a second holder of the map) keeps the value it had.
    {"WrittenBack",
     [](Code& c) {
       nested_map(c);
       update_inner(c, 2);
       write_back(c);
       print_ax(c, 0);
       print_x(c, 1);
       c.ld(0).st(2);
       update_inner(c, 3);
       write_back(c);
       print_ax(c, 0);
       print_ax(c, 2);
     },
     {"2", "2", "3", "2"}, 2},
    // Across a branch that joins before the write back.
    {"WrittenBackAfterBranch",
     [](Code& c) {
       nested_map(c);
       c.num(1).st(3);
       update_inner(c, 4);
       c.ld(3);
       const std::size_t skip = c.fwd(Opcode::JumpIfFalse);
       c.num(5).st(3);
       c.patch(skip);
       write_back(c);
       print_ax(c, 0);
     },
     {"4"}, 1},
    // Never written back: the map keeps its value.
    {"NotWrittenBack",
     [](Code& c) {
       nested_map(c);
       update_inner(c, 2);
       print_ax(c, 0);
       print_x(c, 1);
     },
     {"1", "2"}, 0},
    // The map read before the write back sees the entry (the read itself
    // is written back after it, and takes).
    {"ReadBetween",
     [](Code& c) {
       nested_map(c);
       update_inner(c, 2);
       print_ax(c, 0);
       write_back(c);
       print_ax(c, 0);
     },
     {"1", "2"}, 1},
    // Written back on one way only.
    {"WrittenBackOnOneWay",
     [](Code& c) {
       nested_map(c);
       c.num(0).st(3);
       update_inner(c, 2);
       c.ld(3);
       const std::size_t skip = c.fwd(Opcode::JumpIfFalse);
       write_back(c);
       c.patch(skip);
       print_ax(c, 0);
     },
     {"1"}, 0},
    // Written back under another key.
    {"OtherKey",
     [](Code& c) {
       nested_map(c);
       update_inner(c, 2);
       c.ld(0).text("b").ld(1).in(Instr::builtin_call(kMapPut, 3)).st(0);
       print_ax(c, 0);
       c.ld(0).in(Instr::builtin_call(kMapLen, 1)).print();
     },
     {"1", "2"}, 0},
};

// The same with the key in local 3 ("a"): the map is read where it stands.
void key_local(Code& c) { c.text("a").st(3); }
void update_inner_at_key(Code& c, double v) {
  c.ld(0).ld(3).in(Instr::builtin_call(kMapGet, 2)).st(1);
  c.ld(1).text("x").num(v).in(Instr::builtin_call(kMapPut, 3)).st(1);
}
void write_back_at_key(Code& c) { c.ld(0).ld(3).ld(1).in(Instr::builtin_call(kMapPut, 3)).st(0); }

const TakeCase kKeyLocalCases[] = {
    // Taken where the map stands; a second holder of the map keeps its value.
    {"KeyLocalWrittenBack",
     [](Code& c) {
       nested_map(c);
       key_local(c);
       update_inner_at_key(c, 2);
       write_back_at_key(c);
       print_ax(c, 0);
       c.ld(0).st(2);
       update_inner_at_key(c, 3);
       write_back_at_key(c);
       print_ax(c, 0);
       print_ax(c, 2);
     },
     {"2", "3", "2"}, 2},
    // The inner map held by another name before the take: its update still
    // copies, and that name keeps the value it had.
    {"KeyLocalInnerShared",
     [](Code& c) {
       nested_map(c);
       key_local(c);
       c.ld(0).ld(3).in(Instr::builtin_call(kMapGet, 2)).st(2);
       update_inner_at_key(c, 2);
       write_back_at_key(c);
       print_ax(c, 0);
       print_x(c, 2);
     },
     {"2", "1"}, 1},
    // Read, not written back: the map keeps the entry.
    {"KeyLocalRead",
     [](Code& c) {
       nested_map(c);
       key_local(c);
       update_inner_at_key(c, 2);
       print_ax(c, 0);
       print_x(c, 1);
     },
     {"1", "2"}, 0},
};

// The run and its least budget with the IR as it stands.
struct OneByOne {
  Outcome outcome;
  std::uint64_t budget;
  std::optional<std::string> short_error;  // with one unit less than `short_of`
};
OneByOne one_by_one(const ir::IRModule& m, std::uint64_t short_of = 0) {
  superinstructions = false;
  OneByOne r{run(m), budget_used(m), short_of > 1 ? run(m, short_of - 1).error : std::nullopt};
  superinstructions = true;
  return r;
}

class MapTake : public ::testing::TestWithParam<TakeCase> {};

TEST_P(MapTake, ValuesAsWithoutIt) {
  const TakeCase& c = GetParam();
  const auto m = module_of(c.build, true);
  std::size_t takes = 0;
  for (const Instr& in : quicken(m.functions[0])) takes += in.op == quick_opcode(QuickOp::MapTake);
  EXPECT_EQ(takes, c.takes);
  const Outcome a = run(m);
  const OneByOne b = one_by_one(m);
  EXPECT_EQ(a.lines, c.lines);
  EXPECT_EQ(a.lines, b.outcome.lines);
  EXPECT_FALSE(a.error) << *a.error;
  EXPECT_EQ(budget_used(m), b.budget);
}

INSTANTIATE_TEST_SUITE_P(Table, MapTake, ::testing::ValuesIn(kTakeCases),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(KeyLocal, MapTake, ::testing::ValuesIn(kKeyLocalCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Those programs read the map in place: the shape is there to test.
TEST(Quickened, MapReadInPlace) {
  for (const TakeCase& c : kKeyLocalCases) {
    std::size_t in_place = 0;
    for (const Instr& in : quicken(module_of(c.build, true).functions[0]))
      in_place += in.op == quick_opcode(QuickOp::MapLocal);
    EXPECT_GE(in_place, 1u) << c.name;
  }
}

// An interpolation's pieces joined without their list: the text, the
// charge and a stop for want of budget as join on the list gives them.
TEST(Quickened, InterpolationAsJoinOfItsList) {
  const Build build = [](Code& c) {
    c.text("").st(0).num(0).st(1);
    const std::size_t head = c.at();
    c.ld(1).num(3).op(Opcode::Lt);
    const std::size_t out = c.fwd(Opcode::JumpIfFalse);
    c.ld(0).text("n=").ld(1).op(Opcode::Dup).in(Instr::with_index(Opcode::MakeList, 0)).in(
        Instr::with_index(Opcode::MakeList, 5));
    c.text(",").in(Instr::builtin_call(kJoin, 2)).st(0);
    c.ld(1).num(1).op(Opcode::Add).st(1).jump(Opcode::Jump, head);
    c.patch(out);
    c.ld(0).print();
  };
  const auto m = module_of(build, true);
  std::size_t joins = 0;
  for (const Instr& in : quicken(m.functions[0])) joins += in.op == quick_opcode(QuickOp::JoinList);
  EXPECT_EQ(joins, 1u);
  const Outcome a = run(m);
  const std::uint64_t used = budget_used(m);
  const OneByOne b = one_by_one(m, used);
  EXPECT_EQ(a.lines, std::vector<std::string>{",n=,0,0,[],n=,1,1,[],n=,2,2,[]"});
  EXPECT_EQ(a.lines, b.outcome.lines);
  EXPECT_EQ(used, b.budget);
  EXPECT_EQ(run(m, used - 1).error, b.short_error);
}

// Which object literals are built from their keys' order: distinct text
// keys and plain values only, nothing jumping in between, at most 16
// pairs; each prints what the instructions one by one print.
TEST(Quickened, ObjectLiteralShapes) {
  struct Shape {
    const char* name;
    Build build;
    std::size_t built;  // MakeObjectK in the quickened code
    std::vector<std::string> lines;
  };
  const Shape shapes[] = {
      {"InOrder",
       [](Code& c) {
         c.text("a").num(1).text("b").ld(1).in(Instr::with_index(Opcode::MakeObject, 2)).st(0);
         c.ld(0).text("b").op(Opcode::GetField).print();
       },
       1, {"null"}},
      {"ValueIsACall",
       [](Code& c) {
         c.text("n").text("x").text("y").in(Instr::with_index(Opcode::MakeList, 2)).text("-");
         c.in(Instr::builtin_call(kJoin, 2)).in(Instr::with_index(Opcode::MakeObject, 1)).st(0);
         c.ld(0).text("n").op(Opcode::GetField).print();
       },
       1, {"x-y"}},
      {"EqualKeys",
       [](Code& c) {
         c.text("a").num(1).text("a").num(2).in(Instr::with_index(Opcode::MakeObject, 2)).st(0);
         c.ld(0).text("a").op(Opcode::GetField).print();
       },
       0, {"1"}},
      {"KeyNotALiteral",
       [](Code& c) {
         c.num(7).num(1).in(Instr::with_index(Opcode::MakeObject, 1)).st(0);
         c.ld(0).text("7").op(Opcode::GetField).print();
       },
       0, {"1"}},
      {"JumpIntoTheValue",
       [](Code& c) {
         c.text("a");
         const std::size_t skip = c.fwd(Opcode::Jump);
         c.patch(skip).num(1).in(Instr::with_index(Opcode::MakeObject, 1)).st(0);
         c.ld(0).text("a").op(Opcode::GetField).print();
       },
       0, {"1"}},
      {"SeventeenPairs",
       [](Code& c) {
         for (int i = 0; i < 17; ++i) c.text(std::string(1, static_cast<char>('a' + i))).num(i);
         c.in(Instr::with_index(Opcode::MakeObject, 17)).st(0);
         c.ld(0).text("q").op(Opcode::GetField).print();
       },
       0, {"16"}},
  };
  for (const Shape& sh : shapes) {
    const auto m = module_of(sh.build, true);
    std::size_t built = 0;
    for (const Instr& in : quicken(m.functions[0])) built += in.op == quick_opcode(QuickOp::MakeObjectK);
    EXPECT_EQ(built, sh.built) << sh.name;
    const Outcome a = run(m);
    const OneByOne b = one_by_one(m);
    EXPECT_EQ(a.lines, sh.lines) << sh.name;
    EXPECT_EQ(a.lines, b.outcome.lines) << sh.name;
    EXPECT_FALSE(a.error) << sh.name << ": " << *a.error;
    EXPECT_EQ(a.stack, b.outcome.stack) << sh.name;
  }
}

}  // namespace
}  // namespace qorv::vm
