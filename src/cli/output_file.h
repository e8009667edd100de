#pragma once
// Files the driver writes: staged through a temporary file renamed into
// place, or, for a path that names something other than a plain file,
// written where it is (unlike the user's project files, which refuse it).
#include <memory>
#include <optional>
#include <string_view>

#include "cli/pipeline.h"
#include "cli/report.h"
#include "support/whole_file.h"

namespace qorv::vm {
class FileRails;
}

namespace qorv::cli {

// Staged writes are the ones of support/whole_file: a temporary file in the
// target's directory, renamed into place.
using support::StagedFile;

// An output written piece by piece to what `path` is: a symbolic link is
// followed (also one whose target does not exist yet); an existing plain
// file keeps its mode and owner; a device, a FIFO or a file with several
// hard links is written in place instead of being replaced. Failures carry
// the system error text. The one rule of every file a command writes where
// the user names it (`-o` of export, rust, ycf, quiltar, doc gen): a
// destination that is a file of the evidence recorder in any directory, or
// one of the project's guard-rail files, or that would plant settings below
// the project root (judged on the directory and file really reached) is
// refused. `rails`: the guard-rail files to judge by; null: the project's
// found from the working directory.
class OutputFile {
 public:
  static Result<OutputFile> open(const Path& path, const vm::FileRails* rails = nullptr);
  OutputFile(OutputFile&&) noexcept;
  OutputFile& operator=(OutputFile&&) noexcept;
  ~OutputFile();

  Result<> write(std::string_view bytes);
  // Puts the staged file in place; a file written in place is closed.
  Result<> commit();

 private:
  OutputFile() = default;
  std::unique_ptr<StagedFile> staged_;
  int fd_ = -1;  // written in place
};

// The whole content at once.
Result<> write_output_file(const Path& path, std::string_view content, const vm::FileRails* rails = nullptr);

// The refusal of the output rule for `path`, judged by name as it resolves
// now (before anything is made for it); none when it may be written.
std::optional<Report> refused_output(const Path& path, const vm::FileRails* rails = nullptr);

}  // namespace qorv::cli
