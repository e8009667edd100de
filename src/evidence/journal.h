#pragma once
// The evidence journal: a run's evidence appended to a file as it is made,
// before the act it records. A piece whose act reaches outside the process
// (a file changed) is written at once, with the pieces held before it, in
// one write(2); a piece whose act stays inside until the run shows it (an
// alert's line, a simulated action) may be held, and is written before the
// run shows anything, at the latest when 64 KiB are held. What the kernel
// holds survives any end of the process (a second signal, SIGKILL, a
// crash); a run that ends normally seals it into the cache and removes it,
// so a journal that is still there is a run that did not finish.
//
// Lines (JSON, one object each):
//   {"journal":"qorv evidence journal 1","source_file":...,"started_ms":N}
//   {"tag":...,"detail":...,"timestamp_ms":N,"hash":"<link hash, hex>"}   one per piece
//   {"end":"<why the run ended without sealing>"}                       at most one, last
// The link hashes chain as the guard's chain does, so the journal is
// verified link by link like the cache.
#include <unistd.h>

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "evidence/digest.h"

namespace qorv::evidence {

inline constexpr std::string_view kJournalMagic = "qorv evidence journal 1";

class Journal {
 public:
  Journal() = default;
  ~Journal();
  Journal(Journal&& other) noexcept;
  Journal& operator=(Journal&& other) noexcept;
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  // Creates `path`, which must not exist yet (a name already there is
  // never truncated or replaced), and writes the header line. The error
  // text says why it could not.
  static std::expected<Journal, std::string> create(const std::string& path, std::string_view source_file,
                                                    std::uint64_t started_ms);
  // The same file made at the first piece, header and piece in one
  // write(2): a run that records nothing creates no file and pays nothing.
  // `on_open` hears the descriptor once it exists.
  static Journal deferred(std::string path, std::string_view source_file, std::uint64_t started_ms,
                          std::function<void(int)> on_open = {});

  // Lines go to `write` (whole lines, one call where a file would get one
  // write(2)) in place of a file of the journal's own: a log that many runs
  // share, whose owner syncs it and keeps its header and end lines.
  using Writer = std::function<bool(std::string_view)>;
  static Journal to_writer(Writer write) {
    Journal j;
    j.writer_ = std::move(write);
    return j;
  }

  // Takes over a descriptor open for writing; its header is the caller's.
  static Journal adopt(int fd) {
    Journal j;
    j.fd_ = fd;
    const off_t end = ::lseek(fd, 0, SEEK_END);
    j.size_ = end > 0 ? static_cast<std::uint64_t>(end) : 0;
    return j;
  }

  // Whether any piece reached the file.
  bool started() const { return fd_ >= 0 || (writer_ && size_ > 0); }
  // Whether a piece could not be written (the run then did nothing more).
  bool failed() const { return failed_; }
  // The errno of that write.
  int failure() const { return failed_errno_; }
  int fd() const { return fd_; }

  // Whether a piece's act stays inside the process until the run shows it.
  enum class Act : std::uint8_t { Outside, Inside };
  // One piece. An Outside piece is written now, with those held, in one
  // write(2); an Inside one may be held. False (errno set) when what was
  // to be written could not be written whole: unwritten() then counts the
  // pieces lost, this one included, and the journal takes nothing more.
  // `details`: the piece's details as canonical JSON, or empty (then the
  // line has no "details" member).
  bool append(std::string_view tag, std::string_view detail, std::uint64_t timestamp_ms, const Digest& link,
              Act act = Act::Outside, std::string_view details = {});
  // The same in two steps, for a line written in place (EvidenceLog::add
  // hashes the piece's link over it): the buffer the piece's whole line is
  // appended to, none when the journal takes nothing more; then the piece
  // is taken as append takes it (and fails as append fails).
  std::string* line_buffer();
  bool end_piece(Act act);
  // Writes the pieces held; false (errno set) as for append.
  bool flush();
  // Pieces appended and not (yet) in the file: held, or lost to a failure
  // until the caller forgets them.
  std::size_t unwritten() const { return unwritten_; }
  // For the caller that took the lost pieces back out of its record.
  void forget_unwritten() { unwritten_ = 0; }
  // The end line, for a run that ends without sealing (the pieces held
  // first); none in a file that holds no whole line.
  bool end(std::string_view why);
  // Hands what was written to the disk (the pieces held first).
  bool sync();
  void close();

 private:
  // `end`: the end line, which may use the room kept for it.
  bool put(std::string_view line, bool end = false);
  // Has the file system hold the file's blocks up to `to` bytes (where it
  // can): false (errno set) when the disk cannot.
  bool allocate_to(std::uint64_t to);
  // Writes `pending_`; on failure the pieces in it are lost.
  bool write_pending();
  // Creates the deferred file; false (errno set) when it cannot.
  bool open_deferred();
  int fd_ = -1;
  std::uint64_t size_ = 0;  // bytes of whole lines written
  bool failed_ = false;
  std::string path_;    // a deferred journal not made yet
  std::string header_;  // its header line
  std::function<void(int)> on_open_;
  Writer writer_;  // set: lines go there, not to fd_
  std::string pending_;  // lines of pieces held, whole
  std::size_t unwritten_ = 0;
  int failed_errno_ = 0;
  std::uint64_t size_limit_ = UINT64_MAX;  // the process's file size limit when the file was made
  std::uint64_t allocated_to_ = 0;         // bytes the file system holds for the file
  bool no_allocation_ = false;             // the file system cannot allocate ahead
};

// Why a run ended when its journal could not take a piece (errno `err`),
// as its end line says it.
std::string journal_failure_text(int err);

// Whether the journal open on `fd` belongs to a run still recording (its
// writer holds a lock on it while it lives).
bool journal_in_use(int fd);

// The end line as bytes, for a signal handler that can only write(2).
std::string journal_end_line(std::string_view why);
// The header and record lines exactly as the journal writes them (with
// their line feed): a line read back must be byte for byte one of these.
std::string journal_header_line(std::string_view source_file, std::uint64_t started_ms);
std::string journal_record_line(std::string_view tag, std::string_view detail, std::uint64_t timestamp_ms,
                                const Digest& link, std::string_view details = {});

}  // namespace qorv::evidence
