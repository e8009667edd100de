#pragma once
// The one run after the front end. Every road that executes a playbook
// (`run`, `test`, the shell, the daemon, the playground, the agent) hands
// the compiled module and its Road (the guard's rules, and where the record
// is kept) to this component and gets back one Result: what was done
// (printed lines, actions, evidence, also of a run that failed), the
// error, and how the run ended. The journal before each act, the stop
// flag, the bounds, "keep what was done on an error" and the sealing of
// the record live here once; no road writes the sequence again.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "evidence/journal.h"
#include "frontend/rules.h"
#include "ir/module.h"
#include "vm/guard.h"

namespace qorv::run {

// How a run ended.
enum class Ending : std::uint8_t {
  Finished,      // to its end (or a `stop`)
  Refused,       // a safety refusal of the guard (outside `do`, a protected target, an intent)
  Failed,        // a runtime error
  Bound,         // its instruction budget, time, memory or output bound
  Stopped,       // a stop signal (or the caller's stop flag)
  RecordFailed,  // the journal could not take a piece: nothing more was done
};
std::string_view ending_name(Ending e);

struct Result;

// Where a road keeps the record of its runs (the cli's evidence cache, the
// daemon's journal); a road without one keeps it in memory only.
class RecordKeeper {
 public:
  virtual ~RecordKeeper() = default;
  // Where each piece is written before its act; null: memory only.
  virtual evidence::Journal* journal() = 0;
  // Whether the journal is the record kept, so what it holds is written
  // before the result is taken; false: the record is sealed from the result
  // and the journal stands in for it only when that fails (a run that seals
  // before its held pieces were needed never writes them).
  virtual bool journal_is_record() const { return true; }
  // The run's end: the record sealed from what the run did. The text says
  // why it could not be kept.
  virtual std::expected<void, std::string> seal(const Result& result) = 0;
};

// A road's rules for one run.
struct Road {
  frontend::Rules rules;          // the guard's sinks, bounds, stop flag and policy
  RecordKeeper* keeper = nullptr;  // none: the record stays in the Result
  std::function<void()> yield;    // between functions, for the caller's runtime
};

struct Result {
  vm::VmOutput output;               // what was done, also before an error
  std::optional<vm::VmError> error;  // none: the run ended well
  Ending ending = Ending::Finished;
  int signal = 0;                    // the stop signal of Ending::Stopped
  // The record could not be sealed (the run itself may have ended well).
  std::optional<std::string> record_error;
  bool ok() const { return !error && signal == 0 && !record_error; }
  // The acts that were begun and did not complete (each with its record
  // "domain_call_failed"): never listed among the actions done. A road's
  // reply says the run failed them.
  std::vector<std::string_view> failed_acts() const;
  // The error's display text (the record's failure when the run ended well).
  std::string error_text() const;
};

// An act the run tried that did not complete: its module, the call as the
// action log words it (the action and its arguments) and why it failed.
struct FailedAct {
  std::string module;
  std::string call;
  std::string why;
};
// The run's failed acts, in order: each "domain_call_failed" piece with
// the call it follows.
std::vector<FailedAct> failed_acts(const vm::VmOutput& output);

// The stepping form, for drivers that run a module function by function
// (the daemon's event loop, the shell's kept variables): begin, then step
// while it says go on, then finish.
class Run {
 public:
  explicit Run(Road road);
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  // The guard, for a driver that sets values up before the first step.
  vm::Guard& guard() { return guard_; }
  void begin(const ir::IRModule& module);
  // Function `index` of the module (or one built by the caller); false when
  // the run is over: halted, or failed (the error kept for finish()).
  bool step(std::size_t index);
  bool step(const ir::IRFunction& fn);
  // Ends the run with an error of the driver's own (a value that could not be set).
  void fail(vm::VmError e);
  // The result, the record sealed. `beside` (the road's listing) runs while
  // a large record is sealed, after a small one.
  Result finish(const std::function<void(const Result&)>& beside = {});

 private:
  // Takes `lost` pieces, the last, out of the result (see finish).
  void drop_unrecorded(Result& r, std::size_t lost,
                       const std::vector<std::pair<std::size_t, std::uint8_t>>& held_actions) const;

  Road road_;
  vm::Guard guard_;
  std::optional<vm::VmError> error_;
  bool over_ = false;
};

// The whole module, functions in order until one halts.
Result execute(const ir::IRModule& module, Road road, const std::function<void(const Result&)>& beside = {});

}  // namespace qorv::run
