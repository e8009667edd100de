#pragma once
// Whole-file reads and replacements for the files the system keeps for the
// user (manifests, project skeletons): a reader that never blocks on a FIFO
// or reads a device without end, and a writer that never leaves half a file.
#include <sys/types.h>

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace qorv::support {

struct FileError {
  int code = 0;          // errno; EINVAL or EFBIG for a refusal of our own
  std::string text;      // the system's error text, or ours
  bool refused = false;  // ours: not a regular file, or larger than allowed
};

// The whole content of a regular file of at most `max_bytes` bytes, read
// into one buffer of its size. A FIFO or a device is refused at once
// (EINVAL) instead of blocking or reading without end, a directory fails
// with EISDIR, a larger file (also one that grows while read) with EFBIG.
// `on_size`, when given, learns the size before the buffer is allocated.
std::expected<std::string, FileError> read_regular_file(const char* path, std::size_t max_bytes,
                                                        void (*on_size)(std::size_t bytes) = nullptr);
inline std::expected<std::string, FileError> read_regular_file(const std::filesystem::path& path, std::size_t max_bytes,
                                                               void (*on_size)(std::size_t bytes) = nullptr) {
  return read_regular_file(path.c_str(), max_bytes, on_size);
}

// A playbook larger than this is a mistake: its tree alone would take
// gigabytes. Every road that reads one from a file refuses it, saying why.
inline constexpr std::size_t kMaxPlaybookBytes = std::size_t{64} << 20;
inline constexpr std::string_view kPlaybookTooLarge = "larger than the 64 MiB a playbook may be";

// A playbook's whole text, read as read_regular_file reads it; one larger
// than kMaxPlaybookBytes is refused (EFBIG) with kPlaybookTooLarge as text.
std::expected<std::string, FileError> read_playbook_file(const std::filesystem::path& path,
                                                         void (*on_size)(std::size_t bytes) = nullptr);

// Where a write to `path` lands: symbolic links followed, also one whose
// target does not exist yet.
std::expected<std::filesystem::path, FileError> resolve_links(std::filesystem::path path);

// A file written through a temporary file in its directory and renamed over
// the target by commit(), so a crash or a full disk never leaves half of it.
// An uncommitted stage is removed.
class StagedFile {
 public:
  StagedFile() = default;
  ~StagedFile();
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  // `mode` < 0: the usual 0666 less the umask; else exactly these bits.
  std::expected<void, FileError> open(const std::filesystem::path& target, int mode = -1);
  // The same for the entry `name` of an open directory: staged and renamed
  // there, whatever later happens to the directory's path.
  std::expected<void, FileError> open_at(int dir, std::string_view name, int mode = -1);
  void keep_owner(uid_t uid, gid_t gid);  // only where the process may set it
  std::expected<void, FileError> write(std::string_view bytes);
  std::expected<void, FileError> commit(bool durable = false);
  // Places the file only where nothing stands yet: true when placed, false
  // when an entry of that name was there first (the stage is removed).
  std::expected<bool, FileError> commit_new(bool durable = false);

 private:
  std::expected<void, FileError> create(int dir, const std::filesystem::path& prefix, int mode);
  // Flushes (durable) and closes the stage; the directory its names are in.
  std::expected<int, FileError> close_stage(bool durable);
  std::filesystem::path target_;
  std::filesystem::path tmp_;
  int fd_ = -1;
  int dir_ = -1;  // open_at: a copy of the directory descriptor; target_ and tmp_ are names in it
};

// Writes `content` to a new file beside the target and renames it over the
// target, so readers see the old file or the new one, never a mix. The
// target is what `path` names after following symbolic links (a manifest
// kept elsewhere behind a link stays there). An existing file keeps its
// permission bits and, where the process may set it, its owner; a new one
// gets 0666 less the umask. Anything but a regular file in the way is
// refused, not replaced. `durable`: the content reaches the disk before the
// rename, for a file a crash must not empty (a user's source).
std::expected<void, FileError> write_file_atomically(const std::filesystem::path& path, std::string_view content,
                                                     bool durable = false);

}  // namespace qorv::support
