#pragma once
// The source files of one directory, shared by the commands that take
// directories (`fmt`, `doc`).
#include <vector>

#include "cli/cli.h"

namespace qorv::cli {

// The regular files (symbolic links to files count) directly inside `dir`
// whose extension is exactly .qorv or .qo, in ascending path order. No
// recursion; a directory that cannot be listed gives none, an entry that
// cannot be read is skipped.
std::vector<Path> collect_qorv_files(const Path& dir);

}  // namespace qorv::cli
