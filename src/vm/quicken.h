#pragma once
// The guard's own copy of a function's code, with superinstructions in place
// of the shapes loops are made of. A function's IR stays as it is (other
// tools read it); the copy is what the dispatch loop runs. It has the same
// length and indices, so jump targets, catch targets and the budget's
// `pc - to` per loop turn are those of the IR, plus one End at its end.
//
// A superinstruction stands at the first instruction of its shape and keeps
// the IR's instructions after it, so a jump into the middle of a shape runs
// them one by one. It takes its short path only where the instructions one
// by one could not fail (numbers, room on the stack); anywhere else it runs
// as the LoadLocal it replaces, whose slot it keeps in `index`.
//
// Shapes, each starting with `LoadLocal a` (a below the frame's locals):
//   y = `Push number` (K) or `LoadLocal b` (L)
//   LoadLocal a; y; Add|Sub|Mul; StoreLocal d    -> <op>KS, <op>LS
//   LoadLocal a; y; Add|Sub|Mul                  -> <op>KP, <op>LP  (result pushed)
//   LoadLocal a; y; Lt|Gt|LtEq|GtEq|Eq|NotEq; JumpIfFalse -> <op>KJ, <op>LJ
//   LoadLocal a; y; Lt|Gt|LtEq|GtEq|Eq|NotEq              -> <op>KP, <op>LP  (result pushed)
//   LoadLocal a; Return                          -> ReturnLocal
//   Push null|bool|number; Return                -> ReturnConst (an integer
//                                                   literal's word holds its double)
//   Add; Return                                  -> AddReturn (`return a + f(b)`:
//                                                   the sum is the result, no dispatch between)
//   LoadLocal a; Push text; GetField             -> FieldLocal (the text's index in `word`)
// and `Jump` to itself or back -> JumpBack. Operands: a in `index`, y in
// `word` (the number's bits, or b), d in `code` (low byte) and `argc_`.
// A JumpBack to a loop head that is an <op>KJ or <op>LJ becomes <op>KB or
// <op>LB, and one to an IterNext IterBack: the turn is paid (its cost, the
// loop's length, in `index`), then the head runs without a dispatch of its own.
//   Add|Sub|Mul; StoreLocal d                    -> <op>ST (d in `index`)
// two numbers into a number: the result goes straight into the local.
//   Push k1; [v1]; ... Push kn; [vn]; MakeObject n -> KeySlot at each key
// push, MakeObjectK at the MakeObject (n <= 16 distinct text keys, plain
// expressions for the values, nothing jumps in between): a key slot holds
// the index of its text, a number, and MakeObjectK builds the object with
// its keys in the order `word` lists them (four bits a pair, the smallest
// key first), without a text built for each key and sorted per run.
//
// Every other LoadLocal (a below the frame's locals) becomes LoadMove where
// every way on from it, loops and catches included, writes the local before
// it reads it again or leaves the frame; else LoadCopy. The walk is made
// once, here, and in both modes. And
//   LoadLocal m; <key>; BuiltinCall map_get 2   -> MapTake at the call (m in `word`)
// where every way on writes the map back under that key before anything else
// sees it (`change m = map_put(m, <key>, ...)`, or `return map_put(m, <key>,
// ...)` from a helper): the value read leaves the map rather than being
// shared with it, so its update copies nothing. The same where the read is
// part of the value its write back puts, `change m = map_put(m, <key>,
// f(map_get(m, <key>)))` (`code` kTakeNested): the outer put's copy of the
// map, about to take the new value, is then the one other holder;
//   MakeList n; Push text; BuiltinCall join 2   -> JoinList (n >= 1, the text's index in `word`)
// the shape of an interpolation: the pieces are joined where they stand,
// without the list;
//   BuiltinCall f 1                             -> NumberCall (stdlib::number_case of f in `word`)
// for floor, abs, sqrt and their kind: with a number, the function alone;
//   BuiltinCall append 2                        -> Append
// with a list the call alone holds: the item is pushed in place (the list
// grows by doubling), for what the builtin charges;
//   BuiltinCall map_get 2, map_contains_key 2, map_put 3 -> MapCall
// with a map and a text key: the lookup or the update and its charge alone;
//   LoadLocal k; BuiltinCall map_get 2          -> KeyLocal at the load
// the key a text in local k: looked up where it stands, not pushed (the
// call after it, a MapCall or a MapTake, then skipped);
//   LoadLocal m; KeyLocal k; map_get 2          -> MapLocal at the map's load
// where the map's load copies (the local is read again): the map is looked
// in where it stands too, neither copied onto the stack nor let go; the
// take of a MapTake (of m) moves the entry out of the map;
//   LoadLocal a; Push null; Eq|NotEq; JumpIfFalse -> NullJump
// the kind of the local decides, nothing is pushed (`code`: bit 0 Eq, bit 1
// the load's value was read for the last time, and goes).
#include <cstdint>
#include <span>
#include <vector>

#include "ir/instr.h"
#include "ir/module.h"

namespace qorv::vm {

// Internal opcodes: values past the IR's, in this order.
#define QORV_QUICK_OPS(PLAIN, ARITH, COMPARE) \
  PLAIN(End)                                  \
  PLAIN(IterBack)                             \
  PLAIN(KeySlot)                              \
  PLAIN(MakeObjectK)                          \
  PLAIN(JumpBack)                             \
  PLAIN(ReturnLocal)                          \
  PLAIN(FieldLocal)                           \
  PLAIN(MapTake)                              \
  PLAIN(JoinList)                             \
  PLAIN(LoadMove)                             \
  PLAIN(LoadCopy)                             \
  PLAIN(NumberCall)                           \
  PLAIN(Append)                               \
  PLAIN(MapCall)                              \
  PLAIN(KeyLocal)                             \
  PLAIN(ReturnConst)                          \
  PLAIN(MapLocal)                             \
  PLAIN(NullJump)                             \
  PLAIN(AddReturn)                            \
  ARITH(Add, +)                               \
  ARITH(Sub, -)                               \
  ARITH(Mul, *)                               \
  COMPARE(Lt, <)                              \
  COMPARE(Gt, >)                              \
  COMPARE(LtEq, <=)                           \
  COMPARE(GtEq, >=)                           \
  COMPARE(Eq, ==)                             \
  COMPARE(NotEq, !=)

enum class QuickOp : std::uint8_t {
  BeforeFirst = ir::kOpcodeCount - 1,
#define QORV_QUICK_PLAIN(name) name,
#define QORV_QUICK_ARITH(name, op) name##KS, name##LS, name##KP, name##LP, name##ST,
#define QORV_QUICK_COMPARE(name, op) name##KJ, name##LJ, name##KP, name##LP, name##KB, name##LB,
  QORV_QUICK_OPS(QORV_QUICK_PLAIN, QORV_QUICK_ARITH, QORV_QUICK_COMPARE)
#undef QORV_QUICK_PLAIN
#undef QORV_QUICK_ARITH
#undef QORV_QUICK_COMPARE
      AfterLast,
};
inline constexpr std::size_t kQuickOpCount =
    static_cast<std::size_t>(QuickOp::AfterLast) - ir::kOpcodeCount;
static_assert(ir::kOpcodeCount + kQuickOpCount <= 256);

constexpr ir::Opcode quick_opcode(QuickOp q) { return static_cast<ir::Opcode>(q); }
// MapTake's `code` for the nested form (the outer put's map and key below
// the call's arguments).
inline constexpr std::uint8_t kTakeNested = 1;
// The pairs a MakeObjectK builds at most: four bits a pair in `word`.
inline constexpr std::size_t kObjectKeysMax = 16;
// NullJump's `code` bits.
inline constexpr std::uint8_t kNullEq = 1;
inline constexpr std::uint8_t kNullLast = 2;
// The destination local of an <op>KS or <op>LS.
constexpr std::uint16_t quick_dest(const ir::Instr& in) {
  return static_cast<std::uint16_t>(in.code | (in.argc_ << 8));
}

// Whether straight-line code from `at` writes local `slot` before anything
// could read it again (a LoadLocal of it just before `at` may move the value).
bool overwritten_next(const ir::Instr* at, const ir::Instr* end, std::uint16_t slot);

// The copy of `fn.code` the guard runs: code.size() + 1 instructions.
// Without superinstructions it is the IR as it stands with End after it,
// run instruction by instruction (what the differential tests compare),
// but for MapTake and the moving loads, which both make: they change which
// copies a run makes, and the budget pays for those.
std::vector<ir::Instr> quicken(const ir::IRFunction& fn, bool superinstructions = true);

}  // namespace qorv::vm
