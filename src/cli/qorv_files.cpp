/*
 * Scans one directory through error codes rather than exceptions, then sorts, because directory
 * iteration order is unspecified.
 */
#include "cli/qorv_files.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace qorv::cli {

std::vector<Path> collect_qorv_files(const Path& dir) {
  std::vector<Path> files;
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec), end;
  // A failed step ends the scan but keeps the files already found.
  for (; !ec && it != end; it.increment(ec)) {
    const Path p = dir / it->path().filename();
    const Path ext = p.extension();
    // A file named just ".qorv" has an empty extension, so it is skipped.
    if (ext != ".qorv" && ext != ".qo") continue;
    std::error_code fec;
    if (std::filesystem::is_regular_file(p, fec)) files.push_back(p);  // follows links
  }
  std::sort(files.begin(), files.end());  // path order compares component by component
  return files;
}

}  // namespace qorv::cli
