#pragma once
// Whole-file reads and writes shared by the file and data-format builtins.
// Every failure is a value; a path holding a NUL byte always fails (the
// operating system would silently cut it). Reads are bounded and stop with
// the run; changes go through the guard rails of the builtin context.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "vm/stdlib.h"

namespace qorv::vm::stdlib {

// The most a builtin reads of one file: as much as a playbook may hold.
inline constexpr std::size_t kMaxReadBytes = std::size_t{64} << 20;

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

// Opens for reading (open(2) flags); -1 on failure. The descriptor stays
// non-blocking: a FIFO, a terminal or a device never holds the open or a
// read past the run's stop flag and deadline (read through wait_ready).
int open_path(std::string_view path, int flags);

// Waits until `fd` is ready for `events` (poll(2)), a short slice at a time,
// checking the stop flag and the deadline between slices. False when the
// run must end first (a deadline passed sets ctx.deadline_hit) or poll fails.
bool wait_ready(int fd, short events, const Context& ctx);
// Writes everything to `fd` (made non-blocking), waiting as wait_ready does
// while a pipe or a terminal takes nothing. False when a write fails or the
// run must end.
bool write_bounded(int fd, std::string_view data, const Context& ctx);

// Reads the open descriptor to its end in blocks, handing each to `sink`.
// False when a read fails, the run is asked to stop, or more than
// kMaxReadBytes arrive; for the last, `who` prints one line that says so.
bool read_bounded(int fd, std::string_view who, std::string_view path, const Context& ctx,
                  const std::function<void(std::string_view)>& sink);
// Whole file as bytes or as UTF-8 text; nothing when it cannot be opened or
// read, is too long, or (text) is not valid UTF-8. `who` names the builtin.
std::optional<std::string> read_file_bytes(std::string_view path, std::string_view who, const Context& ctx);
std::optional<std::string> read_file_text(std::string_view path, std::string_view who, const Context& ctx);

// Opens for a change through the context's guard rails (see file_rails.h);
// -1 on failure. A guard rail's refusal is left in ctx.refusal.
int open_for_write(std::string_view path, int flags, const Context& ctx);
// Creates (0666 before the umask) or truncates, then writes everything.
bool write_file(std::string_view path, std::string_view data, const Context& ctx);
// Appends, creating when absent. False when the file cannot be opened or
// not everything was written.
bool append_file(std::string_view path, std::string_view data, const Context& ctx);

// Leaves the refusal of a change of `path` in the context.
void refuse(const Context& ctx, std::string_view verb, std::string_view path);

}  // namespace qorv::vm::stdlib
