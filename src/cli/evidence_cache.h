#pragma once
// The evidence cache `.qorv_evidence.json` in the working directory: what the
// last run recorded, saved for `export`.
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

// The export of a cache file's text: pretty JSON with every object's members
// sorted by name, or the report for a text that is not one JSON document.
Result<std::string> export_text(std::string_view cached);

// The export of a cache file's text: pretty JSON with every object's members
// sorted by name, or the report for a text that is not a verified cache.
Result<std::string> export_text(std::string_view cached);

Result<> cmd_export(const Context& ctx, const ExportEvidence& action);

}  // namespace qorv::cli
