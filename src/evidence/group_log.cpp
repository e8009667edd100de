#include "evidence/group_log.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace qorv::evidence {

namespace {

static_assert(sizeof(std::atomic<std::uint32_t>) == 4, "a bell is a futex word");

void sleep_on(std::atomic<std::uint32_t>& bell, std::uint32_t seen) {
  ::syscall(SYS_futex, &bell, FUTEX_WAIT_PRIVATE, seen, nullptr, nullptr, 0);
}
void ring(std::atomic<std::uint32_t>& bell, int sleepers) {
  ::syscall(SYS_futex, &bell, FUTEX_WAKE_PRIVATE, sleepers, nullptr, nullptr, 0);
}

// Where the lines of a log's file end: at its first zero byte, or its size.
std::expected<std::uint64_t, int> lines_end(int fd, std::uint64_t size) {
  char buf[64 * 1024];
  for (std::uint64_t at = 0; at < size;) {
    const ssize_t n = ::pread(fd, buf, sizeof buf, static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(errno);
    if (n == 0) return at;
    if (const void* zero = std::memchr(buf, 0, static_cast<std::size_t>(n)))
      return at + static_cast<std::uint64_t>(static_cast<const char*>(zero) - buf);
    at += static_cast<std::uint64_t>(n);
  }
  return size;
}

}  // namespace

std::expected<std::unique_ptr<GroupLog>, std::string> GroupLog::open(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return std::unexpected(std::string(std::strerror(errno)));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int why = S_ISREG(st.st_mode) ? errno : EINVAL;
    ::close(fd);
    return std::unexpected(std::string(std::strerror(why)));
  }
  // The zeros after the lines go, and whatever a crash left past them.
  const auto end = lines_end(fd, static_cast<std::uint64_t>(st.st_size));
  if (!end || (*end != static_cast<std::uint64_t>(st.st_size) && ::ftruncate(fd, static_cast<off_t>(*end)) != 0)) {
    const int why = end ? errno : end.error();
    ::close(fd);
    return std::unexpected(std::string(std::strerror(why)));
  }
  return std::unique_ptr<GroupLog>(new GroupLog(fd, path, *end));
}

GroupLog::~GroupLog() {
  // What was written goes to the disk before the file is let go, without
  // the zeros ahead of it.
  (void)sync();
  (void)!::ftruncate(fd_, static_cast<off_t>(written_.load()));
  ::close(fd_);
}

bool GroupLog::write_at(std::uint64_t at, std::string_view bytes) {
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(at + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // What was written of them is cut off: the file ends where they began.
      const int why = errno;
      if (done != 0 && ::ftruncate(fd_, static_cast<off_t>(at)) == 0) room_ = at;
      errno = why;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

void GroupLog::make_room(std::uint64_t end) {
  constexpr std::uint64_t kRoom = std::uint64_t{1} << 20;
  // After a try the disk had no room for, the next waits a mebibyte of lines.
  if (end <= room_ || end < no_room_below_) return;
  static constexpr char kZeros[64 * 1024] = {};
  const std::uint64_t was = room_, to = (end + kRoom - 1) / kRoom * kRoom;
  for (std::uint64_t at = was; at < to;) {
    const std::uint64_t n = std::min<std::uint64_t>(sizeof kZeros, to - at);
    if (!write_at(at, std::string_view(kZeros, n))) {
      (void)!::ftruncate(fd_, static_cast<off_t>(was));  // none of them stays
      room_ = was;
      no_room_below_ = end + kRoom;
      return;
    }
    at += n;
  }
  room_ = to;
}

std::expected<std::uint64_t, int> GroupLog::append(std::string_view lines) {
  std::lock_guard g(write_lock_);
  // Under the lock: the ticket is the lines' end after these, and lines
  // the file could not take whole can be taken back (nothing else was
  // written after them).
  const std::uint64_t before = written_.load(std::memory_order_relaxed);
  // A disk too full for the zeros ahead still takes the lines themselves:
  // then they grow the file as they are written.
  make_room(before + lines.size());
  if (!write_at(before, lines)) return std::unexpected(errno);
  const std::uint64_t after = before + lines.size();
  room_ = std::max(room_, after);
  written_.store(after, std::memory_order_release);
  return after;
}

bool GroupLog::sync_to(std::uint64_t ticket) {
  {
    std::lock_guard g(lock_);
    if (synced_ >= ticket) return true;
  }
  return commit({});  // the next sync covers every line written before it
}

bool GroupLog::commit(std::string_view lines) {
  std::unique_lock lk(lock_);
  if (sync_error_ != 0) {
    errno = sync_error_;
    return false;
  }
  held_.append(lines);
  // The sync under way took its lines before these: the next one writes them.
  Waiter me;
  me.sync = started_ + 1;
  waiting_.push_back(&me);
  std::atomic<std::uint32_t>& bell = bells_[me.sync & 1];
  for (;;) {
    if (!syncing_) {
      run_sync(lk);  // this writer syncs for all waiting, itself among them
      break;
    }
    // Woken when the sync that covers these lines ends, or when the one
    // before it ends and the next is to start (then one of us runs it).
    const std::uint32_t seen = bell.load();
    lk.unlock();
    sleep_on(bell, seen);
    if (me.done.load()) break;
    lk.lock();
    if (me.done.load()) break;
  }
  if (lk.owns_lock()) lk.unlock();
  if (me.result == 0) return true;
  errno = me.result;
  return false;
}

void GroupLog::run_sync(std::unique_lock<std::mutex>& lk) {
  // The lines held, then every line in the file: one write, one sync.
  syncing_ = true;
  const std::uint64_t n = ++started_;
  std::string batch;
  batch.swap(held_);
  std::vector<Waiter*> covered;
  covered.swap(waiting_);
  lk.unlock();
  int err = 0;
  bool spent = false;
  if (!batch.empty())
    if (const auto t = append(batch); !t) err = t.error();
  const std::uint64_t target = written_.load(std::memory_order_acquire);
  bool synced = false;
  if (err == 0) {
    synced = true;
    if (::fdatasync(fd_) != 0) {
      err = errno;
      spent = true;
    }
  }
  lk.lock();
  syncing_ = false;
  if (synced) ++syncs_;
  if (err == 0) synced_ = std::max(synced_, target);
  if (spent) {
    // Nothing more is claimed synced: those waiting for the next sync learn it now.
    sync_error_ = err;
    held_.clear();
    for (Waiter* w : waiting_) covered.push_back(w);
    waiting_.clear();
  }
  // Everyone this sync covered (the caller among them) learns how it went,
  // with one wake for all; those of the next sync sleep on the other bell,
  // and one of them is woken to run it.
  const bool others = covered.size() > 1;
  for (Waiter* w : covered) {
    w->result = err;
    w->done.store(true);
  }
  std::atomic<std::uint32_t>& done = bells_[n & 1];
  std::atomic<std::uint32_t>& next = bells_[(n + 1) & 1];
  done.fetch_add(1);
  const bool more = !waiting_.empty() || spent;
  if (more) next.fetch_add(1);
  lk.unlock();
  if (more) ring(next, spent ? INT_MAX : 1);
  if (others) ring(done, INT_MAX);
}

std::uint64_t GroupLog::size() const { return written_.load(std::memory_order_acquire); }

std::uint64_t GroupLog::syncs() const {
  std::lock_guard g(lock_);
  return syncs_;
}

}  // namespace qorv::evidence
