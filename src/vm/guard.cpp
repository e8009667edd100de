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
    : meters_(options), recorder_(options), adapters_(options.fs_root), options_(std::move(options)) {
  // Builtins that print share the guard's sink, so every front end sees their lines.
  if (options_.out) builtin_ctx_.out = options_.out;
  builtin_ctx_.interrupt = options_.interrupt;
  // The fs module's changes follow the same policy as the file builtins.
  if (!options_.builtins.files) adapters_.refuse_file_changes();
  if (!options_.builtins.file_reads) adapters_.refuse_file_reads();
  if (meters_.deadline()) builtin_ctx_.deadline = *meters_.deadline();
}

const ProtectedPaths& Guard::protected_paths() {
  if (!protected_) protected_.emplace(options_.builtins.protected_paths);
  return *protected_;
}

const FileRails* Guard::file_rails() {
  if (rails_) return &*rails_;
  if (options_.builtins.protected_paths.empty()) return nullptr;
  if (!rails_) rails_.emplace(options_.builtins.protected_paths);
  return &*rails_;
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
  if (config.nets) {
    g.nets_ = config.nets;
  } else if (auto nets = gate::read_nets(config.lists)) {
    g.nets_ = std::make_shared<const gate::Nets>(std::move(*nets));
  } else {
    // Lists that do not read protect nothing anyone could name: the guard
    // acts on nothing it would judge against them.
    g.nets_error_ = std::move(nets.error());
  }
  // Paths no change of files may reach, resolved once, now: the file
  // builtins and the fs module are judged against them on every road.
  std::vector<ExcludedPath> excluded = excluded_paths(config.lists);
  if (!excluded.empty()) g.rails_.emplace(g.options_.builtins.protected_paths, excluded);
  g.config_ = std::move(config);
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
  globals_.assign(module.globals.size(), Value());
  global_names_ = module.globals;
  verb_names_ = module.verbs;
  module_ = &module;
  procs_.clear();
  procs_.reserve(module.procedures.size());
  proc_code_.clear();
  proc_code_.reserve(module.procedures.size());
  for (const auto& p : module.procedures) {
    proc_code_.push_back(quicken(p, options_.superinstructions));
    const bool plain = std::none_of(p.code.begin(), p.code.end(), [](const ir::Instr& in) {
      return in.op == ir::Opcode::TryBegin || in.op == ir::Opcode::TryEnd || in.op == ir::Opcode::BeginDo ||
             in.op == ir::Opcode::EndDo;
    });
    const bool stores = std::any_of(p.code.begin(), p.code.end(),
                                    [](const ir::Instr& in) { return in.op == ir::Opcode::StoreLocal; });
    CallFrame frame{&p, proc_code_.back().data(), 0, 0, static_cast<std::uint32_t>(p.locals.size())};
    frame.handler_base = plain ? CallFrame::kNoTry : 0;
    frame.defined = true;
    frame.plain = plain;
    frame.lean = plain && !stores;
    procs_.push_back(ProcEntry{frame, p.code.size() + 1,
                               static_cast<std::uint32_t>(std::min(p.params.size(), p.locals.size()))});
  }
  intents_.prepare(module, blast_radius());
}

std::expected<bool, VmError> Guard::run_function(std::size_t index) {
  if (!module_ || index >= module_->functions.size()) return false;
  if (auto r = execute_function(module_->functions[index]); !r) return std::unexpected(std::move(r.error()));
  return !halted_;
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
  intents_.begin_check(fn, blast_radius());
  // Lives as long as the frame runs (a frame an uncaught error leaves behind
  // never runs again); built outside the run's memory count, like the
  // function's own code.
  const std::vector<ir::Instr> quick = quicken(fn, options_.superinstructions);
  push_frame(fn, quick.data(), false);
  const std::size_t entry = frames_.size() - 1;
  if (halted_) {
    pop_frame();
    return {};
  }
  if (!charge(fn.code.size()) || !within_bounds()) {
    VmError e = std::move(*error_);
    error_.reset();
    return std::unexpected(std::move(e));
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
      while (frames_.size() > entry) pop_frame();
      VmError e = std::move(*error_);
      error_.reset();
      return std::unexpected(std::move(e));
    }
    return std::move(*done);
  }
  // Out of memory: the run ends with its evidence kept; the machine's values,
  // which likely hold what exhausted memory, go first.
  while (frames_.size() > entry) pop_frame();
  stack_.clear();
  handlers_.clear();
  for (Value& g : globals_) g = Value();
  error_.reset();
  if (meters_.memory_tripped() && !within_bounds()) {
    VmError e = std::move(*error_);
    error_.reset();
    return std::unexpected(std::move(e));
  }
  return std::unexpected(VmError::out_of_memory());
}

VmOutput Guard::build_output() const { return recorder_.build(adapters_, halted_, options_.hand_over); }

VmOutput Guard::take_output() { return recorder_.take(adapters_, halted_); }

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
  if (stack_.size() >= kStackLimit) return std::unexpected(VmError::stack_overflow(stack_.size()));
  stack_.push(std::move(v));
  return {};
}

}  // namespace qorv::vm
