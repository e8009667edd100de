#include "cli/output_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "support/fd_io.h"

namespace qorv::cli {

namespace {

std::unexpected<Report> system_error(int e) { return std::unexpected(Report::wrap(std::strerror(e))); }

}  // namespace

StagedFile::~StagedFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!tmp_.empty()) ::unlink(tmp_.c_str());
}

Result<> StagedFile::open(const Path& path, int mode) {
  path_ = path;
  const Path dir = path.parent_path().empty() ? Path(".") : path.parent_path();
  std::random_device rd;
  for (int attempt = 0; attempt < 8 && fd_ < 0; ++attempt) {
    tmp_ = (dir / fmt::format(".{}.tmp-{}-{:08x}", path.filename().native(), ::getpid(), rd())).native();
    fd_ = ::open(tmp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ < 0 && errno != EEXIST) break;
  }
  if (fd_ < 0) {
    const int e = errno;
    tmp_.clear();
    return system_error(e);
  }
  if (mode >= 0 && ::fchmod(fd_, static_cast<mode_t>(mode)) != 0) return system_error(errno);
  return {};
}

void StagedFile::keep_owner(uid_t uid, gid_t gid) {
  // Only where the process may set it (root exporting a user's file).
  if (fd_ >= 0 && (::geteuid() == 0 || uid == ::geteuid())) (void)!::fchown(fd_, uid, gid);
}

Result<> StagedFile::write(std::string_view bytes) {
  if (fd_ < 0) return system_error(EBADF);
  if (!support::write_all(fd_, bytes)) return system_error(errno);
  return {};
}

Result<> StagedFile::commit() {
  if (fd_ < 0) return system_error(EBADF);
  const int rc = ::close(fd_);
  fd_ = -1;
  if (rc != 0) return system_error(errno);
  if (std::rename(tmp_.c_str(), path_.c_str()) != 0) return system_error(errno);
  tmp_.clear();
  return {};
}

Result<> write_output_file(const Path& path, std::string_view content) {
  // Follow symbolic links to the name that is finally written.
  Path target = path;
  for (int hops = 0;; ++hops) {
    struct stat ls {};
    if (::lstat(target.c_str(), &ls) != 0) {
      if (errno == ENOENT) break;  // a new file (perhaps a link's target)
      return system_error(errno);
    }
    if (!S_ISLNK(ls.st_mode)) break;
    if (hops == 40) return system_error(ELOOP);
    std::error_code ec;
    const Path link = std::filesystem::read_symlink(target, ec);
    if (ec) return system_error(ec.value());
    target = link.is_absolute() ? link : target.parent_path() / link;
  }

  struct stat st {};
  if (::stat(target.c_str(), &st) != 0) {
    if (errno != ENOENT) return system_error(errno);
    StagedFile file;
    if (auto r = file.open(target); !r) return r;
    if (auto r = file.write(content); !r) return r;
    return file.commit();
  }
  if (S_ISDIR(st.st_mode)) return system_error(EISDIR);
  if (!S_ISREG(st.st_mode) || st.st_nlink > 1) {
    // A device, a FIFO or a file known by several names: replacing it would
    // put a plain file in its place or part it from its other names.
    const int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | (S_ISREG(st.st_mode) ? O_TRUNC : 0));
    if (fd < 0) return system_error(errno);
    const bool ok = support::write_all(fd, content);
    const int e = errno;
    if (::close(fd) != 0 && ok) return system_error(errno);
    if (!ok) return system_error(e);
    return {};
  }
  StagedFile file;
  if (auto r = file.open(target, static_cast<int>(st.st_mode & 07777)); !r) return r;
  file.keep_owner(st.st_uid, st.st_gid);
  if (auto r = file.write(content); !r) return r;
  return file.commit();
}

}  // namespace qorv::cli
