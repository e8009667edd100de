#pragma once
// Whole-file reads and writes shared by the file and data-format builtins.
// Every failure is a value; a path holding a NUL byte always fails (the
// operating system would silently cut it). Reads are bounded and stop with
// the run; changes go through the guard rails of the builtin context.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "values/file_rails.h"
#include "values/stdlib.h"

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
// A file's bytes piece by piece as read_file_bytes reads them, told its size
// first when it is a regular file; false when it cannot be read whole.
bool read_file_pieces(std::string_view path, std::string_view who, const Context& ctx,
                      const std::function<void(std::size_t)>& size,
                      const std::function<void(std::string_view)>& sink);
std::optional<std::string> read_file_bytes(std::string_view path, std::string_view who, const Context& ctx);
std::optional<std::string> read_file_text(std::string_view path, std::string_view who, const Context& ctx);

// The change of files of one call: the one the guard judged and recorded
// (ctx.change), or one judged here on `kind` and the paths.
class JudgedChange {
 public:
  JudgedChange(const Context& ctx, ChangeKind kind, std::string_view first, std::string_view second = {});
  const FileChange& operator*() const { return *change_; }
  const FileChange* operator->() const { return change_; }

 private:
  std::optional<FileChange> own_;
  const FileChange* change_;
};

// Notes in the context why a change did not complete (the first reason
// stays); false, for the caller's answer.
bool change_failed(const Context& ctx, std::string why);
bool change_failed(const Context& ctx, int error);
// What a change came to: a refusal is left for the guard to raise, a
// failure noted. True when it was done.
bool settle(const FileOutcome& o, const Context& ctx);

// Opens the change's file for writing (see FileChange::open); -1 on failure
// or refusal, which are noted in the context.
int open_for_write(const FileChange& change, int flags, const Context& ctx);
int open_for_write(std::string_view path, int flags, const Context& ctx);
// Writes everything to the open file, makes it durable (a regular file) and
// closes it; a short write, a failed sync and a failed close (a full disk
// may show only there) are failures. Takes the descriptor over.
bool finish_write(int fd, std::string_view data, const Context& ctx);
// Creates (0666 before the umask) or truncates, then writes everything.
bool write_file(std::string_view path, std::string_view data, const Context& ctx);
// Appends, creating when absent. False when the file cannot be opened or
// not everything was written.
bool append_file(std::string_view path, std::string_view data, const Context& ctx);

// TMPDIR, or /tmp.
std::string temp_dir_text();
// The file fs_tempfile makes: "<temp dir>/<prefix>_<new uuid>".
std::string tempfile_path(std::string_view prefix);

}  // namespace qorv::vm::stdlib
