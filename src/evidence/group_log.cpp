#include "evidence/group_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace qorv::evidence {

namespace {

// Zeros go in one page at a time: a larger write gives the page cache
// larger folios, and every later append of a few hundred bytes would then
// dirty (and its sync write back) a whole folio; a 400-byte write into a
// page written whole took three times as long on this machine.
constexpr std::size_t kZeroBlock = 4096;

// Writes zeros over [from, to); false (errno set) when the disk would not.
bool write_zeros(int fd, std::uint64_t from, std::uint64_t to) {
  static const std::array<char, kZeroBlock> zeros{};
  while (from < to) {
    // Up to the next page boundary, so later pieces start on one.
    const std::uint64_t page_end = (from / kZeroBlock + 1) * kZeroBlock;
    const std::size_t n = static_cast<std::size_t>(std::min(to, page_end) - from);
    const ssize_t w = ::pwrite(fd, zeros.data(), n, static_cast<off_t>(from));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    from += static_cast<std::uint64_t>(w);
  }
  return true;
}

// Where the lines of the file open on `fd` end: after its last byte that is
// not zero.
std::expected<std::uint64_t, int> end_of_lines(int fd, std::uint64_t size) {
  std::array<char, 4096> buf;
  std::uint64_t end = size;
  while (end > 0) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(end, buf.size()));
    const ssize_t r = ::pread(fd, buf.data(), n, static_cast<off_t>(end - n));
    if (r < 0 && errno == EINTR) continue;
    if (r != static_cast<ssize_t>(n)) return std::unexpected(r < 0 ? errno : EIO);
    const std::string_view block(buf.data(), n);
    if (const auto last = block.find_last_not_of('\0'); last != std::string_view::npos) return end - n + last + 1;
    end -= n;
  }
  return 0;
}

}  // namespace

std::string_view log_lines(std::string_view text) {
  const auto last = text.find_last_not_of('\0');
  return last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
}

std::expected<std::unique_ptr<GroupLog>, std::string> GroupLog::open(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return std::unexpected(std::string(std::strerror(errno)));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int why = S_ISREG(st.st_mode) ? errno : EINVAL;
    ::close(fd);
    return std::unexpected(std::string(std::strerror(why)));
  }
  const auto size = static_cast<std::uint64_t>(st.st_size);
  const auto lines = end_of_lines(fd, size);
  if (!lines) {
    ::close(fd);
    return std::unexpected(std::string(std::strerror(lines.error())));
  }
  return std::unique_ptr<GroupLog>(new GroupLog(fd, path, *lines, size));
}

GroupLog::GroupLog(int fd, std::string path, std::uint64_t lines, std::uint64_t file)
    : fd_(fd),
      path_(std::move(path)),
      written_(lines),
      allocated_(file),
      synced_(lines) {}

GroupLog::~GroupLog() {
  // What was written goes to the disk before the file is let go; the zeros
  // ahead go (were they to stay after a crash, they are still no lines).
  if (sync_error_.load() == 0 && synced_.load() < written_) (void)::fdatasync(fd_);
  if (allocated_ > written_) (void)!::ftruncate(fd_, static_cast<off_t>(written_));
  ::close(fd_);
}

bool GroupLog::zero_ahead(std::uint64_t end) {
  const std::uint64_t to = (end + kAhead + kZeroBlock - 1) / kZeroBlock * kZeroBlock;
  if (write_zeros(fd_, allocated_, to)) {
    allocated_ = to;
    return true;
  }
  // The disk is short: what was added goes, and lines grow the file from now on.
  (void)!::ftruncate(fd_, static_cast<off_t>(allocated_));
  return false;
}

void GroupLog::take_back(std::uint64_t from, std::uint64_t to) {
  if (to <= from) return;
  if (write_zeros(fd_, from, to)) {
    allocated_ = std::max(allocated_, to);
    return;
  }
  (void)!::ftruncate(fd_, static_cast<off_t>(from));
  allocated_ = from;
}

std::expected<std::uint64_t, int> GroupLog::append(std::string_view lines) {
  std::lock_guard g(lock_);
  // Under the lock: the ticket is the lines' end, and a line the file
  // could not take whole can be taken back (nothing was appended after it).
  const std::uint64_t at = written_;
  if (ahead_ && at + lines.size() > allocated_) ahead_ = zero_ahead(at + lines.size());
  std::size_t done = 0;
  while (done < lines.size()) {
    const ssize_t n = ::pwrite(fd_, lines.data() + done, lines.size() - done, static_cast<off_t>(at + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      const int why = errno;
      take_back(at, at + done);
      errno = why;
      return std::unexpected(why);
    }
    done += static_cast<std::size_t>(n);
  }
  written_ += lines.size();
  allocated_ = std::max(allocated_, written_);
  return written_;
}

bool GroupLog::sync_to(std::uint64_t ticket) {
  if (synced_.load(std::memory_order_acquire) >= ticket) return true;
  std::unique_lock lk(lock_);
  ticket = std::min(ticket, written_);  // no sync covers more than was written
  for (;;) {
    if (synced_.load(std::memory_order_acquire) >= ticket) return true;
    if (const int why = sync_error_.load(); why != 0) {
      errno = why;
      return false;
    }
    const auto cover = std::find_if(in_flight_.begin(), in_flight_.end(),
                                    [&](const InFlight& f) { return f.target >= ticket; });
    if (cover != in_flight_.end()) {
      // Asleep until that sync ends; it wakes its own waiters alone.
      auto& word = done_[cover->number % done_.size()];
      const std::uint32_t seen = word.load(std::memory_order_acquire);
      lk.unlock();
      word.wait(seen, std::memory_order_acquire);
      if (synced_.load(std::memory_order_acquire) >= ticket) return true;
      lk.lock();
      continue;
    }
    if (in_flight_.size() < kMostInFlight) {
      run_sync(lk);
      continue;
    }
    const std::uint32_t seen = room_.load(std::memory_order_acquire);
    ++waiting_room_;
    lk.unlock();
    room_.wait(seen, std::memory_order_acquire);
    lk.lock();
    --waiting_room_;
  }
}

void GroupLog::run_sync(std::unique_lock<std::mutex>& lk) {
  // Covers every line written so far, also those of writers yet to wait.
  const InFlight sync{started_++, written_};
  in_flight_.push_back(sync);
  lk.unlock();
  const int r = ::fdatasync(fd_);
  const int why = errno;
  lk.lock();
  std::erase_if(in_flight_, [&](const InFlight& f) { return f.number == sync.number; });
  ++syncs_;
  if (r == 0) {
    if (synced_.load(std::memory_order_relaxed) < sync.target) synced_.store(sync.target, std::memory_order_release);
  } else {
    sync_error_.store(why);
  }
  auto& word = done_[sync.number % done_.size()];
  word.fetch_add(1, std::memory_order_release);
  word.notify_all();
  if (waiting_room_ > 0 || r != 0) {
    room_.fetch_add(1, std::memory_order_release);
    room_.notify_all();
  }
  if (r != 0)
    for (auto& w : done_) {  // no sync follows: every waiter learns it now
      w.fetch_add(1, std::memory_order_release);
      w.notify_all();
    }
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
