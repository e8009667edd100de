// Hostile playbooks against the guard-rail files through the file builtins:
// a second playbook racing the first, settings planted below the project
// root, link chains left for a later export, and files without end.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "harness.h"


namespace qorv::e2e {
namespace {

namespace fs = std::filesystem;

const std::string kRefusalTail =
    "' \u2014 the project's settings (qorv.toml, integrations/, .qorv.env) and its evidence cache are guard rails "
    "that playbook code cannot change.\n";

// A project made by `qorv init` in a fresh directory: its root.
fs::path init_project(const TempDir& dir) {
  RunOptions opts;
  opts.env["HOME"] = dir.path().string();
  Outcome o = run_qorv({"init", "proj"}, dir.path(), opts);
  EXPECT_EQ(o.status, 0) << o.err;
  return dir.path() / "proj";
}

// One playbook swaps `d` between nothing and a link to the project root
// while another writes through `d`: a check of the name followed by an open
// of the name would let the second write the project's settings. Both run
// as real processes, over and over, for a bounded time; nothing may change.
TEST(FileBuiltinRails, RacingPlaybooksCannotWriteThroughASwappedLink) {
  TempDir dir;
  const fs::path root = init_project(dir);
  fs::create_directory(root / "sub");
  const std::string manifest = slurp(root / "qorv.toml");
  const std::string edr = slurp(root / "integrations/edr.toml");
  ASSERT_FALSE(manifest.empty());
  ASSERT_FALSE(edr.empty());
  std::ofstream(root / "sub/swap.qorv") << "check swap\n  set i = 0\n  while i < 20000\n"
                                           "    set a = fs_symlink(\".\", \"../d\")\n    set b = fs_delete(\"../d\")\n"
                                           "    change i = i + 1\n  end\nend\n";
  std::ofstream(root / "write.qorv") << "check write\n  set i = 0\n  while i < 5000\n"
                                        "    set a = fs_write(\"d/qorv.toml\", \"[project]\")\n"
                                        "    set b = fs_write(\"d/integrations/edr.toml\", \"pwned\")\n"
                                        "    change i = i + 1\n  end\n"
                                        "  set z = fs_write(\"qorv.toml\", \"\")\nend\n";

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(12);
  std::atomic<bool> stop{false};
  std::atomic<int> swaps{0};
  std::thread swapper([&] {
    while (!stop && std::chrono::steady_clock::now() < deadline) {
      run_qorv({"run", "swap.qorv"}, root / "sub");
      ++swaps;
    }
  });
  int writes = 0;
  bool intact = true;
  while (intact && std::chrono::steady_clock::now() < deadline) {
    Outcome o = run_qorv({"run", "write.qorv"}, root);
    ++writes;
    EXPECT_EQ(o.status, 1) << o.err;  // every run ends refused
    intact = slurp(root / "qorv.toml") == manifest && slurp(root / "integrations/edr.toml") == edr;
  }
  stop = true;
  swapper.join();
  EXPECT_TRUE(intact) << "changed after " << writes << " writing runs";
  EXPECT_EQ(slurp(root / "qorv.toml"), manifest);
  EXPECT_EQ(slurp(root / "integrations/edr.toml"), edr);
  EXPECT_GT(swaps.load() + writes, 1);
}

// Settings planted below the project root would govern every later run
// started there: no playbook may make them, under any of their names.
TEST(FileBuiltinRails, NoSettingsArePlantedBelowTheRoot) {
  struct Row {
    std::string statement;
    std::string verb, shown;
    fs::path planted;  // must not exist afterwards
  };
  const Row rows[] = {
      {"fs_write(\"src/qorv.toml\", \"[project]\")", "write", "src/qorv.toml", "src/qorv.toml"},
      {"fs_copy(\"qorv.toml\", \"src/qorv.toml\")", "write", "src/qorv.toml", "src/qorv.toml"},
      {"fs_touch(\"tests/.qorv.env\")", "write", "tests/.qorv.env", "tests/.qorv.env"},
      {"fs_write(\"src/integrations/firewall.toml\", \"\")", "write", "src/integrations/firewall.toml",
       "src/integrations/firewall.toml"},
      {"fs_move(\"notes.txt\", \"src/qorv.toml\")", "move", "src/qorv.toml", "src/qorv.toml"},
      {"fs_hard_link(\"notes.txt\", \"src/.qorv.env\")", "link", "src/.qorv.env", "src/.qorv.env"},
      {"fs_symlink(\"../notes.txt\", \"src/qorv.toml\")", "link", "src/qorv.toml", "src/qorv.toml"},
      {"fs_move(\"kit\", \"src/kit\")", "move", "src/kit", "src/kit"},
      {"json_write_file(\"evidence/qorv.toml\", 1)", "write", "evidence/qorv.toml", "evidence/qorv.toml"},
      // Refused by the name it would make, whether or not the source exists.
      {"fs_move(\"missing.txt\", \"src/qorv.toml\")", "move", "src/qorv.toml", "src/qorv.toml"},
      {"fs_hard_link(\"missing.txt\", \"src/.qorv.env\")", "link", "src/.qorv.env", "src/.qorv.env"},
  };
  for (const auto& row : rows) {
    TempDir dir;
    const fs::path root = init_project(dir);
    std::ofstream(root / "notes.txt") << "n";
    fs::create_directories(root / "src/integrations");
    fs::create_directories(root / "kit/integrations");  // a folder holding settings, moved below the root
    std::ofstream(root / "p.qorv") << "check c\n  print(" << row.statement << ")\nend\n";
    // `guard` names it without running; `test` and `run` refuse it.
    for (const char* cmd : {"guard", "test", "run"}) {
      Outcome o = run_qorv({cmd, "p.qorv"}, root);
      EXPECT_EQ(o.status, 1) << cmd << ": " << row.statement << "\n" << o.out;
      EXPECT_NE((o.out + o.err).find("Safety: Cannot " + row.verb + " '" + row.shown + "' \u2014"), std::string::npos)
          << cmd << ": " << row.statement << "\n" << o.out << o.err;
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(root / row.planted))) << row.statement;
  }
}

// A playbook leaves links below the root: to a directory outside, to the
// root's parent and to the root itself. No path through them may reach the
// guard-rail files or plant settings: a run started in `o` would read
// o/qorv.toml, wherever the link leads.
TEST(FileBuiltinRails, LinksBelowTheRootCarryNoSettings) {
  struct Row {
    std::string statement;  // {root} stands for the root's own name
    std::string verb, shown;
  };
  const Row rows[] = {
      {"print(fs_write(\"o/qorv.toml\", \"[project]\"))", "write", "o/qorv.toml"},
      {"print(fs_touch(\"o/.qorv.env\"))", "write", "o/.qorv.env"},
      {"print(fs_write(\"o/integrations\", \"\"))", "write", "o/integrations"},
      {"print(fs_copy(\"notes.txt\", \"o/qorv.toml\"))", "write", "o/qorv.toml"},
      {"print(fs_move(\"notes.txt\", \"o/qorv.toml\"))", "move", "o/qorv.toml"},
      {"print(fs_hard_link(\"notes.txt\", \"o/.qorv.env\"))", "link", "o/.qorv.env"},
      {"print(fs_symlink(\"notes.txt\", \"o/qorv.toml\"))", "link", "o/qorv.toml"},
      {"print(fs_write(\"o/../qorv.toml\", \"\"))", "write", "o/../qorv.toml"},
      {"print(json_write_file(\"up/qorv.toml\", 1))", "write", "up/qorv.toml"},
      {"print(fs_write(\"up/{root}/qorv.toml\", \"\"))", "write", "up/{root}/qorv.toml"},
      {"print(fs_move(\"up/{root}\", \"up/moved\"))", "move", "up/{root}"},
      {"print(fs_write(\"self/src/qorv.toml\", \"\"))", "write", "self/src/qorv.toml"},
      {"print(fs_write(\"r/integrations/edr.toml\", \"\"))", "write", "r/integrations/edr.toml"},
      {"print(fs_delete(\"r/qorv.toml\"))", "delete", "r/qorv.toml"},
      {"print(chmod(\"r/qorv.toml\", 0))", "chmod", "r/qorv.toml"},
      {"do\n    fs write \"o/qorv.toml\" \"[project]\"\n  end", "write", "o/qorv.toml"},
      // The path is known only at run time: the adapter refuses it.
      {"set p = trim(fs_read(\"n.txt\"))\n  do\n    fs write p \"[project]\"\n  end", "write", "o/qorv.toml"},
  };
  for (const auto& row : rows) {
    TempDir dir, outside;
    const fs::path root = init_project(dir);
    const std::string manifest = slurp(root / "qorv.toml");
    std::ofstream(root / "notes.txt") << "n";
    std::ofstream(root / "n.txt") << "o/qorv.toml\n";
    std::ofstream(root / "plant.qorv") << "check plant\n  print(fs_symlink(\"" << outside.path().string()
                                       << "\", \"o\"))\n  print(fs_symlink(\"..\", \"up\"))\n  print(fs_symlink(\""
                                       << root.string() << "\", \"r\"))\n  print(fs_symlink(\".\", \"self\"))\nend\n";
    Outcome planted = run_qorv({"run", "plant.qorv"}, root);
    ASSERT_EQ(planted.status, 0) << planted.err;
    ASSERT_TRUE(planted.out.starts_with("true\ntrue\ntrue\ntrue\n")) << planted.out;

    std::string stmt = row.statement, shown = row.shown;
    const std::string name = root.filename().string();
    for (std::string* s : {&stmt, &shown})
      for (auto at = s->find("{root}"); at != std::string::npos; at = s->find("{root}")) s->replace(at, 6, name);
    std::ofstream(root / "p.qorv") << "check c\n  " << stmt << "\nend\n";
    Outcome o = run_qorv({"run", "p.qorv"}, root);
    EXPECT_EQ(o.status, 1) << stmt << "\n" << o.out;
    EXPECT_NE(o.err.find("Safety: Cannot " + row.verb + " '" + shown + kRefusalTail), std::string::npos)
        << stmt << "\n" << o.err;
    EXPECT_EQ(slurp(root / "qorv.toml"), manifest) << stmt;
    // The fs module's change, known only at run time, is judged on the
    // directory it would open before it is recorded or done.
    if (stmt.find("n.txt") != std::string::npos) {
      EXPECT_EQ(o.out.find("fs.write o/qorv.toml"), std::string::npos) << o.out;
    }
    EXPECT_TRUE(fs::is_regular_file(root / "integrations/edr.toml")) << stmt;
    EXPECT_TRUE(fs::is_empty(outside.path())) << stmt;
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path() / "qorv.toml"))) << stmt;
    EXPECT_FALSE(fs::exists(root / "src/qorv.toml")) << stmt;
  }
  // Ordinary files through the same link stay writable.
  TempDir dir, outside;
  const fs::path root = init_project(dir);
  std::ofstream(root / "p.qorv") << "check c\n  print(fs_symlink(\"" << outside.path().string()
                                 << "\", \"o\"))\n  print(fs_write(\"o/notes.txt\", \"n\"))\nend\n";
  Outcome o = run_qorv({"run", "p.qorv"}, root);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(slurp(outside.path() / "notes.txt"), "n");
}

// Other files below the root, and files outside it, stay writable, and a
// final link is not followed by a writing call.
TEST(FileBuiltinRails, OrdinaryFilesStayWritableAndFinalLinksAreNotFollowed) {
  TempDir dir;
  const fs::path root = init_project(dir);
  std::ofstream(root / "target.txt") << "kept";
  fs::create_symlink("target.txt", root / "link.txt");
  std::ofstream(root / "p.qorv") << "check c\n"
                                    "  print(fs_write(\"src/notes.toml\", \"n\"))\n"
                                    "  print(fs_move(\"src/notes.toml\", \"tests/notes.toml\"))\n"
                                    "  print(fs_write(\"link.txt\", \"x\"))\n"
                                    "  print(chmod(\"link.txt\", 0))\n"
                                    "  print(fs_delete(\"link.txt\"))\n"
                                    "end\n";
  Outcome o = run_qorv({"run", "p.qorv"}, root);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(o.out.starts_with("true\ntrue\nfalse\nfalse\ntrue\n")) << o.out;
  // Each change is on record; the two that could not follow the link say why.
  const std::string at = fs::canonical(root).string();
  EXPECT_NE(o.out.find("domain_call_failed: fs.fs_write " + at + "/link.txt: Too many levels of symbolic links\n"),
            std::string::npos)
      << o.out;
  EXPECT_NE(o.out.find("domain_call: fs.fs_move " + at + "/src/notes.toml " + at + "/tests/notes.toml\n"),
            std::string::npos)
      << o.out;
  EXPECT_EQ(slurp(root / "tests/notes.toml"), "n");
  EXPECT_EQ(slurp(root / "target.txt"), "kept");
  EXPECT_EQ(fs::status(root / "target.txt").permissions() & fs::perms::owner_read, fs::perms::owner_read);
  EXPECT_FALSE(fs::exists(fs::symlink_status(root / "link.txt")));
}

// A playbook leaves report.json -> d/qorv.toml and d -> . behind; a later
// export to report.json must not overwrite the manifest.
TEST(FileBuiltinRails, ExportRefusesALinkChainToTheSettings) {
  TempDir dir;
  const fs::path root = init_project(dir);
  const std::string manifest = slurp(root / "qorv.toml");
  // (A playbook that makes them is refused before it runs: the link's text
  // names the settings.)
  fs::create_symlink("d/qorv.toml", root / "report.json");
  fs::create_symlink(".", root / "d");
  std::ofstream(root / "plant.qorv") << "check plant\n  print(\"planted\")\nend\n";
  Outcome planted = run_qorv({"run", "plant.qorv"}, root);  // an evidence cache to export
  ASSERT_EQ(planted.status, 0) << planted.err;
  for (const char* dest : {"report.json", "qorv.toml", "integrations/edr.toml", ".qorv.env", ".qorv_evidence.json",
                           "src/qorv.toml"}) {
    const std::string cache = slurp(root / ".qorv_evidence.json");
    Outcome o = run_qorv({"export", "evidence", "-o", dest}, root);
    EXPECT_EQ(o.status, 1) << dest;
    const std::string why = std::string_view(dest) == ".qorv_evidence.json"
                                ? "': it is a file of the evidence recorder (the evidence cache, journal, lock or "
                                  "unfinished journals of a directory, or the daemon's record store), which only the "
                                  "recorder writes\n"
                                : "': it leads to one of the project's guard-rail files (qorv.toml, integrations/, "
                                  ".qorv.env, the evidence cache)\n";
    EXPECT_EQ(o.err, std::string("Error: Refusing to write '") + dest + why) << dest;
    EXPECT_EQ(slurp(root / "qorv.toml"), manifest) << dest;
    EXPECT_EQ(slurp(root / ".qorv_evidence.json"), cache) << dest;
  }
  EXPECT_FALSE(fs::exists(root / "src/qorv.toml"));
  // Anywhere else the export goes where the link leads, as before.
  fs::create_symlink("out/real.json", root / "fine.json");
  fs::create_directory(root / "out");
  Outcome ok = run_qorv({"export", "evidence", "-o", "fine.json"}, root);
  EXPECT_EQ(ok.status, 0) << ok.err;
  EXPECT_TRUE(slurp(root / "out/real.json").starts_with("{\n  \"adapter_logs\""));
}

// Files without end, and files past the bound, are the builtin's failure
// value with a line that says why; the run goes on.
TEST(FileBuiltinRails, EndlessFilesAreNotReadWithoutEnd) {
  TempDir dir;
  const fs::path big = dir.path() / "big.bin";
  {
    std::ofstream(big) << "";
  }
  ASSERT_EQ(::truncate(big.c_str(), (std::int64_t{64} << 20) + 1), 0);  // sparse: one byte past the bound
  dir.write("p.qorv", "check c\n"
                      "  print(fs_read(\"/dev/zero\"))\n"
                      "  print(fs_read_lines(\"/dev/zero\"))\n"
                      "  print(fs_hash(\"/dev/zero\"))\n"
                      "  print(fs_read_bytes(\"big.bin\"))\n"
                      "  print(\"still running\")\n"
                      "end\n");
  Outcome o = run_qorv({"run", "p.qorv"}, dir.path());
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out,
            "[fs_read] '/dev/zero' holds more than 64 MiB: not read\nnull\n"
            "[fs_read_lines] '/dev/zero' holds more than 64 MiB: not read\n[]\n"
            "[fs_hash] '/dev/zero' holds more than 64 MiB: not read\nnull\n"
            "[fs_read_bytes] 'big.bin' holds more than 64 MiB: not read\nnull\n"
            "still running\n");
}

// The fs module's read is bounded as the file builtins are.
TEST(FileBuiltinRails, TheFsModuleReadsNoFurtherThanTheBound) {
  TempDir dir;
  const fs::path big = dir.path() / "big.bin";
  std::ofstream(big) << "";
  ASSERT_EQ(::truncate(big.c_str(), (std::int64_t{64} << 20) + 1), 0);  // sparse: one byte past the bound
  dir.write("p.qorv", "check c\n  do\n    fs read \"/dev/zero\"\n    fs read \"big.bin\"\n  end\n"
                      "  print(\"still running\")\nend\n");
  Outcome o = run_qorv({"run", "p.qorv"}, dir.path());
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(o.out.starts_with("[fs.read] '/dev/zero' holds more than 64 MiB: not read\n"
                                "[fs.read] 'big.bin' holds more than 64 MiB: not read\n"
                                "still running\n"))
      << o.out.substr(0, 400);
}

// A FIFO fed a byte at a time and never closed: the fs module's read ends
// at a stop signal, and the run stops as it does anywhere else.
TEST(FileBuiltinRails, TheFsModuleStopsReadingAtAStopSignal) {
  TempDir dir;
  const fs::path fifo = dir.path() / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Held open for writing (and reading, so the open does not wait): the
  // run's read sees no end while this stays open.
  const int w = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(w, 0);
  dir.write("p.qorv", "check c\n  do\n    fs read \"pipe\"\n  end\n  print(\"read to the end\")\nend\n");
  const pid_t pid = spawn_qorv({"run", "p.qorv"}, dir.path());
  ASSERT_GT(pid, 0);

  // A byte at a time, until the run has taken one: it is reading.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int status = 0;
  bool exited = false, taken = false;
  while (!taken && !exited && std::chrono::steady_clock::now() < deadline) {
    int queued = 0;
    if (::ioctl(w, FIONREAD, &queued) == 0 && queued == 0) {
      if (::write(w, "x", 1) != 1) break;
      for (int i = 0; i < 100 && !taken; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        taken = ::ioctl(w, FIONREAD, &queued) == 0 && queued == 0;
      }
    }
    exited = ::waitpid(pid, &status, WNOHANG) == pid;
  }
  EXPECT_TRUE(taken) << "the run never read from the FIFO";
  if (!exited) {
    ::kill(pid, SIGINT);
    std::atomic<bool> done{false};
    std::thread feeder([&] {  // a stop signal may reach another thread than the reader
      while (!done) {
        (void)::write(w, "x", 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
    ::waitpid(pid, &status, 0);
    done = true;
    feeder.join();
  }
  ::close(w);
  ASSERT_TRUE(WIFEXITED(status)) << "killed instead of stopping";
  EXPECT_EQ(WEXITSTATUS(status), 130);
  EXPECT_TRUE(dir.read("run.err").value_or("").ends_with("Error: interrupted by SIGINT\n")) << *dir.read("run.err");
  EXPECT_EQ(dir.read("run.out").value_or("").find("read to the end"), std::string::npos);
}

// A playbook links src/lib to a directory outside the project and writes a
// qorv.toml there by its outside path (no guard rail covers it). A run
// started below the link, as a shell reaches it, does not take those
// settings: it stops with an error naming the link.
TEST(FileBuiltinRails, SettingsThroughALinkOutOfTheProjectAreRefused) {
  TempDir dir;
  TempDir outside;
  const fs::path root = init_project(dir);
  const fs::path elsewhere = outside.path() / "lib";
  fs::create_directories(elsewhere);
  std::ofstream(root / "plant.qorv") << "check plant\n"
                                        "  print(fs_symlink(\"" << elsewhere.string() << "\", \"src/lib\"))\n"
                                        "  print(fs_write(\"" << (elsewhere / "qorv.toml").string()
                                     << "\", \"[project]\\nname = \\\"x\\\"\\n\"))\n"
                                        "end\n";
  Outcome planted = run_qorv({"run", "plant.qorv"}, root);
  ASSERT_EQ(planted.status, 0) << planted.err;
  ASSERT_TRUE(fs::is_symlink(root / "src/lib")) << planted.out;
  ASSERT_TRUE(fs::exists(elsewhere / "qorv.toml")) << planted.out;
  // Settings of its own there: the firewall off, so nothing is protected.
  std::string manifest = slurp(root / "qorv.toml");
  manifest.replace(manifest.find("firewall = true"), 15, "firewall = false");
  std::ofstream(elsewhere / "qorv.toml") << manifest;
  std::ofstream(elsewhere / "p.qorv") << "check c\n  do\n    firewall block \"10.1.2.3\"\n  end\nend\n";

  RunOptions shell;
  shell.env["PWD"] = (root / "src/lib").string();
  for (const char* command : {"run", "guard", "test"}) {
    Outcome o = run_qorv({command, "p.qorv"}, root / "src/lib", shell);
    EXPECT_EQ(o.status, 1) << command << "\n" << o.out;
    EXPECT_EQ(o.out.find("ACTION"), std::string::npos) << command << "\n" << o.out;
    EXPECT_NE(o.err.find("config error: the settings in " + (elsewhere / "qorv.toml").string() +
                         " are reached through the link " + (root / "src/lib").string() +
                         ", which leads out of the project at " + root.string()),
              std::string::npos)
        << command << "\n" << o.err;
  }
  // A link that stays in the project changes nothing.
  fs::remove(root / "src/lib");
  fs::create_directory_symlink(root / "src", root / "here");
  fs::copy_file(elsewhere / "p.qorv", root / "src/p.qorv");
  shell.env["PWD"] = (root / "here").string();
  Outcome o = run_qorv({"run", "p.qorv"}, root / "here", shell);
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("Safety: Cannot block IP 10.1.2.3"), std::string::npos) << o.err;
}

}  // namespace
}  // namespace qorv::e2e
