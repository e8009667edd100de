/*
 * Carries whole files between descriptors and memory under the run's stop flag and deadline. A
 * read goes from open_path through read_file_pieces to read_bounded, which hands blocks to a sink;
 * the byte and text readers are layers on top. A write gets its descriptor from a FileChange
 * through open_for_write and gives it to finish_write, which writes, syncs and closes in that
 * order. Both directions wait in wait_ready when a descriptor is not ready.
 */
#include "values/builtins_fs_io.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <utility>

#include "stdlib/codecs.h"
#include "support/fd_io.h"
#include "support/terminal_safe.h"
#include "values/builtin_policy.h"
#include "values/file_rails.h"

namespace qorv::vm::stdlib {

Fd::~Fd() {
  if (fd >= 0) ::close(fd);
}

int open_path(std::string_view path, int flags) {
  auto p = os_path(path);
  if (!p) return -1;
  // O_NONBLOCK keeps a FIFO without a peer from hanging the open, and a
  // read of an idle FIFO, terminal or device from outliving the run.
  int fd;
  // A signal can interrupt the open before it yields a descriptor, so EINTR alone is retried.
  do {
    fd = ::open(p->c_str(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

bool wait_ready(int fd, short events, const Context& ctx) {
  using clock = std::chrono::steady_clock;
  // Long enough to cost nothing, short enough that a stop is seen at once.
  constexpr auto kSlice = std::chrono::milliseconds(50);
  for (;;) {
    if (ctx.interrupt && ctx.interrupt->load(std::memory_order_relaxed) != 0) return false;
    auto wait = kSlice;
    if (ctx.deadline != clock::time_point::max()) {
      const auto left = ctx.deadline - clock::now();
      if (left <= clock::duration::zero()) {
        ctx.deadline_hit = true;
        return false;
      }
      // Rounded up, since 0.4 ms left cut to 0 would make poll return at once and spin until the
      // deadline. With 120 ms left the slice stays 50; with 0.4 ms it is 1.
      wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(left));
    }
    pollfd p{fd, events, 0};
    const int r = ::poll(&p, 1, static_cast<int>(wait.count()));
    if (r > 0) return true;  // ready, or an error or hang-up the next call reports
    if (r < 0 && errno != EINTR) return false;
  }
}

bool write_bounded(int fd, std::string_view data, const Context& ctx) {
  // A blocking write could sit in the kernel past a stop. O_NONBLOCK belongs to the open file
  // description, so duplicates of fd see it too, and it is left set.
  if (const int fl = ::fcntl(fd, F_GETFL); fl >= 0 && !(fl & O_NONBLOCK)) ::fcntl(fd, F_SETFL, fl | O_NONBLOCK);
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        if (!wait_ready(fd, POLLOUT, ctx)) return false;
        continue;
      }
      return false;
    }
    if (n == 0) {  // nothing taken and no error: it would never end
      errno = EIO;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

namespace {

void say_too_long(std::string_view who, std::string_view path, const Context& ctx) {
  std::string line = "[";
  line += who;
  line += "] '";
  support::append_terminal_safe(line, path);
  line += "' holds more than 64 MiB: not read";
  ctx.print_line(line);
}

}  // namespace

bool read_bounded(int fd, std::string_view who, std::string_view path, const Context& ctx,
                  const std::function<void(std::string_view)>& sink) {
  char buf[65536];
  std::size_t total = 0;
  for (;;) {
    // Checked before each block, because a file that always has data never gets to wait_ready.
    if (ctx.interrupt && ctx.interrupt->load(std::memory_order_relaxed) != 0) return false;
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      if ((errno == EAGAIN || errno == EWOULDBLOCK) && wait_ready(fd, POLLIN, ctx)) continue;
      return false;
    }
    if (n == 0) return true;
    total += static_cast<std::size_t>(n);
    // Counted before the sink sees the block, so the sink gets at most 64 MiB; exactly that much
    // still passes. Earlier blocks are already handed over, so after false the sink's data may be
    // partial.
    if (total > kMaxReadBytes) {
      say_too_long(who, path, ctx);
      return false;
    }
    sink(std::string_view(buf, static_cast<std::size_t>(n)));
  }
}

bool read_file_pieces(std::string_view path, std::string_view who, const Context& ctx,
                      const std::function<void(std::size_t)>& size,
                      const std::function<void(std::string_view)>& sink) {
  Fd f(open_path(path, O_RDONLY));
  if (f.fd < 0) return false;
  struct stat st{};
  // Only a regular file with a size above zero is announced; pipes and files that report 0 are
  // read to their end. The size is a hint: the file may grow, so read_bounded counts again.
  if (::fstat(f.fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    // A file already past the bound is not read at all.
    if (static_cast<std::uint64_t>(st.st_size) > kMaxReadBytes) {
      say_too_long(who, path, ctx);
      return false;
    }
    size(static_cast<std::size_t>(st.st_size));
  }
  return read_bounded(f.fd, who, path, ctx, sink);
}

std::optional<std::string> read_file_bytes(std::string_view path, std::string_view who, const Context& ctx) {
  std::string out;
  if (!read_file_pieces(
          path, who, ctx, [&](std::size_t n) { out.reserve(n); }, [&](std::string_view b) { out += b; }))
    return std::nullopt;
  return out;
}

std::optional<std::string> read_file_text(std::string_view path, std::string_view who, const Context& ctx) {
  auto bytes = read_file_bytes(path, who, ctx);
  // Checked on the joined bytes, as a character of several bytes may straddle two blocks.
  if (!bytes || !qorv::stdlib::is_valid_utf8(*bytes)) return std::nullopt;
  return bytes;
}

JudgedChange::JudgedChange(const Context& ctx, ChangeKind kind, std::string_view first, std::string_view second) {
  if (ctx.change) {
    change_ = ctx.change;
  } else {
    // change_ then points into own_, so this object has to stay where it was built. With
    // ctx.change set, kind and paths go unused.
    own_.emplace(ctx.rails, kind, first, second);
    change_ = &*own_;
  }
}

bool change_failed(const Context& ctx, std::string why) {
  if (!ctx.failure) ctx.failure = std::move(why);
  return false;
}

bool change_failed(const Context& ctx, int error) {
  // A write cut short by the run's end says so rather than what the cut left in errno.
  if (ctx.interrupt && ctx.interrupt->load(std::memory_order_relaxed) != 0)
    return change_failed(ctx, "a stop signal came during the act; it may not have completed");
  if (ctx.deadline_hit) return change_failed(ctx, "the run's time limit came during the act; it may not have completed");
  // Error 0 becomes EIO, because strerror(0) would describe a success.
  return change_failed(ctx, std::string(std::strerror(error ? error : EIO)));
}

bool settle(const FileOutcome& o, const Context& ctx) {
  if (o.verdict == FileVerdict::Refused) {
    if (!ctx.refusal) ctx.refusal = o.refusal;
    return false;
  }
  if (o.verdict == FileVerdict::Failed) return change_failed(ctx, o.error);
  return true;
}

int open_for_write(const FileChange& change, int flags, const Context& ctx) {
  const FileOutcome o = change.open(flags | O_WRONLY);
  return settle(o, ctx) ? o.fd : -1;
}

int open_for_write(std::string_view path, int flags, const Context& ctx) {
  const JudgedChange change(ctx, ChangeKind::Write, path);
  return open_for_write(*change, flags, ctx);
}

bool finish_write(int fd, std::string_view data, const Context& ctx) {
  Fd f(fd);
  if (!write_bounded(f.fd, data, ctx)) return change_failed(ctx, errno);
  struct stat st {};
  // Pipes and terminals cannot be synced, so they skip this. On an early return f still owns the
  // descriptor and closes it.
  if (::fstat(f.fd, &st) == 0 && S_ISREG(st.st_mode) && ::fdatasync(f.fd) != 0) return change_failed(ctx, errno);
  // Taken out of f before closing: a second close by the destructor could hit a descriptor another
  // thread just opened under the same number.
  const int closing = std::exchange(f.fd, -1);
  // After EINTR Linux has already released the descriptor, so it is neither retried nor counted as
  // a failure.
  if (::close(closing) != 0 && errno != EINTR) return change_failed(ctx, errno);
  return true;
}

bool write_file(std::string_view path, std::string_view data, const Context& ctx) {
  const int fd = open_for_write(path, O_CREAT | O_TRUNC, ctx);
  return fd >= 0 && finish_write(fd, data, ctx);
}

bool append_file(std::string_view path, std::string_view data, const Context& ctx) {
  const int fd = open_for_write(path, O_CREAT | O_APPEND, ctx);
  return fd >= 0 && finish_write(fd, data, ctx);
}

}  // namespace qorv::vm::stdlib
