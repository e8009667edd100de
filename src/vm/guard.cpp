#include "vm/guard.h"

#include <stdio_ext.h>
#include <sys/resource.h>
#include <unistd.h>

#include "facts/builtins.h"
#include "vm/quicken.h"
#include "vm/values/exclusion.h"

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <stdexcept>

#include <fmt/format.h>

namespace qorv::vm {

namespace {
constexpr std::uint64_t kUnbounded = ~std::uint64_t{0};
// Units between two looks at the clock and the memory meter: about 3 ms of
// work at most, a few microseconds at the usual pace of instructions.
constexpr std::uint64_t kSlice = std::uint64_t{1} << 16;
// The stop flag of a guard that was given none.
const std::atomic<int> kNoStop{0};

std::string limit_text(double amount) { return fmt::format("{}", amount); }

// What one piece of evidence holds while the run lasts: its entry, its chain
// link and its collector record, each with the texts and some framing.
std::size_t evidence_bytes(std::string_view kind, std::string_view detail) {
  return 2 * (kind.size() + detail.size()) + 256;
}
}  // namespace

Guard::Guard(GuardOptions options)
    : log_(options.clock), adapters_(options.fs_root), options_(std::move(options)) {
  // Builtins that print share the guard's sink, so every front end sees their lines.
  if (options_.out) builtin_ctx_.out = options_.out;
  builtin_ctx_.interrupt = options_.interrupt;
  stop_ = options_.interrupt ? options_.interrupt : &kNoStop;
  // The fs module's changes follow the same policy as the file builtins.
  if (!options_.builtins.files) adapters_.refuse_file_changes();
  if (!options_.builtins.file_reads) adapters_.refuse_file_reads();
  const std::uint64_t total = options_.instruction_budget.value_or(kUnbounded);
  budget_left_ = std::min(total, kSlice);
  budget_reserve_ = total - budget_left_;
  if (options_.memory_limit || options_.memory_pool)
    meter_ = std::make_unique<MemoryMeter>(
        options_.memory_limit ? options_.memory_limit : options_.memory_pool->limit(), options_.memory_pool);
  if (options_.time_limit.count() > 0) deadline_ = std::chrono::steady_clock::now() + options_.time_limit;
  if (deadline_) builtin_ctx_.deadline = *deadline_;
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
  std::uint64_t left = budget_left_ + budget_reserve_;
  if (!options_.instruction_budget) {
    left = kUnbounded;  // unbounded: start the count again
  } else if (cost > left) {
    budget_left_ = budget_reserve_ = 0;
    return fail_bound(VmError::runtime_panic("instruction budget of " +
                                             std::to_string(*options_.instruction_budget) + " exceeded"));
  }
  left -= cost;
  budget_left_ = std::min(left, kSlice);
  budget_reserve_ = left - budget_left_;
  return true;
}

std::uint64_t Guard::call_allowance() {
  time_allowance_ = kUnbounded;
  if (deadline_) {
    const auto left = *deadline_ - std::chrono::steady_clock::now();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    time_allowance_ = ns <= 0 ? 0 : static_cast<std::uint64_t>(ns) / stdlib::TimedWork::kNanosPerUnit;
  }
  return std::min(affordable(), time_allowance_);
}

bool Guard::pay_call(std::uint64_t charged) {
  if (charged > time_allowance_ && time_allowance_ < affordable()) {
    // The deadline, not the budget, refused the call: its text says so.
    if (!within_bounds()) return false;
    const MemoryMeter::Attach uncounted(nullptr);
    return fail_bound(VmError::limit_exceeded(
        "time limit of " + limit_text(static_cast<double>(options_.time_limit.count()) / 1000) + " s exceeded"));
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

bool Guard::within_bounds() {
  // What the journal holds is written at every slice too: a kill takes
  // back at most a few milliseconds of held pieces, none of them shown.
  if (options_.journal && options_.journal->unwritten() != 0 && !flush_journal()) return false;
  if (options_.flush_each_slice) std::fflush(stdout);
  if (options_.yield_after.count() > 0 && !yielded_ &&
      std::chrono::steady_clock::now() - started_ >= options_.yield_after) {
    yielded_ = true;
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
  }
  if (meter_ && meter_->tripped()) {
    // The error is built outside the bound it reports.
    const MemoryMeter::Attach uncounted(nullptr);
    return fail_bound(VmError::limit_exceeded("memory limit of " +
                                              limit_text(static_cast<double>(meter_->limit()) / (1 << 20)) +
                                              " MiB exceeded"));
  }
  if (deadline_ && std::chrono::steady_clock::now() >= *deadline_) {
    const MemoryMeter::Attach uncounted(nullptr);
    return fail_bound(VmError::limit_exceeded(
        "time limit of " + limit_text(static_cast<double>(options_.time_limit.count()) / 1000) + " s exceeded"));
  }
  return true;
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
  if (over_output_) {
    fail_bound(VmError::limit_exceeded("output limit of " + std::to_string(options_.output_limit) +
                                       " bytes exceeded"));
    return Flow::Error;
  }
  return fail(VmError::interrupted(stop_->load(std::memory_order_relaxed)));
}

namespace {

// Whether a line of `bytes` written to standard output now leaves the
// process: its buffer is a line's (a terminal) or too full to take it.
bool stdout_writes(std::size_t bytes) {
  return __flbf(stdout) != 0 || __fbufsize(stdout) <= __fpending(stdout) + bytes;
}

}  // namespace

bool Guard::print_line(std::string_view line) {
  // A line is shown only after the record of everything before it: the
  // journal's held pieces go first whenever the line leaves the process.
  if (options_.journal && options_.journal->unwritten() != 0 && (options_.out || stdout_writes(line.size() + 1)) &&
      !flush_journal())
    return false;
  if (options_.out) {
    options_.out(line);
    return true;
  }
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  return true;
}

bool Guard::journal_before(std::uint16_t builtin) {
  const facts::Builtin* b = facts::builtin(builtin);
  if (b && b->effect < facts::Effect::Output) return true;
  if (!flush_journal()) return false;
  // One that may wait on the world (files, processes, the network) finds
  // every line printed before it shown: none is withheld while it waits.
  if (options_.flush_each_slice && (!b || facts::reaches_outside(b->effect))) std::fflush(stdout);
  return true;
}

bool Guard::flush_journal() {
  if (!options_.journal || options_.journal->flush()) {
    held_actions_.clear();
    return true;
  }
  return journal_failed();
}

bool Guard::journal_failed() {
  // The pieces the journal could not take are in no record: not in the
  // chain kept in memory (so not in a sealed cache), nor the simulated
  // actions they recorded, nor lines of standard output not shown yet.
  // No `catch` goes on past it: every later act would go unrecorded too.
  const int why = errno;
  const std::size_t lost = std::min(options_.journal->unwritten(), log_.size());
  const std::size_t kept = log_.size() - lost;
  while (!held_actions_.empty() && held_actions_.back().first >= kept) {
    adapters_.drop_last(held_actions_.back().second);
    held_actions_.pop_back();
  }
  held_actions_.clear();
  for (std::size_t i = 0; i < lost; ++i) log_.drop_last();
  options_.journal->forget_unwritten();
  if (!options_.out) ::__fpurge(stdout);
  return fail_bound(VmError::runtime_panic(
      fmt::format("the evidence journal could not be written ({}): nothing more is done", std::strerror(why))));
}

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
    procs_.push_back(ProcEntry{&p, proc_code_.back().data(), p.code.size() + 1,
                               static_cast<std::uint32_t>(std::min(p.params.size(), p.locals.size())),
                               static_cast<std::uint32_t>(p.locals.size()), plain});
  }
  prepare_limits(module);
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
  begin_check(fn);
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
    const MemoryMeter::Attach counted(meter_.get());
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
    if (*done && meter_ && meter_->tripped() && !within_bounds()) {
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
  if (meter_ && meter_->tripped() && !within_bounds()) {
    VmError e = std::move(*error_);
    error_.reset();
    return std::unexpected(std::move(e));
  }
  return std::unexpected(VmError::out_of_memory());
}

VmOutput Guard::build_output() const {
  VmOutput out;
  out.evidence = log_.entries();
  out.link_hashes = log_.link_hashes();
  for (const auto& [code, entries] : adapters_.actions()) {
    auto& list = out.actions[std::string(module_name(code))];
    list.insert(list.end(), entries.begin(), entries.end());
  }
  if (!options_.hand_over) out.pack = log_.finalize();
  out.output = output_;
  out.chain_len = log_.size();
  out.halted = halted_;
  return out;
}

VmOutput Guard::take_output() {
  VmOutput out;
  out.chain_len = log_.size();
  out.evidence = log_.take_entries();
  out.link_hashes = log_.take_link_hashes();
  for (auto& [code, entries] : adapters_.take_actions()) {
    auto& list = out.actions[std::string(module_name(code))];
    if (list.empty())
      list = std::move(entries);
    else
      list.insert(list.end(), std::make_move_iterator(entries.begin()), std::make_move_iterator(entries.end()));
  }
  out.output = std::move(output_);
  out.halted = halted_;
  return out;
}

bool Guard::add_evidence(std::string_view kind, std::string_view detail, evidence::Journal::Act act) {
  // One entry, one chain link and one collector record, at one clock reading.
  // A reply shows an entry twice (as evidence and as an output line), and a
  // domain call once more as an action with its line.
  recorded((kind == "domain_call" ? 4 : 2) * (kind.size() + detail.size() + 48));
  // The records are kept for the whole run, so they count against its
  // memory bound as its values do: a piece the bound cannot take is not
  // made, and the act it would record is not done. A record that an act
  // failed (made after the act) is always kept.
  const bool after_the_act = kind.ends_with("_failed");
  if (meter_ && !meter_->take(evidence_bytes(kind, detail)) && !after_the_act) {
    (void)within_bounds();
    return false;
  }
  // Made outside the meter: it was counted above, and a refusal inside the
  // log would leave the chain half written.
  const MemoryMeter::Attach uncounted(nullptr);
  log_.add(kind, detail);
  if (!options_.journal) return true;
  const EvidenceEntry& e = log_.entries().back();
  if (options_.journal->append(e.tag, e.detail, e.timestamp_ms, log_.head(), act)) {
    if (options_.journal->unwritten() == 0) held_actions_.clear();
    return true;
  }
  // This piece's act is not done.
  return journal_failed();
}

std::expected<void, VmError> Guard::stack_push(Value v) {
  if (stack_.size() >= kStackLimit) return std::unexpected(VmError::stack_overflow(stack_.size()));
  stack_.push(std::move(v));
  return {};
}

std::expected<Value, VmError> Guard::stack_pop() {
  if (stack_.empty()) return std::unexpected(VmError::stack_underflow());
  return stack_.pop();
}

std::expected<std::pair<Value, Value>, VmError> Guard::pop2() {
  auto right = stack_pop();
  if (!right) return std::unexpected(std::move(right.error()));
  auto left = stack_pop();
  if (!left) return std::unexpected(std::move(left.error()));
  return std::pair<Value, Value>(std::move(*left), std::move(*right));
}

}  // namespace qorv::vm
