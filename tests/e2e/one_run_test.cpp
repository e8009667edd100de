// One run for every road: however a run ends, what the road reports, what
// `export` shows and what the directory holds agree act for act; one
// recorder per directory; `test` changes nothing; the daemon's record.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <regex>
#include <thread>

#include <nlohmann/json.hpp>

#include "../net/http_client.h"
#include "harness.h"
#include "server.h"

namespace qorv::e2e::one_run {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

bool has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// What the export says was done: its domain calls and its action log.
struct Exported {
  json doc;
  std::size_t domain_calls = 0;
  std::size_t actions = 0;
};

Exported exported(const fs::path& dir) {
  Outcome o = run_qorv({"export", "evidence"}, dir);
  EXPECT_EQ(o.status, 0) << o.err;
  Exported e;
  e.doc = json::parse(o.out, nullptr, false);
  if (e.doc.is_discarded()) return e;
  for (const auto& r : e.doc["evidence_records"])
    if (r["tag"] == "domain_call") ++e.domain_calls;
  if (e.doc.contains("adapter_logs"))
    for (const auto& [module, list] : e.doc["adapter_logs"].items()) e.actions += list.size();
  else
    e.actions = e.domain_calls;  // a journal lists its acts as domain calls only
  return e;
}

// Runs `sh -c script` in `dir`: its exit status, output in dir/out, dir/err.
int shell(const std::string& script, const fs::path& dir) {
  const std::string line = "cd '" + dir.string() + "' && " + script + " >out 2>err";
  const int rc = std::system(("sh -c \"" + line + "\"").c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// Blocks `n` times, then ends as `tail` makes it end.
std::string acts_then(int n, const std::string& tail) {
  return "check c\n  set i = 0\n  while i < " + std::to_string(n) +
         "\n    do\n      firewall block \"203.0.113.7\"\n    end\n    change i = i + 1\n  end\n" + tail + "end\n";
}

struct Ending {
  const char* name;
  std::string tail;        // after the acts
  std::string safety;      // the project's [safety] lines; empty: no project
  int status;
  const char* error;       // in standard error; null: none
};

void PrintTo(const Ending& e, std::ostream* os) { *os << e.name; }

class RunEnds : public ::testing::TestWithParam<Ending> {};

// Three acts, then the ending: the listing, the export and the journal (or
// its absence) agree.
TEST_P(RunEnds, ReportExportAndFilesAgree) {
  const Ending& e = GetParam();
  TempDir dir;
  if (!e.safety.empty()) dir.write("qorv.toml", project_manifest(e.safety));
  dir.write("p.qorv", acts_then(3, e.tail));
  Outcome o = run_qorv({"--no-color", "run", "p.qorv"}, dir.path());
  EXPECT_EQ(o.status, e.status) << o.err;
  if (e.error) { EXPECT_TRUE(has(o.err, e.error)) << o.err; }
  EXPECT_EQ(count(o.out, "ACTION [firewall] block 203.0.113.7\n"), 3u) << o.out;
  const Exported x = exported(dir.path());
  EXPECT_EQ(x.domain_calls, 3u) << x.doc.dump(1);
  EXPECT_EQ(x.actions, 3u) << x.doc.dump(1);
  EXPECT_FALSE(x.doc.contains("finished")) << x.doc.dump(1);
  EXPECT_FALSE(fs::exists(dir.path() / ".qorv_evidence.journal"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, RunEnds,
    ::testing::Values(
        Ending{"normal", "  alert low \"done\"\n", "", 0, nullptr},
        // Event data, null without an event: refused only when reached.
        Ending{"refusal", "  do\n    firewall block event_source_ip\n  end\n", "", 1, "without a target"},
        Ending{"error", "  set z = 1 / 0\n", "", 1, "runtime error: "},
        Ending{"bound", "  set l = []\n  while true\n    change l = [l, \"0123456789012345678901234567890123456789\"]\n  end\n",
               "memory_limit_mib = 16\ntime_limit_secs = 0\n", 1, "memory limit of 16 MiB exceeded"}),
    [](const auto& info) { return std::string(info.param.name); });

// A journal that cannot take a piece (a file size bound; the run ignores
// its signal itself). An act that reaches outside (a file written) waits
// for its piece: that act is not done, no later one is, and what the
// listing shows is what the journal holds; every line printed before the
// lost piece is shown, and `export` says the file size limit ended the run.
// Simulated acts, whose pieces wait for the cache: when neither the cache
// nor the journal can take them, none is claimed, and there is nothing to
// export.
TEST(OneRun, AJournalWriteErrorEndsTheRunBeforeItsAct) {
  struct Case {
    const char* name;
    const char* act;
    const char* listed_as;
    bool journal_kept;
  };
  const Case cases[] = {
      {"files", "do\n      fs write \"f.txt\" \"x\"\n    end", "ACTION [fs] write", true},
      {"simulated", "do\n      firewall block \"203.0.113.7\"\n    end", "ACTION [firewall] block 203.0.113.7\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("p.qorv", std::string("check c\n  set i = 0\n  while i < 50\n    print(\"step {i}\")\n    ") +
                            c.act + "\n    change i = i + 1\n  end\nend\n");
    const int status = shell("ulimit -f 4; exec '" + qorv_bin().string() + "' --no-color run p.qorv", dir.path());
    EXPECT_EQ(status, 1);
    const std::string out = dir.read("out").value_or(""), err = dir.read("err").value_or("");
    const std::size_t listed = count(out, c.listed_as);
    if (c.journal_kept) {
      EXPECT_TRUE(has(err, "the evidence journal could not be written")) << err;
      EXPECT_GT(listed, 0u) << out;
      EXPECT_LT(listed, 50u) << out;
      EXPECT_EQ(count(out, "domain_call: fs.write"), listed) << out;
      // The act whose piece was lost was not done; the line before it was printed.
      EXPECT_EQ(count(out, "step "), listed + 1) << out;
      const Exported x = exported(dir.path());
      EXPECT_EQ(x.domain_calls, listed) << x.doc.dump(1);
      const std::string status = x.doc.value("status", "");
      EXPECT_TRUE(status.starts_with("run did not finish: ended by the file size limit (SIGXFSZ)")) << status;
    } else {
      EXPECT_TRUE(has(err, "could not write '.qorv_evidence.json'")) << err;
      EXPECT_EQ(listed, 0u) << out;
      EXPECT_FALSE(has(out, "domain_call")) << out;
      Outcome o = run_qorv({"export", "evidence"}, dir.path());
      EXPECT_EQ(o.status, 1);
      EXPECT_TRUE(has(o.err, "No evidence cache found")) << o.err;
    }
  }
}

// A disk that fills up under the journal (a small file system of its own,
// in a mount namespace of the run's own, full but for a little room): the
// act whose piece found no room is not done, every line printed before it
// is shown, and the journal still says why the run ended, so `export`
// names the full disk, never a crash. Needs root and mount namespaces; CI
// has both, and there a machine without them fails the test.
TEST(OneRun, AFullDiskEndsTheRunAndTheJournalSaysSo) {
  TempDir dir;
  dir.write("p.qorv", "check c\n  set i = 0\n  while i < 2000\n    print(\"step {i}\")\n"
                      "    do\n      fs write \"f.txt\" \"x\"\n    end\n    change i = i + 1\n  end\nend\n");
  const std::string bin = qorv_bin().string();
  dir.write("disk.sh", "mount -t tmpfs -o size=256k tmpfs disk || exit 0\n"
                       "touch mounted\ncd disk && cp ../p.qorv . && head -c 200000 /dev/zero > filler\n'" +
                           bin + "' --no-color run p.qorv > ../run.out 2> ../run.err\necho $? > ../run.status\n'" + bin +
                           "' export evidence > ../export.out 2> ../export.err\n");
  fs::create_directory(dir.path() / "disk");
  shell("unshare -m sh disk.sh", dir.path());
  if (!fs::exists(dir.path() / "mounted")) {
    if (std::getenv("CI")) FAIL() << "no small file system could be mounted: " << dir.read("err").value_or("");
    GTEST_SKIP() << "no small file system could be mounted here (root and mount namespaces are needed)";
  }
  EXPECT_EQ(dir.read("run.status").value_or(""), "1\n");
  const std::string out = dir.read("run.out").value_or(""), err = dir.read("run.err").value_or("");
  EXPECT_TRUE(has(err, "the evidence journal could not be written (No space left on device)")) << err;
  const std::size_t listed = count(out, "ACTION [fs] write");
  EXPECT_GT(listed, 0u) << out;
  EXPECT_LT(listed, 2000u) << out;
  EXPECT_EQ(count(out, "step "), listed + 1) << out;
  const json doc = json::parse(dir.read("export.out").value_or(""), nullptr, false);
  ASSERT_FALSE(doc.is_discarded()) << dir.read("export.out").value_or("") << dir.read("export.err").value_or("");
  std::size_t calls = 0;
  for (const auto& r : doc["evidence_records"]) calls += r["tag"] == "domain_call";
  EXPECT_EQ(calls, listed);
  EXPECT_TRUE(doc.value("status", "").starts_with("run did not finish: ended by a full disk")) << doc.value("status", "");
}

// SIGINT twice and SIGKILL after the acts: the export holds every act
// printed, and with the standard output closed nothing of the run's
// output lands in its record.
TEST(OneRun, StopsAndAClosedStandardOutputKeepTheRecord) {
  for (const bool kill : {false, true}) {
    SCOPED_TRACE(kill ? "SIGKILL" : "SIGINT twice");
    TempDir dir;
    dir.write("p.qorv", acts_then(3, "  alert high \"acted\"\n  while true\n    change i = i + 1\n  end\n"));
    ServerProcess run("run", {"p.qorv"}, {.cwd = dir.path(), .env = {}, .drop_env = {}, .merge_stderr = false,
                                          .memory_cap = 0});
    ASSERT_TRUE(has(run.until("[HIGH] acted\n"), "[HIGH] acted\n")) << run.err_text();
    if (kill) {
      EXPECT_EQ(run.stop(SIGKILL), 128 + SIGKILL);
    } else {
      ::kill(run.pid(), SIGINT);
      ::kill(run.pid(), SIGINT);
      EXPECT_EQ(run.wait_exit(), 130);
    }
    const Exported x = exported(dir.path());
    EXPECT_EQ(x.domain_calls, 3u) << x.doc.dump(1);
    EXPECT_EQ(x.doc.contains("finished"), kill) << x.doc.dump(1);
  }
  // Started without a standard output: the journal cannot be file 1.
  TempDir dir;
  dir.write("p.qorv", acts_then(3, "  alert high \"acted\"\n  while true\n    change i = i + 1\n  end\n"));
  dir.write("start.sh", "'" + qorv_bin().string() + "' run p.qorv >&- 2>err & echo $! > pid; wait\n");
  auto bg = std::async(std::launch::async, [&] { return shell("sh start.sh", dir.path()); });
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (!has(dir.read(".qorv_evidence.journal").value_or(""), "HIGH: acted") &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(10ms);
  const pid_t pid = std::atoi(dir.read("pid").value_or("0").c_str());  // written before the run began
  ASSERT_GT(pid, 0);
  ::kill(pid, SIGKILL);
  bg.wait();
  const Exported x = exported(dir.path());
  EXPECT_EQ(x.domain_calls, 3u) << x.doc.dump(1);
  EXPECT_FALSE(has(dir.read(".qorv_evidence.journal").value_or(""), "[HIGH]"));
}

// Two runs started together in one directory, many times: exactly one
// acts, the other is refused before it acts, and the export holds all of
// the one's acts.
TEST(OneRecorder, TwoRunsStartedTogetherOneActs) {
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    TempDir dir;
    // It holds the directory until the test lets it go.
    dir.write("p.qorv", acts_then(100, "  alert high \"acted\"\n  while fs_exists(\"go\") == false\n"
                                       "    change i = i + 1\n  end\n"));
    const ServerOptions opts{.cwd = dir.path(), .env = {}, .drop_env = {}, .merge_stderr = false, .memory_cap = 0};
    ServerProcess a("run", {"p.qorv"}, opts), b("run", {"p.qorv"}, opts);
    // The refused one ends by itself; the other waits for "go".
    int refused = -1, status = -1;
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (refused < 0 && std::chrono::steady_clock::now() < deadline) {
      if ((status = a.wait_exit(20ms)) != -1) refused = 0;
      else if ((status = b.wait_exit(20ms)) != -1) refused = 1;
    }
    ASSERT_GE(refused, 0);
    ServerProcess& loser = refused == 0 ? a : b;
    ServerProcess& winner = refused == 0 ? b : a;
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(has(loser.err_text(), "Error: another run in this directory is still recording its evidence"))
        << loser.err_text();
    const std::string lost = loser.until("ACTION");
    EXPECT_FALSE(has(lost, "ACTION") || has(lost, "acted")) << lost;
    dir.write("go", "");
    EXPECT_EQ(winner.wait_exit(), 0) << winner.err_text();
    EXPECT_EQ(count(winner.until("chain length: 101"), "ACTION [firewall]"), 100u);
    const Exported x = exported(dir.path());
    EXPECT_EQ(x.domain_calls, 100u);
    EXPECT_EQ(x.actions, 100u);
    EXPECT_FALSE(x.doc.contains("finished"));
    for (const auto& f : fs::directory_iterator(dir.path()))
      EXPECT_FALSE(f.path().filename().string().starts_with(".qorv_evidence.unfinished")) << f.path();
  }
}

// `export` while a run writes its journal reads up to a whole line and
// says the run is still going; a journal of nothing hides no cache.
TEST(OneRecorder, ExportDuringARunAndAnEmptyJournal) {
  TempDir dir;
  // Acts while the exports read (nothing printed meanwhile), then waits for "go".
  dir.write("p.qorv",
            "check c\n  set i = 0\n  while fs_exists(\"go\") == false\n    if i < 5000\n"
            "      do\n        firewall block \"203.0.113.7\"\n      end\n    end\n    change i = i + 1\n  end\nend\n");
  // Its output goes to a file: a pipe no one reads would hold the run.
  const pid_t pid = spawn_qorv({"run", "p.qorv"}, dir.path());
  ASSERT_GT(pid, 0);
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (!has(dir.read(".qorv_evidence.journal").value_or(""), "firewall.block") &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(10ms);
  for (int k = 0; k < 10; ++k) {
    Outcome o = run_qorv({"export", "evidence"}, dir.path());
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "warning: run did not finish: it is still running\n");
  }
  dir.write("go", "");
  int status = -1;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << dir.read("run.err").value_or("");

  TempDir other;
  other.write("ok.qorv", "check ok\n  alert low \"sealed\"\nend\n");
  ASSERT_EQ(run_qorv({"run", "ok.qorv"}, other.path()).status, 0);
  other.write(".qorv_evidence.journal", "");
  Outcome o = run_qorv({"export", "evidence"}, other.path());
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(has(o.out, "LOW: sealed")) << o.out;
}

// A failed run that recorded nothing leaves the last cache as it was.
TEST(OneRun, AFailedRunOfNothingKeepsTheCache) {
  TempDir dir;
  dir.write("ok.qorv", "check ok\n  alert low \"kept\"\nend\n");
  dir.write("bad.qorv", "check bad\n  set d = len(\"\")\n  set z = 1 / d\nend\n");
  ASSERT_EQ(run_qorv({"run", "ok.qorv"}, dir.path()).status, 0);
  const auto before = dir.read(".qorv_evidence.json");
  ASSERT_TRUE(before);
  EXPECT_EQ(run_qorv({"run", "bad.qorv"}, dir.path()).status, 1);
  EXPECT_EQ(dir.read(".qorv_evidence.json"), before);
}

// `test` runs in simulation: files are not changed, nothing is recorded
// in the project, and a check is judged as `run` judges it.
TEST(OneRun, TestChangesNoFileAndKeepsNoRecord) {
  TempDir dir;
  dir.write("victim.txt", "original");
  dir.write("p.qorv",
            "check files\n  fs_write(\"made.txt\", \"x\")\n  fs_delete(\"victim.txt\")\n"
            "  do\n    fs write \"made2.txt\" \"y\"\n    fs delete \"victim.txt\"\n  end\nend\n"
            "check refused\n  do\n    firewall block nothing_here\n  end\nend\n");
  Outcome o = run_qorv({"--no-color", "test", "p.qorv"}, dir.path());
  EXPECT_EQ(o.status, 1);
  EXPECT_TRUE(has(o.out, "PASS files")) << o.out;
  EXPECT_TRUE(has(o.out, "FAIL refused")) << o.out;
  EXPECT_EQ(dir.read("victim.txt"), "original");
  EXPECT_FALSE(fs::exists(dir.path() / "made.txt"));
  EXPECT_FALSE(fs::exists(dir.path() / "made2.txt"));
  EXPECT_FALSE(fs::exists(dir.path() / ".qorv_evidence.json"));
  EXPECT_FALSE(fs::exists(dir.path() / ".qorv_evidence.journal"));
}

std::string event(std::string_view id) { return event_body(id); }

struct Daemon : ServerProcess {
  explicit Daemon(const fs::path& cwd)
      : ServerProcess("daemon", {"-p", "0", "-d", "playbooks", "--reload-interval", "0"},
                      {.cwd = cwd, .env = {}, .drop_env = {"QORV_DAEMON_TOKEN"}}),
        port(port_from(std::regex(R"(\[ostrel\] daemon listening on http://[0-9.]+:(\d+)\n)"))) {}
  std::uint16_t port;
};

std::size_t actions_of(const std::optional<qorv::testing::HttpReply>& reply) {
  if (!reply || reply->status != 200) return 0;
  return json::parse(reply->body)["actions_taken"].size();
}

// Three posts of one event id at once act once; a playbook that does not
// compile is a failure of the event.
TEST(DaemonRecord, OneEventIdActsOnce) {
  TempDir dir;
  dir.write("playbooks/contain.qorv", "-- @triggers: BruteForce\ncheck contain\n  do\n    firewall block event.source_ip\n  end\nend\n");
  dir.write("playbooks/broken.qorv", "-- @triggers: BruteForce\ncheck broken\n  alert\nend\n");
  Daemon d(dir.path());
  ASSERT_NE(d.port, 0) << d.err_text();
  std::vector<std::future<std::optional<qorv::testing::HttpReply>>> posts;
  for (int k = 0; k < 3; ++k)
    posts.push_back(std::async(std::launch::async, [&] { return qorv::testing::http(d.port, "POST", "/events", event("ev-1")); }));
  std::size_t acted = 0, failed_broken = 0;
  for (auto& p : posts) {
    auto reply = p.get();
    ASSERT_TRUE(reply && reply->status == 200);
    acted += actions_of(reply);
    // Named: a temporary's member in a range-for outlives it only from C++23 on, which g++ 12 lacks.
    const json body = json::parse(reply->body);
    for (const auto& f : body["playbooks_failed"])
      if (f["playbook"] == "broken") ++failed_broken;
  }
  EXPECT_EQ(acted, 1u);
  EXPECT_EQ(failed_broken, 3u);
}

// Killed while an event runs, after its act: the act is on record, and
// after a restart the same event does not act again.
TEST(DaemonRecord, AKilledEventIsOnRecordAndDoesNotActAgain) {
  TempDir dir;
  dir.write("playbooks/hold.qorv",
            "-- @triggers: BruteForce\ncheck hold\n  do\n    firewall block event.source_ip\n  end\n"
            "  set i = 0\n  while true\n    change i = i + 1\n  end\nend\n");
  std::string record;
  {
    Daemon d(dir.path());
    ASSERT_NE(d.port, 0) << d.err_text();
    auto post = std::async(std::launch::async, [&] { return qorv::testing::http(d.port, "POST", "/events", event("ev-9")); });
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (record.empty() && std::chrono::steady_clock::now() < deadline) {
      std::error_code ec;
      for (const auto& f : fs::directory_iterator(dir.path() / "playbooks" / ".qorv_daemon", ec))
        if (auto text = slurp(f.path()); has(text, "firewall.block 203.0.113.7")) record = text;
      if (record.empty()) std::this_thread::sleep_for(10ms);
    }
    ASSERT_FALSE(record.empty());
    EXPECT_EQ(d.stop(SIGKILL), 128 + SIGKILL);
    post.wait();
  }
  Daemon again(dir.path());
  ASSERT_NE(again.port, 0) << again.err_text();
  auto reply = qorv::testing::http(again.port, "POST", "/events", event("ev-9"));
  ASSERT_TRUE(reply && reply->status == 200);
  EXPECT_EQ(actions_of(reply), 0u) << reply->body;
}

}  // namespace
}  // namespace qorv::e2e::one_run
