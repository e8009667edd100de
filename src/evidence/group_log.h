#pragma once
// An append-only log that many writers share and sync together (group
// commit): each append is one write(2) and gives a ticket; a writer that
// needs its lines on the disk waits for a sync that covers its ticket, and
// one fdatasync covers every line written before it. While one writer
// syncs, the others append and then wait for the next sync, which one of
// them runs for all: sixteen events in flight pay for one sync, not
// sixteen. (Letting each writer start its own sync beside those in flight
// made four times the syncs for no more lines a second: the flush, about
// 4 ms on a virtual disk, is the floor either way.) No file is opened or
// closed per append.
#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace qorv::evidence {

class GroupLog {
 public:
  // Opens (or makes) the file for appending; never follows a link. The
  // error text says why it could not.
  static std::expected<std::unique_ptr<GroupLog>, std::string> open(const std::string& path);
  ~GroupLog();
  GroupLog(const GroupLog&) = delete;
  GroupLog& operator=(const GroupLog&) = delete;

  // Appends whole lines in one write(2). The ticket is the log's size after
  // them; none (errno set) when they could not be written whole, and then
  // nothing of them stays in the file.
  std::expected<std::uint64_t, int> append(std::string_view lines);
  // Waits until a sync covers `ticket`; false (errno set) when a sync
  // failed. After a failed sync the log syncs nothing more: what the disk
  // holds of it is no longer known, so no later wait may claim it.
  bool sync_to(std::uint64_t ticket);
  // Syncs every line written so far.
  bool sync() { return sync_to(size()); }
  std::uint64_t size() const;
  std::uint64_t syncs() const;  // fdatasync calls made, for the figures
  const std::string& path() const { return path_; }

 private:
  GroupLog(int fd, std::string path, std::uint64_t size) : fd_(fd), path_(std::move(path)), written_(size), synced_(size) {}

  int fd_;
  std::string path_;
  mutable std::mutex lock_;
  std::condition_variable synced_cv_;
  std::uint64_t written_;  // bytes in the file, all whole lines
  std::uint64_t synced_;   // bytes a sync covered
  bool syncing_ = false;   // a writer runs fdatasync now
  int sync_error_ = 0;     // the errno of a failed sync; the log is spent
  std::uint64_t syncs_ = 0;
};

}  // namespace qorv::evidence
