#pragma once
// The first steps of `ycf` and `quiltar`: check, read, lex and parse one
// playbook and map its actions onto the compliance controls.
#include "cli/cli.h"
#include "cli/report.h"
#include "compliance/engine.h"

namespace qorv::cli {

// A playbook that does not lex or parse is the usual "lex error: …" or
// "parse error: …" report, never a report of 0% coverage.
Result<compliance::MappingReport> map_playbook(const Path& file);

}  // namespace qorv::cli
