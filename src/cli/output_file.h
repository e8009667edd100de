#pragma once
// Files the driver writes: staged through a temporary file renamed into
// place, or, for a path that names something other than a plain file,
// written where it is (unlike the user's project files, which refuse it).
#include <string_view>

#include "cli/pipeline.h"
#include "cli/report.h"
#include "support/whole_file.h"

namespace qorv::cli {

// Staged writes are the ones of support/whole_file: a temporary file in the
// target's directory, renamed into place.
using support::StagedFile;

// Writes to what `path` is: a symbolic link is followed (also one whose
// target does not exist yet); an existing plain file keeps its mode and
// owner; a device, a FIFO or a file with several hard links is written in
// place instead of being replaced. Failures carry the system error text.
Result<> write_output_file(const Path& path, std::string_view content);

}  // namespace qorv::cli
