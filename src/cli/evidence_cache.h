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

// The cache file's text: pretty JSON, members in the file's order, no final newline.
std::string render_evidence_cache(std::string_view source_name, std::uint64_t run_at_ms, const vm::VmOutput& output);

// Writes the cache (temporary file renamed into place); the report on failure
// is "could not write '.qorv_evidence.json'".
Result<> save_evidence(std::string_view source_name, const vm::VmOutput& output);

// Where the export goes, piece by piece; a failure ends the export.
using ExportSink = std::function<Result<>(std::string_view)>;

// Checks the cache open on `fd` against its chain (every record and the head,
// which covers every member) and then writes its export to `sink`: pretty
// JSON with every object's members sorted by name, no final newline. Nothing
// reaches the sink unless the whole cache verified. Reads the file twice
// and holds one record at a time.
Result<> export_cache(int fd, const ExportSink& sink);

Result<> cmd_export(const Context& ctx, const ExportEvidence& action);

}  // namespace qorv::cli
