#pragma once
// The daemon's record of handled events: every pair (event id, playbook)
// that acted, kept for good, so that no restart, working directory or count
// of events makes an id act again.
//
// In memory: a sorted array of the pairs handled (16 bytes of the pair's
// digest and the time it was handled), beside a hash table of the newest
// ones that is merged into it now and then, and the pairs running now.
// On disk, in one directory per project (`open`):
//   lock                 held (flock) by the one daemon that uses the record
//   index                the sorted array as it was at the last compaction
//   journal-<seq>        the log since then, shared by every run (group
//                        commit): a claim line per pair, synced before its
//                        run acts; each run's pieces of evidence, marked with
//                        its number, written before their acts; an end line
//                        saying whether the pair counts as handled
//   cut-short-<seq>      a log that held runs a kill cut short, kept for
//                        what it shows (their pairs are in the index)
// A log past its size is compacted: its pairs go into a new index (written
// aside, synced and renamed into place) and it is removed once no run
// writes to it. Older entries are compacted, never dropped; when the index
// would pass its size, new pairs are refused (nothing acts unrecorded).
#include <array>
#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "evidence/group_log.h"
#include "evidence/journal.h"

namespace qorv::daemon {

using Path = std::filesystem::path;

// A pair (event id, playbook) as the first 16 bytes of its digest: an id
// of any length takes 16 bytes.
using HandledKey = std::array<std::uint8_t, 16>;
HandledKey handled_key(std::string_view event_id, std::string_view playbook);

// Bytes of one pair in the index: its key and the time it was handled.
inline constexpr std::size_t kIndexEntryBytes = 24;
struct RecordLimits {
  // The index of handled pairs: 64 MiB, 2.79 million pairs.
  std::size_t index_bytes = std::size_t{64} << 20;
  // A log is compacted into the index past this size, and a quarter of
  // the index's: each compaction writes the whole index, so its bytes
  // written stay within four for each byte of log however many pairs it holds.
  std::size_t log_bytes = std::size_t{4} << 20;
  // Pairs handled since the last merge into the sorted array, at least:
  // a merge builds the whole array again, so it waits for a good share of it.
  std::size_t merge_at_least = 65536;
  // Logs that held runs cut short, kept up to this size; the oldest goes.
  std::size_t cut_short_bytes = std::size_t{16} << 20;
};

class EventRecord {
 public:
  explicit EventRecord(RecordLimits limits = {});
  ~EventRecord();
  EventRecord(const EventRecord&) = delete;
  EventRecord& operator=(const EventRecord&) = delete;

  // Keeps the record in `dir` from now on (made when missing): takes its
  // lock, reads the index and the logs back and compacts them. The number
  // of pairs on record, or why the directory cannot serve.
  std::expected<std::size_t, std::string> open(const Path& dir);
  bool on_disk() const { return log_ != nullptr; }

  enum class State : std::uint8_t { Claimed, Handled, Running, Full };
  struct Claim {
    State state;
    std::uint64_t at_ms = 0;  // Handled, Running: when the pair was claimed
  };
  // Takes the pair for one run, unless it was handled or runs now.
  Claim claim(const HandledKey& key, std::uint64_t now_ms);

  // One run on record: its number and the log it writes to.
  struct Run;
  struct Claimed {
    HandledKey key;
    std::string_view playbook;
  };
  // The claims of one event on disk before any of them acts: one line each,
  // written together, and the wait for the sync that covers them. The runs
  // in the order given; the text says why they could not be kept (the
  // claims are then given up).
  std::expected<std::vector<std::shared_ptr<Run>>, std::string> begin(std::string_view event_id,
                                                                     const std::vector<Claimed>& claims,
                                                                     std::uint64_t now_ms);
  // Where the run's pieces go before their acts; none for a record kept in
  // memory only.
  std::optional<evidence::Journal> journal(const std::shared_ptr<Run>& run);
  // The run's end: the pair handled (`done`) or free again, and the end
  // line naming how the run ended (not waited for: the next sync covers it).
  void end(const std::shared_ptr<Run>& run, const HandledKey& key, std::string_view ending, bool done);
  // Gives up a claim that never began a run.
  void release(const HandledKey& key);

  // Why no new pair can be claimed (the index is full); none while one can.
  std::optional<std::string> full() const;
  // Where the record is kept; empty in memory.
  const Path& dir() const { return dir_; }

 public:
  // A pair in the sorted array (and the index).
  struct Entry {
    HandledKey key;
    std::uint64_t at_ms;
  };

 private:
  struct KeyHash {
    std::size_t operator()(const HandledKey& k) const noexcept;
  };
  using Table = std::unordered_map<HandledKey, std::uint64_t, KeyHash>;
  using Sorted = std::shared_ptr<const std::vector<Entry>>;
  class Log;

  std::optional<std::uint64_t> handled_at(const HandledKey& key) const;  // under lock_
  void handled(const HandledKey& key, std::uint64_t at_ms);             // under lock_
  void forget(const HandledKey& key);                                   // under lock_
  // Moves the pairs handled lately into a new sorted array, built without
  // the lock; none when a merge is under way.
  void merge_recent();
  // A merge's three steps: begun under lock_ (recent_ becomes merging_),
  // the array built from what it took without the lock (one merge at a
  // time, merge_lock_), and ended under lock_ (`done`: merging_'s pairs,
  // to let go of outside the lock).
  struct MergeStart {
    Sorted base;
    std::vector<HandledKey> given_up;  // gone_ as it was
  };
  MergeStart start_merge();
  std::vector<Entry> build_merge(const MergeStart& start) const;
  void finish_merge(std::vector<Entry> merged, const MergeStart& start, Table& done);
  std::size_t count() const { return sorted_->size() + merging_.size() + recent_.size() + running_.size(); }
  // A new log when the current one is past its size, and its pairs into the index.
  void compact_if_due();
  std::expected<void, std::string> write_index(const std::vector<Entry>& entries);
  std::expected<std::shared_ptr<Log>, std::string> new_log();
  // A log read back: its number, its name and the bytes of its lines.
  struct ReadLog {
    std::uint64_t seq;
    std::string name;
    std::size_t lines;
  };
  std::expected<void, std::string> read_back(std::vector<ReadLog>& logs, std::vector<std::uint64_t>& cut_short);
  void bound_cut_short();

  RecordLimits limits_;
  mutable std::mutex lock_;
  Sorted sorted_ = std::make_shared<const std::vector<Entry>>();  // by key; replaced whole, never changed
  Table recent_;   // handled since the last merge began
  Table merging_;  // handled before it, being merged into a new sorted_
  // Pairs given up (free again) that sorted_ or merging_ still holds,
  // until a merge leaves them out.
  std::unordered_set<HandledKey, KeyHash> gone_;
  std::mutex merge_lock_;  // one merge at a time
  Table running_;              // claimed, their runs not ended
  std::shared_ptr<Log> log_;   // the log new runs write to (under lock_)
  std::uint64_t next_seq_ = 0;
  std::uint64_t next_run_ = 0;
  std::mutex compact_lock_;  // one compaction at a time
  std::atomic<std::uint64_t> compact_at_{0};  // the log's size that calls for one
  void index_written(std::size_t pairs) {
    compact_at_.store(limits_.log_bytes + pairs * kIndexEntryBytes / 4, std::memory_order_relaxed);
  }
  Path dir_;
  int dir_fd_ = -1;
  int lock_fd_ = -1;
};

}  // namespace qorv::daemon
