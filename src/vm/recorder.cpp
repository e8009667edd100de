#include "vm/recorder.h"

#include <stdio_ext.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>

#include <fmt/format.h>

#include "facts/builtins.h"

namespace qorv::vm {

namespace {

// What one piece of evidence holds while the run lasts: its entry, its chain
// link and its collector record, each with the texts and some framing.
std::size_t held_bytes(std::string_view kind, std::string_view detail) {
  return 2 * (kind.size() + detail.size()) + 256;
}

// What a reply shows of one piece: an entry twice (as evidence and as an
// output line), and a domain call once more as an action with its line.
std::size_t reply_bytes(std::string_view kind, std::string_view detail) {
  return (kind == "domain_call" ? 4 : 2) * (kind.size() + detail.size() + 48);
}

// Whether a line of `bytes` written to standard output now leaves the
// process: its buffer is a line's (a terminal) or too full to take it.
bool stdout_writes(std::size_t bytes) {
  return __flbf(stdout) != 0 || __fbufsize(stdout) <= __fpending(stdout) + bytes;
}

}  // namespace

Recorder::Recorder(const GuardOptions& options)
    : log_(options.clock), journal_(options.journal), out_(options.out), flush_each_slice_(options.flush_each_slice) {
  if (options.chain_from != 0) log_.continue_chain(options.chain_from, options.chain_head);
}

Recorder::Added Recorder::add(std::string_view kind, std::string_view detail, evidence::Journal::Act act,
                              Meters& meters, std::string_view details) {
  meters.recorded(reply_bytes(kind, detail) + 2 * details.size());
  // The records are kept for the whole run, so they count against its
  // memory bound as its values do: a piece the bound cannot take is not
  // made, and the act it would record is not done. A record that an act
  // failed (made after the act) is always kept.
  const bool after_the_act = kind.ends_with("_failed");
  if (MemoryMeter* meter = meters.memory(); meter && !meter->take(held_bytes(kind, detail) + 3 * details.size()) &&
                                            !after_the_act)
    return Added::NoRoom;
  // Made outside the meter: it was counted above, and a refusal inside the
  // log would leave the chain half written.
  const MemoryMeter::Attach uncounted(nullptr);
  if (!journal_) {
    log_.add(kind, detail, details);
    return Added::Yes;
  }
  // Lines printed before the first piece the journal has not taken leave
  // now: a journal that then fails takes back only what followed that
  // piece, never lines whose records (if they had any) were written.
  if (!out_ && journal_->unwritten() == 0 && __fpending(stdout) != 0) std::fflush(stdout);
  // The piece's journal line is the one text it makes: its link is hashed
  // over the line's bytes, in the journal's own buffer.
  log_.add(kind, detail, details, journal_->line_buffer());
  if (journal_->end_piece(act)) {
    if (journal_->unwritten() == 0) held_actions_.clear();
    return Added::Yes;
  }
  // This piece's act is not done.
  return Added::JournalFailed;
}

bool Recorder::show(std::string_view line) {
  // The journal's held pieces go first whenever the line leaves the process.
  if (holds_unwritten() && (out_ || stdout_writes(line.size() + 1)) && !flush()) return false;
  if (out_) {
    out_(line);
    return true;
  }
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  return true;
}

bool Recorder::flush() {
  if (!journal_ || journal_->flush()) {
    held_actions_.clear();
    return true;
  }
  return false;
}

bool Recorder::owes_before_builtin() const {
  return holds_unwritten() || (flush_each_slice_ && __fpending(stdout) != 0);
}

bool Recorder::before_builtin(std::uint16_t builtin) {
  const facts::Builtin* b = facts::builtin(builtin);
  if (b && b->effect < facts::Effect::Output) return true;
  if (!flush()) return false;
  // One that may wait on the world (files, processes, the network) finds
  // every line printed before it shown: none is withheld while it waits.
  if (flush_each_slice_ && (!b || facts::reaches_outside(b->effect))) std::fflush(stdout);
  return true;
}

void Recorder::before_outside_act() const {
  if (flush_each_slice_) std::fflush(stdout);
}

bool Recorder::at_slice_end() {
  if (holds_unwritten() && !flush()) return false;
  if (flush_each_slice_) std::fflush(stdout);
  return true;
}

VmError Recorder::lose_unwritten(AdapterRegistry& adapters) {
  // No `catch` goes on past it: every later act would go unrecorded too.
  const int why = errno;
  const std::size_t lost = std::min(journal_->unwritten(), log_.size());
  const std::size_t kept = log_.size() - lost;
  while (!held_actions_.empty() && held_actions_.back().first >= kept) {
    adapters.drop_last(held_actions_.back().second);
    held_actions_.pop_back();
  }
  held_actions_.clear();
  for (std::size_t i = 0; i < lost; ++i) log_.drop_last();
  journal_->forget_unwritten();
  // What stdout holds was printed after the first lost piece (see add).
  if (!out_) ::__fpurge(stdout);
  return VmError::runtime_panic(
      fmt::format("the evidence journal could not be written ({}): nothing more is done", std::strerror(why)));
}

VmOutput Recorder::build(const AdapterRegistry& adapters, bool halted, bool hand_over) const {
  VmOutput out;
  out.evidence = log_.entries();
  out.link_hashes = log_.link_hashes();
  for (const auto& [code, entries] : adapters.actions()) {
    auto& list = out.actions[std::string(module_name(code))];
    list.insert(list.end(), entries.begin(), entries.end());
  }
  if (!hand_over) out.pack = log_.finalize();
  out.output = printed_;
  out.chain_len = log_.size();
  out.halted = halted;
  return out;
}

VmOutput Recorder::take(AdapterRegistry& adapters, bool halted) {
  VmOutput out;
  out.chain_len = log_.size();
  out.evidence = log_.take_entries();
  out.link_hashes = log_.take_link_hashes();
  for (auto& [code, entries] : adapters.take_actions()) {
    auto& list = out.actions[std::string(module_name(code))];
    if (list.empty())
      list = std::move(entries);
    else
      list.insert(list.end(), std::make_move_iterator(entries.begin()), std::make_move_iterator(entries.end()));
  }
  out.output = std::move(printed_);
  out.halted = halted;
  return out;
}

}  // namespace qorv::vm
