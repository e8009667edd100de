#pragma once
// An append-only log that many writers share and sync together (group
// commit). Lines that must be on the disk before their writer goes on
// (`commit`) are held in memory until the next sync, which one of the
// writers waiting runs for all: their lines in one write(2), then one
// fdatasync that covers them and every line written before it. While one
// writer syncs, the others hold their lines and wait for the next sync:
// sixteen events in flight pay for one write and one sync, not sixteen.
// A finished sync wakes the writers it covered with one call, and they go
// on without taking the log's lock again (they sleep on a futex word of
// their sync's parity; on a condition variable each took the lock in turn
// as it woke), and it wakes one writer of the next sync to run it. (Letting each writer start its own sync beside those in
// flight made four times the syncs for no more lines a second; each writer
// writing its own lines made them queue for the file behind the sync,
// which on ext4 without a journal writes the inode under the file's lock;
// a thread of the log's own that ran every sync had to be woken for each
// on a busy machine, which halved the syncs a second.) Lines that need
// only be in the file (`append`) are written at once, one write(2) each.
// No file is opened or closed per line.
// The file is kept written with zeros ahead of its lines (a mebibyte at a
// time), and the lines overwrite them: a sync then hands over the lines'
// pages alone, where an append also had to write the file's new size, and
// writers waited for that behind the sync (a sync 0.12 ms against 0.19 ms
// here). So the lines end at the first zero byte, which no line holds; the
// zeros are cut off when the log is closed, and when an existing file is
// opened (so nothing after a gap left by a crash can join later lines).
#include <sys/types.h>

#include <atomic>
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
  // Opens (or makes) the file for appending after its lines; never follows
  // a link. The error text says why it could not.
  static std::expected<std::unique_ptr<GroupLog>, std::string> open(const std::string& path);
  ~GroupLog();
  GroupLog(const GroupLog&) = delete;
  GroupLog& operator=(const GroupLog&) = delete;

  // Appends whole lines in one write(2). The ticket is the log's size after
  // them; none (errno set) when they could not be written whole, and then
  // nothing of them stays in the file.
  std::expected<std::uint64_t, int> append(std::string_view lines);
  // Whole lines on the disk before this returns, written and synced with
  // those of the other writers waiting; false (errno set) when they could
  // not be, and then nothing of them stays in the file.
  bool commit(std::string_view lines);
  // Waits until a sync covers `ticket`; false (errno set) when a sync
  // failed. After a failed sync the log syncs nothing more: what the disk
  // holds of it is no longer known, so no later wait may claim it.
  bool sync_to(std::uint64_t ticket);
  // Syncs every line written so far.
  bool sync() { return commit({}); }
  std::uint64_t size() const;
  std::uint64_t syncs() const;  // fdatasync calls made, for the figures
  const std::string& path() const { return path_; }

 private:
  GroupLog(int fd, std::string path, std::uint64_t size)
      : fd_(fd), path_(std::move(path)), room_(size), written_(size), synced_(size) {}
  // Writes `bytes` at `at`, whole or not at all (errno set). Under write_lock_.
  bool write_at(std::uint64_t at, std::string_view bytes);
  // Zeros ahead of the lines up to at least `end`, where the disk has room
  // for them (else none). Under write_lock_.
  void make_room(std::uint64_t end);
  // A writer waiting for sync number `sync`: the errno it ended with, set
  // before `done`.
  struct Waiter {
    std::uint64_t sync = 0;
    int result = 0;
    std::atomic<bool> done{false};
  };
  // Runs the next sync for every writer waiting (the caller among them);
  // called with `lk` held, returns with it let go.
  void run_sync(std::unique_lock<std::mutex>& lk);

  int fd_;
  std::string path_;
  // Appends, one at a time: the tickets follow the file. Never held across a sync.
  std::mutex write_lock_;
  std::uint64_t room_;                  // the file's size: the lines, then zeros (under write_lock_)
  std::uint64_t no_room_below_ = 0;     // no zeros are tried for lines ending below (under write_lock_)
  std::atomic<std::uint64_t> written_;  // bytes of the lines, all whole
  mutable std::mutex lock_;             // all below but the bells
  std::string held_;                    // lines of the writers waiting for the next sync
  std::vector<Waiter*> waiting_;        // the writers the next sync covers
  std::uint64_t synced_;                // bytes a sync covered
  std::uint64_t started_ = 0;           // syncs begun
  bool syncing_ = false;                // a writer runs a sync now
  int sync_error_ = 0;                  // the errno of a failed sync; the log is spent
  std::uint64_t syncs_ = 0;
  // The writers of sync n sleep on bells_[n & 1], rung when it ends or when
  // the sync before it ends and one of them is to run it: while one sync
  // runs, only the next has writers waiting.
  std::atomic<std::uint32_t> bells_[2]{};
};

}  // namespace qorv::evidence
