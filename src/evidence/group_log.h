#pragma once
// An append-only log that many writers share and sync together (group
// commit): each append is one write(2) and gives a ticket; a writer that
// needs its lines on the disk waits for a sync that covers its ticket, and
// one fdatasync covers every line written before it.
//
// A writer that no sync in flight covers runs one itself, for every line
// written so far, while fewer than kMostInFlight run; one that a sync in
// flight covers sleeps until that sync ends. Each sync wakes its own
// waiters alone, and none of them takes a lock to go on: waking every
// waiter on one lock and condition made about a dozen thread switches an
// event, and a switch is dear on this machine's virtual processors. No file
// is opened or closed per append.
//
// The file is kept filled with zeros ahead of its lines (written, not
// fallocate's unwritten extents): an append then lands in blocks the file
// already has, and its sync writes the data with no change of size or
// extents for the file system to write and wait for (an appending sync on
// this ext4 wrote the data, then the blocks it took and the inode, one
// after the other, before the flush; within the zeros only the inode's
// time stamps remain, at most once a clock tick). Lines never hold a zero byte, so a reader takes
// the lines up to the last line feed; the zeros after it (and any line a
// crash tore, zeros in it) are no lines.
#include <sys/types.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace qorv::evidence {

class GroupLog {
 public:
  // Zeros kept ahead of the lines: the file grows by at least this much at
  // a time.
  static constexpr std::uint64_t kAhead = std::uint64_t{1} << 20;
  // Syncs in flight at once. A writer that no sync in flight covers starts
  // one at once while fewer run (its pages go out while the other's flush
  // is under way; the kernel queues the flushes); past that it waits for
  // one to end. More syncs cost processor time for no more lines a second:
  // one fdatasync took about 300 us of processor time on this machine.
  static constexpr std::size_t kMostInFlight = 2;

  // Opens (or makes) the file; never follows a link. Lines already in it
  // are kept and appended after (its zero tail is no line). The error text
  // says why it could not.
  static std::expected<std::unique_ptr<GroupLog>, std::string> open(const std::string& path);
  // Syncs what was written and cuts the zeros ahead off the file.
  ~GroupLog();
  GroupLog(const GroupLog&) = delete;
  GroupLog& operator=(const GroupLog&) = delete;

  // Appends whole lines in one write(2). The ticket is the lines' end in
  // the file; none (errno set) when they could not be written whole, and
  // then nothing of them stays in the file.
  std::expected<std::uint64_t, int> append(std::string_view lines);
  // Waits until a sync covers `ticket`; false (errno set) when a sync
  // failed. After a failed sync the log syncs nothing more: what the disk
  // holds of it is no longer known, so no later wait may claim it.
  bool sync_to(std::uint64_t ticket);
  // Syncs every line written so far.
  bool sync() { return sync_to(size()); }
  // Bytes of lines in the file (the zeros ahead not counted).
  std::uint64_t size() const;
  std::uint64_t syncs() const;  // fdatasync calls made, for the figures
  const std::string& path() const { return path_; }

 private:
  GroupLog(int fd, std::string path, std::uint64_t lines, std::uint64_t file);
  // Zeros from the file's end to kAhead past `end` (under lock_); false
  // when the disk would not take them (appends then grow the file as they go).
  bool zero_ahead(std::uint64_t end);
  // Puts zeros back over bytes of lines that could not be written whole.
  void take_back(std::uint64_t from, std::uint64_t to);
  // One sync for every line written so far (under lock_, released while
  // it runs).
  void run_sync(std::unique_lock<std::mutex>& lk);

  int fd_;
  std::string path_;
  mutable std::mutex lock_;
  std::uint64_t written_;    // bytes of lines in the file, all whole lines
  std::uint64_t allocated_;  // the file's size: lines, then zeros
  bool ahead_ = true;        // the disk takes zeros ahead
  // The syncs in flight (under lock_): their numbers and what each covers.
  struct InFlight {
    std::uint64_t number;
    std::uint64_t target;
  };
  std::vector<InFlight> in_flight_;
  std::uint64_t started_ = 0;
  int waiting_room_ = 0;  // writers waiting for a sync to end so they may start one
  std::atomic<std::uint64_t> synced_;  // bytes a sync covered
  std::atomic<int> sync_error_{0};     // the errno of a failed sync; the log is spent
  // Where writers sleep: sync n wakes those on done_[n % size] alone;
  // room_ wakes those waiting to start a sync. None takes a lock to go on.
  std::array<std::atomic<std::uint32_t>, 8> done_{};
  std::atomic<std::uint32_t> room_{0};
  std::uint64_t syncs_ = 0;
};

// The bytes of `text` that hold lines: up to its last byte that is not
// zero (a log's zero tail cut off).
std::string_view log_lines(std::string_view text);

}  // namespace qorv::evidence
