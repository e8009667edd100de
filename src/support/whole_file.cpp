#include "support/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "support/fd_io.h"

namespace qorv::support {

namespace fs = std::filesystem;

namespace {

std::unexpected<FileError> system_error(int e) { return std::unexpected(FileError{e, std::strerror(e)}); }

// A name for the staged copy that no other writer picks.
std::string stage_name(const fs::path& target) {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  std::string name = ".";
  name += target.filename().native();
  name += ".tmp-";
  name += std::to_string(::getpid());
  name += '-';
  name += std::to_string(rng());
  return name;
}

// Where a write to `path` lands: symbolic links followed, also one whose
// target does not exist yet.
std::expected<fs::path, FileError> resolve_links(fs::path target) {
  for (int hops = 0;; ++hops) {
    struct stat ls {};
    if (::lstat(target.c_str(), &ls) != 0) {
      if (errno == ENOENT) return target;
      return system_error(errno);
    }
    if (!S_ISLNK(ls.st_mode)) return target;
    if (hops == 40) return system_error(ELOOP);
    std::error_code ec;
    const fs::path link = fs::read_symlink(target, ec);
    if (ec) return system_error(ec.value());
    target = link.is_absolute() ? link : target.parent_path() / link;
  }
}

}  // namespace

std::expected<std::string, FileError> read_regular_file(const fs::path& path, std::size_t max_bytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return system_error(errno);
  auto fail = [fd](FileError e) {
    ::close(fd);
    return std::unexpected(std::move(e));
  };
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail({errno, std::strerror(errno)});
  if (S_ISDIR(st.st_mode)) return fail({EISDIR, std::strerror(EISDIR)});
  if (!S_ISREG(st.st_mode)) return fail({0, "not a regular file"});
  const std::string too_large = "larger than " + std::to_string(max_bytes) + " bytes";
  if (static_cast<std::uint64_t>(st.st_size) > max_bytes) return fail({0, too_large});
  std::string text;
  char buf[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail({errno, std::strerror(errno)});
    }
    text.append(buf, static_cast<std::size_t>(n));
    if (text.size() > max_bytes) return fail({0, too_large});  // grew while being read
  }
  ::close(fd);
  return text;
}

std::expected<void, FileError> write_file_atomically(const fs::path& path, std::string_view content) {
  auto target = resolve_links(path);
  if (!target) return std::unexpected(std::move(target.error()));
  struct stat st {};
  const bool exists = ::stat(target->c_str(), &st) == 0;
  if (!exists && errno != ENOENT) return system_error(errno);
  if (exists && S_ISDIR(st.st_mode)) return system_error(EISDIR);
  if (exists && !S_ISREG(st.st_mode)) return std::unexpected(FileError{0, "not a regular file"});

  const fs::path dir = target->parent_path().empty() ? fs::path(".") : target->parent_path();
  fs::path tmp;
  int fd = -1;
  for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
    tmp = dir / stage_name(*target);
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return system_error(errno);
  auto fail = [&](int e) {
    if (fd >= 0) ::close(fd);
    ::unlink(tmp.c_str());
    return system_error(e);
  };
  if (exists) {
    if (::fchmod(fd, st.st_mode & 07777) != 0) return fail(errno);
    // Only where the process may set it (root editing a user's project).
    if (::geteuid() == 0 || st.st_uid == ::geteuid()) (void)!::fchown(fd, st.st_uid, st.st_gid);
  }
  if (!write_all(fd, content)) return fail(errno);
  const int rc = ::close(fd);
  fd = -1;
  if (rc != 0) return fail(errno);
  if (::rename(tmp.c_str(), target->c_str()) != 0) return fail(errno);
  return {};
}

}  // namespace qorv::support
