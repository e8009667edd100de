#pragma once
// Whole-file reads and replacements for the files the system keeps for the
// user (manifests, project skeletons): a reader that never blocks on a FIFO
// or reads a device without end, and a writer that never leaves half a file.
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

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

// A playbook's text as the pages of its file, for a command that reads it
// once, front to back: on this VM every fresh page of a buffer costs tens of
// microseconds to fault in and clear, which for a large playbook was a
// fifth of `guard`; the file's own cached pages are mapped many at a time.
// Small and large files and what is not a regular file are read as
// read_playbook_file reads them (same refusals). The file may change under
// the mapping while it is read: `unchanged()` tells the reader whether to
// trust what it saw. A file cut short meanwhile reads as zeros past its new
// end (no SIGBUS). One text is mapped at a time; another is read whole.
class PlaybookText {
 public:
  PlaybookText() = default;
  explicit PlaybookText(std::string text) : copy_(std::move(text)) {}
  PlaybookText(PlaybookText&& other) noexcept;
  PlaybookText& operator=(PlaybookText&& other) noexcept;
  PlaybookText(const PlaybookText&) = delete;
  PlaybookText& operator=(const PlaybookText&) = delete;
  ~PlaybookText();

  std::string_view view() const { return data_ ? std::string_view(data_, size_) : std::string_view(copy_); }
  bool mapped() const { return data_ != nullptr; }
  // Lets the process's hold on the pages wholly before `offset` go, a step
  // at a time; a later read of them maps them again from the file.
  void release_before(std::size_t offset);
  // For the next reading from the start: its pages are let go again.
  void read_again() { released_ = 0; }
  // False when the file's size or times moved since it was mapped, or it
  // was cut short under the mapping.
  bool unchanged() const;
  // The file's whole text as it is now, copied from the file that was
  // mapped (even if its name has gone since) in place of the mapping.
  std::expected<void, FileError> copy_out();

 private:
  friend std::expected<PlaybookText, FileError> map_playbook_file(const std::filesystem::path& path);
  void reset();
  struct Seen {
    ::off_t size = 0;
    long mtime_s = 0, mtime_ns = 0, ctime_s = 0, ctime_ns = 0;
    friend bool operator==(const Seen&, const Seen&) = default;
  };
  static Seen seen_of(const struct ::stat& st);
  std::string copy_;
  const char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t released_ = 0;
  int fd_ = -1;
  Seen seen_;
};
std::expected<PlaybookText, FileError> map_playbook_file(const std::filesystem::path& path);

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
