#pragma once
// The evidence cache `.qorv_evidence.json` in the working directory: what the
// last run recorded, saved for `export`.
#include <functional>
#include <memory>
#include <string_view>

#include "cli/cli.h"
#include "cli/context.h"
#include "cli/report.h"
#include "run/run.h"
#include "vm/guard.h"

namespace qorv::cli {

inline constexpr std::string_view kEvidenceCacheName = frontend::kEvidenceCacheName;
// The journal of a run in progress, beside the cache (see evidence/journal.h).
inline constexpr std::string_view kEvidenceJournalName = frontend::kEvidenceJournalName;
inline constexpr std::string_view kEvidenceLockName = frontend::kEvidenceLockName;
// An earlier run's journal that was never sealed is kept under this prefix
// (".qorv_evidence.unfinished-<ms>.journal") when a new run starts.
inline constexpr std::string_view kUnfinishedJournalPrefix = ".qorv_evidence.unfinished-";

// Writes the cache (temporary file renamed into place); the report on failure
// is "could not write '.qorv_evidence.json'".
Result<> save_evidence(std::string_view source_name, const vm::VmOutput& output, bool durable = false);

// The record of one run in the working directory, for the one run
// (run/run.h): the directory's recorder lock, taken before anything is
// renamed or written, then the journal every piece is written to before
// its act (made at the first piece), and at the end the cache sealed from
// what was done. Whatever ends the process before that, the journal stays
// and `export` shows it as a run that did not finish.
class RunJournal final : public run::RecordKeeper {
 public:
  // What a run that recorded nothing leaves: a cache of nothing (`run`,
  // which ended well), or the cache as it was (the agent's runs; any run
  // that failed).
  enum class Empty : std::uint8_t { Seal, Keep };
  // Refused when another run in this directory holds the recorder ("another
  // run in this directory is still recording its evidence"). Keeps an
  // earlier run's journal that was never sealed (renamed, never over a name
  // already there, with a note on stderr). A record that cannot be started
  // refuses the run: its actions could not be recorded first.
  static Result<std::unique_ptr<RunJournal>> start(std::string_view source_name, Empty empty = Empty::Seal);
  ~RunJournal() override;
  RunJournal(const RunJournal&) = delete;
  RunJournal& operator=(const RunJournal&) = delete;

  evidence::Journal* journal() override { return &journal_; }
  bool journal_is_record() const override { return false; }
  // The cache written from the run's output, then the journal removed (the
  // cache handed to the disk first). When the cache cannot be written the
  // journal stays, with the pieces it held and saying so, and the text
  // tells it.
  std::expected<void, std::string> seal(const run::Result& result) override;

 private:
  RunJournal() = default;
  std::string source_name_;
  Empty empty_ = Empty::Seal;
  int lock_fd_ = -1;
  evidence::Journal journal_;
};

Result<> cmd_export(const Context& ctx, const ExportEvidence& action);

}  // namespace qorv::cli
