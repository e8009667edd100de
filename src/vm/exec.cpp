// The dispatch loop: threaded dispatch over the guard's quickened copy of the
// function's flat instruction vector (vm/quicken.h), with the hot
// instructions inline and number fast paths for the operators.
#include <bit>
#include <cmath>

#include "ir/builtins.h"
#include "stdlib/hashing.h"
#include "support/utf8.h"
#include "vm/guard.h"
#include "vm/quicken.h"

namespace qorv::vm {

using ir::Instr;
using ir::Opcode;

Guard::Flow Guard::fail(VmError e) {
  error_ = std::move(e);
  return Flow::Error;
}

VmError Guard::take_error() {
  VmError e = std::move(*error_);
  error_.reset();
  return e;
}

namespace {

Value literal_value(const ir::IRFunction& fn, const Instr& in) {
  switch (in.literal_kind()) {
    case ir::LiteralKind::Null: return Value();
    case ir::LiteralKind::Bool: return Value(in.literal_bool());
    case ir::LiteralKind::Int: return Value(static_cast<double>(in.literal_int()));
    case ir::LiteralKind::Float: return Value(in.literal_float());
    case ir::LiteralKind::Str: {
      const auto i = in.literal_text_index();
      return i < fn.texts.size() ? Value(fn.texts[i]) : Value(std::string());
    }
    case ir::LiteralKind::Duration: return Value(Duration{in.word, 0});
  }
  return Value();
}

}  // namespace

// A builtin that acts on nothing outside the run, as most do, takes the
// short way: the policy and the file rails have no say in it.
inline Guard::Flow Guard::call_builtin(const Instr& in) {
  return in.builtin() != ir::kPrintId && options_.builtins.denied.empty() && !builtin_effect(in.builtin())
             ? exec_plain_builtin(in)
             : exec_builtin_call(in);
}

namespace {
// Out of the dispatch loop: the arguments from the first that is not a
// number on (true: one of them owns something), and those a callee has no
// parameter for.
[[gnu::noinline]] bool move_args(Value* from, Value* to, std::size_t n) {
  bool owns = false;
  for (std::size_t i = 0; i < n; ++i) {
    owns = owns || !holds_no_resource(from[i]);
    ::new (to + i) Value(std::move(from[i]));
    destroy_value(from[i]);
  }
  return owns;
}
[[gnu::noinline]] void drop_args(Value* from, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) destroy_value(from[i]);
}
// Leaves `v` moved from, as a move onto the stack and a drop there would.
[[gnu::noinline]] void let_go(Value& v) { Value gone(std::move(v)); }
}  // namespace

// The frame of a call the dispatch loop made sure of (a known procedure,
// its arguments on the stack, depth and budget paid): the arguments move
// into the callee's first locals, numbers as they are, and its other
// locals start null. The frame is the procedure's, copied whole.
[[gnu::always_inline]] inline CallFrame* InterpreterState::enter_proc(const ProcEntry& p, std::size_t argc,
                                                                          Value*& frame_locals) {
  const std::uint32_t nlocals = p.frame.locals_count;
  const std::size_t at = stack.size() - argc;
  const std::size_t base = locals.size();
  locals.reserve_more(nlocals);
  Value* const from = stack.data() + at;
  Value* const to = locals.data() + base;
  std::size_t np = argc;
  if (argc != p.params) [[unlikely]] {
    np = argc < p.params ? argc : p.params;
    drop_args(from + np, argc - np);  // none when fewer
  }
  std::size_t i = 0;
  for (; i < np && from[i].kind() == Kind::Number; ++i) ::new (to + i) Value(*from[i].get_if<double>());
  const bool owns = i != np && move_args(from + i, to + i, np - i);
  for (i = np; i < nlocals; ++i) ::new (to + i) Value();
  locals.adopt(base + nlocals);
  stack.forget_to(at);
  CallFrame& f = frames.push_back(p.frame);
  f.locals_base = static_cast<std::uint32_t>(base);
  f.stack_base = static_cast<std::uint32_t>(at);
  if (owns) [[unlikely]]
    f.lean = false;
  // Read from the procedure's frame, not the copy just stored: a load from
  // a store still in flight (split over two cache lines one time in four)
  // waits for it.
  if (!p.frame.plain) [[unlikely]] {
    f.handler_base = static_cast<std::uint32_t>(handlers.size());
    f.do_depth = do_depth;
    f.do_markers = static_cast<std::uint32_t>(do_markers.size());
  }
  frame_locals = to;
  return &f;
}

std::expected<void, VmError> Guard::run(std::size_t entry) {
  // The module's procedures stay as they are while it runs.
  const ProcEntry* const procs = state_.procs.data();
  const std::size_t nprocs = state_.procs.size();
  for (;;) {
    // The frame on top. `code` is its quickened copy (vm/quicken.h): same
    // indices, End at `n`. A catch target may lie past the end.
#define ENTER_FRAME()                                             \
  fr = &state_.frames.back();                                     \
  code = fr->quick;                                               \
  locals = state_.locals.data() + fr->locals_base;                \
  nlocals = fr->locals_count;                                     \
  pc = code + (fr->pc < fr->fn->code.size() ? fr->pc : fr->fn->code.size());
    // Back in the caller of a defined function, the frame below `fr`: its
    // pc is the one its call saved, so it needs no clamp.
#define ENTER_CALLER()                             \
  --fr;                                            \
  code = fr->quick;                                \
  locals = state_.locals.data() + fr->locals_base; \
  nlocals = fr->locals_count;                      \
  pc = code + fr->pc;
    CallFrame* fr;
    const Instr* code;
    Value* locals;
    std::size_t nlocals;
    // The next instruction: a pointer, so a dispatch is one add and a load.
    const Instr* pc;
    ENTER_FRAME();
    Flow flow = Flow::Next;

// Stack helpers for the cases below; each leaves the switch on failure.
#define NEED(k)                                      \
  if (state_.stack.size() < (k)) {                   \
    state_.stack.clear();                            \
    flow = fail(VmError::stack_underflow());         \
    goto leave;                                      \
  }
#define ROOM()                                                  \
  if (state_.stack.size() >= kStackLimit) {                     \
    flow = fail(VmError::stack_overflow(state_.stack.size()));  \
    goto leave;                                                 \
  }
#define STEP(call)                     \
  if ((flow = (call)) != Flow::Next) { \
    goto leave;                        \
  }                                    \
  DISPATCH();
// A loop turn of `cost` instructions: a stop signal ends even an endless
// loop, and the turn pays its length from the budget. The usual turn is one
// test of all three; the general order (stop, then budget) otherwise.
#define LOOP_TURN(cost)                      \
  {                                          \
    const std::size_t cost_ = (cost);        \
    if (!meters_.turn(cost_)) [[unlikely]] { \
      if (interrupted()) {                   \
        flow = stop_interrupted();           \
        goto leave;                          \
      }                                      \
      if (!charge(cost_)) {                  \
        flow = Flow::Error;                  \
        goto leave;                          \
      }                                      \
    }                                        \
  }
// A jump from the instruction before `pc` to `t`; a backward one is a loop
// turn. The quickened code's targets lie at or before its End.
#define JUMP_TO(t)                                    \
  {                                                   \
    const Instr* const to_ = code + (t);              \
    if (to_ < pc) {                                   \
      LOOP_TURN(static_cast<std::size_t>(pc - to_));  \
    }                                                 \
    pc = to_;                                         \
  }

    // Threaded dispatch: every handler jumps to the next one itself, which
    // gives the branch predictor one indirect jump per instruction kind. No
    // handler holds an object with a destructor where it dispatches: work
    // that needs one sits in an inner block or a member function.
    // Every byte value has an entry (those past the opcodes lead to
    // L_invalid), so a dispatch needs no range test of the opcode.
    static constexpr std::size_t kCount = ir::kOpcodeCount + kQuickOpCount;
#define INVALID4 &&L_invalid, &&L_invalid, &&L_invalid, &&L_invalid
#define INVALID16 INVALID4, INVALID4, INVALID4, INVALID4
#define INVALID64 INVALID16, INVALID16, INVALID16, INVALID16
    static const void* const kLabels[kCount + 256] = {
#define QORV_OPCODE(name) &&L_##name,
#include "ir/opcodes.def"
#undef QORV_OPCODE
#define QORV_QUICK_PLAIN(name) &&L_Q##name,
#define QORV_QUICK_ARITH(name, op) &&L_Q##name##KS, &&L_Q##name##LS, &&L_Q##name##KP, &&L_Q##name##LP, &&L_Q##name##ST,
#define QORV_QUICK_COMPARE(name, op) \
  &&L_Q##name##KJ, &&L_Q##name##LJ, &&L_Q##name##KP, &&L_Q##name##LP, &&L_Q##name##KB, &&L_Q##name##LB,
        QORV_QUICK_OPS(QORV_QUICK_PLAIN, QORV_QUICK_ARITH, QORV_QUICK_COMPARE)
#undef QORV_QUICK_PLAIN
#undef QORV_QUICK_ARITH
#undef QORV_QUICK_COMPARE
        INVALID64, INVALID64, INVALID64, INVALID64,
    };
#undef INVALID64
#undef INVALID16
#undef INVALID4
    static_assert(sizeof(ir::Opcode) == 1);
    const Instr* inp = nullptr;
// `pc` never passes the End at the code's end.
#define DISPATCH()                                     \
  do {                                                 \
    inp = pc++;                                        \
    goto* kLabels[static_cast<std::uint8_t>(inp->op)]; \
  } while (0)
    DISPATCH();
    {
        L_Push:
          ROOM();
          switch (inp->literal_kind()) {
            case ir::LiteralKind::Int: state_.stack.push_number(static_cast<double>(inp->literal_int())); break;
            case ir::LiteralKind::Float: state_.stack.push_number(inp->literal_float()); break;
            case ir::LiteralKind::Str: {
              const auto i = inp->literal_text_index();
              const std::string_view text = i < fr->fn->texts.size() ? std::string_view(fr->fn->texts[i]) : "";
              // `Push "key"; GetField` (a dotted access): the key is read in
              // place from the text table, never built as a value.
              if (pc->op == Opcode::GetField && !state_.stack.empty()) {  // End past the last
                ++pc;
                read_field(state_.stack.back(), text);
              } else {
                state_.stack.emplace(text);  // built in its slot
              }
              break;
            }
            default: state_.stack.push(literal_value(*fr->fn, *inp)); break;
          }
          DISPATCH();
        L_Pop:
          NEED(1);
          state_.stack.drop();
          DISPATCH();
        L_Dup:
          NEED(1);
          ROOM();
          state_.stack.push_copy(state_.stack.back());
          DISPATCH();
        L_LoadLocal:
          if (inp->slot() >= nlocals) {
            flow = fail(VmError::runtime_panic("local slot " + std::to_string(inp->slot()) + " out of range"));
            goto leave;
          }
        load_local:
          ROOM();
          if (holds_no_resource(locals[inp->slot()]) || state_.try_open(*fr) ||
              !overwritten_next(fr->fn->code.data() + (pc - code), fr->fn->code.data() + fr->fn->code.size(), inp->slot())) {
            state_.stack.push_copy(locals[inp->slot()]);
            DISPATCH();
          }
          // Its last read before the local is written again: the value moves,
          // so `change s = "{s}.."` or `change xs = append(xs, x)` builds on
          // it without a copy.
          state_.stack.push(std::move(locals[inp->slot()]));
          DISPATCH();
        L_StoreLocal:
          NEED(1);
          if (inp->slot() >= nlocals) {
            state_.stack.drop();
            flow = fail(VmError::runtime_panic("local slot " + std::to_string(inp->slot()) + " out of range"));
            goto leave;
          }
          {
            Value& slot = locals[inp->slot()];
            Value& top = state_.stack.back();
            if (top.kind() == Kind::Number && slot.kind() == Kind::Number) {
              *slot.get_if<double>() = *top.get_if<double>();
            } else if (top.kind() == slot.kind() &&
                       (top.kind() == Kind::Object || top.kind() == Kind::List || top.kind() == Kind::Text)) {
              // A container or a text over one of its kind (often the one a
              // moving load left): moved as what it is, without the variant's
              // visit. A list or map moved from owns nothing; a text may hold
              // the slot's old buffer.
              if (top.kind() == Kind::Object) {
                *slot.get_if<Object>() = std::move(*top.get_if<Object>());
              } else if (top.kind() == Kind::List) {
                *slot.get_if<List>() = std::move(*top.get_if<List>());
              } else {
                std::string& t = *top.get_if<std::string>();
                *slot.get_if<std::string>() = std::move(t);
                std::destroy_at(&t);
              }
              state_.stack.forget_to(state_.stack.size() - 1);
              DISPATCH();
            } else {
              slot = std::move(top);
            }
            state_.stack.drop();
          }
          DISPATCH();
        L_LoadGlobal:
          ROOM();
          if (inp->slot() < state_.globals.size())
            state_.stack.push_copy(state_.globals[inp->slot()]);
          else
            state_.stack.push_null();
          DISPATCH();
        L_StoreGlobal:
          NEED(1);
          if (inp->slot() < state_.globals.size()) state_.globals[inp->slot()] = std::move(state_.stack.back());
          state_.stack.drop();
          DISPATCH();
        L_Jump:
          JUMP_TO(inp->target());
          DISPATCH();
        L_JumpIfFalse:
        L_JumpIfTrue: {
          NEED(1);
          const Value& c = state_.stack.back();
          const bool t = c.kind() == Kind::Bool ? *c.get_if<bool>() : is_truthy(c);
          state_.stack.drop();
          if (t == (inp->op == Opcode::JumpIfTrue)) JUMP_TO(inp->target());
          DISPATCH();
        }
        L_Call:
          ROOM();
          state_.stack.push_null();
          DISPATCH();
        L_Return:
        return_:
          // A defined function's result already in place: back to the caller
          // without the general exit below.
          if (fr->defined && state_.stack.size() == fr->stack_base + 1) {
            state_.pop_defined(*fr);
            ENTER_CALLER();
            DISPATCH();
          }
          flow = Flow::Return;
          goto leave;
        L_Halt:
          flow = Flow::Halt;
          goto leave;

#define BINARY(op_, fast, slow)                                               \
  L_##op_: {                                                                  \
    const std::size_t sz = state_.stack.size();                               \
    if (sz < 2) {                                                             \
      state_.stack.clear();                                                   \
      flow = fail(VmError::stack_underflow());                                \
      goto leave;                                                             \
    }                                                                         \
    Value& l = state_.stack[sz - 2];                                          \
    Value& r = state_.stack[sz - 1];                                          \
    if (l.kind() == Kind::Number && r.kind() == Kind::Number) {               \
      double* const lp = l.get_if<double>();                                  \
      const double x = *lp, y = *r.get_if<double>();                          \
      state_.stack.forget_to(sz - 1); /* a number: nothing to destroy */      \
      fast;                                                                   \
      DISPATCH();                                                             \
    }                                                                         \
    if (!binary_slow(slow)) {                                                 \
      flow = Flow::Error;                                                     \
      goto leave;                                                             \
    }                                                                         \
    DISPATCH();                                                               \
  }
// The left operand's slot is a number: overwrite it in place.
#define NUM(expr) *lp = (expr)
#define BOOL(expr) (state_.stack.forget_to(sz - 2), state_.stack.push_bool(expr))
        BINARY(Add, NUM(x + y), value_add)
        BINARY(Sub, NUM(x - y), value_sub)
        BINARY(Mul, NUM(x * y), value_mul)
        BINARY(Div,
               if (y == 0) {
                 state_.stack.drop();
                 flow = fail(VmError::division_by_zero());
                 goto leave;
               } NUM(x / y),
               value_div)
        BINARY(Gt, BOOL(x > y), value_gt)
        BINARY(Lt, BOOL(x < y), value_lt)
        BINARY(GtEq, BOOL(x >= y), value_gte)
        BINARY(LtEq, BOOL(x <= y), value_lte)
#undef NUM
#undef BOOL
#undef BINARY
        L_Eq:
        L_NotEq: {
          // Two numbers: compared as doubles are, without the general walk.
          const std::size_t sz = state_.stack.size();
          if (sz >= 2 && state_.stack[sz - 2].kind() == Kind::Number && state_.stack[sz - 1].kind() == Kind::Number) {
            const bool b = (*state_.stack[sz - 2].get_if<double>() == *state_.stack[sz - 1].get_if<double>()) ==
                           (inp->op == Opcode::Eq);
            state_.stack.forget_to(sz - 2);
            state_.stack.push_bool(b);
            DISPATCH();
          }
          // `x == null`: kinds decide, and nothing is walked.
          if (sz >= 2 && (state_.stack[sz - 2].kind() == Kind::Null || state_.stack[sz - 1].kind() == Kind::Null)) {
            const bool b = (state_.stack[sz - 2].kind() == state_.stack[sz - 1].kind()) == (inp->op == Opcode::Eq);
            state_.stack.drop_to(sz - 2);
            state_.stack.push_bool(b);
            DISPATCH();
          }
          goto logic_general;
        }
        L_And:
        L_Or: {
        logic_general:
          NEED(2);
          const std::size_t sz = state_.stack.size();
          const Value& l = state_.stack[sz - 2];
          const Value& r = state_.stack[sz - 1];
          bool b = false;
          switch (inp->op) {
            case Opcode::Eq:
            case Opcode::NotEq: {
              // Lists and objects are compared by content: the walk is paid for.
              std::size_t visited = 0;
              b = equal_counting(l, r, visited) == (inp->op == Opcode::Eq);
              if (visited > 1 && !charge(visited)) {
                state_.stack.drop_to(sz - 2);
                flow = Flow::Error;
                goto leave;
              }
              break;
            }
            case Opcode::And: b = is_truthy(l) && is_truthy(r); break;
            default: b = is_truthy(l) || is_truthy(r); break;
          }
          state_.stack.drop_to(state_.stack.size() - 2);
          state_.stack.push_bool(b);
          DISPATCH();
        }
        L_Not: {
          NEED(1);
          const bool b = !is_truthy(state_.stack.back());
          state_.stack.drop();
          state_.stack.push_bool(b);
          DISPATCH();
        }
        L_Neg:
          NEED(1);
          if (double* d = state_.stack.back().get_if<double>()) {
            *d = -*d;
            DISPATCH();
          }
          STEP(exec_neg());
        L_BeginDo:
          state_.begin_do();
          DISPATCH();
        L_EndDo:
          state_.end_do();
          DISPATCH();
        L_KineticCheck:
          if (state_.do_depth == 0) {
            flow = fail(VmError::kinetic_violation("kinetic_action_" + std::to_string(inp->action())));
            goto leave;
          }
          DISPATCH();
        L_DomainCall:
          STEP(exec_domain_call(*inp));
        L_Alert:
          STEP(exec_alert(*inp));
        L_Notify:
          STEP(exec_notify(*inp));
        L_EvidenceBegin:
          DISPATCH();
        L_RecordEvidence:
          STEP(evidence_of_top(inp->index & ir::kEvidenceProof ? "proof" : "evidence_record",
                               inp->index & ir::kEvidenceWithDetails));
        L_AnchorEvidence:
          STEP(evidence_of_top("veltrix_anchor"));
        L_Audit:
          STEP(evidence_of_top("audit", inp->index & ir::kEvidenceWithDetails));
        L_Export:
          NEED(2);
          state_.stack.drop_to(state_.stack.size() - 2);
          DISPATCH();
        L_NerithCall:
          STEP(exec_nerith(*inp));
        L_IterStart:
        L_IterEnd:
          DISPATCH();
        L_IterNext: {
          NEED(1);
          Value& x = state_.stack.back();
          List* list = x.get_if<List>();
          if (!list || list->empty()) {
            state_.stack.drop();
            state_.stack.push_null();
            ROOM();
            // The loop head as the compiler lays it out: the exit jump
            // follows; take it at once.
            if (pc->op == Opcode::JumpIfFalse) {
              ++pc;
              JUMP_TO(pc[-1].target());
              DISPATCH();
            }
            state_.stack.push_bool(false);
            DISPATCH();
          }
          if (state_.stack.size() > kStackLimit - 2) {
            *list = std::move(*list).rest();
            flow = fail(VmError::stack_overflow(state_.stack.size()));
            goto leave;
          }
          // `IterNext; JumpIfFalse; StoreLocal item`: the element goes
          // straight into its local, the rest of the list stays on the stack.
          // (pc[1] is there: a JumpIfFalse stands before the End.)
          if (pc->op == Opcode::JumpIfFalse && pc[1].op == Opcode::StoreLocal && pc[1].slot() < nlocals) {
            assign_copy(locals[pc[1].slot()], list->front());
            pc += 2;
          } else {
            state_.stack.push_copy(list->front());
            state_.stack.push_bool(true);
            // rest shares the storage: one step is O(1) whatever the length.
            list = state_.stack[state_.stack.size() - 3].get_if<List>();
          }
          *list = std::move(*list).rest();
          DISPATCH();
        }
        L_MakeObject:
          STEP(exec_make_object(*inp));
        L_MakeList:
        make_list:
          STEP(exec_make_list(*inp));
        L_GetField:
          STEP(exec_get_field());
        L_SetField:
          STEP(exec_set_field());
        L_Now:
          ROOM();
          state_.stack.push_number(static_cast<double>(now_ms()));
          DISPATCH();
        L_HashValue:
          NEED(1);
          {
            Value& v = state_.stack.back();
            v = Value(qorv::stdlib::hash_value_hex(display(v)));
          }
          DISPATCH();
        L_PushChar:
          ROOM();
          {
            std::string s;
            support::append_utf8(s, inp->character());
            state_.stack.push(Value(std::move(s)));
          }
          DISPATCH();
        L_BuiltinCall:
          STEP(call_builtin(*inp));
        L_TryBegin:
          state_.open_try(inp->target());
          DISPATCH();
        L_TryEnd:
          if (state_.try_open(*fr)) state_.handlers.pop_back();
          DISPATCH();
        L_CallDefined: {
          fr->pc = static_cast<std::uint32_t>(pc - code);
          // The usual call, inline: a known procedure, its arguments on the
          // stack, depth and budget left, no stop signal. Anything else takes
          // exec_call_defined, which reports it.
          const std::size_t proc = inp->procedure();
          if (proc < nprocs && inp->argc() <= state_.stack.size() && state_.frames.size() < state_.frame_cap &&
              procs[proc].cost <= meters_.slice_left() && !interrupted()) [[likely]] {
            const ProcEntry& p = procs[proc];
            meters_.spend(p.cost);
            // Straight into the callee: its first instruction gets a
            // dispatch of its own.
            fr = state_.enter_proc(p, inp->argc(), locals);
            code = p.frame.quick;
            nlocals = p.frame.locals_count;
            pc = code;
            DISPATCH();
          }
          flow = interrupted() ? stop_interrupted() : exec_call_defined(*inp);
          if (flow == Flow::Next) goto reload;  // the callee's frame is on top now
          goto leave;
        }

        // Superinstructions (vm/quicken.h). Each runs as the LoadLocal it
        // stands for unless its operands are numbers and the instructions one
        // by one would have room on the stack: then nothing can fail.
        L_QEnd:
          --pc;
          flow = Flow::FrameEnd;
          goto leave;
        L_QJumpBack: {
          const Instr* const to = code + inp->target();
          LOOP_TURN(static_cast<std::size_t>(pc - to));
          pc = to;
          DISPATCH();
        }
// A jump back to a loop head whose kind the quickening knew: the turn is
// paid and the head's handler entered directly, as a dispatch would.
// Its length, the turn's cost, stands in `index`.
#define LOOP_BACK()                   \
  {                                   \
    LOOP_TURN(inp->index);            \
    pc = code + inp->target();        \
    inp = pc++;                       \
  }
        L_QIterBack:
          LOOP_BACK();
          goto L_IterNext;
        L_QKeySlot:
          // A key of an object literal: its text's index stands in for it.
          ROOM();
          state_.stack.push_number(static_cast<double>(inp->literal_text_index()));
          DISPATCH();
        L_QMakeObjectK:
          STEP(exec_make_object_keys(*inp, *fr->fn));
        L_QFieldLocal:
          // `p.key`: the field is read from the local in place, so the
          // object is neither copied onto the stack nor let go again.
          if (state_.stack.size() > kStackLimit - 2) goto load_local;
          push_field(locals[inp->slot()], fr->fn->texts[inp->literal_text_index()]);
          pc += 2;
          DISPATCH();
        L_QJoinList: {
          bool taken = false;
          flow = exec_join_list(*inp, fr->fn->texts[inp->literal_text_index()], taken);
          if (!taken) goto make_list;
          if (flow != Flow::Next) goto leave;
          pc += 2;
          DISPATCH();
        }
        L_QLoadMove:
          // Its last read before the local is written again (vm/quicken.h):
          // the value moves unless a `try` of this frame could still see it.
          ROOM();
          if (holds_no_resource(locals[inp->slot()]) || state_.try_open(*fr)) {
            state_.stack.push_copy(locals[inp->slot()]);
            DISPATCH();
          }
          state_.stack.push(std::move(locals[inp->slot()]));
          DISPATCH();
        L_QLoadCopy:
        load_copy:
          ROOM();
          state_.stack.push_copy(locals[inp->slot()]);
          DISPATCH();
        L_QMapTake:
          STEP(exec_map_take(*inp, locals[inp->word]));
        L_QNumberCall:
          // floor(x) and its kind on a number: the one unit the call costs
          // and the function, when nothing else could happen on the way
          // (a deadline to price against, a denied builtin, a stop).
          if (!state_.stack.empty() && state_.stack.back().kind() == Kind::Number && meters_.slice_left() != 0 &&
              !meters_.timed() && !interrupted() && options_.builtins.denied.empty() && !meters_.memory_tripped()) {
            meters_.spend(1);
            double* const x = state_.stack.back().get_if<double>();
            *x = reinterpret_cast<stdlib::NumberFn>(inp->word)(*x);
            DISPATCH();
          }
          STEP(call_builtin(*inp));
        L_QMapCall:
          if (quick_map_call(*inp)) DISPATCH();
          STEP(call_builtin(*inp));
        L_QKeyLocal:
          // (`*pc` is there: the call stands before the End.)
          if (const std::string* key = locals[inp->slot()].text(); !key || !map_get_local_key(*pc, *key, locals))
            goto load_local;
          ++pc;
          DISPATCH();
        L_QMapLocal:
          // (`pc[0]` and `pc[1]` are there: the call stands before the End.)
          if (state_.stack.size() + 2 <= kStackLimit)
            if (const std::string* key = locals[pc->slot()].text();
                key && map_get_in_place(pc[1], locals[inp->slot()], *key)) {
              pc += 2;
              DISPATCH();
            }
          goto load_copy;
        L_QNullJump: {
          const Value& x = locals[inp->slot()];
          if (state_.stack.size() > kStackLimit - 2) goto load_local;
          const bool t = (x.kind() == Kind::Null) == ((inp->code & kNullEq) != 0);
          // Read for the last time: the value goes here, as the moving load's would.
          if ((inp->code & kNullLast) && !holds_no_resource(x) && !(state_.try_open(*fr)))
            let_go(locals[inp->slot()]);
          pc += 3;
          if (!t) JUMP_TO(pc[-1].target());
          DISPATCH();
        }
        L_QAppend:
          // `append(xs, x)` where the call alone holds the list (its last
          // read moved it here): what the builtin does and charges (the list
          // is not copied; the item is paid by its size), without its way
          // through the table.
          if (state_.stack.size() >= 2 && meters_.slice_left() != 0 && !meters_.timed() && !interrupted() &&
              options_.builtins.denied.empty() && !meters_.memory_tripped()) {
            Value* const a = state_.stack.data() + (state_.stack.size() - 2);
            List* const list = a[0].get_if<List>();
            if (list && !list->copies_on_write()) {
              const std::uint64_t units =
                  a[1].kind() == Kind::Number ? 1 : stdlib::args_units(inp->builtin(), std::span<const Value>(a, 2));
              if (units <= meters_.slice_left()) {
                meters_.spend(units);
                list->push_back(a[1].kind() == Kind::Number ? Value(*a[1].get_if<double>()) : std::move(a[1]));
                state_.stack.drop();
                DISPATCH();
              }
            }
          }
          STEP(call_builtin(*inp));
        L_QReturnLocal: {
          // The frame ends with its result on the caller's stack, as
          // LoadLocal then Return leave it.
          const Value& x = locals[inp->slot()];
          if (x.kind() != Kind::Number || !fr->defined || state_.stack.size() != fr->stack_base ||
              state_.stack.size() >= kStackLimit)
            goto load_local;
          const double r = *x.get_if<double>();
          state_.pop_defined(*fr);
          state_.stack.push_number(r);
          ENTER_CALLER();
          DISPATCH();
        }
        L_QAddReturn: {
          // `Add; Return` of two numbers in a defined function, the result
          // its only value on the stack: the sum goes to the caller at once.
          // Anything else runs the Add, then the Return, one by one.
          const std::size_t sz = state_.stack.size();
          if (!fr->defined || sz != fr->stack_base + 2) goto L_Add;
          const Value& l = state_.stack[sz - 2];
          const Value& r = state_.stack[sz - 1];
          if (l.kind() != Kind::Number || r.kind() != Kind::Number) goto L_Add;
          const double sum = *l.get_if<double>() + *r.get_if<double>();
          state_.stack.forget_to(sz - 2);  // numbers: nothing to destroy
          state_.pop_defined(*fr);
          state_.stack.push_number(sum);
          ENTER_CALLER();
          DISPATCH();
        }
        L_QReturnConst:
          // `Push k; Return`: k pushed, then the Return without a dispatch.
          ROOM();
          switch (inp->literal_kind()) {
            case ir::LiteralKind::Float: state_.stack.push_number(inp->literal_float()); break;
            case ir::LiteralKind::Bool: state_.stack.push_bool(inp->literal_bool()); break;
            default: state_.stack.push_null(); break;
          }
          ++pc;
          goto return_;
// The operands: x from local a, y from the number in the instruction (K) or
// from local b (L).
#define QUICK_OPERANDS_K                                                  \
  const Value& xv = locals[inp->slot()];                                  \
  if (xv.kind() != Kind::Number || state_.stack.size() > kStackLimit - 2) \
    goto load_local;                                                      \
  const double x = *xv.get_if<double>();                                  \
  const double y = std::bit_cast<double>(inp->word);
#define QUICK_OPERANDS_L                                                           \
  const Value& xv = locals[inp->slot()];                                           \
  const Value& yv = locals[inp->word];                                             \
  if (xv.kind() != Kind::Number || yv.kind() != Kind::Number ||                    \
      state_.stack.size() > kStackLimit - 2)                                       \
    goto load_local;                                                               \
  const double x = *xv.get_if<double>();                                           \
  const double y = *yv.get_if<double>();
#define QUICK_STORE(r)                       \
  {                                          \
    Value& d = locals[quick_dest(*inp)];     \
    if (double* dp = d.get_if<double>())     \
      *dp = (r);                             \
    else                                     \
      d = Value(r);                          \
    pc += 3;                                 \
    DISPATCH();                              \
  }
#define QUICK_ARITH(name, op)                                                         \
  L_Q##name##ST : {                                                                   \
    /* <op>; StoreLocal: two numbers into a number */                                 \
    const std::size_t sz = state_.stack.size();                                       \
    if (sz < 2) goto L_##name;                                                        \
    const Value& lv = state_.stack[sz - 2];                                           \
    const Value& rv = state_.stack[sz - 1];                                           \
    double* const dp = locals[inp->slot()].get_if<double>();                          \
    if (!dp || lv.kind() != Kind::Number || rv.kind() != Kind::Number) goto L_##name; \
    *dp = *lv.get_if<double>() op *rv.get_if<double>();                               \
    state_.stack.forget_to(sz - 2);                                                   \
    ++pc;                                                                             \
    DISPATCH();                                                                       \
  }                                                                                   \
  L_Q##name##KS : {                                                                   \
    QUICK_OPERANDS_K QUICK_STORE(x op y)                                              \
  }                                                                                   \
  L_Q##name##LS : {                                                                   \
    QUICK_OPERANDS_L QUICK_STORE(x op y)                                              \
  }                                                                                   \
  L_Q##name##KP : {                                                                   \
    QUICK_OPERANDS_K state_.stack.push_number(x op y);                                \
    pc += 2;                                                                          \
    DISPATCH();                                                                       \
  }                                                                                   \
  L_Q##name##LP : {                                                                   \
    QUICK_OPERANDS_L state_.stack.push_number(x op y);                                \
    pc += 2;                                                                          \
    DISPATCH();                                                                       \
  }
// The JumpIfFalse stays in place after the operator: its target is read there.
#define QUICK_COMPARE(name, op)                        \
  L_Q##name##KB : {                                    \
    LOOP_BACK();                                       \
    goto L_Q##name##KJ;                                \
  }                                                    \
  L_Q##name##LB : {                                    \
    LOOP_BACK();                                       \
    goto L_Q##name##LJ;                                \
  }                                                    \
  L_Q##name##KJ : {                                    \
    QUICK_OPERANDS_K pc += 3;                          \
    if (!(x op y)) JUMP_TO(pc[-1].target());           \
    DISPATCH();                                        \
  }                                                    \
  L_Q##name##LJ : {                                    \
    QUICK_OPERANDS_L pc += 3;                          \
    if (!(x op y)) JUMP_TO(pc[-1].target());           \
    DISPATCH();                                        \
  }                                                    \
  L_Q##name##KP : {                                    \
    QUICK_OPERANDS_K state_.stack.push_bool(x op y);   \
    pc += 2;                                           \
    DISPATCH();                                        \
  }                                                    \
  L_Q##name##LP : {                                    \
    QUICK_OPERANDS_L state_.stack.push_bool(x op y);   \
    pc += 2;                                           \
    DISPATCH();                                        \
  }
#define QUICK_PLAIN(name)
        QORV_QUICK_OPS(QUICK_PLAIN, QUICK_ARITH, QUICK_COMPARE)
#undef QUICK_PLAIN
#undef QUICK_ARITH
#undef QUICK_COMPARE
#undef QUICK_STORE
#undef QUICK_OPERANDS_K
#undef QUICK_OPERANDS_L
    L_invalid:
      // An opcode byte outside the table.
      flow = fail(VmError::runtime_panic("invalid instruction " + std::to_string(static_cast<int>(inp->op))));
      goto leave;
    }
#undef DISPATCH
#undef NEED
#undef ROOM
#undef STEP
#undef JUMP_TO
#undef LOOP_TURN
#undef LOOP_BACK
#undef ENTER_FRAME
#undef ENTER_CALLER

  leave:
    fr->pc = static_cast<std::uint32_t>(pc - code);
    switch (flow) {
      case Flow::Next:
        break;
      case Flow::Error:
        if (!out_of_budget_ && catch_error(entry)) break;
        // Uncaught: the run ends; the frames stay, the do depth does not leak.
        state_.restore_do(state_.frames[entry]);
        return std::unexpected(take_error());
      case Flow::Halt:
        state_.halted = true;
        while (state_.frames.size() > entry) state_.pop_frame();
        return {};
      case Flow::Return:
      case Flow::FrameEnd: {
        if (!state_.frames.back().defined) {
          state_.pop_frame();
          return {};
        }
        const std::size_t base = state_.frames.back().stack_base;
        if (flow == Flow::Return && state_.stack.size() == base + 1) {  // the result is in place
          state_.pop_frame();
          break;
        }
        Value result;
        if (flow == Flow::Return && state_.stack.size() > base) result = std::move(state_.stack.back());
        state_.stack.drop_to(base);
        state_.pop_frame();
        if (state_.stack.size() >= kStackLimit) {
          fail(VmError::stack_overflow(state_.stack.size()));
          if (catch_error(entry)) break;
          state_.restore_do(state_.frames[entry]);
          return std::unexpected(take_error());
        }
        state_.stack.push(std::move(result));
        break;
      }
    }
  reload:;
  }
}

// The operators' general case: operands of other kinds, texts, errors.
template <class Op>
bool Guard::binary_slow(Op op) {
  const std::size_t sz = state_.stack.size();
  auto res = op(std::move(state_.stack[sz - 2]), std::move(state_.stack[sz - 1]));
  state_.stack.drop_to(sz - 2);
  if (!res) {
    error_ = VmError::from_value(std::move(res.error()));
    return false;
  }
  state_.stack.push(std::move(*res));
  // Text building pays for the bytes it copies, as the builtins do.
  if (const std::string* t = state_.stack.back().text(); t && t->size() >= 4096 && !charge(t->size() / 64))
    return false;
  return true;
}

namespace {
// A list or map with storage of its own (an empty one has none).
bool has_storage(const Value& v) {
  if (const Object* o = v.get_if<Object>()) return o->storage();
  if (const List* l = v.get_if<List>()) return l->storage();
  return false;
}

// Whether two values hold one list's or one object's storage.
bool same_storage(const Value& a, const Value& b) {
  if (const Object* x = a.get_if<Object>()) {
    const Object* y = b.get_if<Object>();
    return y && x->storage() && x->storage() == y->storage();
  }
  if (const List* x = a.get_if<List>()) {
    const List* y = b.get_if<List>();
    return y && x->storage() && x->storage() == y->storage();
  }
  return false;
}
}  // namespace

// `map_get` of the map in local `map` whose entry every way on writes back
// (vm/quicken.h): the call, its charge and its answer are map_get's; then
// the map lets the entry's list or object go, so the answer holds it alone
// and its next change copies nothing. Only the local and the call's own
// argument may hold the map, and no `try` of the frame may see it between.
//
// The nested form (kTakeNested): the outer put's copy of the map and its key
// stand below the call's arguments, and the local, read for the last time,
// has most often let the map go. The holders are then the outer copy, the
// argument and the local if it still holds it; after the call, the outer
// copy (and the local) alone, and the outer put replaces the entry.
Guard::Flow Guard::exec_map_take(const Instr& in, Value& map) {
  Object* m = nullptr;  // whose storage holds the entry
  std::uint32_t after = 1;  // its holders once the call let its argument go
  const std::string* key = nullptr;
  const std::size_t sz = state_.stack.size();
  if (in.argc() == 2 && sz >= 2 && !state_.try_open(state_.frames.back())) {
    Object* arg = state_.stack[sz - 2].get_if<Object>();
    key = state_.stack[sz - 1].text();
    if (arg && key) {
      Object* local = map.get_if<Object>();
      const bool local_holds = local && local->storage() == arg->storage();
      if (in.code != kTakeNested) {
        if (local_holds) m = local;
      } else if (sz >= 4) {
        Object* outer = state_.stack[sz - 4].get_if<Object>();
        const std::string* outer_key = state_.stack[sz - 3].text();
        if (outer && outer_key && *outer_key == *key && outer->storage() == arg->storage()) {
          m = outer;
          after = local_holds ? 2 : 1;
        }
      }
    }
  }
  // The quick call's own lookup finds the entry: the argument was one
  // holder, so `after` holders now is `after + 1` before.
  const Value* found = nullptr;
  if (quick_map_call(in, &found)) {
    if (Value* held = m ? m->held_entry(found, after) : nullptr; held && same_storage(state_.stack.back(), *held))
      *held = Value();
    return Flow::Next;
  }
  Value* held = m ? m->slot_if_held(*key, after + 1) : nullptr;
  const Flow flow = call_builtin(in);
  if (flow == Flow::Next && held && m->holders() == after && same_storage(state_.stack.back(), *held)) *held = Value();
  return flow;
}

// map_contains_key takes map_get's road and charge (the same cost row),
// answering whether the entry is there.
constexpr std::uint16_t kContainsKeyId = facts::id_named("map_contains_key");
static_assert(facts::builtin(kContainsKeyId)->cost.cost == facts::builtin(facts::id_named("map_get"))->cost.cost &&
              facts::builtin(kContainsKeyId)->cost.bytes == facts::builtin(facts::id_named("map_get"))->cost.bytes &&
              facts::builtin(kContainsKeyId)->cost.items == facts::builtin(facts::id_named("map_get"))->cost.items);

bool Guard::map_get_local_key(const Instr& call, const std::string& key, Value* locals) {
  if (state_.stack.empty() || call.argc() != 2 || !quick_map_calls_open()) return false;
  Object* const map = state_.stack.back().get_if<Object>();
  if (!map) return false;
  // A take (exec_map_take's first form): the local and the argument hold
  // the map, and the entry leaves it once the argument let go.
  Object* local = nullptr;  // set when the entry may be taken
  if (call.op == quick_opcode(QuickOp::MapTake)) {
    if (call.code == kTakeNested) return false;
    local = locals[call.word].get_if<Object>();
    if (local && (local->storage() != map->storage() || state_.try_open(state_.frames.back())))
      local = nullptr;
  } else if (call.op != quick_opcode(QuickOp::MapCall)) {
    return false;
  }
  const std::uint64_t units = stdlib::map_call_units(*map, key.size(), nullptr);
  if (units > meters_.slice_left()) return false;
  meters_.spend(units);
  if (call.builtin() == kContainsKeyId) {
    const bool has = map->contains(key);
    state_.stack.drop();
    state_.stack.push_bool(has);
    return true;
  }
  const Value* found = map->find(key);
  answer_map_get(found, 1);
  // One holder left, the local: the argument was the other.
  if (Value* held = local ? local->held_entry(found, 1) : nullptr; held && same_storage(state_.stack.back(), *held))
    *held = Value();
  return true;
}

bool Guard::map_get_in_place(const Instr& call, Value& local, const std::string& key) {
  Object* const map = local.get_if<Object>();
  if (!map || call.argc() != 2 || !quick_map_calls_open()) return false;
  const std::uint64_t units = stdlib::map_call_units(*map, key.size(), nullptr);
  if (units > meters_.slice_left()) return false;
  meters_.spend(units);
  if (call.builtin() == kContainsKeyId) {
    state_.stack.push_bool(map->contains(key));
    return true;
  }
  const Value* found = map->find(key);
  // A take (exec_map_take's first form) where the local alone holds the map:
  // the entry's list or object moves out, as the copy and the let-go would.
  if (call.op == quick_opcode(QuickOp::MapTake) && !state_.try_open(state_.frames.back()))
    if (Value* held = map->held_entry(found, 1); held && has_storage(*held)) {
      state_.stack.push(std::move(*held));
      *held = Value();
      return true;
    }
  if (!found)
    state_.stack.push_null();
  else if (found->kind() == Kind::Number)
    state_.stack.push_number(*found->get_if<double>());
  else
    state_.stack.push_copy(*found);
  return true;
}

void Guard::answer_map_get(const Value* v, std::size_t n) {
  const std::size_t sz = state_.stack.size();
  if (!v) {
    state_.stack.drop_to(sz - n);
    state_.stack.push_null();
  } else if (v->kind() == Kind::Number) {
    const double d = *v->get_if<double>();
    state_.stack.drop_to(sz - n);
    state_.stack.push_number(d);
  } else {
    // Copied out before the map lets go: it may hold the last reference.
    Value r(*v);
    Value* const a = state_.stack.data() + (sz - n);
    for (std::size_t i = n; i-- > 0;) std::destroy_at(a + i);
    ::new (a) Value(std::move(r));
    state_.stack.forget_to(sz - n + 1);
  }
}

bool Guard::quick_map_call(const Instr& in, const Value** found) {
  const std::size_t argc = in.argc();
  const std::size_t sz = state_.stack.size();
  if (argc < 2 || argc > 3 || sz < argc || !quick_map_calls_open()) return false;
  Value* const a = state_.stack.data() + (sz - argc);
  Object* const map = a[0].get_if<Object>();
  std::string* const key = a[1].get_if<std::string>();
  if (!map || !key) return false;
  const std::uint64_t units = stdlib::map_call_units(*map, key->size(), argc == 3 ? a + 2 : nullptr);
  if (units > meters_.slice_left()) return false;
  meters_.spend(units);
  if (argc == 2) {
    if (in.builtin() == kContainsKeyId) {
      const bool has = map->contains(*key);
      state_.stack.drop_to(sz - 2);
      state_.stack.push_bool(has);
      return true;
    }
    const Value* v = map->find(*key);
    if (found) *found = v;
    answer_map_get(v, 2);
  } else {
    // Updated where it stands: the map stays in its slot as the answer.
    map->set_moving(*key, a[2]);
    state_.stack.drop_to(sz - 2);
  }
  return true;
}

// A builtin with no effect outside the run (see L_BuiltinCall): what
// exec_builtin_call does for one, without the branches of the others.
Guard::Flow Guard::exec_plain_builtin(const Instr& in) {
  const std::size_t argc = in.argc();
  if (state_.stack.size() < argc) return exec_builtin_call(in);  // its error
  const std::size_t args_at = state_.stack.size() - argc;
  const std::span<Value> args(state_.stack.data() + args_at, argc);
  const std::uint16_t id = in.builtin();
  // One that shows a line (a log builtin) comes after the record held before it.
  if (recorder_.holds_unwritten() && !journal_before(id)) return Flow::Error;
  open_call();
  // A call the run cannot pay for fails there, as it would have.
  if (!stdlib::charge_args(id, args, builtin_ctx_)) return exec_builtin_call(in);
  Value result = stdlib::dispatch_owned(id, args, builtin_ctx_);
  stdlib::charge_result(id, result, builtin_ctx_);
  state_.stack.drop_to(args_at);
  return builtin_done(std::move(result));
}

// `MakeList n; Push sep; BuiltinCall join 2` at once: the same text and
// charges, without the list. `taken` false: the three must run one by one
// (a stack they could fail on, a policy that denies builtins, a charge the
// run cannot pay), and nothing was done.
Guard::Flow Guard::exec_join_list(const Instr& in, std::string_view sep, bool& taken) {
  const std::size_t count = in.count();
  const std::size_t sz = state_.stack.size();
  if (count == 0 || sz < count || sz - count + 2 > kStackLimit || !options_.builtins.denied.empty())
    return Flow::Next;
  open_call();
  if (!stdlib::charge_args_sized(ir::kJoinId, sep.size(), count, builtin_ctx_)) return Flow::Next;
  taken = true;
  const std::span<Value> parts(state_.stack.data() + (sz - count), count);
  if (parts.front().text()) {
    // Onto the first piece where it stands (an interpolation that starts
    // with a literal): the text is the answer, moved nowhere.
    const bool paid = stdlib::join_into_first(parts, sep, builtin_ctx_);
    state_.stack.drop_to(sz - count + 1);
    if (!paid) state_.stack.back() = Value();
    stdlib::charge_result(ir::kJoinId, state_.stack.back(), builtin_ctx_);
    const Flow flow = builtin_paid();
    if (flow != Flow::Next) state_.stack.drop();
    return flow;
  }
  Value result = stdlib::join_parts(parts, sep, builtin_ctx_);
  stdlib::charge_result(ir::kJoinId, result, builtin_ctx_);
  state_.stack.drop_to(sz - count);
  return builtin_done(std::move(result));
}

// After a builtin ran and its arguments went: the checks exec_builtin_call
// makes, then its result pushed.
Guard::Flow Guard::builtin_done(Value&& result) {
  if (const Flow flow = builtin_paid(); flow != Flow::Next) return flow;
  if (state_.stack.size() >= kStackLimit) return fail(VmError::stack_overflow(state_.stack.size()));
  state_.stack.push(std::move(result));
  return Flow::Next;
}

// What builtin_done looks at before the push: stop, deadline, the charge, memory.
Guard::Flow Guard::builtin_paid() {
  // A builtin that stopped early at a stop signal answered a failure value
  // that the playbook must not go on with.
  if (interrupted()) return stop_interrupted();
  if (builtin_ctx_.deadline_hit && !within_bounds()) return Flow::Error;  // a wait cut at the deadline
  if (!pay_call(builtin_ctx_.charged)) return Flow::Error;
  // A library that caught the refused allocation answered with a value; the run still ends.
  if (meters_.memory_tripped() && !within_bounds()) return Flow::Error;
  return Flow::Next;
}

Guard::Flow Guard::exec_neg() {
  auto res = value_neg(state_.stack.pop());
  if (!res) return fail(VmError::from_value(std::move(res.error())));
  state_.stack.push(std::move(*res));
  return Flow::Next;
}

Guard::Flow Guard::exec_make_list(const Instr& in) {
  const std::size_t count = in.count();
  if (state_.stack.size() < count) {
    state_.stack.clear();
    return fail(VmError::stack_underflow());
  }
  Value* first = state_.stack.data() + (state_.stack.size() - count);
  List elems = List::of(std::make_move_iterator(first), std::make_move_iterator(first + count));
  state_.stack.drop_to(state_.stack.size() - count);
  if (count == 0 && state_.stack.full()) return fail(VmError::stack_overflow(state_.stack.size()));
  state_.stack.push(Value(std::move(elems)));
  return Flow::Next;
}

bool Guard::catch_error(std::size_t entry) {
  // A refusal ends the run: no handler turns it into a value; nor does one
  // catch a stop signal or exhausted memory.
  if (error_ && (error_->refusal || error_->kind == VmError::Kind::Interrupted ||
                 error_->kind == VmError::Kind::OutOfMemory))
    return false;
  while (state_.handlers.size() > state_.frames[entry].handler_base) {
    const InterpreterState::Handler h = state_.handlers.back();
    state_.handlers.pop_back();
    if (h.frame < entry || h.frame >= state_.frames.size()) continue;
    while (state_.frames.size() > h.frame + 1) state_.pop_frame();
    state_.stack.drop_to(h.stack_height);
    state_.do_depth = h.do_depth;
    state_.do_markers.resize(h.do_markers, 0);
    if (state_.stack.size() >= kStackLimit) {
      error_ = VmError::stack_overflow(state_.stack.size());
      continue;  // the text cannot be pushed: the next handler out gets this error
    }
    // A catch may loop back: it pays for the function it resumes.
    if (!charge(state_.frames.back().fn->code.size())) return false;
    state_.stack.push(Value(error_->message()));
    error_.reset();
    state_.frames.back().pc = h.target;
    return true;
  }
  return false;
}

Guard::Flow Guard::exec_call_defined(const Instr& in) {
  const std::size_t argc = in.argc();
  if (state_.stack.size() < argc) {
    state_.stack.clear();
    return fail(VmError::stack_underflow());
  }
  const std::size_t args_at = state_.stack.size() - argc;
  if (state_.frames.size() >= state_.frame_cap) {
    state_.stack.drop_to(args_at);
    return fail(VmError::stack_overflow(ir::kMaxCallDepth));
  }
  if (!state_.module || in.procedure() >= state_.module->procedures.size()) {
    state_.stack.drop_to(args_at);
    return fail(VmError::undefined_function("procedure_" + std::to_string(in.procedure())));
  }
  const ir::IRFunction& proc = state_.module->procedures[in.procedure()];
  if (!charge(proc.code.size() + 1)) {
    state_.stack.drop_to(args_at);
    return Flow::Error;
  }
  // The arguments become the first locals, built in place.
  const std::size_t base = state_.locals.size();
  const std::size_t nparams = std::min({argc, proc.params.size(), proc.locals.size()});
  state_.locals.reserve_more(proc.locals.size());
  for (std::size_t i = 0; i < nparams; ++i) {
    Value& a = state_.stack[args_at + i];
    if (const double* d = a.get_if<double>())
      state_.locals.push_number(*d);
    else
      state_.locals.push(std::move(a));
  }
  state_.stack.drop_to(args_at);
  state_.push_frame(proc, state_.procs[in.procedure()].frame.quick, true, base);
  return Flow::Next;
}

}  // namespace qorv::vm
