#pragma once
// What a run leaves: its evidence (the hash chain and the collector's
// records, each piece journaled before the act it records), the lines it
// printed and the simulated actions whose pieces the journal still holds.
// The order is the rule: a piece is on record before its act, and a line
// is shown only after the record of everything before it. A piece the
// journal cannot take is in no record, nor the simulated act it recorded.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "evidence/journal.h"
#include "evidence/pack.h"
#include "evidence/run_log.h"
#include "vm/adapter.h"
#include "vm/error.h"
#include "vm/guard_options.h"
#include "vm/meters.h"

namespace qorv::vm {

using EvidenceEntry = evidence::EvidenceEntry;

struct VmOutput {
  evidence::EvidenceEntries evidence;
  std::vector<evidence::Digest> link_hashes;  // hash of each entry's chain link, in order
  std::map<std::string, std::vector<std::string>> actions;  // by module name
  evidence::EvidencePack pack;
  std::vector<std::string> output;  // lines of the print builtin
  std::size_t chain_len = 0;
  bool halted = false;
};

class Recorder {
 public:
  explicit Recorder(const GuardOptions& options);

  enum class Added : std::uint8_t {
    Yes,
    NoRoom,         // the memory bound cannot take the piece: the act is not done
    JournalFailed,  // the journal refused it (lose_unwritten() says what is lost)
  };
  // Records one piece (chain link, record, journal line), counted against
  // the run's output and memory bounds. `act` Inside: the piece's act stays
  // in the process until the run shows it (the journal may hold the line
  // until then).
  // `details`: the statement's details as canonical JSON, or empty.
  Added add(std::string_view kind, std::string_view detail, evidence::Journal::Act act, Meters& meters,
            std::string_view details = {});
  // The simulated act of the last piece, whose line the journal may still hold.
  void hold_last(std::uint8_t module) {
    if (journal_ && journal_->unwritten() != 0) held_actions_.emplace_back(log_.size() - 1, module);
  }

  // Shows one line (the sink, or standard output); false when the record
  // held before it could not be written first (the line is not shown).
  bool show(std::string_view line);
  // Keeps a line of the print builtin in the run's output.
  void keep_printed(std::string line) { printed_.push_back(std::move(line)); }

  // Writes the pieces the journal holds; false when it could not.
  bool flush();
  bool holds_unwritten() const { return journal_ && journal_->unwritten() != 0; }
  // Whether a builtin must pass before_builtin() first: pieces held, or
  // lines of a buffered standard output not shown yet.
  bool owes_before_builtin() const;
  // Before a builtin that shows or reaches outside: the pieces held written.
  bool before_builtin(std::uint16_t builtin);
  // Before an act outside the process, which may wait on the world: the
  // lines printed before it are shown first.
  void before_outside_act() const;
  // At the end of each slice of the budget: a kill takes back at most a
  // few milliseconds of held pieces, none of them shown.
  bool at_slice_end();
  // After flush() or add() failed: the pieces the journal could not take
  // are in no record (not in the chain kept in memory, so not in a sealed
  // cache), nor the simulated actions they recorded, nor lines of standard
  // output not shown yet. The error that ends the run.
  VmError lose_unwritten(AdapterRegistry& adapters);

  const evidence::EvidenceLog& log() const { return log_; }
  const std::vector<std::string>& printed() const { return printed_; }
  const std::vector<std::pair<std::size_t, std::uint8_t>>& held_actions() const { return held_actions_; }

  // The output: copied (with the evidence pack unless `hand_over`), or
  // moved out, the recorder then spent.
  VmOutput build(const AdapterRegistry& adapters, bool halted, bool hand_over) const;
  VmOutput take(AdapterRegistry& adapters, bool halted);

 private:
  evidence::EvidenceLog log_;
  evidence::Journal* journal_;
  OutputSink out_;
  bool flush_each_slice_;
  std::vector<std::string> printed_;
  // Simulated actions whose pieces the journal may still hold: (piece index, module).
  std::vector<std::pair<std::size_t, std::uint8_t>> held_actions_;
};

}  // namespace qorv::vm
