#include "evidence/journal.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "evidence/json.h"
#include "evidence/record_json.h"

namespace qorv::evidence {

namespace {

constexpr std::size_t kHoldBytes = 64 * 1024;
// Room kept past the last whole line for the end line (the longest is
// about 170 bytes): a journal that meets a file size limit or a full disk
// can still say why the run ended.
constexpr std::uint64_t kEndRoom = 512;
// What is allocated ahead at a time: one call per few pieces at most.
constexpr std::uint64_t kAllocateAhead = 8192;

std::uint64_t file_size_limit() {
  rlimit lim{};
  if (::getrlimit(RLIMIT_FSIZE, &lim) != 0 || lim.rlim_cur == RLIM_INFINITY) return UINT64_MAX;
  return static_cast<std::uint64_t>(lim.rlim_cur);
}

void append_record_line(std::string& out, std::string_view tag, std::string_view detail, std::uint64_t timestamp_ms,
                        const Digest& link, std::string_view details) {
  append_record(out, RecordForm::Line, {tag, detail, details, timestamp_ms}, link);
}

}  // namespace

std::string journal_record_line(std::string_view tag, std::string_view detail, std::uint64_t timestamp_ms,
                                const Digest& link, std::string_view details) {
  std::string line;
  append_record_line(line, tag, detail, timestamp_ms, link, details);
  return line;
}

Journal::~Journal() { close(); }

Journal::Journal(Journal&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      size_(other.size_),
      failed_(other.failed_),
      path_(std::exchange(other.path_, {})),
      header_(std::move(other.header_)),
      on_open_(std::move(other.on_open_)),
      writer_(std::move(other.writer_)),
      pending_(std::move(other.pending_)),
      unwritten_(std::exchange(other.unwritten_, 0)),
      failed_errno_(other.failed_errno_),
      size_limit_(other.size_limit_),
      allocated_to_(other.allocated_to_),
      no_allocation_(other.no_allocation_) {}

Journal& Journal::operator=(Journal&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
    size_ = other.size_;
    failed_ = other.failed_;
    path_ = std::exchange(other.path_, {});
    header_ = std::move(other.header_);
    on_open_ = std::move(other.on_open_);
    writer_ = std::move(other.writer_);
    pending_ = std::move(other.pending_);
    unwritten_ = std::exchange(other.unwritten_, 0);
    failed_errno_ = other.failed_errno_;
    size_limit_ = other.size_limit_;
    allocated_to_ = other.allocated_to_;
    no_allocation_ = other.no_allocation_;
  }
  return *this;
}

namespace {

std::string header_line(std::string_view source_file, std::uint64_t started_ms) {
  Metadata header;
  header.emplace("journal", kJournalMagic);
  header.emplace("source_file", source_file);
  header.emplace("started_ms", started_ms);
  std::string line = to_json(support::JsonValue(std::move(header)));
  line += '\n';
  return line;
}

// O_EXCL: a name already there is another run's or a planted file, never
// ours to truncate. O_APPEND: every line lands at the end, also one a
// signal handler adds.
int create_exclusive(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0644);
  // Held while the run records: a journal that is locked is a run still
  // going. An open file description's lock, which a reader asks about
  // without taking it: a probe that took a lock, even for an instant,
  // could meet this one being taken and leave a live run's journal
  // looking abandoned.
  if (fd >= 0) {
    struct flock held {};
    held.l_type = F_WRLCK;
    held.l_whence = SEEK_SET;
    (void)::fcntl(fd, F_OFD_SETLK, &held);
  }
  return fd;
}

}  // namespace

Journal Journal::deferred(std::string path, std::string_view source_file, std::uint64_t started_ms,
                          std::function<void(int)> on_open) {
  Journal j;
  j.path_ = std::move(path);
  j.header_ = header_line(source_file, started_ms);
  j.on_open_ = std::move(on_open);
  return j;
}

bool Journal::open_deferred() {
  const int fd = create_exclusive(path_);
  if (fd < 0) return false;
  fd_ = fd;
  path_.clear();
  size_limit_ = file_size_limit();
  if (on_open_) on_open_(fd_);
  return true;
}

std::expected<Journal, std::string> Journal::create(const std::string& path, std::string_view source_file,
                                                    std::uint64_t started_ms) {
  const int fd = create_exclusive(path);
  if (fd < 0) return std::unexpected(std::string(std::strerror(errno)));
  Journal j;
  j.fd_ = fd;
  j.size_limit_ = file_size_limit();
  if (!j.put(header_line(source_file, started_ms))) return std::unexpected(std::string(std::strerror(errno)));
  return j;
}

bool Journal::put(std::string_view line, bool end) {
  if (writer_) {
    if (!writer_(line)) return false;
    size_ += line.size();
    return true;
  }
  const std::size_t whole = line.size();
  // What the file size limit leaves is the end line's (SIGXFSZ is ignored:
  // the write would fail with EFBIG, here it fails before it); so is the
  // last room the disk has.
  if (!end && size_ + whole + kEndRoom > size_limit_) {
    errno = EFBIG;
    return false;
  }
  if (!end && !allocate_to(size_ + whole + kEndRoom)) return false;
  // One write(2) for a line; a short write (a full disk) is finished if it can be.
  while (!line.empty()) {
    const ssize_t n = ::write(fd_, line.data(), line.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      // A line the file could not take whole is taken back: the journal
      // ends at its last whole line, so what follows (an end line) still
      // reads, and the piece is in no chain.
      const int saved = errno;
      if (line.size() != whole) (void)!::ftruncate(fd_, static_cast<off_t>(size_));
      errno = saved;
      return false;
    }
    line.remove_prefix(static_cast<std::size_t>(n));
  }
  size_ += whole;
  return true;
}

bool Journal::allocate_to(std::uint64_t to) {
  if (no_allocation_ || allocated_to_ >= to) return true;
  // Blocks past the end, the size unchanged, some ahead: a disk that fills
  // up still has the end line's room in this file.
  const auto allocate = [&](std::uint64_t upto) {
    return ::fallocate(fd_, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(size_), static_cast<off_t>(upto - size_)) == 0;
  };
  if (allocate(to + kAllocateAhead)) {
    allocated_to_ = to + kAllocateAhead;
    return true;
  }
  if (errno == EOPNOTSUPP || errno == ENOSYS) {
    no_allocation_ = true;
    return true;
  }
  if (allocate(to)) {
    allocated_to_ = to;
    return true;
  }
  // The disk is full: the piece is not written, the room already held stays the end line's.
  return false;
}

std::string journal_failure_text(int err) {
  const std::string why = std::strerror(err);
  switch (err) {
    case EFBIG: return "ended by the file size limit (SIGXFSZ): the evidence journal could not take more (" + why + ")";
    case ENOSPC:
    case EDQUOT: return "ended by a full disk: the evidence journal could not take more (" + why + ")";
    default: return "ended because the evidence journal could not be written (" + why + ")";
  }
}

bool Journal::append(std::string_view tag, std::string_view detail, std::uint64_t timestamp_ms, const Digest& link,
                     Act act, std::string_view details) {
  if (std::string* line = line_buffer()) append_record_line(*line, tag, detail, timestamp_ms, link, details);
  return end_piece(act);
}

std::string* Journal::line_buffer() {
  // Written in place, not built as a value: one line per piece of evidence.
  return failed_ || (fd_ < 0 && path_.empty() && !writer_) ? nullptr : &pending_;
}

bool Journal::end_piece(Act act) {
  ++unwritten_;
  if (failed_) {
    errno = failed_errno_;
    return false;
  }
  if (fd_ < 0 && path_.empty() && !writer_) {
    errno = EBADF;
    return false;
  }
  // Held pieces are bounded: the run's memory, and what a kill can take back.
  if (act == Act::Inside && pending_.size() < kHoldBytes) return true;
  return write_pending();
}

bool Journal::write_pending() {
  if (pending_.empty()) return true;
  bool ok = true;
  if (fd_ < 0 && !writer_) {
    // The header goes with the first pieces: the file never holds a header alone.
    ok = open_deferred();
    if (ok) pending_.insert(0, header_);
  }
  ok = ok && put(pending_);
  pending_.clear();
  if (!ok) {
    failed_ = true;
    failed_errno_ = errno;
    return false;
  }
  unwritten_ = 0;
  return true;
}

bool Journal::flush() {
  if (failed_) {
    errno = failed_errno_;
    return unwritten_ == 0;
  }
  return write_pending();
}

std::string journal_header_line(std::string_view source_file, std::uint64_t started_ms) {
  return header_line(source_file, started_ms);
}

std::string journal_end_line(std::string_view why) {
  Metadata end;
  end.emplace("end", why);
  std::string line = to_json(support::JsonValue(std::move(end)));
  line += '\n';
  return line;
}

bool Journal::end(std::string_view why) {
  if (!failed_) (void)write_pending();
  // Never an end line alone: a file whose header could not be written
  // stays empty, which reads as no record.
  return (fd_ >= 0 || writer_) && size_ > 0 && put(journal_end_line(why), true);
}

bool Journal::sync() {
  if (!failed_ && !write_pending()) return false;
  if (writer_) return true;  // the shared log's owner syncs it
  return fd_ >= 0 && ::fsync(fd_) == 0;
}

bool journal_in_use(int fd) {
  struct flock probe {};
  probe.l_type = F_RDLCK;
  probe.l_whence = SEEK_SET;
  return ::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
}

void Journal::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  path_.clear();
  writer_ = nullptr;
  pending_.clear();
}

}  // namespace qorv::evidence
