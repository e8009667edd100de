#include "support/whole_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <random>
#include <utility>

#include "support/fd_io.h"

namespace qorv::support {

namespace fs = std::filesystem;

namespace {

std::unexpected<FileError> system_error(int e) { return std::unexpected(FileError{e, std::strerror(e)}); }

// The seed of the staged copies' names, from the kernel: std::random_device
// asks the processor (cpuid) first, which under a hypervisor costs more than
// the rest of writing a small file.
std::uint64_t name_seed() {
  std::uint64_t seed = 0;
  if (::getrandom(&seed, sizeof seed, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof seed))
    seed = static_cast<std::uint64_t>(std::random_device{}());
  return seed;
}

// A name for the staged copy that no other writer picks: the process and a
// random word, seeded once a thread and stepped by splitmix64 (seeding a
// Mersenne Twister's 312 words cost as much as writing a small file).
std::string stage_name(const fs::path& target) {
  static thread_local std::uint64_t state = name_seed();
  state += 0x9E3779B97F4A7C15ull;
  std::uint64_t word = state;
  word = (word ^ (word >> 30)) * 0xBF58476D1CE4E5B9ull;
  word = (word ^ (word >> 27)) * 0x94D049BB133111EBull;
  word ^= word >> 31;
  std::string name = ".";
  name += target.filename().native();
  name += ".tmp-";
  name += std::to_string(::getpid());
  name += '-';
  name += std::to_string(word);
  return name;
}

// A large buffer's pages made present in one call before read() fills
// them: one fault a page inside read() costs more. Where the kernel does not
// know the advice nothing changes.
void prefault(char* data, std::size_t bytes) {
  constexpr std::size_t kWorthIt = std::size_t{1} << 20;
  if (bytes < kWorthIt) return;
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto begin = (reinterpret_cast<std::uintptr_t>(data) + page - 1) & ~(page - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(page - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
}

// The one mapped playbook a SIGBUS may hit: a file cut short under its
// mapping faults on the pages past its new end. The handler puts a page of
// zeros in place of the lost one and marks the text cut, so the reading goes
// on and is judged again from a copy (PlaybookText::unchanged) instead of the
// process dying. A fault anywhere else goes to the disposition there was.
struct Watched {
  std::atomic<char*> begin{nullptr};
  std::atomic<std::size_t> size{0};
  std::atomic<bool> cut{false};
  std::size_t page = 0;
  struct sigaction before {};
};
Watched g_watched;

void on_bus(int sig, siginfo_t* info, void*) {
  char* const begin = g_watched.begin.load();
  auto* const at = static_cast<char*>(info->si_addr);
  if (begin != nullptr && at >= begin && at < begin + g_watched.size.load()) {
    void* const page = reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(at) & ~(g_watched.page - 1));
    if (::mmap(page, g_watched.page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
      g_watched.cut.store(true);
      return;
    }
  }
  // Not ours: the fault repeats under the disposition there was.
  ::sigaction(sig, &g_watched.before, nullptr);
}

// Takes the watch for [data, data + size); false when another mapping has it.
bool watch(char* data, std::size_t size) {
  static const bool installed = [] {
    g_watched.page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    struct sigaction sa {};
    sa.sa_sigaction = on_bus;
    sa.sa_flags = SA_SIGINFO;
    ::sigemptyset(&sa.sa_mask);
    return ::sigaction(SIGBUS, &sa, &g_watched.before) == 0;
  }();
  char* none = nullptr;
  if (!installed || !g_watched.begin.compare_exchange_strong(none, data)) return false;
  g_watched.size.store(size);
  g_watched.cut.store(false);
  return true;
}

void unwatch(const char* data) {
  if (g_watched.begin.load() != data) return;
  g_watched.size.store(0);
  g_watched.begin.store(nullptr);
}

}  // namespace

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

std::expected<std::string, FileError> read_regular_file(const char* path, std::size_t max_bytes,
                                                        void (*on_size)(std::size_t bytes)) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return system_error(errno);
  auto fail = [fd](FileError e) {
    ::close(fd);
    return std::unexpected(std::move(e));
  };
  auto too_large = [max_bytes] { return FileError{EFBIG, "larger than " + std::to_string(max_bytes) + " bytes", true}; };
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail({errno, std::strerror(errno)});
  if (S_ISDIR(st.st_mode)) return fail({EISDIR, std::strerror(EISDIR)});
  if (!S_ISREG(st.st_mode)) return fail({EINVAL, "not a regular file", true});
  if (static_cast<std::uint64_t>(st.st_size) > max_bytes) return fail(too_large());
  // One byte past the expected size lets the end be seen without growing;
  // a file that tells no size (/proc) starts with a page. The buffer is
  // never cleared first: read() writes each byte once.
  std::size_t room = 4096;
  if (st.st_size > 0) {
    if (on_size) on_size(static_cast<std::size_t>(st.st_size));
    room = static_cast<std::size_t>(st.st_size) + 1;
  }
  // A read that stops short exactly at the size fstat told is the end: the
  // read(2) of nothing that would confirm it costs a system call per file,
  // and a file that grew fills the spare byte and is read on.
  const std::size_t told = st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : SIZE_MAX;
  std::string text;
  std::size_t len = 0;
  int error = 0;
  bool at_end = false;
  for (;;) {
    text.resize_and_overwrite(room, [&](char* buf, std::size_t size) {
      prefault(buf + len, size - len);
      while (len < size && len <= max_bytes) {
        const ssize_t n = ::read(fd, buf + len, size - len);
        if (n == 0) {
          at_end = true;
          break;
        }
        if (n < 0) {
          if (errno == EINTR) continue;
          error = errno;
          break;
        }
        const bool short_read = static_cast<std::size_t>(n) < size - len;
        len += static_cast<std::size_t>(n);
        if (short_read && len == told) {
          at_end = true;
          break;
        }
      }
      return len;  // what was read stays; the rest is cut off
    });
    if (error != 0) return fail({error, std::strerror(error)});
    if (len > max_bytes) return fail(too_large());  // grew while being read
    if (at_end) break;
    room *= 2;
  }
  ::close(fd);
  return text;
}

std::expected<std::string, FileError> read_playbook_file(const fs::path& path, void (*on_size)(std::size_t bytes)) {
  auto text = read_regular_file(path, kMaxPlaybookBytes, on_size);
  if (!text && text.error().code == EFBIG) text.error().text = std::string(kPlaybookTooLarge);
  return text;
}

PlaybookText::PlaybookText(PlaybookText&& other) noexcept { *this = std::move(other); }

PlaybookText& PlaybookText::operator=(PlaybookText&& other) noexcept {
  if (this == &other) return *this;
  reset();
  copy_ = std::move(other.copy_);
  data_ = std::exchange(other.data_, nullptr);
  size_ = std::exchange(other.size_, 0);
  released_ = std::exchange(other.released_, 0);
  fd_ = std::exchange(other.fd_, -1);
  seen_ = other.seen_;
  return *this;
}

PlaybookText::~PlaybookText() { reset(); }

void PlaybookText::reset() {
  if (data_) {
    unwatch(data_);
    ::munmap(const_cast<char*>(data_), size_);
  }
  if (fd_ >= 0) ::close(fd_);
  data_ = nullptr;
  fd_ = -1;
  size_ = released_ = 0;
}

void PlaybookText::release_before(std::size_t offset) {
  // 64 KB a call: the peak stays a step above the tree, for 16 calls a MB.
  constexpr std::size_t kStep = std::size_t{64} << 10;
  if (!data_) return;
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t upto = std::min(offset, size_) & ~(page - 1);
  if (upto < released_ + kStep) return;
  ::madvise(const_cast<char*>(data_) + released_, upto - released_, MADV_DONTNEED);
  released_ = upto;
}

PlaybookText::Seen PlaybookText::seen_of(const struct ::stat& st) {
  return Seen{st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec, st.st_ctim.tv_sec, st.st_ctim.tv_nsec};
}

bool PlaybookText::unchanged() const {
  if (!data_) return true;
  struct stat st {};
  return !g_watched.cut.load() && ::fstat(fd_, &st) == 0 && seen_of(st) == seen_;
}

std::expected<void, FileError> PlaybookText::copy_out() {
  if (!data_) return {};
  constexpr std::size_t kChunk = std::size_t{1} << 20;
  std::string copy;
  for (std::size_t len = 0;;) {
    copy.resize(len + kChunk);
    const ssize_t n = ::pread(fd_, copy.data() + len, kChunk, static_cast<off_t>(len));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return system_error(errno);
    if (n == 0) {
      copy.resize(len);
      break;
    }
    len += static_cast<std::size_t>(n);
    if (len > kMaxPlaybookBytes) return std::unexpected(FileError{EFBIG, std::string(kPlaybookTooLarge), true});
  }
  reset();
  copy_ = std::move(copy);
  return {};
}

std::expected<PlaybookText, FileError> map_playbook_file(const fs::path& path) {
  // Below 64 KB a copy costs less than setting up a mapping; from 2 MB on
  // the copy's buffer is mostly huge pages, each cleared and mapped at
  // once, and costs less than mapping the file twice (checked, then lexed).
  constexpr off_t kWorthMapping = off_t{64} << 10;
  constexpr off_t kMapBelow = off_t{2} << 20;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  struct stat st {};
  if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= kWorthMapping &&
      st.st_size < kMapBelow) {
    const auto size = static_cast<std::size_t>(st.st_size);
    void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (data != MAP_FAILED && !watch(static_cast<char*>(data), size)) {
      ::munmap(data, size);
      data = MAP_FAILED;
    }
    if (data != MAP_FAILED) {
      PlaybookText text;
      text.data_ = static_cast<const char*>(data);
      text.size_ = size;
      text.fd_ = fd;
      text.seen_ = PlaybookText::seen_of(st);
      return text;
    }
  }
  if (fd >= 0) ::close(fd);
  // Anything else, and every refusal, as the reader has it.
  auto text = read_playbook_file(path);
  if (!text) return std::unexpected(std::move(text.error()));
  return PlaybookText(std::move(*text));
}

StagedFile::~StagedFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!tmp_.empty()) ::unlinkat(dir_ >= 0 ? dir_ : AT_FDCWD, tmp_.c_str(), 0);
  if (dir_ >= 0) ::close(dir_);
}

std::expected<void, FileError> StagedFile::open_at(int dir, std::string_view name, int mode) {
  dir_ = ::fcntl(dir, F_DUPFD_CLOEXEC, 0);
  if (dir_ < 0) return system_error(errno);
  target_ = std::string(name);
  return create(dir_, fs::path(), mode);
}

std::expected<void, FileError> StagedFile::open(const fs::path& target, int mode) {
  target_ = target;
  return create(AT_FDCWD, target.parent_path().empty() ? fs::path(".") : target.parent_path(), mode);
}

// A fresh name per try beside the target (O_EXCL never follows a planted link).
std::expected<void, FileError> StagedFile::create(int dir, const fs::path& prefix, int mode) {
  for (int attempt = 0; attempt < 8 && fd_ < 0; ++attempt) {
    tmp_ = prefix.empty() ? fs::path(stage_name(target_)) : prefix / stage_name(target_);
    fd_ = ::openat(dir, tmp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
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
  // Root writing a user's file, or a file the process already owns.
  if (fd_ >= 0 && (::geteuid() == 0 || uid == ::geteuid())) (void)!::fchown(fd_, uid, gid);
}

std::expected<void, FileError> StagedFile::write(std::string_view bytes) {
  if (fd_ < 0) return system_error(EBADF);
  if (!write_all(fd_, bytes)) return system_error(errno);
  return {};
}

std::expected<int, FileError> StagedFile::close_stage(bool durable) {
  if (fd_ < 0) return system_error(EBADF);
  if (durable && ::fsync(fd_) != 0) return system_error(errno);
  const int rc = ::close(fd_);
  fd_ = -1;
  if (rc != 0) return system_error(errno);
  return dir_ >= 0 ? dir_ : AT_FDCWD;
}

std::expected<void, FileError> StagedFile::commit(bool durable) {
  auto closed = close_stage(durable);
  if (!closed) return std::unexpected(std::move(closed.error()));
  const int dir = *closed;
  if (::renameat(dir, tmp_.c_str(), dir, target_.c_str()) != 0) return system_error(errno);
  tmp_.clear();
  return {};
}

std::expected<bool, FileError> StagedFile::commit_new(bool durable) {
  auto closed = close_stage(durable);
  if (!closed) return std::unexpected(std::move(closed.error()));
  const int dir = *closed;
  // A hard link never replaces what is there; the stage then goes.
  const bool linked = ::linkat(dir, tmp_.c_str(), dir, target_.c_str(), 0) == 0;
  if (linked || errno == EEXIST) {
    const bool placed = linked;
    ::unlinkat(dir, tmp_.c_str(), 0);
    tmp_.clear();
    return placed;
  }
  // Filesystems without hard links: a rename still places it whole.
  if (::renameat(dir, tmp_.c_str(), dir, target_.c_str()) != 0) return system_error(errno);
  tmp_.clear();
  return true;
}

std::expected<void, FileError> write_file_atomically(const fs::path& path, std::string_view content, bool durable) {
  auto target = resolve_links(path);
  if (!target) return std::unexpected(std::move(target.error()));
  struct stat st {};
  const bool exists = ::stat(target->c_str(), &st) == 0;
  if (!exists && errno != ENOENT) return system_error(errno);
  if (exists && S_ISDIR(st.st_mode)) return system_error(EISDIR);
  if (exists && !S_ISREG(st.st_mode)) return std::unexpected(FileError{0, "not a regular file"});

  StagedFile file;
  if (auto r = file.open(*target, exists ? static_cast<int>(st.st_mode & 07777) : -1); !r) return r;
  if (exists) file.keep_owner(st.st_uid, st.st_gid);
  if (auto r = file.write(content); !r) return r;
  return file.commit(durable);
}

}  // namespace qorv::support
