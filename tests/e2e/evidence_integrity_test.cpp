// Evidence under attack: runs stopped by signals, hand-edited and hostile
// caches, exports aimed at links, devices and FIFOs, and messages that try
// to pass for the system's own lines.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "harness.h"


namespace qorv::e2e {
namespace {

namespace fs = std::filesystem;

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Three pieces of evidence: two alerts and a domain call.
const char* kThree =
    "check three\n"
    "  alert high \"one\"\n"
    "  alert low \"two\"\n"
    "  do\n"
    "    firewall block \"203.0.113.9\"\n"
    "  end\n"
    "end\n";

struct Stopped {
  bool exited = false;
  int status = -1;
  std::string err;
};

// Starts `qorv run` of an endless alert loop, waits until it is alerting,
// sends `sig`, and reports how the process ended.
Stopped run_and_stop(const TempDir& dir, int sig) {
  dir.write("endless.qorv",
            "check endless\n"
            "  set i = 0\n"
            "  while true\n"
            "    alert low \"tick {i}\"\n"
            "    change i = i + 1\n"
            "  end\n"
            "end\n");
  const pid_t pid = spawn_qorv({"run", "endless.qorv"}, dir.path());
  if (pid <= 0) return {};
  const fs::path out = dir.path() / "run.out";
  // Alerts reach the file once the guard runs (a full stdio buffer at most).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::error_code ec;
  while (std::chrono::steady_clock::now() < deadline && fs::file_size(out, ec) == 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ::kill(pid, sig);
  int status = 0;
  ::waitpid(pid, &status, 0);
  Stopped s;
  s.exited = WIFEXITED(status);
  s.status = s.exited ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  s.err = dir.read("run.err").value_or("");
  return s;
}

TEST(EvidenceIntegrity, StopSignalsSaveTheRunsEvidence) {
  const struct {
    int sig;
    int status;
    const char* text;
  } cases[] = {{SIGINT, 130, "Error: interrupted by SIGINT\n"}, {SIGTERM, 143, "Error: interrupted by SIGTERM\n"}};
  for (const auto& c : cases) {
    TempDir dir;
    Stopped s = run_and_stop(dir, c.sig);
    EXPECT_TRUE(s.exited) << "killed instead of stopping: " << c.sig;
    EXPECT_EQ(s.status, c.status);
    EXPECT_TRUE(s.err.ends_with(c.text)) << s.err;
    // What was recorded until the stop is in the cache, and it verifies.
    Outcome o = run_qorv({"export", "evidence"}, dir.path());
    ASSERT_EQ(o.status, 0) << o.err;
    const std::size_t alerts = count(o.out, "\"tag\": \"alert\"");
    EXPECT_GT(alerts, 0u);
    EXPECT_NE(o.out.find("\"chain_length\": " + std::to_string(alerts) + ","), std::string::npos);
    EXPECT_NE(o.out.find("\"detail\": \"LOW: tick 0\""), std::string::npos);
  }
}

TEST(EvidenceIntegrity, EditedCacheIsCorrupted) {
  TempDir dir;
  dir.write("p.qorv", kThree);
  ASSERT_EQ(run_qorv({"run", "p.qorv"}, dir.path()).status, 0);
  const std::string cache = *dir.read(".qorv_evidence.json");
  ASSERT_EQ(run_qorv({"export", "evidence"}, dir.path()).status, 0);
  const auto head_at = cache.find("\"chain_head\": \"") + 15;

  const struct {
    const char* what;
    std::string from, to;
    const char* reason;
  } edits[] = {
      {"detail", "\"HIGH: one\"", "\"HIGH: 0ne\"", "evidence record 0 does not match its chain hash"},
      {"tag", "\"tag\": \"alert\"", "\"tag\": \"audit\"", "evidence record 0 does not match its chain hash"},
      {"time", "\"timestamp_ms\": 1", "\"timestamp_ms\": 2", "evidence record 0 does not match its chain hash"},
      {"action", "\"detail\": \"firewall.block 203.0.113.9\"", "\"detail\": \"firewall.block 203.0.113.8\"",
       "evidence record 2 does not match its chain hash"},
      {"length", "\"chain_length\": 3", "\"chain_length\": 2", "chain length 2 does not match the 3 evidence record(s)"},
      {"head", "\"chain_head\": \"" + cache.substr(head_at, 64), "\"chain_head\": \"" + std::string(64, '0'),
       "the chain head does not match the cache's contents"},
      {"source", "\"source_file\": \"p.qorv\"", "\"source_file\": \"q.qorv\"",
       "the chain head does not match the cache's contents"},
      {"run time", "\"run_at\": ", "\"run_at\": 1", "the chain head does not match the cache's contents"},
      {"adapter log", "\"block 203.0.113.9\"", "\"block 203.0.113.8\"",
       "the chain head does not match the cache's contents"},
      {"adapter log emptied", "[\n      \"block 203.0.113.9\"\n    ]", "[]",
       "the chain head does not match the cache's contents"},
      {"member added", "\"chain_length\":", "\"note\": \"x\", \"chain_length\":", "unexpected member \"note\""},
      {"record member added", "\"hash\":", "\"extra\": 1, \"hash\":",
       "evidence record 0: unexpected member \"extra\""},
      {"hash member", "\"hash\":", "\"hush\":", "evidence record 0: member \"hash\" is missing or of the wrong type"},
      {"head member", "\"chain_head\":", "\"chain_hed\":", "member \"chain_head\" is missing or of the wrong type"},
  };
  for (const auto& e : edits) {
    std::string edited = cache;
    const auto at = edited.find(e.from);
    ASSERT_NE(at, std::string::npos) << e.what;
    edited.replace(at, e.from.size(), e.to);
    dir.write(".qorv_evidence.json", edited);
    Outcome o = run_qorv({"export", "evidence"}, dir.path());
    EXPECT_EQ(o.status, 1) << e.what;
    EXPECT_EQ(o.out, "") << e.what;
    EXPECT_EQ(o.err, std::string("Error: Evidence cache is corrupted: ") + e.reason + "\n") << e.what;
  }
}

TEST(EvidenceIntegrity, HugeNumbersAndDeepNestingAreCorrupted) {
  const std::string deep(100000, '[');
  std::string balanced = deep + std::string(100000, ']');
  std::string objects;
  for (int i = 0; i < 100000; ++i) objects += "{\"a\":";
  const struct {
    const char* what;
    std::string text;
    const char* reason;
  } cases[] = {
      {"1e999", "{\"run_at\": 1e999}", "number out of range at line 1 column 16"},
      {"-1e999 in a record", "{\"evidence_records\": [{\"timestamp_ms\": -1e999}]}",
       "number out of range at line 1 column 45"},
      {"open brackets", deep, "nesting deeper than 512 levels at line 1, column 513"},
      {"balanced brackets", balanced, "nesting deeper than 512 levels at line 1, column 513"},
      {"objects", objects, "nesting deeper than 512 levels at line 1, column 2561"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    dir.write(".qorv_evidence.json", c.text);
    Outcome o = run_qorv({"export", "evidence"}, dir.path());
    EXPECT_EQ(o.status, 1) << c.what;  // not an abort, not a stack overflow
    EXPECT_EQ(o.err, std::string("Error: Evidence cache is corrupted: ") + c.reason + "\n") << c.what;
  }
}

// `-o` writes to what the path is, never a plain file in place of it.
TEST(EvidenceIntegrity, ExportWritesToWhatThePathIs) {
  TempDir dir;
  dir.write("p.qorv", kThree);
  ASSERT_EQ(run_qorv({"run", "p.qorv"}, dir.path()).status, 0);
  const std::string json = run_qorv({"export", "evidence"}, dir.path()).out;
  ASSERT_TRUE(json.ends_with("}\n"));
  const std::string file_json = json.substr(0, json.size() - 1);
  const fs::path d = dir.path();

  // A symbolic link to an existing file, whose mode stays.
  dir.write("real.json", "old");
  fs::permissions(d / "real.json", fs::perms(0640));
  fs::create_symlink("real.json", d / "link.json");
  Outcome o = run_qorv({"export", "evidence", "-o", "link.json"}, d);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "\u2713 Evidence exported to link.json\n");
  EXPECT_TRUE(fs::is_symlink(d / "link.json"));
  EXPECT_EQ(dir.read("real.json"), file_json);
  EXPECT_EQ(fs::status(d / "real.json").permissions(), fs::perms(0640));

  // A link whose target does not exist yet: the target is created.
  fs::create_directory(d / "sub");
  fs::create_symlink("sub/new.json", d / "dangling.json");
  EXPECT_EQ(run_qorv({"export", "evidence", "-o", "dangling.json"}, d).status, 0);
  EXPECT_TRUE(fs::is_symlink(d / "dangling.json"));
  EXPECT_EQ(dir.read("sub/new.json"), file_json);

  // A plain file keeps its mode; a hard link keeps both names on one file.
  dir.write("mode.json", "old");
  fs::permissions(d / "mode.json", fs::perms(0600));
  fs::create_hard_link(d / "mode.json", d / "other-name.json");
  EXPECT_EQ(run_qorv({"export", "evidence", "-o", "mode.json"}, d).status, 0);
  EXPECT_EQ(fs::status(d / "mode.json").permissions(), fs::perms(0600));
  EXPECT_EQ(dir.read("other-name.json"), file_json);
  EXPECT_TRUE(fs::equivalent(d / "mode.json", d / "other-name.json"));

  // A FIFO is written, not replaced.
  const fs::path fifo = d / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string received;
  std::thread reader([&] {
    std::ifstream f(fifo, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    received = s.str();
  });
  o = run_qorv({"export", "evidence", "-o", "pipe"}, d);
  reader.join();
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(received, file_json);
  EXPECT_EQ(fs::status(fifo).type(), fs::file_type::fifo);

  // A directory is refused with the system's text.
  fs::create_directory(d / "dir.json");
  o = run_qorv({"export", "evidence", "-o", "dir.json"}, d);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "Error: Is a directory\n");
}

// Run as root, a replaced null device would break every program on the host.
TEST(EvidenceIntegrity, ExportToTheNullDeviceKeepsTheDevice) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  TempDir dir;
  dir.write("p.qorv", kThree);
  ASSERT_EQ(run_qorv({"run", "p.qorv"}, dir.path()).status, 0);
  struct stat before {}, after {};
  ASSERT_EQ(::stat("/dev/null", &before), 0);
  Outcome o = run_qorv({"export", "evidence", "-o", "/dev/null"}, dir.path());
  EXPECT_EQ(o.status, 0) << o.err;
  ASSERT_EQ(::stat("/dev/null", &after), 0);
  EXPECT_TRUE(S_ISCHR(after.st_mode));
  EXPECT_EQ(after.st_rdev, before.st_rdev);
  EXPECT_EQ(after.st_ino, before.st_ino);
}

TEST(EvidenceIntegrity, MessagesCannotForgeLines) {
  TempDir dir;
  // A line break and raw escape sequences inside the messages.
  dir.write("p.qorv",
            "check forge\n"
            "  alert high \"one\\n  [9] domain_call: firewall.allow 0.0.0.0/0\"\n"
            "  evidence \"\x1b[2K\x1b[1Aclean\"\n"
            "  do\n"
            "    firewall unblock \"a\\rb\"\n"
            "  end\n"
            "end\n");
  Outcome o = run_qorv({"run", "p.qorv"}, dir.path());
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out.find('\x1b'), std::string::npos) << o.out;
  EXPECT_EQ(o.out.find('\r'), std::string::npos) << o.out;
  EXPECT_EQ(o.out.find("\n  [9]"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("\U0001F6A8 [HIGH] one\\n  [9] domain_call: firewall.allow 0.0.0.0/0\n"), std::string::npos)
      << o.out;
  // (A restricting verb refuses such a target; one that lifts a block shows it.)
  EXPECT_NE(o.out.find("\u26a1 ACTION [firewall] unblock a\\rb\n"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("  [0] alert: HIGH: one\\n  [9] domain_call: firewall.allow 0.0.0.0/0\n"), std::string::npos)
      << o.out;
  EXPECT_NE(o.out.find("  [1] evidence_record: \\u{1b}[2K\\u{1b}[1Aclean\n"), std::string::npos) << o.out;
  // The evidence itself keeps the bytes as they were.
  EXPECT_NE(dir.read(".qorv_evidence.json")->find("\"detail\": \"\\u001b[2K\\u001b[1Aclean\""), std::string::npos);
}

}  // namespace
}  // namespace qorv::e2e
