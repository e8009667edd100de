// The response store: bounded by count and by size, paged oldest first.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "daemon/daemon.h"
#include "evidence/group_log.h"
#include "fixture.h"

namespace qorv::daemon {
namespace {

TEST(ResponseStore, KeepsTheNewestWithinBothCaps) {
  ResponseStore by_count(3);
  for (int k = 1; k <= 5; ++k) by_count.append(std::to_string(k));
  EXPECT_EQ(by_count.page(0, std::nullopt), "[3,4,5]");

  ResponseStore by_size(100, 10);  // ten bytes of JSON text
  by_size.append("\"aaaa\"");
  by_size.append("\"bbbb\"");
  EXPECT_EQ(by_size.page(0, std::nullopt), "[\"bbbb\"]");
  by_size.append("\"a response larger than the whole cap\"");
  EXPECT_EQ(by_size.size(), 1u);  // the newest stays, whatever its size
}

TEST(ResponseStore, Pages) {
  ResponseStore s;
  for (int k = 0; k < 5; ++k) s.append(std::to_string(k));
  const struct {
    std::size_t offset;
    std::optional<std::size_t> limit;
    std::string body;
  } cases[] = {
      {0, std::nullopt, "[0,1,2,3,4]"}, {2, std::nullopt, "[2,3,4]"}, {1, 2, "[1,2]"},
      {4, 10, "[4]"},                   {5, std::nullopt, "[]"},      {0, 0, "[]"},
  };
  for (const auto& c : cases) EXPECT_EQ(s.page(c.offset, c.limit), c.body) << c.offset;
}

// Group commit: one sync covers every line written before it, and a wait
// for a line already covered syncs nothing more.
TEST(GroupLog, OneSyncCoversEveryLineWrittenBeforeIt) {
  testing::PlaybookDir dir;
  const std::string path = (dir.path() / "log").native();
  auto log = evidence::GroupLog::open(path);
  ASSERT_TRUE(log) << log.error();
  auto& l = **log;
  const auto a = l.append("{\"a\":1}\n");
  const auto b = l.append("{\"b\":2}\n");
  ASSERT_TRUE(a && b);
  EXPECT_LT(*a, *b);
  EXPECT_TRUE(l.sync_to(*b));
  EXPECT_EQ(l.syncs(), 1u);
  EXPECT_TRUE(l.sync_to(*a));
  EXPECT_EQ(l.syncs(), 1u);
  // Many writers at once: every ticket covered, each line whole, in one file.
  std::vector<std::thread> writers;
  for (int t = 0; t < 8; ++t)
    writers.emplace_back([&l, t] {
      for (int k = 0; k < 50; ++k) {
        const auto ticket = l.append("{\"t\":" + std::to_string(t) + ",\"k\":" + std::to_string(k) + "}\n");
        ASSERT_TRUE(ticket);
        ASSERT_TRUE(l.sync_to(*ticket));
      }
    });
  for (auto& w : writers) w.join();
  EXPECT_LE(l.syncs(), 401u);
  // Lines committed: on the disk when commit returns, written by whichever
  // writer runs the sync, never torn, never twice.
  const std::uint64_t before = l.syncs();
  writers.clear();
  for (int t = 0; t < 8; ++t)
    writers.emplace_back([&l, t] {
      for (int k = 0; k < 50; ++k)
        ASSERT_TRUE(l.commit("{\"c\":" + std::to_string(t) + ",\"k\":" + std::to_string(k) + "}\n"));
    });
  for (auto& w : writers) w.join();
  EXPECT_LE(l.syncs() - before, 400u);
  EXPECT_TRUE(l.commit({}));  // nothing to write: a sync all the same
  // The lines, then the zeros laid ahead of them.
  std::string text;
  std::getline(std::ifstream(path), text, '\0');
  std::istringstream in(text);
  std::string line;
  std::size_t lines = 0;
  std::set<std::string> committed;
  while (std::getline(in, line)) {
    ++lines;
    EXPECT_TRUE(line.starts_with('{') && line.ends_with('}')) << line;
    if (line.starts_with("{\"c\":")) EXPECT_TRUE(committed.insert(line).second) << line;
  }
  EXPECT_EQ(committed.size(), 400u);
  EXPECT_EQ(lines, 802u);
  EXPECT_GE(std::filesystem::file_size(path), l.size());
  log->reset();
  EXPECT_EQ(std::filesystem::file_size(path), text.size());  // closed: the zeros are cut off
  // A link is never followed.
  std::filesystem::create_symlink(path, dir.path() / "link");
  EXPECT_FALSE(evidence::GroupLog::open((dir.path() / "link").native()));
}

// A log opened again goes on after its lines: the zeros ahead of them, and
// whatever a crash left past a gap of them, are cut off first, so nothing
// stale can join the lines written next.
TEST(GroupLog, OpenedAgainGoesOnAfterItsLines) {
  testing::PlaybookDir dir;
  const std::string path = (dir.path() / "log").native();
  const std::string lines = "{\"a\":1}\n{\"b\":2}\n";
  std::ofstream(path, std::ios::binary) << lines << std::string(10, '\0') << "{\"stale\":3}\n" << std::string(5000, '\0');
  {
    auto log = evidence::GroupLog::open(path);
    ASSERT_TRUE(log) << log.error();
    EXPECT_EQ((*log)->size(), lines.size());
    ASSERT_TRUE((*log)->commit("{\"c\":4}\n"));
    EXPECT_GE(std::filesystem::file_size(path), (*log)->size());
  }
  std::ostringstream text;
  text << std::ifstream(path, std::ios::binary).rdbuf();
  EXPECT_EQ(text.str(), lines + "{\"c\":4}\n");
}

// A disk with no room for the zeros laid ahead of the lines still takes
// the lines themselves; a line it has no room for is refused whole, and
// nothing of it stays. (A file size limit stands in for a full disk, in a
// child process of its own.)
TEST(GroupLog, ADiskWithoutRoomAheadStillTakesTheLines) {
  testing::PlaybookDir dir;
  const std::string path = (dir.path() / "log").native();
  const std::string line = "{\"claim\":\"" + std::string(87, 'a') + "\"}\n";  // 100 bytes
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{64 * 1024, 64 * 1024};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(3);
    auto log = evidence::GroupLog::open(path);
    if (!log) ::_exit(4);
    for (int k = 0; k < 600; ++k)
      if (!(*log)->commit(line)) ::_exit(5);  // 60,000 bytes: within the limit
    if ((*log)->commit(std::string(10 * 1024, 'x') + "\n")) ::_exit(6);  // past it: refused
    if ((*log)->size() != 60000) ::_exit(7);
    ::_exit((*log)->commit(line) ? 0 : 8);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  ASSERT_EQ(WEXITSTATUS(status), 0);
  std::string text;
  std::getline(std::ifstream(path), text, '\0');
  EXPECT_EQ(text.size(), 60100u);
  EXPECT_EQ(text.find('x'), std::string::npos);
}

}  // namespace
}  // namespace qorv::daemon
