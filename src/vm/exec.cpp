// The dispatch loop: one switch over the function's flat instruction vector,
// with the hot instructions inline and number fast paths for the operators.
#include <cmath>

#include "stdlib/hashing.h"
#include "support/utf8.h"
#include "vm/guard.h"

namespace qorv::vm {

using ir::Instr;
using ir::Opcode;

Guard::Flow Guard::fail(VmError e) {
  error_ = std::move(e);
  return Flow::Error;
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
  }
  return Value();
}

}  // namespace

std::expected<void, VmError> Guard::run(std::size_t entry) {
  for (;;) {
    CallFrame* fr = &frames_.back();
    const Instr* const code = fr->fn->code.data();
    const std::size_t n = fr->fn->code.size();
    Value* const locals = locals_.data() + fr->locals_base;
    const std::size_t nlocals = fr->locals_count;
    std::size_t pc = fr->pc;
    Flow flow = Flow::Next;

// Stack helpers for the cases below; each leaves the switch on failure.
#define NEED(k)                                      \
  if (stack_.size() < (k)) {                         \
    stack_.clear();                                  \
    flow = fail(VmError::stack_underflow());         \
    goto leave;                                      \
  }
#define ROOM()                                                  \
  if (stack_.size() >= kStackLimit) {                           \
    flow = fail(VmError::stack_overflow(stack_.size()));        \
    goto leave;                                                 \
  }
#define STEP(call)                    \
  if ((flow = (call)) != Flow::Next) { \
    goto leave;                       \
  }                                   \
  DISPATCH();

    // Threaded dispatch: every handler jumps to the next one itself, which
    // gives the branch predictor one indirect jump per instruction kind. An
    // indirect jump runs no destructor, so a handler ends the scope of every
    // object it holds before it dispatches.
    static constexpr std::size_t kCount = ir::kOpcodeCount;
    static const void* const kLabels[kCount] = {
#define QORV_OPCODE(name) &&L_##name,
#include "ir/opcodes.def"
#undef QORV_OPCODE
    };
    const Instr* inp = nullptr;
#define DISPATCH()                                                                    \
  do {                                                                                \
    if (pc >= n) {                                                                    \
      flow = Flow::FrameEnd;                                                          \
      goto leave;                                                                     \
    }                                                                                 \
    inp = &code[pc++];                                                                \
    const auto opi = static_cast<std::size_t>(inp->op);                               \
    if (opi >= kCount) goto L_invalid;                                                \
    goto* kLabels[opi];                                                               \
  } while (0)
    DISPATCH();
    {
        L_Push:
          ROOM();
          switch (inp->literal_kind()) {
            case ir::LiteralKind::Int: stack_.push_number(static_cast<double>(inp->literal_int())); break;
            case ir::LiteralKind::Float: stack_.push_number(inp->literal_float()); break;
            default: stack_.push(literal_value(*fr->fn, *inp)); break;
          }
          DISPATCH();
        L_Pop:
          NEED(1);
          stack_.drop();
          DISPATCH();
        L_Dup:
          NEED(1);
          ROOM();
          stack_.push_copy(stack_.back());
          DISPATCH();
        L_LoadLocal:
          if (inp->slot() >= nlocals) {
            flow = fail(VmError::runtime_panic("local slot " + std::to_string(inp->slot()) + " out of range"));
            goto leave;
          }
          if (const double* x = locals[inp->slot()].get_if<double>();
              x && pc + 1 < n && stack_.size() + 2 <= kStackLimit) {
            // `local <op> number` (and a test's JumpIfFalse after it) in one
            // step: same result and stack as the instructions one by one.
            const Instr& lit = code[pc];
            const Instr& opr = code[pc + 1];
            if (lit.op == Opcode::Push &&
                (lit.literal_kind() == ir::LiteralKind::Float || lit.literal_kind() == ir::LiteralKind::Int)) {
              const double y = lit.literal_kind() == ir::LiteralKind::Float ? lit.literal_float()
                                                                           : static_cast<double>(lit.literal_int());
              bool test = false;
              switch (opr.op) {
                case Opcode::Add: pc += 2; stack_.push_number(*x + y); DISPATCH();
                case Opcode::Sub: pc += 2; stack_.push_number(*x - y); DISPATCH();
                case Opcode::Mul: pc += 2; stack_.push_number(*x * y); DISPATCH();
                case Opcode::Lt: test = *x < y; break;
                case Opcode::Gt: test = *x > y; break;
                case Opcode::LtEq: test = *x <= y; break;
                case Opcode::GtEq: test = *x >= y; break;
                default: goto load_local;
              }
              pc += 2;
              if (pc < n && code[pc].op == Opcode::JumpIfFalse) {
                pc = test ? pc + 1 : code[pc].target();
                DISPATCH();
              }
              stack_.push_bool(test);
              DISPATCH();
            }
          }
        load_local:
          ROOM();
          stack_.push_copy(locals[inp->slot()]);
          DISPATCH();
        L_StoreLocal:
          NEED(1);
          if (inp->slot() >= nlocals) {
            stack_.drop();
            flow = fail(VmError::runtime_panic("local slot " + std::to_string(inp->slot()) + " out of range"));
            goto leave;
          }
          {
            Value& slot = locals[inp->slot()];
            Value& top = stack_.back();
            if (top.kind() == Kind::Number && slot.kind() == Kind::Number) {
              *slot.get_if<double>() = *top.get_if<double>();
            } else {
              slot = std::move(top);
            }
            stack_.drop();
          }
          DISPATCH();
        L_LoadGlobal:
          ROOM();
          if (inp->slot() < globals_.size())
            stack_.push_copy(globals_[inp->slot()]);
          else
            stack_.push_null();
          DISPATCH();
        L_StoreGlobal:
          NEED(1);
          if (inp->slot() < globals_.size()) globals_[inp->slot()] = std::move(stack_.back());
          stack_.drop();
          DISPATCH();
        L_Jump:
          // A loop turns here: a stop signal ends even an endless one.
          if (inp->target() < pc && interrupted()) {
            flow = stop_interrupted();
            goto leave;
          }
          pc = inp->target();
          DISPATCH();
        L_JumpIfFalse:
        L_JumpIfTrue: {
          NEED(1);
          const Value& c = stack_.back();
          const bool t = c.kind() == Kind::Bool ? *c.get_if<bool>() : is_truthy(c);
          stack_.drop();
          if (t == (inp->op == Opcode::JumpIfTrue)) pc = inp->target();
          DISPATCH();
        }
        L_Call:
          ROOM();
          stack_.push_null();
          DISPATCH();
        L_Return:
          flow = Flow::Return;
          goto leave;
        L_Halt:
          flow = Flow::Halt;
          goto leave;

#define BINARY(op_, fast, slow)                                               \
  L_##op_: {                                                                  \
    const std::size_t sz = stack_.size();                                     \
    if (sz < 2) {                                                             \
      stack_.clear();                                                         \
      flow = fail(VmError::stack_underflow());                                \
      goto leave;                                                             \
    }                                                                         \
    Value& l = stack_[sz - 2];                                                \
    Value& r = stack_[sz - 1];                                                \
    if (l.kind() == Kind::Number && r.kind() == Kind::Number) {               \
      const double x = *l.get_if<double>(), y = *r.get_if<double>();         \
      stack_.drop();                                                          \
      fast;                                                                   \
      DISPATCH();                                                               \
    }                                                                         \
    {                                                                         \
      auto res = slow(std::move(l), std::move(r));                            \
      stack_.drop_to(sz - 2);                                                 \
      if (!res) {                                                             \
        flow = fail(VmError::from_value(std::move(res.error())));             \
        goto leave;                                                           \
      }                                                                       \
      stack_.push(std::move(*res));                                           \
    }                                                                         \
    DISPATCH();                                                               \
  }
// The left operand's slot is a number: overwrite it in place.
#define NUM(expr) *l.get_if<double>() = (expr)
#define BOOL(expr) (stack_.drop(), stack_.push_bool(expr))
        BINARY(Add, NUM(x + y), value_add)
        BINARY(Sub, NUM(x - y), value_sub)
        BINARY(Mul, NUM(x * y), value_mul)
        BINARY(Div, if (y == 0) { stack_.drop(); flow = fail(VmError::division_by_zero()); goto leave; } NUM(x / y),
               value_div)
        BINARY(Gt, BOOL(x > y), value_gt)
        BINARY(Lt, BOOL(x < y), value_lt)
        BINARY(GtEq, BOOL(x >= y), value_gte)
        BINARY(LtEq, BOOL(x <= y), value_lte)
#undef NUM
#undef BOOL
#undef BINARY
        L_Eq:
        L_NotEq:
        L_And:
        L_Or: {
          NEED(2);
          const std::size_t sz = stack_.size();
          const Value& l = stack_[sz - 2];
          const Value& r = stack_[sz - 1];
          bool b = false;
          switch (inp->op) {
            case Opcode::Eq: b = l == r; break;
            case Opcode::NotEq: b = !(l == r); break;
            case Opcode::And: b = is_truthy(l) && is_truthy(r); break;
            default: b = is_truthy(l) || is_truthy(r); break;
          }
          stack_.drop_to(stack_.size() - 2);
          stack_.push_bool(b);
          DISPATCH();
        }
        L_Not: {
          NEED(1);
          const bool b = !is_truthy(stack_.back());
          stack_.drop();
          stack_.push_bool(b);
          DISPATCH();
        }
        L_Neg: {
          NEED(1);
          {
            auto res = value_neg(stack_.pop());
            if (!res) {
              flow = fail(VmError::from_value(std::move(res.error())));
              goto leave;
            }
            stack_.push(std::move(*res));
          }
          DISPATCH();
        }
        L_BeginDo:
          begin_do();
          DISPATCH();
        L_EndDo:
          end_do();
          DISPATCH();
        L_KineticCheck:
          if (do_depth_ == 0) {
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
          STEP(evidence_of_top("evidence_record"));
        L_AnchorEvidence:
          STEP(evidence_of_top("veltrix_anchor"));
        L_Audit:
          STEP(evidence_of_top("audit"));
        L_Export:
          NEED(2);
          stack_.drop_to(stack_.size() - 2);
          DISPATCH();
        L_NerithCall:
          STEP(exec_nerith(*inp));
        L_IterStart:
        L_IterEnd:
          DISPATCH();
        L_IterNext: {
          NEED(1);
          Value& x = stack_.back();
          List* list = x.get_if<List>();
          if (!list || list->empty()) {
            stack_.drop();
            stack_.push_null();
            ROOM();
            stack_.push_bool(false);
            DISPATCH();
          }
          {
            // rest shares the storage: one step is O(1) whatever the length.
            Value first = list->front();
            x = Value(std::move(*list).rest());
            if (stack_.size() + 2 > kStackLimit) {
              flow = fail(VmError::stack_overflow(stack_.size()));
              goto leave;
            }
            stack_.push(std::move(first));
          }
          stack_.push_bool(true);
          DISPATCH();
        }
        L_MakeObject:
          STEP(exec_make_object(*inp));
        L_MakeList: {
          const std::size_t count = inp->count();
          NEED(count);
          {
            Value* first = stack_.data() + (stack_.size() - count);
            std::vector<Value> elems(std::make_move_iterator(first), std::make_move_iterator(first + count));
            stack_.drop_to(stack_.size() - count);
            if (count == 0) ROOM();
            stack_.push(Value::list(std::move(elems)));
          }
          DISPATCH();
        }
        L_GetField:
          STEP(exec_get_field());
        L_SetField:
          STEP(exec_set_field());
        L_Now:
          ROOM();
          stack_.push_number(static_cast<double>(now_ms()));
          DISPATCH();
        L_HashValue: {
          NEED(1);
          Value& v = stack_.back();
          v = Value(qorv::stdlib::hash_value_hex(display(v)));
          DISPATCH();
        }
        L_PushChar: {
          ROOM();
          {
            std::string s;
            support::append_utf8(s, inp->character());
            stack_.push(Value(std::move(s)));
          }
          DISPATCH();
        }
        L_BuiltinCall:
          STEP(exec_builtin_call(*inp));
        L_TryBegin:
          STEP(exec_try_begin(*inp));
        L_TryEnd:
          if (handlers_.size() > fr->handler_base) handlers_.pop_back();
          DISPATCH();
        L_CallDefined:
          fr->pc = pc;
          flow = interrupted() ? stop_interrupted() : exec_call_defined(*inp);
          if (flow == Flow::Next) goto reload;  // the callee's frame is on top now
          goto leave;
    L_invalid:
      // An opcode byte outside the table.
      flow = fail(VmError::runtime_panic("invalid instruction " + std::to_string(static_cast<int>(inp->op))));
      goto leave;
    }
#undef DISPATCH
#undef NEED
#undef ROOM
#undef STEP

  leave:
    fr->pc = pc;
    switch (flow) {
      case Flow::Next:
        break;
      case Flow::Error:
        if (catch_error(entry)) break;
        // Uncaught: the run ends; the frames stay, the do depth does not leak.
        do_depth_ = frames_[entry].do_depth;
        do_markers_.resize(frames_[entry].do_markers, 0);
        {
          VmError e = std::move(*error_);
          error_.reset();
          return std::unexpected(std::move(e));
        }
      case Flow::Halt:
        halted_ = true;
        while (frames_.size() > entry) pop_frame();
        return {};
      case Flow::Return:
      case Flow::FrameEnd: {
        if (!frames_.back().defined) {
          pop_frame();
          return {};
        }
        const std::size_t base = frames_.back().stack_base;
        Value result;
        if (flow == Flow::Return && stack_.size() > base) result = std::move(stack_.back());
        stack_.drop_to(base);
        pop_frame();
        if (stack_.size() >= kStackLimit) {
          fail(VmError::stack_overflow(stack_.size()));
          if (catch_error(entry)) break;
          do_depth_ = frames_[entry].do_depth;
          do_markers_.resize(frames_[entry].do_markers, 0);
          VmError e = std::move(*error_);
          error_.reset();
          return std::unexpected(std::move(e));
        }
        stack_.push(std::move(result));
        break;
      }
    }
  reload:;
  }
}

bool Guard::catch_error(std::size_t entry) {
  // A refusal ends the run: no handler turns it into a value; nor does one
  // catch a stop signal or exhausted memory.
  if (error_ && (error_->refusal || error_->kind == VmError::Kind::Interrupted ||
                 error_->kind == VmError::Kind::OutOfMemory))
    return false;
  while (handlers_.size() > frames_[entry].handler_base) {
    const Handler h = handlers_.back();
    handlers_.pop_back();
    if (h.frame < entry || h.frame >= frames_.size()) continue;
    while (frames_.size() > h.frame + 1) pop_frame();
    stack_.drop_to(h.stack_height);
    do_depth_ = h.do_depth;
    do_markers_.resize(h.do_markers, 0);
    if (stack_.size() >= kStackLimit) {
      error_ = VmError::stack_overflow(stack_.size());
      continue;  // the text cannot be pushed: the next handler out gets this error
    }
    stack_.push(Value(error_->message()));
    error_.reset();
    frames_.back().pc = h.target;
    return true;
  }
  return false;
}

Guard::Flow Guard::exec_try_begin(const Instr& in) {
  handlers_.push_back(Handler{in.target(), frames_.size() - 1, stack_.size(), do_depth_, do_markers_.size()});
  return Flow::Next;
}

Guard::Flow Guard::exec_call_defined(const Instr& in) {
  const std::size_t argc = in.argc();
  if (stack_.size() < argc) {
    stack_.clear();
    return fail(VmError::stack_underflow());
  }
  const std::size_t args_at = stack_.size() - argc;
  if (call_depth_ >= ir::kMaxCallDepth) {
    stack_.drop_to(args_at);
    return fail(VmError::runtime_panic(std::string(ir::kCallDepthMessage)));
  }
  if (!module_ || in.procedure() >= module_->procedures.size()) {
    stack_.drop_to(args_at);
    return fail(VmError::undefined_function("procedure_" + std::to_string(in.procedure())));
  }
  const ir::IRFunction& proc = module_->procedures[in.procedure()];
  push_frame(proc, true);
  CallFrame& f = frames_.back();
  const std::size_t nparams = std::min({argc, proc.params.size(), f.locals_count});
  for (std::size_t i = 0; i < nparams; ++i) locals_[f.locals_base + i] = std::move(stack_[args_at + i]);
  stack_.drop_to(args_at);
  f.stack_base = args_at;
  return Flow::Next;
}

}  // namespace qorv::vm
