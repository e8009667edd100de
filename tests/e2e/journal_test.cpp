// Every action done stays on record, however the run ends: real `qorv run`
// processes stopped or killed after an action, the journal they leave, its
// export and its forgery; the daemon's reply to a playbook that fails after
// it acted.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <regex>
#include <thread>

#include <nlohmann/json.hpp>

#include "../net/http_client.h"
#include "harness.h"
#include "server.h"

namespace qorv::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A block, an alert, then a loop without end.
constexpr const char* kActThenLoop =
    "check act\n"
    "  do\n"
    "    firewall block \"203.0.113.7\"\n"
    "  end\n"
    "  alert high \"blocked\"\n"
    "  set i = 0\n"
    "  while i >= 0\n"
    "    change i = i + 1\n"
    "  end\n"
    "end\n";

// `qorv run` in the background, its standard output a pipe.
struct Running : ServerProcess {
  Running(const std::string& file, const fs::path& cwd)
      : ServerProcess("run", {file}, {.cwd = cwd, .env = {}, .drop_env = {}, .merge_stderr = false, .memory_cap = 0}) {}
};

bool has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

struct SignalCase {
  const char* name;
  std::vector<int> signals;  // sent one right after the other
  int status;                // exit status, or 128 + the signal that killed it
  const char* unfinished;    // the export's status for a run that did not finish; null: sealed
};

void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

class Ends : public ::testing::TestWithParam<SignalCase> {};

// The action's line is waited for (the output is a pipe, so it comes as it
// is printed), then the signals go; whatever ends the process, the export
// lists the action and its chain verifies.
TEST_P(Ends, KeepTheActionsRecord) {
  const SignalCase& c = GetParam();
  TempDir dir;
  dir.write("p.qorv", kActThenLoop);
  Running run("p.qorv", dir.path());
  ASSERT_TRUE(has(run.until("[HIGH] blocked\n"), "[HIGH] blocked\n")) << run.err_text();
  for (int sig : c.signals) ::kill(run.pid(), sig);
  EXPECT_EQ(run.wait_exit(), c.status);

  Outcome o = run_qorv({"export", "evidence"}, dir.path());
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(has(o.out, "\"detail\": \"firewall.block 203.0.113.7\",")) << o.out;
  EXPECT_TRUE(has(o.out, "\"detail\": \"HIGH: blocked\",")) << o.out;
  EXPECT_TRUE(has(o.out, "\"chain_length\": 2,")) << o.out;
  if (c.unfinished) {
    EXPECT_TRUE(has(o.out, "\"finished\": false,")) << o.out;
    EXPECT_TRUE(has(o.out, std::string("\"status\": \"") + c.unfinished + "\"\n}")) << o.out;
    EXPECT_EQ(o.err, std::string("warning: ") + c.unfinished + "\n");
    EXPECT_TRUE(fs::exists(dir.path() / ".qorv_evidence.journal"));
  } else {
    // Stopped and saved: the listing was written, the journal sealed into the cache.
    const std::string name = std::string("SIG") + ::sigabbrev_np(c.signals[0]);
    EXPECT_TRUE(has(run.err_text(), "Error: interrupted by " + name + "\n"));
    EXPECT_TRUE(has(o.out, "\"adapter_logs\": {\n    \"firewall\": [\n      \"block 203.0.113.7\"\n    ]\n  },"))
        << o.out;
    EXPECT_FALSE(has(o.out, "finished"));
    EXPECT_FALSE(fs::exists(dir.path() / ".qorv_evidence.journal"));
    EXPECT_TRUE(o.err.empty()) << o.err;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Ends,
    ::testing::Values(SignalCase{"two_sigints", {SIGINT, SIGINT}, 130, nullptr},
                      SignalCase{"two_sigterms", {SIGTERM, SIGTERM}, 143, nullptr},
                      SignalCase{"sighup", {SIGHUP}, 129, nullptr},
                      SignalCase{"sigkill", {SIGKILL}, 128 + SIGKILL, "run did not finish: ended by SIGKILL or a crash"},
                      SignalCase{"sigusr1", {SIGUSR1}, 128 + SIGUSR1, "run did not finish: ended by SIGUSR1"},
                      SignalCase{"sigalrm", {SIGALRM}, 128 + SIGALRM, "run did not finish: ended by SIGALRM (a timer)"}),
    [](const auto& info) { return std::string(info.param.name); });

// A run killed after its action: the journal it leaves.
fs::path killed_run(const TempDir& dir) {
  dir.write("p.qorv", kActThenLoop);
  Running run("p.qorv", dir.path());
  run.until("[HIGH] blocked\n");
  run.stop(SIGKILL);
  return dir.path() / ".qorv_evidence.journal";
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// An edit of the journal shows as an edit of the cache does.
TEST(Journal, AnEditIsCorruption) {
  TempDir dir;
  const fs::path journal = killed_run(dir);
  const std::string text = dir.read(journal.filename()).value_or("");
  ASSERT_TRUE(has(text, "firewall.block 203.0.113.7")) << text;
  const auto line = [&](int n) {  // the n-th line (from 0) with its line feed
    std::size_t at = 0;
    for (int k = 0; k < n; ++k) at = text.find('\n', at) + 1;
    return text.substr(at, text.find('\n', at) + 1 - at);
  };
  const struct {
    const char* name;
    std::string text;
    std::string why;
  } edits[] = {
      {"detail", replaced(text, "203.0.113.7", "203.0.113.8"), "journal line 2: evidence record 0 does not match"},
      {"first record dropped", replaced(text, line(1), ""), "journal line 2: evidence record 0 does not match"},
      {"records swapped", line(0) + line(2) + line(1), "journal line 2: evidence record 0 does not match"},
      {"not JSON", text + "{\"tag\":\n", "journal line 4: not a JSON line"},
      {"header", replaced(text, "\"started_ms\"", "\"started\""), "journal line 1: not an evidence journal header"},
  };
  for (const auto& e : edits) {
    SCOPED_TRACE(e.name);
    dir.write(journal.filename(), e.text);
    Outcome o = run_qorv({"export", "evidence"}, dir.path());
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(o.err.starts_with("Error: Evidence cache is corrupted: " + e.why)) << o.err;
    EXPECT_TRUE(o.out.empty()) << o.out;
  }
  // Unchanged, it exports.
  dir.write(journal.filename(), text);
  EXPECT_EQ(run_qorv({"export", "evidence"}, dir.path()).status, 0);
}

// A new run keeps the journal of one that did not finish, and renamed back
// it exports again.
TEST(Journal, ANewRunKeepsAnUnfinishedOne) {
  TempDir dir;
  const fs::path journal = killed_run(dir);
  const std::string before = dir.read(journal.filename()).value_or("");
  dir.write("ok.qorv", "check ok\n  alert low \"second run\"\nend\n");
  Outcome second = run_qorv({"run", "ok.qorv"}, dir.path());
  ASSERT_EQ(second.status, 0) << second.err;
  const std::regex note("note: an earlier run did not finish; its evidence journal is kept as "
                        "'(\\.qorv_evidence\\.unfinished-[0-9]+\\.journal)'\n");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(second.err, m, note)) << second.err;
  EXPECT_EQ(dir.read(m[1].str()), before);
  EXPECT_FALSE(fs::exists(journal));
  Outcome now = run_qorv({"export", "evidence"}, dir.path());
  EXPECT_TRUE(has(now.out, "LOW: second run")) << now.out;
  fs::rename(dir.path() / m[1].str(), journal);
  Outcome old = run_qorv({"export", "evidence"}, dir.path());
  EXPECT_TRUE(has(old.out, "firewall.block 203.0.113.7") && has(old.out, "\"finished\": false")) << old.out;
}

// While a run records, its journal is its own: `export` says it is still
// running, and a second run in the same directory is refused before it acts.
TEST(Journal, ARunStillRecordingIsNotTakenOver) {
  TempDir dir;
  dir.write("p.qorv", kActThenLoop);
  dir.write("other.qorv", "check other\n  do\n    firewall block \"198.51.100.1\"\n  end\nend\n");
  Running run("p.qorv", dir.path());
  ASSERT_TRUE(has(run.until("[HIGH] blocked\n"), "[HIGH] blocked\n")) << run.err_text();
  Outcome o = run_qorv({"export", "evidence"}, dir.path());
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(has(o.out, "\"status\": \"run did not finish: it is still running\"")) << o.out;
  Outcome second = run_qorv({"run", "other.qorv"}, dir.path());
  EXPECT_EQ(second.status, 1);
  EXPECT_TRUE(has(second.err, "Error: another run in this directory is still recording its evidence "
                              "('.qorv_evidence.journal')\n"))
      << second.err;
  EXPECT_FALSE(has(second.out, "198.51.100.1"));
  EXPECT_EQ(run.stop(SIGINT), 130);
  Outcome after = run_qorv({"export", "evidence"}, dir.path());
  EXPECT_TRUE(has(after.out, "firewall.block 203.0.113.7") && !has(after.out, "198.51.100.1")) << after.out;
}

// The record is made before the act: a read that never ends is on record
// while it blocks, and a kill then does not take it back.
TEST(Journal, TheRecordComesBeforeTheAct) {
  TempDir dir;
  const fs::path fifo = dir.path() / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int w = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);  // a writer that never writes
  ASSERT_GE(w, 0);
  dir.write("p.qorv", "check c\n  do\n    fs read \"pipe\"\n  end\nend\n");
  Running run("p.qorv", dir.path());
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (!has(dir.read(".qorv_evidence.journal").value_or(""), "fs.read pipe") &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(10ms);
  EXPECT_EQ(run.stop(SIGKILL), 128 + SIGKILL);
  ::close(w);
  Outcome o = run_qorv({"export", "evidence"}, dir.path());
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(has(o.out, "\"detail\": \"fs.read pipe\",")) << o.out;
}

// The daemon in a project: a playbook blocks the event's source, then is
// refused for its host name (a protected address). The reply and the store
// list the block and the failure; the same event again does not block again.
TEST(Journal, TheDaemonKeepsAFailedPlaybooksActions) {
  TempDir dir;
  ASSERT_EQ(run_qorv({"init", "soc"}, dir.path()).status, 0);
  const fs::path project = dir.path() / "soc";
  dir.write("soc/playbooks/contain.qorv",
            "-- @triggers: BruteForce\ncheck contain\n  do\n    firewall block event.source_ip\n  end\n"
            "  do\n    firewall block event.hostname\n  end\nend\n");
  ServerProcess d("daemon", {"-p", "0", "-d", "playbooks", "--reload-interval", "0"},
                  {.cwd = project, .env = {}, .drop_env = {"QORV_DAEMON_TOKEN"}});
  const std::uint16_t port = d.port_from(std::regex(R"(\[ostrel\] daemon listening on http://[0-9.]+:(\d+)\n)"));
  ASSERT_NE(port, 0) << d.until("listening") << d.err_text();
  const std::string event = nlohmann::json{{"id", "ev-48"},
                                           {"timestamp", "2024-05-01T12:00:00Z"},
                                           {"event_type", {{"type", "BruteForce"}}},
                                           {"source", "edr"},
                                           {"severity", "High"},
                                           {"source_ip", "203.0.113.7"},
                                           {"hostname", "10.0.0.5"},
                                           {"raw_payload", nlohmann::json::object()}}
                                .dump();
  auto reply = qorv::testing::http(port, "POST", "/events", event);
  ASSERT_TRUE(reply && reply->status == 200);
  const auto r = nlohmann::json::parse(reply->body);
  EXPECT_EQ(r["playbooks_matched"], nlohmann::json::array()) << reply->body;
  ASSERT_EQ(r["playbooks_failed"].size(), 1u) << reply->body;
  EXPECT_EQ(r["playbooks_failed"][0]["playbook"], "contain");
  EXPECT_TRUE(r["playbooks_failed"][0]["error"].get<std::string>().starts_with(
      "runtime panic: Safety: Cannot block IP 10.0.0.5"))
      << reply->body;
  ASSERT_EQ(r["actions_taken"].size(), 1u) << reply->body;
  EXPECT_EQ(r["actions_taken"][0]["target"], "block 203.0.113.7");
  ASSERT_EQ(r["evidence"].size(), 1u) << reply->body;
  EXPECT_EQ(r["evidence"][0]["detail"], "firewall.block 203.0.113.7");
  auto store = qorv::testing::http(port, "GET", "/evidence");
  ASSERT_TRUE(store);
  EXPECT_EQ(nlohmann::json::parse(store->body), nlohmann::json::array({r})) << store->body;

  auto again = qorv::testing::http(port, "POST", "/events", event);
  ASSERT_TRUE(again && again->status == 200);
  const auto a = nlohmann::json::parse(again->body);
  EXPECT_EQ(a["actions_taken"], nlohmann::json::array()) << again->body;
  EXPECT_EQ(a["playbooks_failed"], nlohmann::json::array()) << again->body;
}

}  // namespace
}  // namespace qorv::e2e
