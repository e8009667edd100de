#include "run/run.h"

#include <stdio_ext.h>

#include <algorithm>
#include <cstdio>

#include <system_error>
#include <thread>
#include <utility>

namespace qorv::run {

namespace {

// A record this large is sealed on a thread of its own while the road lists
// it; a smaller one in turn (a thread costs more than sealing a few pieces).
constexpr std::size_t kSealBeside = 4096;

Road prepared(Road road) {
  road.rules.guard.journal = road.keeper ? road.keeper->journal() : nullptr;
  // The result is read once: the guard hands its record over, no copies.
  road.rules.guard.hand_over = true;
  return road;
}

Ending ending_of(const vm::VmError& e, const evidence::Journal* journal) {
  if (journal && journal->failed()) return Ending::RecordFailed;
  if (e.refusal) return Ending::Refused;
  switch (e.kind) {
    case vm::VmError::Kind::Interrupted: return Ending::Stopped;
    case vm::VmError::Kind::LimitExceeded:
    case vm::VmError::Kind::OutOfMemory: return Ending::Bound;
    default: break;
  }
  if (e.kind == vm::VmError::Kind::RuntimePanic && e.text.starts_with("instruction budget of ")) return Ending::Bound;
  return Ending::Failed;
}

}  // namespace

std::string_view ending_name(Ending e) {
  switch (e) {
    case Ending::Finished: return "finished";
    case Ending::Refused: return "refused";
    case Ending::Failed: return "failed";
    case Ending::Bound: return "bound";
    case Ending::Stopped: return "stopped";
    case Ending::RecordFailed: return "record failed";
  }
  return "failed";
}

std::string Result::error_text() const {
  if (error) return error->message();
  if (signal != 0) return vm::VmError::interrupted(signal).message();
  return record_error.value_or(std::string());
}

std::vector<std::string_view> Result::failed_acts() const {
  std::vector<std::string_view> out;
  for (const auto& e : output.evidence)
    if (e.tag == "domain_call_failed") out.push_back(e.detail);
  return out;
}

Run::Run(Road road) : road_(prepared(std::move(road))), guard_(frontend::take_guard(road_.rules)) {}

void Run::begin(const ir::IRModule& module) { guard_.begin_module(module); }

bool Run::step(std::size_t index) {
  if (over_) return false;
  auto more = guard_.run_function(index);
  if (!more) {
    error_ = std::move(more.error());
    over_ = true;
    return false;
  }
  if (!*more) over_ = true;
  return *more;
}

bool Run::step(const ir::IRFunction& fn) {
  if (over_) return false;
  if (auto r = guard_.execute_function(fn); !r) {
    error_ = std::move(r.error());
    over_ = true;
    return false;
  }
  if (guard_.halted()) over_ = true;
  return !over_;
}

void Run::fail(vm::VmError e) {
  if (!error_) error_ = std::move(e);
  over_ = true;
}

Result Run::finish(const std::function<void(const Result&)>& beside) {
  evidence::Journal* journal = road_.rules.guard.journal;
  // What the journal holds is written now when the journal is the record,
  // or is a file already (one write more). One never made stays unmade: the
  // cache sealed from the result takes its pieces, and a short run pays
  // for no journal.
  if (journal && journal->unwritten() != 0 && (road_.keeper->journal_is_record() || journal->started()) &&
      !guard_.flush_journal() && !error_)
    error_ = guard_.error();
  const auto held_actions = guard_.held_actions();
  Result r;
  r.output = guard_.take_output();
  const std::atomic<int>* stop = road_.rules.guard.interrupt;
  if (error_) {
    r.ending = ending_of(*error_, road_.rules.guard.journal);
    if (r.ending == Ending::Stopped) r.signal = static_cast<int>(error_->depth);
    r.error = std::move(error_);
  } else if (const int sig = stop ? stop->load() : 0; sig != 0) {
    // A stop signal that came after the last instruction still ends the run as stopped.
    r.ending = Ending::Stopped;
    r.signal = sig;
  }
  if (!road_.keeper) {
    if (beside) beside(r);
    return r;
  }
  std::expected<void, std::string> sealed;
  const auto seal = [&] { sealed = road_.keeper->seal(r); };
  if (beside && r.output.evidence.size() >= kSealBeside) {
    // Both only read the result.
    std::jthread sealer;
    try {
      sealer = std::jthread(seal);
    } catch (const std::system_error&) {  // no thread to be had: in turn
      seal();
    }
    beside(r);
  } else {
    seal();
    // Held pieces neither the cache nor the journal could take are in no
    // record: the result claims none of them (a run this small never
    // wrote its journal, so none was shown).
    if (!sealed && journal && journal->unwritten() != 0) drop_unrecorded(r, journal->unwritten(), held_actions);
    if (beside) beside(r);
  }
  if (!sealed) r.record_error = std::move(sealed.error());
  return r;
}

void Run::drop_unrecorded(Result& r, std::size_t lost,
                          const std::vector<std::pair<std::size_t, std::uint8_t>>& held_actions) const {
  vm::VmOutput& out = r.output;
  const std::size_t kept = out.evidence.size() - std::min(lost, out.evidence.size());
  out.evidence.resize(kept);
  if (out.link_hashes.size() > kept) out.link_hashes.resize(kept);
  out.chain_len = kept;
  for (auto it = held_actions.rbegin(); it != held_actions.rend() && it->first >= kept; ++it) {
    const auto list = out.actions.find(std::string(vm::module_name(it->second)));
    if (list == out.actions.end()) continue;
    if (!list->second.empty()) list->second.pop_back();
    if (list->second.empty()) out.actions.erase(list);
  }
  if (!road_.rules.guard.out) ::__fpurge(stdout);
}

std::vector<FailedAct> failed_acts(const vm::VmOutput& output) {
  std::vector<FailedAct> out;
  std::string_view call;  // the last act's record: "module.action args"
  for (const auto& e : output.evidence) {
    if (e.tag == "domain_call") {
      call = e.detail;
      continue;
    }
    if (e.tag != "domain_call_failed") continue;
    // Its record is the act's own, then ": " and why.
    std::string_view of = call, why = e.detail;
    if (!call.empty() && e.detail.size() > call.size() + 1 && e.detail.starts_with(call) &&
        std::string_view(e.detail).substr(call.size(), 2) == ": ") {
      why.remove_prefix(call.size() + 2);
    } else {
      const auto colon = why.find(": ");
      of = why.substr(0, colon);
      why = colon == std::string_view::npos ? std::string_view() : why.substr(colon + 2);
    }
    const auto dot = of.find('.');
    out.push_back(FailedAct{std::string(of.substr(0, dot)),
                            std::string(dot == std::string_view::npos ? of : of.substr(dot + 1)), std::string(why)});
    call = {};
  }
  return out;
}

Result execute(const ir::IRModule& module, Road road, const std::function<void(const Result&)>& beside) {
  std::function<void()> yield = road.yield;
  Run run(std::move(road));
  run.begin(module);
  for (std::size_t i = 0; i < module.functions.size(); ++i) {
    if (!run.step(i)) break;
    if (yield) yield();
  }
  return run.finish(beside);
}

}  // namespace qorv::run
