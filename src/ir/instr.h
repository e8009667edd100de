#pragma once
// Instructions of the stack IR: the opcode table and the compact instruction
// record that every function's code is a vector of.
//
// The first 50 opcodes (Push .. BuiltinCall) keep their fixed meaning. The
// instructions after them exist so that `try`/`catch` and `define`d
// functions work; their exact contract for the machine:
//
// TryBegin(target)  -- stack unchanged.
//   Push a handler record {catch target = target, frame = the current frame
//   (its index in the frame list), stack height = the operand stack's length
//   now, do depth = the do depth now (and the do-block markers as they are
//   now)} onto the machine's handler stack.
//
// TryEnd  -- stack unchanged.
//   Pop the innermost handler (the try body finished, or a `break` leaves
//   it). The compiler pairs every TryBegin with exactly one TryEnd on each
//   path that leaves the try body normally; a TryEnd with no handler left
//   does nothing.
//
// Runtime errors while a handler exists:
//   When an instruction fails with a runtime error (stack, type and
//   division errors, a call past the depth below) and the handler stack is
//   not empty, the error does not end the run. A safety refusal (an action
//   outside `do`, against an intent, on a protected address or without a
//   target) is never caught: it ends the run whatever handlers are open.
//   For the others the machine:
//     1. pops the innermost handler;
//     2. removes every frame above the handler's frame (functions called
//        inside the try body are abandoned, with any handlers they pushed);
//     3. cuts the operand stack back to the handler's stack height and sets
//        the do depth (and markers) back to the handler's values;
//     4. pushes the error's display text as a Text value (what "runtime
//        error: {}" would show after the prefix, e.g. "division by zero");
//     5. continues in the handler's frame at the catch target.
//   The catch code always starts by consuming that text (StoreLocal of the
//   catch name, or Pop). With an empty handler stack the error ends the run
//   as before. Halt is no error and is never caught.
//
// CallDefined(procedure u16, argc u8)  -- a1 .. an -> r
//   Call the `define`d function module.procedures[procedure]:
//     1. pop argc values (a1 is the first argument, pushed first);
//     2. if kMaxCallDepth calls of defined functions are already running,
//        fail with "stack overflow (depth 4096)" (a StackOverflow, as a
//        push onto the full operand stack; catchable like any runtime error);
//     3. push a new frame with one null local per entry of the procedure's
//        `locals`; its first params.size() locals are the parameters: local
//        i gets argument i+1 for i < min(argc, params.size()); missing
//        arguments stay null, extra ones are dropped;
//     4. remember the operand stack's length (the frame's base) and run the
//        procedure's code from index 0 in that frame;
//     5. `Return` in such a frame pops the top value as the result (null if
//        the stack is at the base), cuts the stack back to the base, drops
//        the handlers the frame pushed, removes the frame and pushes the
//        result for the caller, which continues after its CallDefined. A
//        procedure that runs off its end (a jump to its length) returns null
//        the same way. Halt inside a procedure halts the whole run.
//   The compiler ends every procedure with `Push Null; Return`, so the
//   result is the `return` value or null. `Return` in a top-level function
//   keeps its old meaning: the function ends, the run goes on with the next
//   (every compiled check now ends in `Return`, not `Halt`; only `stop`
//   compiles to `Halt`). Whenever a frame ends, any handler it pushed is
//   dropped too (the compiler closes them itself before every `Return`).
//
// Calls of names that are neither builtins nor defined functions compile to
// their arguments, one Pop each, then `Call` (which pushes null), so nothing
// of them stays on the stack.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qorv::ir {

enum class Opcode : std::uint8_t {
#define QORV_OPCODE(name) name,
#include "ir/opcodes.def"
#undef QORV_OPCODE
};

inline constexpr std::size_t kFixedOpcodeCount = 50;
inline constexpr std::size_t kOpcodeCount = 53;
static_assert(static_cast<std::size_t>(Opcode::BuiltinCall) + 1 == kFixedOpcodeCount);
static_assert(static_cast<std::size_t>(Opcode::CallDefined) + 1 == kOpcodeCount);

// The index of RecordEvidence and Audit: bit 0, the statement's details (a
// list) lie on the stack above its text; bit 1 (RecordEvidence), the record
// is a proof's.
inline constexpr std::uint16_t kEvidenceWithDetails = 1;
inline constexpr std::uint16_t kEvidenceProof = 2;

// Calls of defined functions that may run at once (see CallDefined): the
// operand stack's own limit, so a recursion ends as a stack does, with a
// stack overflow, and no ordinary one is cut shorter. Frames live on the
// heap, not the C++ stack: the depth costs the process nothing it cannot
// bound (a frame and its locals count against the run's memory bound).
inline constexpr std::size_t kMaxCallDepth = 4096;

std::string_view opcode_name(Opcode op);

// The kinds of literal a Push carries, in the order of StackVal's variants;
// then a duration in seconds (an action's option: its own kind, so the
// machine tells it from a number).
enum class LiteralKind : std::uint8_t { Null, Bool, Int, Float, Str, Duration };

// One instruction in 16 bytes. Operands by instruction:
//   index (u16): LoadLocal/StoreLocal/LoadGlobal/StoreGlobal slot, Call and
//                NerithCall verb, DomainCall verb, KineticCheck action,
//                MakeObject/MakeList count, BuiltinCall id, CallDefined
//                procedure
//   code (u8):   Alert level, Notify channel, DomainCall module code, Push
//                literal kind
//   argc (u8):   DomainCall, BuiltinCall, CallDefined argument count
//   word (u64):  jump target (Jump, JumpIfFalse, JumpIfTrue, TryBegin),
//                DomainCall action shape (facts::pack),
//                PushChar character, Push payload (bool, int64 bits, double
//                bits, or the index of the text in the function's `texts`)
struct Instr {
  Opcode op = Opcode::Halt;
  std::uint8_t code = 0;
  std::uint8_t argc_ = 0;
  std::uint16_t index = 0;
  std::uint64_t word = 0;

  static constexpr Instr simple(Opcode op) { return Instr{op, 0, 0, 0, 0}; }
  static constexpr Instr with_index(Opcode op, std::uint16_t i) { return Instr{op, 0, 0, i, 0}; }
  static constexpr Instr with_code(Opcode op, std::uint8_t c) { return Instr{op, c, 0, 0, 0}; }
  static constexpr Instr with_target(Opcode op, std::size_t target) {
    return Instr{op, 0, 0, 0, static_cast<std::uint64_t>(target)};
  }
  // `shape`: facts::pack of the action's shape (kind of target, marker
  // words), as the compiler read it from the source.
  static constexpr Instr domain_call(std::uint16_t verb, std::uint8_t module, std::uint8_t argc,
                                     std::uint64_t shape = 0) {
    return Instr{Opcode::DomainCall, module, argc, verb, shape};
  }
  static constexpr Instr builtin_call(std::uint16_t id, std::uint8_t argc) {
    return Instr{Opcode::BuiltinCall, 0, argc, id, 0};
  }
  static constexpr Instr call_defined(std::uint16_t procedure, std::uint8_t argc) {
    return Instr{Opcode::CallDefined, 0, argc, procedure, 0};
  }
  static constexpr Instr push_char(char32_t c) { return Instr{Opcode::PushChar, 0, 0, 0, c}; }
  static constexpr Instr push_null() { return lit(LiteralKind::Null, 0); }
  static constexpr Instr push_bool(bool b) { return lit(LiteralKind::Bool, b ? 1 : 0); }
  static constexpr Instr push_int(std::int64_t v) {
    return lit(LiteralKind::Int, static_cast<std::uint64_t>(v));
  }
  static constexpr Instr push_float(double v) {
    return lit(LiteralKind::Float, std::bit_cast<std::uint64_t>(v));
  }
  static constexpr Instr push_duration(std::uint64_t seconds) { return lit(LiteralKind::Duration, seconds); }
  // The text itself lives in IRFunction::texts; see IRFunction::push.
  static constexpr Instr push_text_index(std::size_t text) { return lit(LiteralKind::Str, text); }

  constexpr std::uint16_t slot() const { return index; }
  constexpr std::uint16_t verb() const { return index; }
  constexpr std::uint16_t action() const { return index; }
  constexpr std::uint16_t count() const { return index; }
  constexpr std::uint16_t builtin() const { return index; }
  constexpr std::uint16_t procedure() const { return index; }
  constexpr std::uint8_t level() const { return code; }
  constexpr std::uint8_t channel() const { return code; }
  constexpr std::uint8_t module() const { return code; }
  constexpr std::uint8_t argc() const { return argc_; }
  constexpr std::size_t target() const { return static_cast<std::size_t>(word); }
  constexpr std::uint64_t shape() const { return word; }  // DomainCall
  constexpr char32_t character() const { return static_cast<char32_t>(word); }

  constexpr LiteralKind literal_kind() const { return static_cast<LiteralKind>(code); }
  constexpr bool literal_bool() const { return word != 0; }
  constexpr std::int64_t literal_int() const { return static_cast<std::int64_t>(word); }
  constexpr double literal_float() const { return std::bit_cast<double>(word); }
  constexpr std::size_t literal_text_index() const { return static_cast<std::size_t>(word); }

  // Placeholder patching: same instruction, final target.
  constexpr void set_target(std::size_t target) { word = static_cast<std::uint64_t>(target); }

  friend constexpr bool operator==(const Instr&, const Instr&) = default;

 private:
  static constexpr Instr lit(LiteralKind k, std::uint64_t payload) {
    return Instr{Opcode::Push, static_cast<std::uint8_t>(k), 0, 0, payload};
  }
};

static_assert(sizeof(Instr) == 16);

}  // namespace qorv::ir
