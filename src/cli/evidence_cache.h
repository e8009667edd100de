#pragma once
// The evidence cache `.qorv_evidence.json` in the working directory: what the
// last run recorded, saved for `export`.
#include <functional>
#include <string_view>

#include "cli/cli.h"
#include "cli/context.h"
#include "cli/report.h"
#include "vm/guard.h"

namespace qorv::cli {

inline constexpr std::string_view kEvidenceCacheName = frontend::kEvidenceCacheName;
// The journal of a run in progress, beside the cache (see evidence/journal.h).
inline constexpr std::string_view kEvidenceJournalName = frontend::kEvidenceJournalName;
// An earlier run's journal that was never sealed is kept under this prefix
// (".qorv_evidence.unfinished-<ms>.journal") when a new run starts.
inline constexpr std::string_view kUnfinishedJournalPrefix = ".qorv_evidence.unfinished-";

// The cache file's text: pretty JSON, members in the file's order, no final newline.
std::string render_evidence_cache(std::string_view source_name, std::uint64_t run_at_ms, const vm::VmOutput& output);

// Writes the cache (temporary file renamed into place); the report on failure
// is "could not write '.qorv_evidence.json'".
Result<> save_evidence(std::string_view source_name, const vm::VmOutput& output, bool durable = false);

// The evidence journal of one run in the working directory: every piece the
// guard records is written to it before its act, and the run's end seals it
// into the cache. Whatever ends the process before that, the journal stays
// and `export` shows it as a run that did not finish.
class RunJournal {
 public:
  // Keeps an earlier run's journal that was never sealed (renamed, with a
  // note on stderr), then starts this run's. A journal that cannot be
  // started refuses the run: its actions could not be recorded first.
  static Result<RunJournal> start(std::string_view source_name);
  RunJournal(RunJournal&&) = default;
  ~RunJournal();

  evidence::Journal* journal() { return &journal_; }
  // The end of the run, also at a stop: the cache written from `output` and
  // handed to the disk, then the journal removed. When the cache cannot be
  // written the journal stays, saying so, and the report tells it.
  Result<> seal(std::string_view source_name, const vm::VmOutput& output);

 private:
  RunJournal() = default;
  evidence::Journal journal_;
};

// Where the export goes, piece by piece; a failure ends the export.
using ExportSink = std::function<Result<>(std::string_view)>;

// Checks the cache open on `fd` against its chain (every record and the head,
// which covers every member) and then writes its export to `sink`: pretty
// JSON with every object's members sorted by name, no final newline. Nothing
// reaches the sink unless the whole cache verified. Reads the file twice
// and holds one record at a time.
Result<> export_cache(int fd, const ExportSink& sink);
// The same for the journal of a run that did not finish: verified link by
// link, then written with "finished": false and the "status" saying how the
// run ended, which goes to `status` as well.
Result<> export_journal(int fd, const ExportSink& sink, std::string& status);

Result<> cmd_export(const Context& ctx, const ExportEvidence& action);

}  // namespace qorv::cli
