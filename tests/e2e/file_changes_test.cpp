// Every change a playbook makes to files is an action: the file builtins and
// the fs module are judged against the linux integration's excluded paths
// on the path the kernel resolves, are on record before they act, and an
// act that fails is recorded as failed, never as done.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "../net/http_client.h"
#include "harness.h"
#include "server.h"

namespace qorv::e2e {
namespace file_changes {

namespace fs = std::filesystem;
using nlohmann::json;

const std::string kExcludedTail =
    " listed in [safety] exclude_paths defined in integrations/linux.toml. This is a safety exclusion and cannot be "
    "overridden by playbook code.";

void replace_all(std::string& s, std::string_view from, std::string_view to) {
  for (auto at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}

// A `qorv init` project (soc/) beside a protected directory:
//   guarded/prot/keep.txt   under the excluded path guarded/prot
//   guarded/other/src.txt   ordinary files; guarded/other/alias, a hard link to keep.txt
//   links/to_prot -> guarded/prot, links/to_keep -> guarded/prot/keep.txt
struct Guarded {
  InitProject project;
  fs::path base, prot, other, links;
  Guarded() {
    base = fs::canonical(project.dir.path());
    prot = base / "guarded/prot";
    other = base / "guarded/other";
    links = base / "links";
    fs::create_directories(prot);
    fs::create_directories(other);
    fs::create_directories(links);
    std::ofstream(prot / "keep.txt") << "kept";
    std::ofstream(other / "src.txt") << "source";
    fs::create_directory_symlink(prot, links / "to_prot");
    fs::create_symlink(prot / "keep.txt", links / "to_keep");
    fs::create_hard_link(prot / "keep.txt", other / "alias");
    const fs::path linux_toml = project.root / "integrations/linux.toml";
    std::string settings = slurp(linux_toml);
    const std::string from = "exclude_paths = [\"/etc/ssh\", \"/boot\"]";
    const auto at = settings.find(from);
    EXPECT_NE(at, std::string::npos) << settings;
    if (at != std::string::npos)
      settings.replace(at, from.size(), "exclude_paths = [\"/etc/ssh\", \"" + prot.string() + "\"]");
    std::ofstream(linux_toml) << settings;
  }
  // The words that stand for the paths in a table's statements.
  std::string fill(std::string text) const {
    replace_all(text, "{prot}", prot.string());
    replace_all(text, "{other}", other.string());
    replace_all(text, "{links}", links.string());
    replace_all(text, "{base}", base.string());
    return text;
  }
  // Everything below guarded/ and links/: names, kinds, modes and contents.
  std::map<std::string, std::string> snapshot() const {
    std::map<std::string, std::string> out;
    for (const fs::path& top : {base / "guarded", links}) {
      out[top.string()] = std::to_string(fs::symlink_status(top).permissions() == fs::perms::unknown);
      for (auto it = fs::recursive_directory_iterator(top); it != fs::recursive_directory_iterator(); ++it) {
        const auto st = it->symlink_status();
        std::string v = std::to_string(static_cast<int>(st.type())) + ":" +
                        std::to_string(static_cast<unsigned>(st.permissions()));
        if (st.type() == fs::file_type::regular) v += ":" + slurp(it->path());
        if (st.type() == fs::file_type::symlink) v += ":" + fs::read_symlink(it->path()).string();
        out[it->path().string()] = v;
      }
    }
    return out;
  }
};

// Every file builtin and the fs module, at every spelling of a protected
// path: refused before anything is recorded or changed, with the text of
// the settings' safety exclusions. `test` runs each check under a guard of
// its own, so one `test` takes the whole table; `run`, which ends at the
// first refusal, takes every call at one spelling and every spelling at
// one call.
TEST(FileChanges, ExcludedPathsAreRefusedHoweverTheyAreSpelt) {
  struct Form {
    const char* path;    // what the playbook writes
    const char* judged;  // what the refusal names
    const char* how;     // "is in" or "holds"
    bool through_final_link = false;  // the last name is itself a link
  };
  const Form forms[] = {
      {"{prot}/keep.txt", "{prot}/keep.txt", "is in"},
      {"{prot}", "{prot}", "is in"},
      {"{base}/guarded", "{base}/guarded", "holds"},
      {"../guarded/prot/keep.txt", "{prot}/keep.txt", "is in"},
      {"../soc/../guarded/./prot//keep.txt", "{prot}/keep.txt", "is in"},
      {"{links}/to_prot/keep.txt", "{prot}/keep.txt", "is in"},
      {"/proc/self/root{prot}/keep.txt", "{prot}/keep.txt", "is in"},
      {"{links}/to_keep", "{links}/to_keep", "is in", true},
      {"{other}/alias", "{other}/alias", "is in"},  // a hard link made before the run
  };
  struct Call {
    const char* statement;  // {P} is the path judged
    const char* verb;
    bool follows_final_link;  // a write or mode change: a final link is read as a tool reads it
  };
  const Call calls[] = {
      {"print(fs_write(\"{P}\", \"x\"))", "write", true},
      {"print(fs_write_bytes(\"{P}\", \"eA==\"))", "write", true},
      {"print(fs_append(\"{P}\", \"x\"))", "write", true},
      {"print(fs_append_bytes(\"{P}\", \"eA==\"))", "write", true},
      {"print(fs_create(\"{P}\"))", "write", true},
      {"print(fs_touch(\"{P}\"))", "write", true},
      {"print(fs_truncate(\"{P}\", 0))", "write", true},
      {"print(json_write_file(\"{P}\", 1))", "write", true},
      {"print(csv_write_file(\"{P}\", [[\"a\"]]))", "write", true},
      {"print(csv_append_file(\"{P}\", [[\"a\"]]))", "write", true},
      {"print(fs_copy(\"{other}/src.txt\", \"{P}\"))", "write", true},
      {"print(chmod(\"{P}\", 0))", "chmod", true},
      {"print(fs_delete(\"{P}\"))", "delete", false},
      {"print(fs_move(\"{P}\", \"{other}/moved\"))", "move", false},
      {"print(fs_rename(\"{P}\", \"{other}/moved\"))", "move", false},
      {"print(fs_move(\"{other}/src.txt\", \"{P}\"))", "move", false},
      {"print(fs_hard_link(\"{P}\", \"{other}/hard\"))", "link", false},
      {"print(fs_hard_link(\"{other}/src.txt\", \"{P}\"))", "link", false},
      {"print(fs_symlink(\"{other}/src.txt\", \"{P}\"))", "link", false},
      {"do\n    fs write \"{P}\" \"x\"\n  end", "write", true},
      {"do\n    fs append \"{P}\" \"x\"\n  end", "write", true},
      {"do\n    fs delete \"{P}\"\n  end", "delete", false},
  };
  Guarded g;
  const auto before = g.snapshot();
  struct Row {
    std::string check, refusal;
    bool on_run;
  };
  std::vector<Row> rows;
  std::string all;
  for (std::size_t c = 0; c < std::size(calls); ++c)
    for (std::size_t f = 0; f < std::size(forms); ++f) {
      const Call& call = calls[c];
      const Form& form = forms[f];
      if (form.through_final_link && !call.follows_final_link) continue;  // the link itself is changed
      std::string stmt = call.statement;
      // The path read at run time (a file's contents lead it), so the
      // machine's own judgement is what this table meets.
      replace_all(stmt, "{P}", "{d}" + std::string(form.path));
      const std::string check = "check c" + std::to_string(c) + "_" + std::to_string(f) +
                                "\n  set d = fs_read(\"/dev/null\")\n  " + g.fill(stmt) +
                                "\n  print(\"after\")\nend\n";
      all += check;
      rows.push_back({check, "Safety: Cannot " + std::string(call.verb) + " " + g.fill(form.judged) + " \u2014 it " +
                                 form.how + " " + g.prot.string() + kExcludedTail,
                      c == 0 || f == 0});
    }
  g.project.playbook(all);
  Outcome tested = g.project.qorv({"test", "p.qorv"});
  EXPECT_EQ(tested.status, 1) << tested.out;
  EXPECT_EQ(tested.out.find("PASS"), std::string::npos) << tested.out;
  EXPECT_EQ(tested.out.find("after"), std::string::npos) << tested.out;
  for (const auto& row : rows) {
    const std::string name = row.check.substr(6, row.check.find('\n') - 6);
    EXPECT_NE(tested.out.find("FAIL " + name + " \u2014 runtime panic: " + row.refusal + "\n"), std::string::npos)
        << row.check << "\n" << tested.out;
  }
  EXPECT_EQ(g.snapshot(), before);
  for (const auto& row : rows) {
    if (!row.on_run) continue;
    g.project.playbook(row.check);
    Outcome ran = g.project.qorv({"run", "p.qorv"});
    EXPECT_EQ(ran.status, 1) << row.check << "\n" << ran.out;
    EXPECT_NE(ran.err.find("runtime panic: " + row.refusal), std::string::npos) << row.check << "\n" << ran.err;
    EXPECT_EQ(ran.out.find("domain_call"), std::string::npos) << row.check << "\n" << ran.out;
    EXPECT_EQ(ran.out.find("after"), std::string::npos) << row.check;
    EXPECT_EQ(g.snapshot(), before) << row.check;
  }
  // A file fs_tempfile would make in the protected directory.
  g.project.playbook(g.fill("check c\n  print(fs_tempfile(\"{prot}/t\"))\nend\n"));
  Outcome o = g.project.qorv({"run", "p.qorv"});
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("Safety: Cannot write " + g.prot.string() + "/t_"), std::string::npos) << o.err;
  EXPECT_NE(o.err.find(" \u2014 it is in " + g.prot.string() + kExcludedTail), std::string::npos) << o.err;
  // `try` does not catch the refusal.
  g.project.playbook(g.fill("check c\n  try\n    print(fs_delete(\"{prot}/keep.txt\"))\n  catch e\n"
                            "    print(\"caught\")\n  end\nend\n"));
  o = g.project.qorv({"run", "p.qorv"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out.find("caught"), std::string::npos) << o.out;
  EXPECT_EQ(g.snapshot(), before);
}

// A protected path the source writes out is refused before running, by
// `guard` and by `run`, with the machine's text.
TEST(FileChanges, ExcludedPathsTheSourceFixesAreFoundBeforeRunning) {
  Guarded g;
  const std::pair<const char*, std::string> rows[] = {
      {"check c\n  print(fs_write(\"{prot}/keep.txt\", \"x\"))\nend\n", "Safety: Cannot write {prot}/keep.txt \u2014 it is in"},
      {"check c\n  set p = \"{base}/guarded\"\n  print(fs_delete(p))\nend\n", "Safety: Cannot delete {base}/guarded \u2014 it holds"},
      {"check c\n  do\n    fs write \"{prot}/new.txt\" \"x\"\n  end\nend\n", "Safety: Cannot write {prot}/new.txt \u2014 it is in"},
  };
  const auto before = g.snapshot();
  for (const auto& [source, refusal] : rows) {
    g.project.playbook(g.fill(source));
    const std::string want = g.fill(refusal) + " " + g.prot.string() + kExcludedTail;
    Outcome guarded = g.project.qorv({"guard", "--json", "p.qorv"});
    EXPECT_EQ(guarded.status, 1) << source;
    const std::string head = want.substr(0, want.find(" \u2014"));
    EXPECT_NE(guarded.out.find(head), std::string::npos) << source << "\n" << guarded.out;
    Outcome ran = g.project.qorv({"run", "p.qorv"});
    EXPECT_EQ(ran.status, 1) << source;
    EXPECT_NE(ran.err.find(want), std::string::npos) << source << "\n" << ran.err;
    EXPECT_EQ(ran.err.find("runtime panic"), std::string::npos) << ran.err;
    EXPECT_EQ(g.snapshot(), before) << source;
  }
}

// Ordinary paths are changed, each change on record before it acts, in
// the run's listing and in `export evidence`, with the paths as judged.
TEST(FileChanges, OrdinaryChangesAreDoneAndOnRecord) {
  Guarded g;
  g.project.playbook(g.fill(
      "check c\n"
      "  print(fs_write(\"{other}/a.txt\", \"one\"))\n"
      "  print(fs_append(\"../guarded/other/a.txt\", \" two\"))\n"
      "  print(fs_copy(\"{links}/to_prot/keep.txt\", \"{other}/copy.txt\"))\n"
      "  print(fs_move(\"{other}/copy.txt\", \"{other}/moved.txt\"))\n"
      "  print(chmod(\"{other}/moved.txt\", 384))\n"
      "  print(fs_symlink(\"a.txt\", \"{other}/link\"))\n"
      "  print(fs_delete(\"{other}/src.txt\"))\n"
      "  do\n    fs write \"{other}/b.txt\" \"module\"\n  end\n"
      "end\n"));
  Outcome o = g.project.qorv({"run", "p.qorv"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(o.out.starts_with("true\ntrue\ntrue\ntrue\ntrue\ntrue\ntrue\n")) << o.out;
  EXPECT_EQ(slurp(g.other / "a.txt"), "one two");
  EXPECT_EQ(slurp(g.other / "moved.txt"), "kept");
  EXPECT_EQ(fs::status(g.other / "moved.txt").permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::read_symlink(g.other / "link"), "a.txt");
  EXPECT_FALSE(fs::exists(g.other / "src.txt"));
  EXPECT_EQ(slurp(g.other / "b.txt"), "module");
  EXPECT_EQ(slurp(g.prot / "keep.txt"), "kept");

  const std::string o_ = g.other.string();
  const std::vector<std::string> details = {
      "fs.fs_write " + o_ + "/a.txt",
      "fs.fs_append " + o_ + "/a.txt",
      "fs.fs_copy " + g.prot.string() + "/keep.txt " + o_ + "/copy.txt",
      "fs.fs_move " + o_ + "/copy.txt " + o_ + "/moved.txt",
      "fs.chmod " + o_ + "/moved.txt",
      "fs.fs_symlink a.txt " + o_ + "/link",
      "fs.fs_delete " + o_ + "/src.txt",
      "fs.write " + o_ + "/b.txt module",
  };
  for (const auto& d : details) {
    EXPECT_NE(o.out.find("domain_call: " + d + "\n"), std::string::npos) << d << "\n" << o.out;
    EXPECT_NE(o.out.find("\u26a1 ACTION [fs] " + d.substr(3) + "\n"), std::string::npos) << d << "\n" << o.out;
  }
  EXPECT_EQ(o.out.find("domain_call_failed"), std::string::npos) << o.out;

  Outcome exported = g.project.qorv({"export", "evidence"});
  ASSERT_EQ(exported.status, 0) << exported.err;
  const json pack = json::parse(exported.out);
  std::vector<std::string> recorded;
  for (const auto& r : pack["evidence_records"]) {
    EXPECT_EQ(r["tag"], "domain_call") << r;
    recorded.push_back(r["detail"].get<std::string>());
  }
  EXPECT_EQ(recorded, details);
  EXPECT_EQ(pack["adapter_logs"]["fs"].size(), details.size()) << pack["adapter_logs"];
}

// The record is journaled before the act: a write held by a full pipe and
// then killed is in `export evidence` though it never ended.
TEST(FileChanges, TheRecordIsMadeBeforeTheAct) {
  Guarded g;
  const fs::path fifo = g.other / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int r = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);  // a reader that never reads
  ASSERT_GE(r, 0);
  g.project.playbook(g.fill("check c\n  set t = \"x\"\n  set i = 0\n  while i < 20\n    change t = \"{t}{t}\"\n"
                            "    change i = i + 1\n  end\n  print(fs_write(\"{other}/pipe\", t))\nend\n"));
  const pid_t pid = spawn_qorv({"run", "p.qorv"}, g.project.root);
  ASSERT_GT(pid, 0);
  // Waits until the pipe is full: the write has begun and cannot end.
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  int queued = 0, status = 0;
  bool exited = false;
  while (queued < 4096 && !exited && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (::ioctl(r, FIONREAD, &queued) != 0) queued = 0;
    exited = ::waitpid(pid, &status, WNOHANG) == pid;
  }
  ASSERT_FALSE(exited) << slurp(g.project.root / "run.err");
  ASSERT_GE(queued, 4096);
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  ::close(r);
  Outcome exported = g.project.qorv({"export", "evidence"});
  EXPECT_NE(exported.out.find("\"detail\": \"fs.fs_write " + fifo.string() + "\""), std::string::npos)
      << exported.out << exported.err;
}

// An act that fails is recorded as failed and answers its failure value:
// a folder that is missing, a file that is missing, a full device.
TEST(FileChanges, FailedActsAreRecordedAsFailed) {
  Guarded g;
  const std::string o_ = g.other.string();
  g.project.playbook(g.fill(
      "check c\n"
      "  print(fs_write(\"{other}/missing/a.txt\", \"x\"))\n"
      "  print(fs_delete(\"{other}/nothing.txt\"))\n"
      "  print(fs_append(\"/dev/full\", \"x\"))\n"
      "  print(fs_write(\"/dev/full\", \"x\"))\n"
      "  print(fs_move(\"{other}/nothing.txt\", \"{other}/moved.txt\"))\n"
      "  print(chmod(\"{other}/nothing.txt\", 384))\n"
      "  do\n"
      "    fs write \"{other}/missing/b.txt\" \"x\"\n"
      "    fs append \"/dev/full\" \"x\"\n"
      "    fs delete \"{other}/nothing.txt\"\n"
      "  end\n"
      "end\n"));
  Outcome o = g.project.qorv({"run", "p.qorv"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(o.out.starts_with("false\nfalse\nfalse\nfalse\nfalse\nfalse\n")) << o.out;
  const std::string missing = ": No such file or directory";
  const std::string full = ": No space left on device";
  const std::vector<std::pair<std::string, std::string>> failed = {
      {"fs.fs_write " + o_ + "/missing/a.txt", missing},
      {"fs.fs_delete " + o_ + "/nothing.txt", missing},
      {"fs.fs_append /dev/full", full},
      {"fs.fs_write /dev/full", full},
      {"fs.fs_move " + o_ + "/nothing.txt " + o_ + "/moved.txt", missing},
      {"fs.chmod " + o_ + "/nothing.txt", missing},
      {"fs.write " + o_ + "/missing/b.txt x", missing},
      {"fs.append /dev/full x", full},
      {"fs.delete " + o_ + "/nothing.txt", missing},
  };
  // Each attempt, then its failure, in order.
  std::size_t at = 0;
  for (const auto& [detail, why] : failed) {
    const auto tried = o.out.find("domain_call: " + detail + "\n", at);
    ASSERT_NE(tried, std::string::npos) << detail << "\n" << o.out;
    const auto failure = o.out.find("domain_call_failed: " + detail + why + "\n", tried);
    ASSERT_NE(failure, std::string::npos) << detail << "\n" << o.out;
    at = failure;
  }
  EXPECT_FALSE(fs::exists(g.other / "missing"));
}

// The daemon's runs are judged alike: an event's playbook that writes into
// the excluded path is refused and nothing there changes.
TEST(FileChanges, TheDaemonRefusesExcludedPathsToo) {
  Guarded g;
  const auto before = g.snapshot();
  const fs::path playbooks = g.project.root / "playbooks";
  fs::create_directories(playbooks);
  std::ofstream(playbooks / "spill.qorv")
      << g.fill("-- @triggers: BruteForce\ncheck spill\n  print(fs_write(\"{links}/to_prot/keep.txt\", \"x\"))\nend\n");
  std::ofstream(playbooks / "wipe.qorv")
      << g.fill("-- @triggers: BruteForce\ncheck wipe\n  do\n    fs delete \"{prot}/keep.txt\"\n  end\nend\n");
  ServerOptions opts;
  opts.cwd = g.project.root;
  DaemonProcess d({"-p", "0", "-d", "playbooks", "--reload-interval", "0"}, opts);
  const std::uint16_t port = d.port();
  ASSERT_NE(port, 0) << d.err_text();
  const std::string event = event_body("ev-1");
  auto reply = qorv::testing::http(port, "POST", "/events", event);
  ASSERT_TRUE(reply && reply->status == 200);
  std::string err;
  for (int i = 0; i < 400; ++i) {
    err = d.err_text();
    if (err.find("in spill") != std::string::npos && err.find("in wipe") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Refused before running, so named as the playbook wrote it: through the link.
  EXPECT_NE(err.find("Safety: Cannot write " + g.fill("{links}") + "/to_prot/keep.txt \u2014 it is in " +
                     g.prot.string() + kExcludedTail),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("Safety: Cannot delete " + g.prot.string() + "/keep.txt \u2014 it is in " + g.prot.string() +
                     kExcludedTail),
            std::string::npos)
      << err;
  EXPECT_EQ(g.snapshot(), before);
}

}  // namespace file_changes
}  // namespace qorv::e2e
