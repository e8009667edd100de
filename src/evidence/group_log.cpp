#include "evidence/group_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qorv::evidence {

std::expected<std::unique_ptr<GroupLog>, std::string> GroupLog::open(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return std::unexpected(std::string(std::strerror(errno)));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int why = S_ISREG(st.st_mode) ? errno : EINVAL;
    ::close(fd);
    return std::unexpected(std::string(std::strerror(why)));
  }
  return std::unique_ptr<GroupLog>(new GroupLog(fd, path, static_cast<std::uint64_t>(st.st_size)));
}

GroupLog::~GroupLog() {
  // What was written goes to the disk before the file is let go.
  (void)sync();
  ::close(fd_);
}

std::expected<std::uint64_t, int> GroupLog::append(std::string_view lines) {
  std::lock_guard g(lock_);
  // Under the lock: the ticket is the file's size after these lines, and a
  // line the file could not take whole can be taken back (nothing else was
  // appended after it).
  std::string_view rest = lines;
  while (!rest.empty()) {
    const ssize_t n = ::write(fd_, rest.data(), rest.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      const int why = errno;
      if (rest.size() != lines.size()) (void)!::ftruncate(fd_, static_cast<off_t>(written_));
      errno = why;
      return std::unexpected(why);
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  written_ += lines.size();
  return written_;
}

bool GroupLog::sync_to(std::uint64_t ticket) {
  std::unique_lock lk(lock_);
  while (synced_ < ticket) {
    if (sync_error_ != 0) break;
    if (syncing_) {
      synced_cv_.wait(lk);
      continue;
    }
    // This writer syncs for all: every line written so far is covered.
    syncing_ = true;
    const std::uint64_t target = written_;
    lk.unlock();
    const int r = ::fdatasync(fd_);
    const int why = errno;
    lk.lock();
    syncing_ = false;
    ++syncs_;
    if (r == 0)
      synced_ = std::max(synced_, target);
    else
      sync_error_ = why;
    synced_cv_.notify_all();
  }
  if (synced_ >= ticket) return true;
  errno = sync_error_;
  return false;
}

std::uint64_t GroupLog::size() const {
  std::lock_guard g(lock_);
  return written_;
}

std::uint64_t GroupLog::syncs() const {
  std::lock_guard g(lock_);
  return syncs_;
}

}  // namespace qorv::evidence
