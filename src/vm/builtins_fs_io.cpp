/*
 * Reads and writes whole files through POSIX descriptors. Every open goes through open_path, and
 * Fd closes the result on each way out; failures come back as an empty optional or false.
 */
#include "vm/builtins_fs_io.h"

#include "support/fd_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "stdlib/codecs.h"

namespace qorv::vm::stdlib {

Fd::~Fd() {
  // A failed open is held as -1 and must not be closed.
  if (fd >= 0) ::close(fd);
}

int open_path(std::string_view path, int flags) {
  auto p = os_path(path);
  if (!p) return -1;
  // O_NONBLOCK keeps a FIFO without a peer from hanging the open; the
  // descriptor is switched back to blocking for the reads and writes.
  int fd;
  do {
    fd = ::open(p->c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  int fl = ::fcntl(fd, F_GETFL);
  if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  return fd;
}

std::optional<std::string> read_file_bytes(std::string_view path) {
  Fd f(open_path(path, O_RDONLY));
  if (f.fd < 0) return std::nullopt;
  std::string out;
  struct stat st{};
  // The size is only a hint to save reallocations; the loop below reads until end of file,
  // whatever fstat said.
  if (::fstat(f.fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
    out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(f.fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

std::optional<std::string> read_file_text(std::string_view path) {
  auto bytes = read_file_bytes(path);
  // Text that is not UTF-8 gives the same empty result as an unreadable file.
  if (!bytes || !qorv::stdlib::is_valid_utf8(*bytes)) return std::nullopt;
  return bytes;
}

bool write_file(std::string_view path, std::string_view data) {
  // O_TRUNC empties the file at the open, so a write that then fails leaves it empty or partial.
  Fd f(open_path(path, O_WRONLY | O_CREAT | O_TRUNC));
  return f.fd >= 0 && support::write_all(f.fd, data);
}

bool append_file(std::string_view path, std::string_view data) {
  Fd f(open_path(path, O_WRONLY | O_CREAT | O_APPEND));
  return f.fd >= 0 && support::write_all(f.fd, data);
}

}  // namespace qorv::vm::stdlib
