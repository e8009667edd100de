#pragma once
// The machine that runs compiled playbooks (`vm::Guard`; the `guard`
// command is another thing): the interpreter of a module's stack code
// (frames, calls, `try`, `do` blocks), composed of parts by job, one place
// each:
// - the interpreter's state (stack, frames, locals, globals, handlers, the
//   do blocks, the module's procedures): interpreter_state.h;
// - the port through which actions leave it: the one gate every domain
//   action passes, and the adapters behind it, which receive only judged
//   actions: action_port.h (the gate's rules in src/gate; what a check may
//   do and how many targets: intent_counter.h);
// - its effects: what is recorded, in which order, and what is shown
//   (recorder.h), and the bounds of a run (budget, time, memory, output,
//   stop: meters.h).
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
#include "vm/action_port.h"
#include "vm/adapter.h"
#include "vm/error.h"
#include "vm/guard_config.h"
#include "vm/guard_memory.h"
#include "vm/guard_options.h"
#include "vm/intent_counter.h"
#include "vm/interpreter_state.h"
#include "vm/local_stack.h"
#include "vm/meters.h"
#include "vm/operand_stack.h"
#include "vm/recorder.h"
#include "values/builtin_policy.h"
#include "values/argument_judge.h"
#include "values/file_rails.h"
#include "values/stdlib.h"
#include "values/value.h"

namespace qorv::vm {

// An alert's or notification's text and its line, kept between them: a
// loop of alerts allocates none.
struct LineScratch {
  std::string text;
  std::string line;
  // A huge text's buffers are not kept for the rest of the run.
  void release();
};

// The machine: the interpreter over its state, the port its actions leave
// by, and its effects (the record, the bounds, the lines shown). Built
// fresh for each run.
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

  std::span<const Value> stack() const { return state_.stack.view(); }
  const std::vector<Value>& globals() const { return state_.globals; }
  const FrameStack& frames() const { return state_.frames; }
  const std::vector<std::size_t>& do_markers() const { return state_.do_markers; }
  const evidence::EvidenceEntries& evidence() const { return recorder_.log().entries(); }
  // The chain and the collector's records, kept lean (see EvidenceLog).
  const evidence::EvidenceLog& evidence_log() const { return recorder_.log(); }
  const AdapterRegistry& adapters() const { return port_.adapters(); }
  const std::vector<std::string>& output() const { return recorder_.printed(); }
  std::uint32_t do_depth() const { return state_.do_depth; }
  bool halted() const { return state_.halted; }

 private:
  using ProcEntry = InterpreterState::ProcEntry;
  enum class Flow : std::uint8_t { Next, Error, Halt, Return, FrameEnd };

  // Runs frames from `entry` (the top-level frame) until it ends.
  std::expected<void, VmError> run(std::size_t entry);
  // Catches the pending error in the innermost handler; false when none.
  bool catch_error(std::size_t entry);
  Flow fail(VmError e);
  // The pending error, taken out of the guard.
  VmError take_error();

  // Instructions outside the hot core.
  // A domain action: refused outside `do`, then through the port's gate
  // to its adapter, on record before the act.
  Flow exec_domain_call(const ir::Instr& in);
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
  Flow exec_neg();
  Flow exec_make_list(const ir::Instr& in);
  template <class Op>
  bool binary_slow(Op op);
  // The text under the top of the stack (and the details list on top when
  // `with_details`) recorded as a piece of evidence of this kind.
  Flow evidence_of_top(std::string_view kind, bool with_details = false);
  // Shows one line (recorder.h); false, with the error set, when the
  // record held before it could not be written first.
  bool print_line(std::string_view line) { return recorder_.show(line) || journal_failed(); }
  // Before a builtin that shows or reaches outside: the pieces held written.
  bool journal_before(std::uint16_t builtin) { return recorder_.before_builtin(builtin) || journal_failed(); }
  // The journal could not take what it held: out of the record it goes, and the run ends.
  bool journal_failed() { return fail_bound(recorder_.lose_unwritten(port_.adapters())); }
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
  // Takes what a builtin call charged; past what the time left allowed it
  // ends the run with the time bound's text, else as charge() does.
  bool pay_call(std::uint64_t charged);
  // A builtin call starts: nothing charged yet, and what it may charge.
  void open_call() {
    builtin_ctx_.charged = 0;
    builtin_ctx_.allowance = meters_.call_allowance();
  }
  // The display text of a value the run prints or records. A list that
  // shares its storage may show megabytes: its walk stops at the deadline
  // or a stop signal, and then false (the error set, unless it was a stop
  // signal: interrupted() tells).
  bool shown(const Value& v, std::string& out);

  // The interpreter's state, embedded: the dispatch loop reaches its fields
  // at fixed offsets from the guard, as it would members of its own.
  InterpreterState state_;
  // The run's effects and bounds. Before options_: both read the options
  // the guard is built with.
  Meters meters_;
  Recorder recorder_;
  // The one way out for domain actions.
  ActionPort port_;
  LineScratch scratch_;
  GuardOptions options_;
  stdlib::Context builtin_ctx_;
  std::optional<VmError> error_;  // set by fail()
  bool out_of_budget_ = false;    // a spent budget or a passed bound is no catchable error
};

}  // namespace qorv::vm
