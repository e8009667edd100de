#pragma once
// The evidence journal: a run's evidence appended to a file as it is made,
// one line per piece and one write(2) per line, before the act it records.
// What the kernel holds survives any end of the process (a second signal,
// SIGKILL, a crash); a run that ends normally seals it into the cache and
// removes it, so a journal that is still there is a run that did not finish.
//
// Lines (JSON, one object each):
//   {"journal":"qorv evidence journal 1","source_file":...,"started_ms":N}
//   {"tag":...,"detail":...,"timestamp_ms":N,"hash":"<link hash, hex>"}   one per piece
//   {"end":"<why the run ended without sealing>"}                       at most one, last
// The link hashes chain as the guard's chain does, so the journal is
// verified link by link like the cache.
#include <cstdint>
#include <expected>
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

  // Creates `path` (replacing what is there) and writes the header line.
  // The error text says why it could not.
  static std::expected<Journal, std::string> create(const std::string& path, std::string_view source_file,
                                                    std::uint64_t started_ms);

  // Takes over a descriptor open for writing; its header is the caller's.
  static Journal adopt(int fd) {
    Journal j;
    j.fd_ = fd;
    return j;
  }

  bool is_open() const { return fd_ >= 0; }
  int fd() const { return fd_; }

  // One piece: its line in one write(2). False (errno set) when the line
  // could not be written whole.
  bool append(std::string_view tag, std::string_view detail, std::uint64_t timestamp_ms, const Digest& link);
  // The end line, for a run that ends without sealing.
  bool end(std::string_view why);
  // Hands what was written to the disk.
  bool sync();
  void close();

 private:
  bool put(std::string_view line);
  int fd_ = -1;
  std::string line_;  // scratch, kept to spare an allocation per piece
};

// Whether the journal open on `fd` belongs to a run still recording (its
// writer holds a lock on it while it lives).
bool journal_in_use(int fd);

// The end line as bytes, for a signal handler that can only write(2).
std::string journal_end_line(std::string_view why);

}  // namespace qorv::evidence
