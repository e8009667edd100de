// The run of a module, function by function, and the guard's own steps
// around the dispatch loop: the end of a slice, the errors that end a run.
#include "vm/guard.h"

#include <algorithm>
#include <new>
#include <optional>
#include <stdexcept>

#include "vm/quicken.h"

#include <fmt/format.h>

namespace qorv::vm {

Guard::Guard(GuardOptions options)
    : meters_(options), recorder_(options), port_(options), options_(std::move(options)) {
  // Builtins that print share the guard's sink, so every front end sees their lines.
  if (options_.out) builtin_ctx_.out = options_.out;
  builtin_ctx_.interrupt = options_.interrupt;
  if (meters_.deadline()) builtin_ctx_.deadline = *meters_.deadline();
}

bool Guard::budget_spent(std::size_t cost) {
  if (!within_bounds()) return false;
  if (auto spent = meters_.refill(cost)) return fail_bound(std::move(*spent));
  return true;
}

bool Guard::within_bounds() {
  if (!recorder_.at_slice_end()) return journal_failed();
  if (auto passed = meters_.check()) return fail_bound(std::move(*passed));
  return true;
}

bool Guard::pay_call(std::uint64_t charged) {
  if (meters_.past_time_allowance(charged)) {
    // The deadline, not the budget, refused the call: its text says so.
    if (!within_bounds()) return false;
    return fail_bound(meters_.time_error());
  }
  return charge(charged);
}

bool Guard::shown(const Value& v, std::string& out) {
  if (v.kind() != Kind::List) {
    append_display(out, v);
    return true;
  }
  append_display(out, v, builtin_ctx_.walk_check());
  if (!builtin_ctx_.stopping()) return true;
  if (!interrupted()) (void)within_bounds();  // past the deadline: its error
  return false;
}

bool Guard::fail_bound(VmError e) {
  out_of_budget_ = true;
  error_ = std::move(e);
  return false;
}

Guard Guard::with_config(GuardConfig config, GuardOptions options) {
  Guard g(std::move(options));
  g.port_.take_settings(std::move(config));
  return g;
}

std::uint64_t Guard::now_ms() const {
  const auto ms = evidence::unix_millis(options_.clock());
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

Guard::Flow Guard::stop_interrupted() {
  if (meters_.over_output()) {
    fail_bound(meters_.output_error());
    return Flow::Error;
  }
  return fail(VmError::interrupted(meters_.stop_signal()));
}

bool Guard::flush_journal() { return recorder_.flush() || journal_failed(); }

void Guard::begin_module(const ir::IRModule& module) {
  state_.begin_module(module, options_.superinstructions);
  port_.begin_module(module);
}

std::expected<bool, VmError> Guard::run_function(std::size_t index) {
  if (!state_.module || index >= state_.module->functions.size()) return false;
  if (auto r = execute_function(state_.module->functions[index]); !r) return std::unexpected(std::move(r.error()));
  return !state_.halted;
}

std::expected<VmOutput, VmError> Guard::execute_module(const ir::IRModule& module,
                                                       const std::function<void()>& yield) {
  begin_module(module);
  for (std::size_t i = 0; i < module.functions.size(); ++i) {
    auto more = run_function(i);
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) break;
    if (yield) yield();
  }
  return options_.hand_over ? take_output() : build_output();
}

std::expected<void, VmError> Guard::execute_function(const ir::IRFunction& fn) {
  port_.begin_check(fn);
  // Lives as long as the frame runs (a frame an uncaught error leaves behind
  // never runs again); built outside the run's memory count, like the
  // function's own code.
  const std::vector<ir::Instr> quick = quicken(fn, options_.superinstructions);
  state_.push_frame(fn, quick.data(), false);
  const std::size_t entry = state_.frames.size() - 1;
  if (state_.halted) {
    state_.pop_frame();
    return {};
  }
  if (!charge(fn.code.size()) || !within_bounds()) {
    return std::unexpected(take_error());
  }
  std::optional<std::expected<void, VmError>> done;
  {
    const MemoryMeter::Attach counted(meters_.memory());
    try {
      done.emplace(run(entry));
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {  // a size past what a text or list can hold
    }
  }
  // From here nothing counts against the bound: the clean-up and the error
  // must not be refused by the bound they report.
  if (done) {
    // A refusal that a library caught and answered with a value still ends the run.
    if (*done && meters_.memory_tripped() && !within_bounds()) {
      while (state_.frames.size() > entry) state_.pop_frame();
      return std::unexpected(take_error());
    }
    return std::move(*done);
  }
  // Out of memory: the run ends with its evidence kept; the machine's values,
  // which likely hold what exhausted memory, go first.
  while (state_.frames.size() > entry) state_.pop_frame();
  state_.stack.clear();
  state_.handlers.clear();
  for (Value& g : state_.globals) g = Value();
  error_.reset();
  if (meters_.memory_tripped() && !within_bounds()) {
    return std::unexpected(take_error());
  }
  return std::unexpected(VmError::out_of_memory());
}

VmOutput Guard::build_output() const { return recorder_.build(port_.adapters(), state_.halted, options_.hand_over); }

VmOutput Guard::take_output() { return recorder_.take(port_.adapters(), state_.halted); }

bool Guard::add_evidence(std::string_view kind, std::string_view detail, evidence::Journal::Act act,
                         std::string_view details) {
  switch (recorder_.add(kind, detail, act, meters_, details)) {
    case Recorder::Added::Yes: return true;
    case Recorder::Added::NoRoom: (void)within_bounds(); return false;
    case Recorder::Added::JournalFailed: break;
  }
  return journal_failed();
}

std::expected<void, VmError> Guard::stack_push(Value v) {
  if (state_.stack.size() >= kStackLimit) return std::unexpected(VmError::stack_overflow(state_.stack.size()));
  state_.stack.push(std::move(v));
  return {};
}

}  // namespace qorv::vm
