#include "evidence/group_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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
  std::lock_guard g(write_lock_);
  // Under the lock: the ticket is the file's size after these lines, and a
  // line the file could not take whole can be taken back (nothing else was
  // appended after it).
  const std::uint64_t before = written_.load(std::memory_order_relaxed);
  std::string_view rest = lines;
  while (!rest.empty()) {
    const ssize_t n = ::write(fd_, rest.data(), rest.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      const int why = errno;
      if (rest.size() != lines.size()) (void)!::ftruncate(fd_, static_cast<off_t>(before));
      errno = why;
      return std::unexpected(why);
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  const std::uint64_t after = before + lines.size();
  written_.store(after, std::memory_order_release);
  return after;
}

bool GroupLog::sync_to(std::uint64_t ticket) {
  {
    std::lock_guard g(sync_lock_);
    if (synced_ >= ticket) return true;
  }
  return commit({});  // the next sync covers every line written before it
}

bool GroupLog::commit(std::string_view lines) {
  std::unique_lock lk(sync_lock_);
  if (sync_error_ != 0) {
    errno = sync_error_;
    return false;
  }
  held_.append(lines);
  // The sync under way took its lines before these: the next one writes them.
  Waiter me{started_ + 1};
  while (me.result < 0) {
    if (syncing_) {
      auto& cv = synced_cv_[me.sync & 1];
      waiters_.push_back(&me);
      cv.wait(lk, [&] { return me.result >= 0 || !syncing_; });
      if (me.result < 0) std::erase(waiters_, &me);
      continue;
    }
    // This writer syncs for all: the lines held, then every line in the file.
    syncing_ = true;
    const std::uint64_t n = ++started_;
    batch_.swap(held_);
    lk.unlock();
    int err = 0;
    bool spent = false;
    if (!batch_.empty())
      if (const auto t = append(batch_); !t) err = t.error();
    const std::uint64_t target = written_.load(std::memory_order_acquire);
    bool synced = false;
    if (err == 0) {
      synced = true;
      if (::fdatasync(fd_) != 0) {
        err = errno;
        spent = true;
      }
    }
    batch_.clear();
    lk.lock();
    syncing_ = false;
    if (synced) ++syncs_;
    if (err == 0) synced_ = std::max(synced_, target);
    if (spent) sync_error_ = err;
    // Everyone waiting for this sync learns how it went; they are all on
    // one variable, and those of the next sync on the other.
    std::erase_if(waiters_, [&](Waiter* w) {
      if (w->sync > n && !spent) return false;
      w->result = err;
      return true;
    });
    const bool next = !waiters_.empty();
    if (me.sync <= n) me.result = err;
    lk.unlock();
    synced_cv_[n & 1].notify_all();
    if (spent)
      synced_cv_[(n + 1) & 1].notify_all();
    else if (next)
      synced_cv_[(n + 1) & 1].notify_one();  // one of them runs the next sync
    if (me.result >= 0) break;
    lk.lock();
  }
  if (me.result == 0) return true;
  errno = me.result;
  return false;
}

std::uint64_t GroupLog::size() const { return written_.load(std::memory_order_acquire); }

std::uint64_t GroupLog::syncs() const {
  std::lock_guard g(sync_lock_);
  return syncs_;
}

}  // namespace qorv::evidence
