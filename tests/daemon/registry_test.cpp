// Playbook headers, directory loading and reloading.
#include <gtest/gtest.h>

#include "daemon/registry.h"
#include "fixture.h"

namespace qorv::daemon {
namespace {

using testing::Captured;
using testing::PlaybookDir;

std::string lines(int blank_lines, std::string_view then) {
  std::string out;
  for (int k = 0; k < blank_lines; ++k) out += "check x\n";
  return out + std::string(then) + "\n";
}

// A header counts only within the first 20 lines, and 5 is the priority when none can be used. The
// tag is matched exactly: one space after the hyphens, lower case, the colon right behind the
// word. A value that is not a number is passed over and the search goes on, so "high" followed by
// 3 gives 3. The range is that of 32 unsigned bits: 4294967295 is taken, while 4294967296 and -1
// fall back to 5.
TEST(Headers, Priority) {
  const struct {
    std::string text;
    std::uint32_t priority;
  } cases[] = {
      {"", 5},
      {"-- @priority: 9\n", 9},
      {lines(19, "-- @priority: 9"), 9},  // line 20
      {lines(20, "-- @priority: 9"), 5},  // line 21
      {"   -- @priority:    12   \r\n", 12},
      {"\u00a0-- @priority: 12\u3000\n", 12},
      {"-- @Priority: 9\n", 5},
      {"--@priority: 9\n", 5},
      {"-- @priority : 9\n", 5},
      {"-- @priority: high\n-- @priority: 3\n", 3},
      {"-- @priority: 4294967296\n", 5},
      {"-- @priority: 4294967295\n", 4294967295u},
      {"-- @priority: -1\n", 5},
      {"-- @priority: +7\n", 7},
      {"-- @priority: +\n", 5},
      {"-- @priority: 1 2\n", 5},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_priority(c.text), c.priority) << c.text;
}

// Having no header gives an empty list, which differs from an empty header: that gives one
// CustomSignal with an empty name. Each piece between commas becomes an entry, so a trailing comma
// adds an empty one and duplicates stay. A name that is no known kind, even by case alone, becomes
// a CustomSignal. Unlike priority, the first header line settles it, even when nothing follows the
// colon.
TEST(Headers, Triggers) {
  using K = EventKind;
  const struct {
    std::string text;
    std::vector<EventType> triggers;
  } cases[] = {
      {"check a\nend\n", {}},
      {"-- @triggers: BruteForce, SuspiciousLogin\n", {{K::BruteForce, {}}, {K::SuspiciousLogin, {}}}},
      {"-- @triggers: BruteForce,\n", {{K::BruteForce, {}}, {K::CustomSignal, ""}}},
      {"-- @triggers:\n", {{K::CustomSignal, ""}}},
      {"-- @triggers: bruteforce\n", {{K::CustomSignal, "bruteforce"}}},
      {"-- @triggers: DDoS, DDoS ,honeypot\n", {{K::DDoS, {}}, {K::DDoS, {}}, {K::CustomSignal, "honeypot"}}},
      {"\n\n-- @triggers:\n-- @triggers: DDoS\n", {{K::CustomSignal, ""}}},
      {lines(20, "-- @triggers: DDoS"), {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_triggers(c.text), c.triggers) << c.text;
}

// Keeps the order get_matching returns, so comparing the result checks the ordering by priority as
// well as the choice of playbooks.
std::vector<std::string> matching_names(const PlaybookRegistry& r, const EventType& t) {
  std::vector<std::string> out;
  for (const auto& e : r.get_matching(t)) out.push_back(e->name);
  return out;
}

// A bad entry costs a warning and not the whole load: the count covers just the playbooks taken
// in. The name is the file name without its last extension, so two.dots.qorv becomes two.dots.
TEST(Registry, LoadsTopLevelQorvFilesOnly) {
  PlaybookDir dir;
  dir.write("a.qorv", "check a\nend\n");
  dir.write("b.qo", "check b\nend\n");
  dir.write("notes.txt", "x");
  dir.write("sub/c.qorv", "check c\nend\n");
  dir.write("two.dots.qorv", "check d\nend\n");
  dir.write("bad.qorv", "\xff\xfe");
  std::filesystem::create_directory(dir.path() / "dir.qorv");
  dir.write("huge.qorv", "");
  // One byte past the limit, 67,108,865 in all, so the test pins the boundary itself.
  std::filesystem::resize_file(dir.path() / "huge.qorv", (std::uintmax_t{64} << 20) + 1);  // sparse
  Captured cap;
  PlaybookRegistry r({}, cap.notices());
  auto n = r.load_directory(dir.path());
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 2u);
  EXPECT_EQ(r.all_names(), (std::vector<std::string>{"a", "two.dots"}));
  EXPECT_NE(cap.err.find("[ostrel] warn: skipping " + (dir.path() / "bad.qorv").native() + ": io: "),
            std::string::npos)
      << cap.err;
  EXPECT_NE(cap.err.find("[ostrel] warn: skipping " + (dir.path() / "dir.qorv").native() + ": io: "),
            std::string::npos)
      << cap.err;
  EXPECT_NE(cap.err.find("[ostrel] warn: skipping " + (dir.path() / "huge.qorv").native() +
                         ": io: larger than the 64 MiB a playbook may be\n"),
            std::string::npos)
      << cap.err;

  auto missing = r.load_directory(dir.path() / "nope");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "not a directory: " + (dir.path() / "nope").native());
}

// A playbook without a trigger header matches whatever the event is, which is why "any" turns up
// in each result. Higher priorities come first: 10, 5, 1 for BruteForce and 7, 5 for honeypot.
// Custom names are compared by case, so "Honeypot" does not reach custom.qorv.
TEST(Registry, MatchesByTriggerAndOrdersByPriority) {
  PlaybookDir dir;
  dir.write("low.qorv", "-- @triggers: BruteForce\n-- @priority: 1\n");
  dir.write("high.qorv", "-- @priority: 10\n-- @triggers: BruteForce, DDoS\n");
  dir.write("any.qorv", "-- @priority: 5\n");
  dir.write("custom.qorv", "-- @triggers: honeypot\n-- @priority: 7\n");
  PlaybookRegistry r;
  ASSERT_TRUE(r.load_directory(dir.path()));
  EXPECT_EQ(matching_names(r, EventType::from_str("BruteForce")), (std::vector<std::string>{"high", "any", "low"}));
  EXPECT_EQ(matching_names(r, EventType::from_str("honeypot")), (std::vector<std::string>{"custom", "any"}));
  EXPECT_EQ(matching_names(r, EventType::from_str("Honeypot")), (std::vector<std::string>{"any"}));
  EXPECT_EQ(matching_names(r, EventType::from_str("SecretLeak")), (std::vector<std::string>{"any"}));
}

// Upper case sorts before lower case, since 'A' is 0x41 and 'a' is 0x61. The test needs a file
// system that tells Alpha.qorv from alpha.qorv, or the two would be one file.
TEST(Registry, NamesSortByteWise) {
  PlaybookDir dir;
  for (const char* n : {"beta", "Alpha", "alpha"}) dir.write(std::string(n) + ".qorv", "");
  PlaybookRegistry r;
  ASSERT_TRUE(r.load_directory(dir.path()));
  EXPECT_EQ(r.all_names(), (std::vector<std::string>{"Alpha", "alpha", "beta"}));
}

TEST(Registry, ReloadEditAddDeleteRename) {
  PlaybookDir dir;
  dir.write("edit.qorv", "-- @priority: 1\n");
  dir.write("gone.qorv", "");
  dir.write("old.qorv", "-- @triggers: DDoS\n");
  Captured cap;
  PlaybookRegistry r({}, cap.notices());
  ASSERT_TRUE(r.load_directory(dir.path()));
  EXPECT_EQ(r.reload_changed(), 0u);
  EXPECT_EQ(cap.out, "");

  dir.write("edit.qorv", "-- @priority: 8\n");
  EXPECT_EQ(r.reload_changed(), 1u);
  EXPECT_EQ(cap.out, "[ostrel] reloaded playbook: edit\n");
  // The edited playbook has no triggers and so matches DDoS too. It moves from priority 1 to 8 and
  // must now stand ahead of "old", which has the default 5.
  EXPECT_EQ(r.get_matching(EventType::from_str("DDoS")).front()->priority, 8u);

  cap.out.clear();
  dir.write("new.qorv", "");
  std::filesystem::remove(dir.path() / "gone.qorv");
  // A rename is seen as one playbook removed and another added, because playbooks go by file name.
  // Removals are announced but not counted in the result.
  std::filesystem::rename(dir.path() / "old.qorv", dir.path() / "renamed.qorv");
  EXPECT_EQ(r.reload_changed(), 2u);  // the new file and the renamed one
  EXPECT_EQ(r.all_names(), (std::vector<std::string>{"edit", "new", "renamed"}));
  EXPECT_NE(cap.out.find("[ostrel] removed playbook: gone\n"), std::string::npos) << cap.out;
  EXPECT_NE(cap.out.find("[ostrel] removed playbook: old\n"), std::string::npos) << cap.out;
  EXPECT_NE(cap.out.find("[ostrel] loaded new playbook: new\n"), std::string::npos) << cap.out;
  EXPECT_NE(cap.out.find("[ostrel] loaded new playbook: renamed\n"), std::string::npos) << cap.out;
  EXPECT_EQ(matching_names(r, EventType::from_str("DDoS")).size(), 3u);  // edit, new, renamed: each once

  // A change that no longer reads keeps the old text and says so each time.
  dir.write("edit.qorv", "\xff");
  // Nothing is written between the two passes, so the second shows that a failed read does not
  // count as having caught up with the file.
  for (int k = 0; k < 2; ++k) {
    cap.err.clear();
    EXPECT_EQ(r.reload_changed(), 0u);
    EXPECT_TRUE(cap.err.starts_with("[ostrel] reload error for edit: io: ")) << cap.err;
    EXPECT_EQ(r.get_matching(EventType::from_str("DDoS")).front()->priority, 8u);
  }
}

}  // namespace
}  // namespace qorv::daemon
