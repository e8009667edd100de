#pragma once
// What `guard` finds in a source, read one top-level item at a time: the
// tree of a check is let go once it is analysed, so the memory a check of a
// large playbook takes stays near the size of the source itself.
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "cli/report.h"
#include "intent/error.h"
#include "sema/report.h"

namespace qorv::cli {

struct GuardFindings {
  sema::AnalysisReport report;
  std::vector<intent::IntentError> intent_errors;  // as intent::validate lists them
};

// The same findings and the same lex and parse reports as lex_and_parse,
// then analysing and validating the whole program. `max_blast_radius`
// (0: none) bounds every check; it is asked for once the source is known to
// parse, so a parse error is reported before anything else.
Result<GuardFindings> guard_scan(std::string_view source,
                                 const std::function<Result<std::uint64_t>()>& max_blast_radius);

}  // namespace qorv::cli
