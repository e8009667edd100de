#pragma once
// Files the driver writes: staged through a temporary file renamed into
// place, or, for a path that names something other than a plain file,
// written where it is.
#include <string>
#include <string_view>
#include <sys/types.h>

#include "cli/pipeline.h"
#include "cli/report.h"

namespace qorv::cli {

// A file written through a temporary file in its directory and renamed over
// `path` by commit(), so a crash or a full disk never leaves half of it. An
// uncommitted stage is removed. Failures carry the system error text.
class StagedFile {
 public:
  StagedFile() = default;
  ~StagedFile();
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  // `mode` < 0: the usual 0666 less the umask; else exactly these bits.
  Result<> open(const Path& path, int mode = -1);
  void keep_owner(uid_t uid, gid_t gid);  // best effort
  Result<> write(std::string_view bytes);
  Result<> commit();

 private:
  Path path_;
  std::string tmp_;
  int fd_ = -1;
};

// Writes to what `path` is: a symbolic link is followed (also one whose
// target does not exist yet); an existing plain file keeps its mode and
// owner; a device, a FIFO or a file with several hard links is written in
// place instead of being replaced. Failures carry the system error text.
Result<> write_output_file(const Path& path, std::string_view content);

}  // namespace qorv::cli
