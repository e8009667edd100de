#pragma once
// The interpreter of compiled playbooks: runs a module's stack code
// (frames, calls, `try`, `do` blocks) and sends every domain action through
// the gate before its adapter. The rules it asks live apart, one place each:
// - what an action may act on: the gate (src/gate), called from gate();
// - what a check may do and how many targets: intent_counter.h;
// - what is recorded, in which order, and what is shown: recorder.h;
// - the bounds of a run (budget, time, memory, output, stop): meters.h.
// The dispatch loop is exec.cpp; the acts on the world, exec_actions.cpp;
// the run of a module and the slice's end, guard.cpp.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <atomic>
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "evidence/clock.h"
#include "evidence/journal.h"
#include "evidence/pack.h"
#include "evidence/run_log.h"
#include "intent/policy.h"
#include "ir/module.h"
#include "vm/adapter.h"
#include "vm/error.h"
#include "vm/guard_config.h"
#include "vm/guard_memory.h"
#include "vm/guard_options.h"
#include "vm/intent_counter.h"
#include "vm/local_stack.h"
#include "vm/meters.h"
#include "vm/operand_stack.h"
#include "vm/recorder.h"
#include "values/builtin_policy.h"
#include "values/exclusion.h"
#include "values/file_rails.h"
#include "values/stdlib.h"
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

class Guard {
 public:
  Guard() : Guard(GuardOptions{}) {}
  explicit Guard(GuardOptions options);
  static Guard with_config(GuardConfig config, GuardOptions options = {});

  // Runs the functions of the module in order until one halts; `yield` is
  // called after each function that did not halt so the caller's runtime can
  // let other tasks run. On an error the guard keeps what was recorded
  // before it: build_output() hands it out.
  std::expected<VmOutput, VmError> execute_module(const ir::IRModule& module,
                                                  const std::function<void()>& yield = {});

  // Stepwise form of execute_module for asynchronous drivers: begin_module,
  // then run_function(i) for each function while it reports true (go on).
  void begin_module(const ir::IRModule& module);
  std::expected<bool, VmError> run_function(std::size_t index);

  // One function in a new frame; CallDefined reaches the procedures of the
  // module being run (none outside execute_module/begin_module).
  std::expected<void, VmError> execute_function(const ir::IRFunction& fn);

  VmOutput build_output() const;
  // The output without copies: evidence, action log and printed lines move
  // out of the guard, and no pack is built.
  VmOutput take_output();
  // Records one piece (chain link, record, journal line); false, with the
  // error set, when the journal could not take it. `act` Inside: the
  // piece's act stays in the process until the run shows it (the journal
  // may hold the line until then).
  bool add_evidence(std::string_view kind, std::string_view detail,
                    evidence::Journal::Act act = evidence::Journal::Act::Outside, std::string_view details = {});
  // Writes the pieces the journal holds, before the run shows a line or
  // reaches outside, and for a driver at the run's end. False, with the
  // error set (see error()), when it could not: those pieces are then in
  // no record, nor the simulated actions they recorded.
  bool flush_journal();
  // The error a failed step set, for a driver whose own call failed.
  const std::optional<VmError>& error() const { return error_; }
  // The simulated actions whose pieces the journal may still hold: (piece
  // index, module code).
  const std::vector<std::pair<std::size_t, std::uint8_t>>& held_actions() const { return recorder_.held_actions(); }

  std::expected<void, VmError> stack_push(Value v);

  // Milliseconds since the epoch from the guard's clock; 0 before 1970.
  std::uint64_t now_ms() const;

  std::span<const Value> stack() const { return stack_.view(); }
  const std::vector<Value>& globals() const { return globals_; }
  const FrameStack& frames() const { return frames_; }
  const std::vector<std::size_t>& do_markers() const { return do_markers_; }
  const std::vector<EvidenceEntry>& evidence() const { return recorder_.log().entries(); }
  // The chain and the collector's records, kept lean (see EvidenceLog).
  const evidence::EvidenceLog& evidence_log() const { return recorder_.log(); }
  const AdapterRegistry& adapters() const { return adapters_; }
  const std::vector<std::string>& output() const { return recorder_.printed(); }
  std::uint32_t do_depth() const { return do_depth_; }
  bool halted() const { return halted_; }

 private:
  // 32 bytes: the frame index and stack height are small (call depth and
  // stack limits), and a power-of-two size keeps the count a shift away.
  struct Handler {
    std::size_t target;
    std::uint32_t frame;
    std::uint32_t stack_height;
    std::uint32_t do_depth;
    std::size_t do_markers;
  };
  static_assert(kStackLimit <= UINT32_MAX && sizeof(Handler) == 32);
  enum class Flow : std::uint8_t { Next, Error, Halt, Return, FrameEnd };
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

  void push_frame(const ir::IRFunction& fn, const ir::Instr* quick, bool defined);
  void push_frame(const ir::IRFunction& fn, const ir::Instr* quick, bool defined, std::size_t locals_base);
  void pop_frame();
  void pop_defined(const CallFrame& f);
  // Runs frames from `entry` (the top-level frame) until it ends.
  std::expected<void, VmError> run(std::size_t entry);
  // Catches the pending error in the innermost handler; false when none.
  bool catch_error(std::size_t entry);
  Flow fail(VmError e);

  // Instructions outside the hot core.
  Flow exec_domain_call(const ir::Instr& in);
  // The one gate every domain action passes before its adapter: the
  // running check's intent, every argument's role and target, the
  // settings' safety nets, the counts. The arguments are judged in place:
  // the adapter and the record receive the judged action and nothing else.
  std::expected<JudgedAction, VmError> gate(std::uint8_t module, std::string_view verb,
                                            std::span<const std::uint8_t> forms, std::span<Value> args);
  // The project's bound on the targets of every check; 0: none.
  std::uint64_t blast_radius() const { return config_ ? config_->max_blast_radius : 0; }
  Flow exec_builtin_call(const ir::Instr& in);
  // A builtin that changes files: judged, recorded, done, and its failure
  // recorded. Next with `result` set (or the call unpaid, `ran` false).
  Flow change_files(std::uint16_t id, const BuiltinEffectRow& row, std::span<const Value> args, Value& result,
                    bool& ran);
  Flow exec_alert(const ir::Instr& in);
  Flow exec_notify(const ir::Instr& in);
  Flow exec_nerith(const ir::Instr& in);
  Flow exec_make_object(const ir::Instr& in);
  Flow exec_make_object_keys(const ir::Instr& in, const ir::IRFunction& fn);
  Flow exec_get_field();
  // Replaces `o` with its field `key`: null when missing or not an object.
  static void read_field(Value& o, std::string_view key);
  // Pushes the field `key` of `o` (null when missing or not an object).
  void push_field(const Value& o, std::string_view key);
  Flow exec_set_field();
  Flow exec_call_defined(const ir::Instr& in);
  // The inline call's frame, once the loop checked and paid for it; its
  // locals in `locals`.
  CallFrame* enter_proc(const ProcEntry& p, std::size_t argc, Value*& locals);
  Flow exec_map_take(const ir::Instr& in, Value& map);
  // map_get or map_put of a map and a text key where nothing else could
  // happen on the way: done and paid as the builtin would; false when the
  // call must take its general way (nothing was done).
  // `found`, when given, gets map_get's entry: valid only while another
  // holder keeps the map's storage (the argument is gone).
  bool quick_map_call(const ir::Instr& in, const Value** found = nullptr);
  // The same for map_get of the map on top and the text `key` of a local, at
  // a KeyLocal whose next instruction is `call` (a MapCall, or a MapTake of
  // the local map): false when the key must be pushed and the call made.
  bool map_get_local_key(const ir::Instr& call, const std::string& key, Value* locals);
  // The same with the map read from `local` where it stands too (a MapLocal):
  // false when the map must be pushed and the rest run one by one.
  bool map_get_in_place(const ir::Instr& call, Value& local, const std::string& key);
  // Whether a map call may take the quick road at all: no bound near, no
  // policy on builtins, nothing pending that the general call would see.
  bool quick_map_calls_open() const {
    return meters_.slice_left() != 0 && !meters_.timed() && !interrupted() && options_.builtins.denied.empty() &&
           !meters_.memory_tripped();
  }
  // map_get's answer for entry `v` (none: null) over the `n` slots on top,
  // the lowest of them the map.
  void answer_map_get(const Value* v, std::size_t n);
  Flow exec_plain_builtin(const ir::Instr& in);
  Flow call_builtin(const ir::Instr& in);
  Flow exec_join_list(const ir::Instr& in, std::string_view sep, bool& taken);
  Flow builtin_done(Value&& result);
  Flow builtin_paid();
  Flow exec_try_begin(const ir::Instr& in);
  Flow exec_neg();
  Flow exec_make_list(const ir::Instr& in);
  template <class Op>
  bool binary_slow(Op op);
  void begin_do();
  void end_do();
  // The text under the top of the stack (and the details list on top when
  // `with_details`) recorded as a piece of evidence of this kind.
  Flow evidence_of_top(std::string_view kind, bool with_details = false);
  // The protected paths, resolved on first use.
  const ProtectedPaths& protected_paths();
  // The same files for the builtins' judged changes; null when none.
  const FileRails* file_rails();
  // Shows one line (recorder.h); false, with the error set, when the
  // record held before it could not be written first.
  bool print_line(std::string_view line) { return recorder_.show(line) || journal_failed(); }
  // Before a builtin that shows or reaches outside: the pieces held written.
  bool journal_before(std::uint16_t builtin) { return recorder_.before_builtin(builtin) || journal_failed(); }
  // The journal could not take what it held: out of the record it goes, and the run ends.
  bool journal_failed() { return fail_bound(recorder_.lose_unwritten(adapters_)); }
  bool interrupted() const { return meters_.interrupted(); }
  Flow stop_interrupted();
  // Takes `cost` from the budget; false (with the error set) when spent.
  // At the end of each slice the bounds are looked at (meters.h).
  bool charge(std::size_t cost) { return meters_.take(cost) || budget_spent(cost); }
  bool budget_spent(std::size_t cost);
  // A text the run builds to show or record (a target, an alert, evidence)
  // pays by its size, as print does, so a large value shown in a loop
  // cannot turn each cheap turn into much unpaid work.
  bool charge_text(std::size_t bytes) { return charge(bytes / 64); }
  // The end of a slice: the record written, the bounds looked at; false
  // (the error set) when a bound is passed or the journal failed.
  bool within_bounds();
  // Ends the run with an error no `try` catches.
  bool fail_bound(VmError e);
  std::uint64_t call_allowance() { return meters_.call_allowance(); }
  // Takes what a builtin call charged; past what the time left allowed it
  // ends the run with the time bound's text, else as charge() does.
  bool pay_call(std::uint64_t charged);
  // The display text of a value the run prints or records. A list that
  // shares its storage may show megabytes: its walk stops at the deadline
  // or a stop signal, and then false (the error set, unless it was a stop
  // signal: interrupted() tells).
  bool shown(const Value& v, std::string& out);
  void release_scratch();

  OperandStack stack_;
  FrameStack frames_;
  LocalStack locals_;
  // Before options_: both read the options the guard is built with.
  Meters meters_;
  Recorder recorder_;
  IntentCounter intents_;
  std::vector<Value> globals_;
  std::vector<std::string> global_names_;
  std::vector<std::string> verb_names_;
  std::vector<std::size_t> do_markers_;
  std::vector<Handler> handlers_;
  AdapterRegistry adapters_;
  std::optional<GuardConfig> config_;
  gate::SharedNets nets_;  // the settings' safety lists, read once
  std::optional<std::string> nets_error_;  // lists that did not read: every judged action is refused
  std::optional<ProtectedPaths> protected_;
  std::optional<FileRails> rails_;  // with the settings' excluded paths, read when the guard is built
  std::uint32_t do_depth_ = 0;
  bool halted_ = false;
  bool out_of_budget_ = false;            // a spent budget or a passed bound is no catchable error
  // An alert's or notification's text and its lines, kept between them:
  // a loop of alerts allocates none.
  std::string shown_scratch_;
  std::string line_scratch_;

  GuardOptions options_;
  stdlib::Context builtin_ctx_;
  const ir::IRModule* module_ = nullptr;  // the module being run, for CallDefined
  std::vector<ProcEntry> procs_;          // by procedure index, for the module being run
  std::vector<std::vector<ir::Instr>> proc_code_;  // what procs_[i].quick points into
  // frames_.size() at which a call of a defined function is refused: the
  // depth bound plus the frames of the checks under them, so a call tests
  // the frames' count it has at hand rather than a count of its own.
  std::size_t frame_cap_ = ir::kMaxCallDepth;
  static_assert(ir::kMaxCallDepth == kStackLimit, "a recursion ends where the operand stack does");
  std::optional<VmError> error_;          // set by fail()
};


// The call path of every defined function: kept inline in the run loop.
inline void Guard::push_frame(const ir::IRFunction& fn, const ir::Instr* quick, bool defined) {
  push_frame(fn, quick, defined, locals_.size());
}

// Locals from `locals_base` on are the frame's; those already there (the
// arguments) are kept. Fields are set in place: a frame built aside and
// copied in costs more than the rest of a call.
[[gnu::always_inline]] inline void Guard::push_frame(const ir::IRFunction& fn, const ir::Instr* quick,
                                                   bool defined, std::size_t locals_base) {
  const std::size_t count = fn.locals.size();
  frames_.push_back(CallFrame{&fn, quick, 0, static_cast<std::uint32_t>(locals_base),
                              static_cast<std::uint32_t>(count), static_cast<std::uint32_t>(stack_.size()),
                              static_cast<std::uint32_t>(handlers_.size()), do_depth_,
                              static_cast<std::uint32_t>(do_markers_.size()), defined});
  if (locals_.size() != locals_base + count) locals_.resize(locals_base + count);
  if (!defined) ++frame_cap_;
}

[[gnu::always_inline]] inline void Guard::pop_frame() {
  const CallFrame& f = frames_.back();
  // A frame left from inside a `do` (return, halt, error) must not leave the guard open.
  if (!f.plain) {
    do_depth_ = f.do_depth;
    if (do_markers_.size() != f.do_markers) do_markers_.resize(f.do_markers, 0);
    if (handlers_.size() > f.handler_base) handlers_.resize(f.handler_base);
  }
  locals_.truncate(f.locals_base);
  if (!f.defined) --frame_cap_;
  frames_.pop_back();
}

// The return of a defined function `f` (the top frame) whose result is in
// place: only what the callee could have left behind is looked at.
[[gnu::always_inline]] inline void Guard::pop_defined(const CallFrame& f) {
  if (f.lean) [[likely]] {
    locals_.adopt(f.locals_base);
    frames_.pop_back();
    return;
  }
  if (!f.plain) {
    do_depth_ = f.do_depth;
    if (do_markers_.size() != f.do_markers) [[unlikely]]
      do_markers_.resize(f.do_markers, 0);
    if (handlers_.size() > f.handler_base) [[unlikely]]
      handlers_.resize(f.handler_base);
  }
  locals_.truncate(f.locals_base);
  frames_.pop_back();
}

}  // namespace qorv::vm
