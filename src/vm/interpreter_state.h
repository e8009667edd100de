#pragma once
// The interpreter's state: the operand stack, the frames and their locals,
// the globals, the open `try` handlers and `do` blocks, and the procedures
// of the module being run. The guard embeds it, so the dispatch loop reaches
// every field at a fixed offset from the guard, as it would its own.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ir/module.h"
#include "vm/local_stack.h"
#include "vm/operand_stack.h"
#include "values/value.h"

namespace qorv::vm {

// A frame of the function being run. Locals live on one shared locals stack.
// 48 bytes: counts and positions fit 32 bits (code, locals, the stack and
// the handlers are far smaller), and a call writes every field.
struct CallFrame {
  const ir::IRFunction* fn = nullptr;
  const ir::Instr* quick = nullptr;  // the code the guard runs for `fn` (vm/quicken.h)
  std::uint32_t pc = 0;
  std::uint32_t locals_base = 0;
  std::uint32_t locals_count = 0;
  std::uint32_t stack_base = 0;     // operand stack length at entry (defined functions)
  // Handlers pushed before this frame; kNoTry in a plain frame, whose code
  // opens none, so "a try of this frame is open" is false there too.
  std::uint32_t handler_base = 0;
  std::uint32_t do_depth = 0;       // restored when the frame ends, however it ends
  std::uint32_t do_markers = 0;
  bool defined = false;             // a `define`d function reached by CallDefined
  // A defined function with no try and no do: it leaves the handlers and the
  // do state as it found them, so its frame neither saves nor restores them
  // (an error unwinding through it restores them from the handler or the entry).
  bool plain = false;
  // A plain frame whose locals hold nothing to destroy (numbers, booleans,
  // null): its arguments were such and its code stores no local. Its
  // return lets them go without a look at each.
  bool lean = false;
  static constexpr std::uint32_t kNoTry = UINT32_MAX;
};
static_assert(sizeof(CallFrame) == 48);

// The frames of a run: a frame is a few words, copied in place. Unlike a
// vector's, the push stays inline in the dispatch loop, whose size makes the
// compiler leave a library call there.
class FrameStack {
 public:
  bool empty() const noexcept { return size_ == 0; }
  std::size_t size() const noexcept { return size_; }
  CallFrame& back() noexcept { return slots_[size_ - 1]; }
  const CallFrame& back() const noexcept { return slots_[size_ - 1]; }
  CallFrame& operator[](std::size_t i) noexcept { return slots_[i]; }
  const CallFrame& operator[](std::size_t i) const noexcept { return slots_[i]; }
  [[gnu::always_inline]] CallFrame& push_back(const CallFrame& f) {
    if (size_ == room_) [[unlikely]]
      grow();
    return slots_[size_++] = f;
  }
  void pop_back() noexcept { --size_; }

 private:
  void grow() {
    slots_.resize(std::max<std::size_t>(16, 2 * slots_.size()));
    room_ = slots_.size();
  }
  std::vector<CallFrame> slots_;
  std::size_t size_ = 0;
  std::size_t room_ = 0;  // slots_.size(), without a division by a frame's size
};

struct InterpreterState {
  // An open `try`. 32 bytes: the frame index and stack height are small
  // (call depth and stack limits), and a power-of-two size keeps the count
  // a shift away.
  struct Handler {
    std::size_t target;
    std::uint32_t frame;
    std::uint32_t stack_height;
    std::uint32_t do_depth;
    std::size_t do_markers;
  };
  static_assert(kStackLimit <= UINT32_MAX && sizeof(Handler) == 32);
  // What a call of one defined function needs, read once per module so a
  // call takes no size of a vector: its cost to the budget (its length and
  // the call), the arguments it keeps, and its frame as a call writes it
  // (the code the guard runs, the locals it holds: below kMaxNames), but
  // for the positions of its locals and stack (and, unless plain, its
  // handlers and do state).
  struct ProcEntry {
    CallFrame frame;
    std::size_t cost;
    std::uint32_t params;
  };

  // The module's globals and procedures, each procedure's code quickened
  // (`superinstructions`, vm/quicken.h).
  void begin_module(const ir::IRModule& m, bool superinstructions);

  // A frame for `fn`, running `quick`; its locals from `locals_base` on
  // (those already there, the arguments, are kept).
  void push_frame(const ir::IRFunction& fn, const ir::Instr* quick, bool defined) {
    push_frame(fn, quick, defined, locals.size());
  }
  void push_frame(const ir::IRFunction& fn, const ir::Instr* quick, bool defined, std::size_t locals_base);
  void pop_frame();
  // The return of a defined function `f` (the top frame) whose result is in
  // place: only what the callee could have left behind is looked at.
  void pop_defined(const CallFrame& f);
  // The inline call's frame, once the loop checked and paid for it; its
  // locals in `frame_locals`.
  CallFrame* enter_proc(const ProcEntry& p, std::size_t argc, Value*& frame_locals);

  void begin_do() {
    ++do_depth;
    do_markers.push_back(frames.empty() ? 0 : frames.back().locals_count);
  }
  void end_do() {
    if (do_depth == 0) return;
    --do_depth;
    if (!do_markers.empty()) do_markers.pop_back();
  }
  // The do state as frame `f` found it: an error that leaves it does not
  // leave the guard open.
  void restore_do(const CallFrame& f) {
    do_depth = f.do_depth;
    do_markers.resize(f.do_markers, 0);
  }
  void open_try(std::size_t target) {
    handlers.push_back(Handler{target, static_cast<std::uint32_t>(frames.size() - 1),
                               static_cast<std::uint32_t>(stack.size()), do_depth, do_markers.size()});
  }
  // Whether a `try` of frame `f` is open (a value it could see must stay).
  bool try_open(const CallFrame& f) const { return handlers.size() > f.handler_base; }

  // The dispatch loop's fields first.
  OperandStack stack;
  FrameStack frames;
  LocalStack locals;
  std::vector<Handler> handlers;
  std::uint32_t do_depth = 0;  // open `do` blocks
  bool halted = false;
  // One per open `do` block: the current frame's local count when it opened.
  std::vector<std::size_t> do_markers;
  std::vector<Value> globals;
  // frames.size() at which a call of a defined function is refused: the
  // depth bound plus the frames of the checks under them, so a call tests
  // the frames' count it has at hand rather than a count of its own.
  std::size_t frame_cap = ir::kMaxCallDepth;
  static_assert(ir::kMaxCallDepth == kStackLimit, "a recursion ends where the operand stack does");
  const ir::IRModule* module = nullptr;   // the module being run, for CallDefined
  std::vector<ProcEntry> procs;           // by procedure index, for the module being run
  std::vector<std::vector<ir::Instr>> proc_code;  // what procs[i].frame.quick points into
};

// Locals from `locals_base` on are the frame's; those already there (the
// arguments) are kept. Fields are set in place: a frame built aside and
// copied in costs more than the rest of a call.
[[gnu::always_inline]] inline void InterpreterState::push_frame(const ir::IRFunction& fn, const ir::Instr* quick,
                                                               bool defined, std::size_t locals_base) {
  const std::size_t count = fn.locals.size();
  frames.push_back(CallFrame{&fn, quick, 0, static_cast<std::uint32_t>(locals_base),
                             static_cast<std::uint32_t>(count), static_cast<std::uint32_t>(stack.size()),
                             static_cast<std::uint32_t>(handlers.size()), do_depth,
                             static_cast<std::uint32_t>(do_markers.size()), defined});
  if (locals.size() != locals_base + count) locals.resize(locals_base + count);
  if (!defined) ++frame_cap;
}

[[gnu::always_inline]] inline void InterpreterState::pop_frame() {
  const CallFrame& f = frames.back();
  // A frame left from inside a `do` (return, halt, error) must not leave the guard open.
  if (!f.plain) {
    do_depth = f.do_depth;
    if (do_markers.size() != f.do_markers) do_markers.resize(f.do_markers, 0);
    if (handlers.size() > f.handler_base) handlers.resize(f.handler_base);
  }
  locals.truncate(f.locals_base);
  if (!f.defined) --frame_cap;
  frames.pop_back();
}

[[gnu::always_inline]] inline void InterpreterState::pop_defined(const CallFrame& f) {
  if (f.lean) [[likely]] {
    locals.adopt(f.locals_base);
    frames.pop_back();
    return;
  }
  if (!f.plain) {
    do_depth = f.do_depth;
    if (do_markers.size() != f.do_markers) [[unlikely]]
      do_markers.resize(f.do_markers, 0);
    if (handlers.size() > f.handler_base) [[unlikely]]
      handlers.resize(f.handler_base);
  }
  locals.truncate(f.locals_base);
  frames.pop_back();
}

}  // namespace qorv::vm
