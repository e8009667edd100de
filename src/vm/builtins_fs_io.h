#pragma once
// Whole-file reads and writes shared by the file and data-format builtins.
// Every failure is a value; a path holding a NUL byte always fails (the
// operating system would silently cut it).
#include <optional>
#include <string>
#include <string_view>

namespace qorv::vm::stdlib {

// The path as a C string, or nothing when it holds a NUL byte.
inline std::optional<std::string> os_path(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return std::nullopt;
  return std::string(path);
}

// Closes the descriptor when the scope ends.
struct Fd {
  int fd;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd();
};

// Opens with open(2) flags; never blocks on a FIFO while opening. -1 on failure.
int open_path(std::string_view path, int flags);
// Whole file as bytes; nothing when it cannot be opened or read.
std::optional<std::string> read_file_bytes(std::string_view path);
// Whole file as UTF-8 text; nothing when unreadable or not valid UTF-8.
std::optional<std::string> read_file_text(std::string_view path);
// Creates (0666 before the umask) or truncates, then writes everything.
bool write_file(std::string_view path, std::string_view data);
// Appends, creating when absent. False when the file cannot be opened or
// not everything was written.
bool append_file(std::string_view path, std::string_view data);

}  // namespace qorv::vm::stdlib
