#include "cli/output_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/fd_io.h"

namespace qorv::cli {

namespace {

std::unexpected<Report> system_error(int e) { return std::unexpected(Report::wrap(std::strerror(e))); }
std::unexpected<Report> file_error(support::FileError e) { return std::unexpected(Report::wrap(std::move(e.text))); }

}  // namespace

Result<> write_output_file(const Path& path, std::string_view content) {
  // Follow symbolic links to the name that is finally written.
  auto target = support::resolve_links(path);
  if (!target) return file_error(std::move(target.error()));

  struct stat st {};
  const bool exists = ::stat(target->c_str(), &st) == 0;
  if (!exists && errno != ENOENT) return system_error(errno);
  if (exists && S_ISDIR(st.st_mode)) return system_error(EISDIR);
  if (exists && (!S_ISREG(st.st_mode) || st.st_nlink > 1)) {
    // A device, a FIFO or a file known by several names: replacing it would
    // put a plain file in its place or part it from its other names.
    const int fd = ::open(target->c_str(), O_WRONLY | O_CLOEXEC | (S_ISREG(st.st_mode) ? O_TRUNC : 0));
    if (fd < 0) return system_error(errno);
    const bool ok = support::write_all(fd, content);
    const int e = errno;
    if (::close(fd) != 0 && ok) return system_error(errno);
    if (!ok) return system_error(e);
    return {};
  }
  StagedFile file;
  auto staged = file.open(*target, exists ? static_cast<int>(st.st_mode & 07777) : -1);
  if (staged && exists) file.keep_owner(st.st_uid, st.st_gid);
  if (staged) staged = file.write(content);
  if (staged) staged = file.commit();
  if (!staged) return file_error(std::move(staged.error()));
  return {};
}

}  // namespace qorv::cli
