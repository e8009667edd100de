#pragma once
// The evidence cache `.qorv_evidence.json`: the text a finished run's
// evidence is saved as, and its export, verified against the chain, as is the
// journal of a run that did not finish. Files are opened and named by the
// caller; this is the format alone.
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "evidence/digest.h"
#include "evidence/run_log.h"

namespace qorv::evidence {

// What a run leaves in the cache.
struct CacheContent {
  const EvidenceEntries& entries;
  // The hash of each entry's chain link, as the run computed it; empty (an
  // output put together by hand): rebuilt from the entries, the same hashes.
  std::span<const Digest> link_hashes;
  const std::map<std::string, std::vector<std::string>>* actions = nullptr;  // by module; none: no logs
  std::uint64_t chain_length = 0;
};

// The cache's text: pretty JSON, members in the file's order, no final
// newline. Text that is not UTF-8 has each ill-formed piece replaced by one
// U+FFFD. `flush(buf)` is called whenever `buf` has grown past a chunk (it
// empties it), so a run of a million entries never holds its whole cache
// text at once; the last piece stays in `buf`.
void write_cache(std::string& buf, const std::function<void(std::string&)>& flush, std::string_view source_name,
                 std::uint64_t run_at_ms, const CacheContent& content);

// Export results: the error is the text to show.
using ExportResult = std::expected<void, std::string>;
// Where the export goes, piece by piece; a failure ends the export.
using ExportSink = std::function<ExportResult(std::string_view)>;

inline constexpr std::string_view kNoCacheMessage = "No evidence cache found. Run `qorv run <file.qorv>` first.";

// Checks the cache open on `fd` against its chain (every record and the head,
// which covers every member) and then writes its export to `sink`: pretty
// JSON with every object's members sorted by name, no final newline. Nothing
// reaches the sink unless the whole cache verified. Reads the file twice
// and holds one record at a time. A file that cannot be read or is not
// UTF-8 gives kNoCacheMessage; one that does not verify, "Evidence cache is
// corrupted: ...".
ExportResult export_cache(int fd, const ExportSink& sink);
// The same for the journal of a run that did not finish: verified link by
// link, then written with "finished": false and the "status" saying how the
// run ended, which goes to `status` as well. `live`: its run held it when
// the export began, so it is "still running" even if it ends meanwhile.
ExportResult export_journal(int fd, const ExportSink& sink, std::string& status, bool live = false);

}  // namespace qorv::evidence
