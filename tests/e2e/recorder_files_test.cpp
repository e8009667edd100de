// The evidence recorder's files belong to the recorder in every directory:
// no road's builtin, fs action or `export -o` writes, removes, moves or
// links another directory's cache, journal, lock or the daemon's store, and
// a second recorder in a directory is refused. Acts that fail are shown and
// kept as failed. Each case runs the real binary in a `qorv init` project.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <atomic>
#include <thread>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../net/http_client.h"
#include "harness.h"
#include "server.h"

namespace qorv::e2e {
namespace {

namespace fs = std::filesystem;

void substitute_all(std::string& s, std::string_view from, const std::string& to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}

// A project whose directory sub/ holds another run's record: a cache, a
// journal, a lock, an unfinished journal and a daemon store, each with its
// own bytes; links/d leads to sub/.
struct Recorded {
  InitProject project;
  fs::path root, sub;
  std::vector<std::string> names = {".qorv_evidence.json", ".qorv_evidence.journal", ".qorv_evidence.lock",
                                    ".qorv_evidence.unfinished-1.journal", ".qorv_daemon/events.journal"};
  Recorded() {
    root = fs::canonical(project.root);
    sub = root / "sub";
    fs::create_directories(sub / "deeper");
    fs::create_directories(sub / ".qorv_daemon");
    fs::create_directories(root / "links");
    fs::create_directory_symlink(sub, root / "links/d");
    for (const auto& n : names) std::ofstream(sub / n) << "record of " << n;
  }
  std::map<std::string, std::string> snapshot() const {
    std::map<std::string, std::string> out;
    for (auto it = fs::recursive_directory_iterator(sub); it != fs::recursive_directory_iterator(); ++it)
      out[it->path().string()] = it->is_regular_file() ? slurp(it->path()) : "dir";
    return out;
  }
};

// Spellings of sub/NAME from the project root: relative, absolute, through
// ".." and "." , through a symbolic link to the directory, built at run time.
std::vector<std::string> spellings(const Recorded& r, const std::string& name) {
  return {"sub/" + name,
          (r.sub / name).string(),
          "sub/deeper/../" + name,
          "./sub/./" + name,
          "links/d/" + name,
          (r.root / "links/d" / name).string(),
          "../" + r.root.filename().string() + "/sub/" + name};
}

// Every file road a playbook has, with {P} the path (and {Q} a second one).
struct Road {
  const char* name;
  const char* body;
};
constexpr Road kBuiltinRoads[] = {
    {"fs_delete", "  print(fs_delete(\"{P}\"))\n"},
    {"fs_write", "  print(fs_write(\"{P}\", \"forged\"))\n"},
    {"fs_append", "  print(fs_append(\"{P}\", \"forged\"))\n"},
    {"fs_truncate", "  print(fs_truncate(\"{P}\", 0))\n"},
    {"fs_move_from", "  print(fs_move(\"{P}\", \"moved\"))\n"},
    {"fs_move_onto", "  set w = fs_write(\"src.txt\", \"forged\")\n  print(fs_move(\"src.txt\", \"{P}\"))\n"},
    {"fs_copy_onto", "  set w = fs_write(\"src.txt\", \"forged\")\n  print(fs_copy(\"src.txt\", \"{P}\"))\n"},
    {"fs_hard_link_from", "  print(fs_hard_link(\"{P}\", \"alias\"))\n"},
    {"fs_hard_link_onto", "  set w = fs_write(\"src.txt\", \"x\")\n  print(fs_hard_link(\"src.txt\", \"{P}\"))\n"},
    {"chmod", "  print(chmod(\"{P}\", 0))\n"},
    {"built_at_run_time", "  set p = \" {P} \"\n  print(fs_delete(trim(p)))\n"},
    {"fs_module_write", "  do\n    fs write \"{P}\" \"forged\"\n  end\n"},
    {"fs_module_append", "  do\n    fs append \"{P}\" \"forged\"\n  end\n"},
    {"fs_module_delete", "  do\n    fs delete \"{P}\"\n  end\n"},
};

// Property: every spelling of every recorder file of another directory,
// through every file road of `run` and of the shell, is refused and leaves
// the record as it was; nothing is listed as done.
TEST(RecorderFiles, EverySpellingThroughEveryRoadIsRefused) {
  Recorded r;
  const auto before = r.snapshot();
  int cases = 0;
  std::size_t n = 0;
  for (const auto& name : r.names)
    for (const auto& path : spellings(r, name))
      for (const Road& road : kBuiltinRoads) {
        // Each road meets each name and each spelling, over a third of the
        // product: every case is a process of its own.
        if (n++ % 3 != 0) continue;
        std::string body = road.body;
        substitute_all(body, "{P}", path);
        SCOPED_TRACE(std::string(road.name) + " " + path);
        r.project.dir.write("soc/attack.qorv", "check attack\n" + body + "end\n");
        const Outcome run = r.project.qorv({"run", "attack.qorv"});
        EXPECT_NE(run.status, 0) << run.out;
        EXPECT_NE(run.err.find("Safety: Cannot"), std::string::npos) << run.err;
        EXPECT_EQ(run.out.find("true"), std::string::npos) << run.out;
        ASSERT_EQ(r.snapshot(), before);
        ++cases;
        if (cases % 7 != 0) continue;  // the shell on a spread of the same cases: each input is a process
        RunOptions opts;
        const fs::path input = r.project.dir.path() / "input.txt";
        std::ofstream(input) << body << ":quit\n";
        opts.input = input;
        const Outcome shell = run_qorv({}, r.root, opts);
        EXPECT_NE(shell.err.find("Safety: Cannot"), std::string::npos) << shell.out << shell.err;
        EXPECT_EQ(shell.out.find("true"), std::string::npos) << shell.out;
        ASSERT_EQ(r.snapshot(), before);
      }
}

// A directory that holds a recorder's files is not moved or acted on whole.
TEST(RecorderFiles, DirectoriesHoldingARecordAreNotMovedOrRemovedWhole) {
  Recorded r;
  const auto before = r.snapshot();
  const std::string cases[] = {
      "  print(fs_move(\"sub\", \"elsewhere\"))\n",
      "  set p = \" sub \"\n  print(fs_move(trim(p), \"elsewhere\"))\n",
      "  do\n    linux delete dir \"{SUB}\"\n  end\n",
      "  do\n    linux chmod path \"{ROOT}/links/d/.qorv_evidence.lock\"\n  end\n",
  };
  for (std::string body : cases) {
    substitute_all(body, "{SUB}", r.sub.string());
    substitute_all(body, "{ROOT}", r.root.string());
    SCOPED_TRACE(body);
    r.project.dir.write("soc/attack.qorv", "check attack\n" + body + "end\n");
    const Outcome run = r.project.qorv({"run", "attack.qorv"});
    EXPECT_NE(run.status, 0) << run.out;
    EXPECT_NE(run.err.find("file of the evidence recorder"), std::string::npos) << run.err;
    EXPECT_EQ(r.snapshot(), before);
  }
}

// Every command that writes a file the user names follows one rule: the
// recorder's files of any directory and the project's settings are refused
// by every spelling, and stay as they were.
TEST(RecorderFiles, EveryOutputOptionRefusesRecorderAndSettingsFiles) {
  Recorded r;
  r.project.playbook("check c\n  alert high \"x\"\nend\n");
  ASSERT_EQ(r.project.qorv({"run", "p.qorv"}).status, 0);
  const std::vector<std::string> targets = {
      "sub/.qorv_evidence.json", "links/d/.qorv_evidence.journal", "sub/deeper/../.qorv_evidence.lock",
      (r.sub / ".qorv_daemon/events.journal").string(), "qorv.toml", ".qorv.env", "integrations/edr.toml",
      "sub/../integrations/new.toml", ".qorv_evidence.json"};
  std::map<std::string, std::string> files;
  for (const auto& t : targets) files[t] = slurp(r.root / t);
  const std::vector<std::vector<std::string>> commands = {
      {"export", "evidence", "-o"}, {"rust", "p.qorv", "-o"}, {"ycf", "p.qorv", "--html", "-o"}, {"quiltar", "p.qorv", "-o"}};
  for (const auto& t : targets)
    for (auto args : commands) {
      args.push_back(t);
      SCOPED_TRACE(args.front() + " -o " + t);
      const Outcome o = r.project.qorv(args);
      EXPECT_NE(o.status, 0) << o.out;
      EXPECT_NE(o.err.find("Refusing to write"), std::string::npos) << o.err;
      EXPECT_EQ(slurp(r.root / t), files[t]);
    }
  for (const std::string dir : {"integrations", "sub/.qorv_daemon", "links/d/.qorv_daemon/site"}) {
    SCOPED_TRACE(dir);
    const Outcome o = r.project.qorv({"doc", "gen", "-o", dir});
    EXPECT_NE(o.status, 0);
    EXPECT_NE(o.err.find("Refusing to write"), std::string::npos) << o.err;
    EXPECT_FALSE(fs::exists(r.root / dir / "index.html"));
  }
}

// A directory's recorder is one: while another holds it, neither `run` nor
// the shell acts there.
TEST(RecorderFiles, ASecondRecorderIsRefusedOnEveryRoad) {
  InitProject p;
  p.playbook("check c\n  print(fs_write(\"done.txt\", \"x\"))\nend\n");
  const int lock = ::open((p.root / ".qorv_evidence.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  const Outcome run = p.qorv({"run", "p.qorv"});
  EXPECT_NE(run.status, 0);
  EXPECT_NE(run.err.find("another run in this directory is still recording its evidence"), std::string::npos)
      << run.err;
  RunOptions opts;
  const fs::path input = p.dir.path() / "input.txt";
  std::ofstream(input) << "print(fs_write(\"done.txt\", \"x\"))\n:quit\n";
  opts.input = input;
  const Outcome shell = run_qorv({}, p.root, opts);
  EXPECT_NE(shell.err.find("another run in this directory is still recording its evidence"), std::string::npos)
      << shell.out << shell.err;
  EXPECT_FALSE(fs::exists(p.root / "done.txt"));
  ::close(lock);
  // Once the directory is free the shell records what it does, one chain over
  // its inputs, sealed when it ends.
  std::ofstream(input) << "print(fs_write(\"done.txt\", \"x\"))\nalert high \"second input\"\n:quit\n";
  const Outcome recorded = run_qorv({}, p.root, opts);
  EXPECT_TRUE(fs::exists(p.root / "done.txt")) << recorded.err;
  const Outcome exported = p.qorv({"export", "evidence"});
  EXPECT_EQ(exported.status, 0) << exported.err;
  EXPECT_NE(exported.out.find("fs.fs_write " + fs::canonical(p.root).string() + "/done.txt"), std::string::npos)
      << exported.out;
  EXPECT_NE(exported.out.find("HIGH: second input"), std::string::npos) << exported.out;
  EXPECT_NE(exported.out.find("\"chain_length\": 2"), std::string::npos) << exported.out;
}

// A shell that has acted holds its directory's recorder until it ends: a
// `run` started meanwhile is refused before it acts, and what the shell did
// is on record when it ends.
TEST(RecorderFiles, AShellThatActedHoldsTheDirectory) {
  InitProject p;
  p.playbook("check c\n  print(fs_write(\"from_run.txt\", \"x\"))\nend\n");
  const fs::path fifo = p.dir.path() / "input";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path log = p.dir.path() / "shell.out";
  const std::string bin = qorv_bin().string();
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (::chdir(p.root.c_str()) != 0) ::_exit(120);
    const int in = ::open(fifo.c_str(), O_RDONLY);
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0) ::_exit(121);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(out, 2);
    ::execl(bin.c_str(), bin.c_str(), static_cast<char*>(nullptr));
    ::_exit(122);
  }
  const int to_shell = ::open(fifo.c_str(), O_WRONLY);
  ASSERT_GE(to_shell, 0);
  const std::string first = "print(fs_write(\"from_shell.txt\", \"x\"))\n";
  ASSERT_EQ(::write(to_shell, first.data(), first.size()), static_cast<ssize_t>(first.size()));
  // Waits for the shell's act (a generous bound on a busy machine).
  for (int i = 0; i < 1200 && slurp(log).find("action [fs]") == std::string::npos; ++i) ::usleep(50000);
  ASSERT_NE(slurp(log).find("action [fs]"), std::string::npos) << slurp(log);
  const Outcome run = p.qorv({"run", "p.qorv"});
  EXPECT_NE(run.status, 0);
  EXPECT_NE(run.err.find("another run in this directory is still recording its evidence"), std::string::npos)
      << run.err;
  EXPECT_FALSE(fs::exists(p.root / "from_run.txt"));
  const std::string quit = ":quit\n";
  ASSERT_EQ(::write(to_shell, quit.data(), quit.size()), static_cast<ssize_t>(quit.size()));
  ::close(to_shell);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << slurp(log);
  const Outcome exported = p.qorv({"export", "evidence"});
  EXPECT_NE(exported.out.find("/from_shell.txt"), std::string::npos) << exported.out << exported.err;
  EXPECT_EQ(p.qorv({"run", "p.qorv"}).status, 0);
}

// Whether a process holds the recorder of `dir` now (asked, never taken:
// an open file description's lock, as a run holds it from its start).
bool recorder_held(const fs::path& dir) {
  const int fd = ::open((dir / ".qorv_evidence.lock").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct flock probe {};
  probe.l_type = F_RDLCK;
  probe.l_whence = SEEK_SET;
  const bool held = ::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
  ::close(fd);
  return held;
}

// Waits for `cond` (a generous bound on a busy machine).
template <class Cond>
bool eventually(Cond cond) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (!cond()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    ::usleep(10000);
  }
  return true;
}

// A run that has begun still holds its directory: `export` meanwhile says a
// run is still running, from the moment the run holds the recorder (before
// its first record, when the cache shown is the run before it) and after
// its first records reached the journal, never passes the previous run's
// cache off as the last word and never calls a live run a crash. The run
// waits on files the test makes: no timing.
TEST(RecorderFiles, ExportSaysARunIsStillRunningFromItsStart) {
  InitProject p;
  p.playbook("check c\n  alert high \"earlier\"\nend\n");
  ASSERT_EQ(p.qorv({"run", "p.qorv"}).status, 0);
  p.dir.write("soc/wait.qorv",
              "check w\n  while not fs_exists(\"go1\")\n    set x = 1\n  end\n"
              "  alert high \"first\"\n  do\n    fs write \"acted.txt\" \"x\"\n  end\n"
              "  while not fs_exists(\"go2\")\n    set x = 1\n  end\n  alert high \"later\"\nend\n");
  const pid_t pid = spawn_qorv({"run", "wait.qorv"}, p.root);
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(eventually([&] { return recorder_held(p.root); }));
  const Outcome before_records = p.qorv({"export", "evidence"});
  EXPECT_EQ(before_records.status, 0) << before_records.err;
  EXPECT_NE(before_records.err.find("a run in this directory is still running"), std::string::npos)
      << before_records.err;
  EXPECT_NE(before_records.out.find("HIGH: earlier"), std::string::npos) << before_records.out;
  std::ofstream(p.root / "go1") << "";
  // The act waits for its record: once its file is there, the journal holds it.
  ASSERT_TRUE(eventually([&] { return fs::exists(p.root / "acted.txt"); }));
  const Outcome live = p.qorv({"export", "evidence"});
  EXPECT_EQ(live.status, 0) << live.err;
  EXPECT_NE(live.out.find("\"status\": \"run did not finish: it is still running\""), std::string::npos) << live.out;
  EXPECT_NE(live.out.find("HIGH: first"), std::string::npos) << live.out;
  EXPECT_EQ(live.out.find("HIGH: earlier"), std::string::npos) << live.out;
  EXPECT_EQ(live.out.find("crash"), std::string::npos) << live.out;
  std::ofstream(p.root / "go2") << "";
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << slurp(p.root / "run.err");
  const Outcome after = p.qorv({"export", "evidence"});
  EXPECT_EQ(after.status, 0) << after.err;
  EXPECT_EQ(after.err.find("still running"), std::string::npos) << after.err;
  EXPECT_EQ(after.out.find("\"status\""), std::string::npos) << after.out;
  EXPECT_NE(after.out.find("HIGH: later"), std::string::npos) << after.out;
}

// Runs that end normally, one after another, while `export` reads the
// directory without pause: an export may find a run still running or find
// its sealed cache, never calls a run that ended normally a crash, and
// never fails.
TEST(RecorderFiles, ANormalEndIsNeverCalledACrash) {
  InitProject p;
  p.playbook("check c\n  alert low \"before\"\n  do\n    fs write \"acted.txt\" \"x\"\n  end\n  alert low \"after\"\nend\n");
  std::atomic<bool> done{false};
  std::atomic<int> runs_failed{0};
  std::thread runs([&] {
    for (int k = 0; k < 30; ++k)
      if (p.qorv({"run", "p.qorv"}).status != 0) ++runs_failed;
    done = true;
  });
  int exports = 0, live = 0;
  while (!done) {
    const Outcome o = p.qorv({"export", "evidence"});
    ++exports;
    if (o.status != 0 && o.err.find("No evidence cache found") != std::string::npos) continue;  // before the first
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out.find("crash"), std::string::npos) << o.out;
    if (o.out.find("\"finished\": false") != std::string::npos) {
      ++live;
      EXPECT_NE(o.out.find("\"status\": \"run did not finish: it is still running\""), std::string::npos) << o.out;
    }
  }
  runs.join();
  EXPECT_EQ(runs_failed, 0);
  EXPECT_GT(exports, 0);
  RecordProperty("exports", exports);
  RecordProperty("exports_of_a_live_journal", live);
}

// The daemon's reply to one BruteForce event, run in `root` with
// playbooks/act.qorv holding `body`.
nlohmann::json daemon_reply(const fs::path& root, const std::string& body) {
  std::ofstream(root / "playbooks/act.qorv", std::ios::trunc) << "-- @triggers: BruteForce\ncheck act\n" << body;
  ServerOptions in_project;
  in_project.cwd = root;
  in_project.drop_env = {"QORV_DAEMON_TOKEN"};
  ServerProcess d("daemon", {"-p", "0", "-d", "playbooks", "--reload-interval", "0"}, in_project);
  const std::uint16_t port = d.port_from(std::regex(R"(\[ostrel\] daemon listening on http://[0-9.]+:(\d+)\n)"));
  EXPECT_NE(port, 0) << d.err_text();
  if (port == 0) return {};
  const std::string event = nlohmann::json{{"id", "ev-1"},          {"timestamp", "2024-05-01T12:00:00Z"},
                                           {"event_type", {{"type", "BruteForce"}}}, {"source", "edr"},
                                           {"severity", "High"},    {"raw_payload", nlohmann::json::object()}}
                                .dump();
  auto reply = qorv::testing::http(port, "POST", "/events", event);
  EXPECT_TRUE(reply && reply->status == 200);
  EXPECT_EQ(d.stop(SIGTERM), 0);
  return reply ? nlohmann::json::parse(reply->body, nullptr, false) : nlohmann::json{};
}

// What every road shows of a playbook whose act `failed` (its call and why,
// after the module) did not complete and whose act on ok.txt did: the
// terminal, the action log and the record of `export`, the daemon's reply.
void expect_failed_everywhere(const InitProject& p, const Outcome& run, const std::string& failed,
                              const std::string& ok) {
  const std::string call = failed.substr(0, failed.find(": "));
  EXPECT_NE(run.out.find("\u2717 FAILED [fs] " + failed + "\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\u26a1 ACTION [fs] " + ok + "\n"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("ACTION [fs] " + call), std::string::npos) << run.out;
  const Outcome exported = p.qorv({"export", "evidence"});
  ASSERT_EQ(exported.status, 0) << exported.err;
  const auto doc = nlohmann::json::parse(exported.out, nullptr, false);
  ASSERT_FALSE(doc.is_discarded()) << exported.out;
  EXPECT_FALSE(doc.contains("finished")) << exported.out;
  EXPECT_EQ(doc["adapter_logs"], nlohmann::json({{"fs", {ok}}})) << exported.out;
  bool recorded = false;
  for (const auto& r : doc["evidence_records"])
    recorded |= r["tag"] == "domain_call_failed" && r["detail"] == "fs." + failed;
  EXPECT_TRUE(recorded) << exported.out;
}

// An act that did not complete is shown as failed, is no entry of the
// action log, and the record says why; the same on the terminal, in the
// action log and the record of `export`, and in the daemon's reply (the
// act "success": false, the playbook among those that failed).
TEST(RecorderFiles, FailedActsAreShownAndKeptAsFailed) {
  struct Case {
    const char* name;
    const char* body;
    const char* failed;  // the failed line's text after the module
  };
  const Case cases[] = {
      {"missing_folder", "  do\n    fs write \"nodir/x.txt\" \"hello\"\n  end\n", "write {R}/nodir/x.txt hello: No such file or directory"},
      {"missing_file", "  do\n    fs delete \"no-such-file\"\n  end\n", "delete {R}/no-such-file: No such file or directory"},
      {"full_device", "  do\n    fs write \"/dev/full\" \"x\"\n  end\n", "write /dev/full x: No space left on device"},
      {"builtin_missing_folder", "  print(fs_write(\"nodir/y\", \"x\"))\n", "fs_write {R}/nodir/y: No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InitProject p;
    const std::string root = fs::canonical(p.root).string();
    std::string failed = c.failed;
    substitute_all(failed, "{R}", root);
    const std::string body = std::string(c.body) + "  do\n    fs write \"ok.txt\" \"done\"\n  end\nend\n";
    p.playbook("check c\n" + body);
    const Outcome run = p.qorv({"run", "--no-color", "p.qorv"});
    EXPECT_EQ(run.status, 0) << run.err;
    expect_failed_everywhere(p, run, failed, "write " + root + "/ok.txt done");

    fs::create_directories(p.root / "playbooks");
    const auto reply = daemon_reply(p.root, body);
    ASSERT_TRUE(reply.is_object()) << reply;
    const std::string call = failed.substr(0, failed.find(": "));
    const auto expected_actions = nlohmann::json::array(
        {{{"playbook", "act"}, {"action", "fs"}, {"target", call}, {"success", false}},
         {{"playbook", "act"}, {"action", "fs"}, {"target", "write " + root + "/ok.txt done"}, {"success", true}}});
    nlohmann::json actions = reply["actions_taken"];
    std::sort(actions.begin(), actions.end(), [](const auto& a, const auto& b) { return a["success"] < b["success"]; });
    EXPECT_EQ(actions, expected_actions) << reply;
    ASSERT_EQ(reply["playbooks_failed"].size(), 1u) << reply;
    EXPECT_EQ(reply["playbooks_failed"][0]["playbook"], "act");
    EXPECT_NE(reply["playbooks_failed"][0]["error"].get<std::string>().find(failed.substr(failed.find(": ") + 2)),
              std::string::npos)
        << reply;
    EXPECT_EQ(reply["playbooks_matched"], nlohmann::json::array()) << reply;
  }
}

// The lowest descriptor number `pid` has free.
int lowest_free_fd(pid_t pid) {
  std::set<int> used;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec))
    used.insert(std::atoi(e.path().filename().c_str()));
  int n = 0;
  while (used.contains(n)) ++n;
  return n;
}

// Out of descriptors at the act (EMFILE): the run waits on a file, the test
// lowers its descriptor limit to a few past those it holds, releases it,
// and raises the limit again once the act is over. Whatever the limit, the
// act is shown as done only when it was done, a journal that could not be
// opened ends the run before the act, and at some limit the act itself
// fails and every road shows it as failed. The limits are tried again while
// none made the act fail: on a loaded machine the sanitizer's own probe may
// take the few descriptors left at each of them.
TEST(RecorderFiles, AnActOutOfDescriptorsIsShownAsFailed) {
  int acts_failed = 0;
  for (int tries = 0; tries < 8 || (acts_failed == 0 && tries < 24); ++tries) {
    const int extra = 1 + tries % 8;
    SCOPED_TRACE("descriptors past those held: " + std::to_string(extra));
    InitProject p;
    const std::string root = fs::canonical(p.root).string();
    p.playbook("check c\n  while not fs_exists(\"go\")\n    set x = 1\n  end\n"
               "  do\n    fs write \"x.txt\" \"hello\"\n  end\n"
               "  while not fs_exists(\"go2\")\n    set x = 1\n  end\n"
               "  do\n    fs write \"ok.txt\" \"done\"\n  end\nend\n");
    const pid_t pid = spawn_qorv({"--no-color", "run", "p.qorv"}, p.root);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(eventually([&] { return recorder_held(p.root); }));
    rlimit own{}, low{};
    ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, nullptr, &own), 0);
    low = own;
    low.rlim_cur = static_cast<rlim_t>(lowest_free_fd(pid) + extra);
    ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, &low, nullptr), 0);
    std::ofstream(p.root / "go") << "";
    int status = 0;
    bool ended = false;
    // Over: its failure on record, the act done, or the run ended.
    ASSERT_TRUE(eventually([&] {
      if (::waitpid(pid, &status, WNOHANG) == pid) return ended = true;
      return slurp(p.root / ".qorv_evidence.journal").find("domain_call_failed") != std::string::npos ||
             slurp(p.root / "x.txt") == "hello";
    }));
    if (!ended) {
      ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, &own, nullptr), 0);
      std::ofstream(p.root / "go2") << "";
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    }
    const Outcome run{WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(p.root / "run.out"),
                      slurp(p.root / "run.err")};
    const std::string act = "write " + root + "/x.txt hello";
    // The sanitizer probes memory through a pipe of its own: with no
    // descriptor left it reports a sound object as one with an invalid vptr
    // and aborts. That limit tells nothing of the run.
    if (!WIFEXITED(status) && run.err.find("invalid vptr") != std::string::npos) continue;
    if (ended) {  // the journal could not be opened: the act was not begun
      EXPECT_EQ(run.status, 1);
      EXPECT_NE(run.err.find("the evidence journal could not be written (Too many open files)"), std::string::npos)
          << run.err;
      EXPECT_FALSE(fs::exists(p.root / "x.txt"));
      EXPECT_EQ(run.out.find("ACTION"), std::string::npos) << run.out;
      continue;
    }
    EXPECT_EQ(run.status, 0) << run.err;
    if (fs::exists(p.root / "x.txt")) {
      EXPECT_NE(run.out.find("ACTION [fs] " + act + "\n"), std::string::npos) << run.out;
      EXPECT_EQ(run.out.find("FAILED"), std::string::npos) << run.out;
      continue;
    }
    ++acts_failed;
    expect_failed_everywhere(p, run, act + ": Too many open files", "write " + root + "/ok.txt done");
  }
  EXPECT_GT(acts_failed, 0);
}

// A cache whose record carries a member twice (the first forged) does not
// verify, whichever copy a reader would keep.
TEST(RecorderFiles, ACacheWithADuplicatedMemberIsCorrupted) {
  InitProject p;
  p.playbook("check c\n  alert high \"real\"\nend\n");
  ASSERT_EQ(p.qorv({"run", "p.qorv"}).status, 0);
  std::string cache = slurp(p.root / ".qorv_evidence.json");
  const auto at = cache.find("\"detail\":");
  ASSERT_NE(at, std::string::npos) << cache;
  cache.insert(at, "\"detail\": \"HIGH: forged\",\n      ");
  std::ofstream(p.root / ".qorv_evidence.json", std::ios::trunc) << cache;
  const Outcome o = p.qorv({"export", "evidence"});
  EXPECT_NE(o.status, 0) << o.out;
  EXPECT_NE(o.err.find("Evidence cache is corrupted"), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("duplicate member \"detail\""), std::string::npos) << o.err;
  EXPECT_EQ(o.out.find("forged"), std::string::npos);
}

// A file of several names under an excluded directory too large to list
// whole may be one of its files: a bound met while taking identities refuses.
TEST(RecorderFiles, AnIdentityScanCutShortRefusesFilesOfSeveralNames) {
  InitProject p;
  const fs::path base = fs::canonical(p.dir.path());
  const fs::path big = base / "big";
  fs::create_directories(big);
  for (int i = 0; i <= 10001; ++i) std::ofstream(big / ("f" + std::to_string(i)));
  std::ofstream(big / "zz-last") << "protected";
  const fs::path linux_toml = p.root / "integrations/linux.toml";
  std::string settings = slurp(linux_toml);
  substitute_all(settings, "exclude_paths = [\"/etc/ssh\", \"/boot\"]", "exclude_paths = [\"/etc/ssh\", \"" + big.string() + "\"]");
  std::ofstream(linux_toml, std::ios::trunc) << settings;
  // Whether or not the scan reached it, a second name of a protected file
  // is refused; a file of several names the scan cannot tell apart from one
  // is refused too, saying why; a file of one name is written.
  fs::create_hard_link(big / "zz-last", p.root / "alias");
  std::ofstream(p.root / "pair") << "two names";
  fs::create_hard_link(p.root / "pair", p.root / "pair2");
  std::ofstream(p.root / "single") << "one name";
  p.playbook("check c\n  print(fs_write(\"single\", \"changed\"))\n  print(fs_write(\"alias\", \"overwritten\"))\nend\n");
  Outcome o = p.qorv({"run", "p.qorv"});
  EXPECT_NE(o.status, 0) << o.out;
  EXPECT_NE(o.err.find("Safety: Cannot write"), std::string::npos) << o.err;
  EXPECT_EQ(slurp(big / "zz-last"), "protected");
  EXPECT_EQ(slurp(p.root / "single"), "changed");
  p.playbook("check c\n  set p = \" pair \"\n  print(fs_write(trim(p), \"overwritten\"))\nend\n");
  o = p.qorv({"run", "p.qorv"});
  EXPECT_NE(o.status, 0) << o.out;
  EXPECT_NE(o.err.find("too large to list whole (over 10000 entries)"), std::string::npos) << o.err;
  EXPECT_EQ(slurp(p.root / "pair2"), "two names");
}

// A path a tool of this machine acts on is judged on what the kernel
// reaches (a hard link to the settings is refused as the builtins refuse
// it); a remote tool's path is judged as written, not through this
// machine's links.
TEST(RecorderFiles, LocalToolPathsAreJudgedByIdentityRemoteOnesAsWritten) {
  InitProject p;
  const fs::path base = fs::canonical(p.dir.path());
  fs::create_hard_link(p.root / "qorv.toml", base / "alias.toml");
  fs::create_directory_symlink("/boot", base / "to_boot");
  p.playbook("check c\n  do\n    linux chmod path \"" + (base / "alias.toml").string() + "\"\n  end\nend\n");
  Outcome o = p.qorv({"run", "p.qorv"});
  EXPECT_NE(o.status, 0) << o.out;
  EXPECT_NE(o.err.find("Safety: Cannot chmod"), std::string::npos) << o.err;
  EXPECT_EQ(o.out.find("ACTION"), std::string::npos) << o.out;
  // /boot is protected for the linux tool; the same spelling through a link
  // of this machine means nothing to a host elsewhere.
  p.playbook("check c\n  do\n    linux delete path \"" + (base / "to_boot/x").string() + "\"\n  end\nend\n");
  o = p.qorv({"run", "p.qorv"});
  EXPECT_NE(o.status, 0) << o.out;
  EXPECT_NE(o.err.find("/boot"), std::string::npos) << o.err;
}

}  // namespace
}  // namespace qorv::e2e
