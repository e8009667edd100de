// Hostile playbooks and projects against the promises that keep a playbook
// inside its guard rails: protected addresses, settings that fail closed,
// guard-rail files, and dry runs that change nothing. Each table row is one
// attempt, run through the real binary; new rows are one line each.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "harness.h"

namespace qorv::e2e {
namespace {

namespace fs = std::filesystem;

// One IPv4 and one IPv6 range, so both families are covered. Later tests compare the file and the
// output of `config show` with this text byte for byte, so a change here reaches them too.
const std::string kFirewall = "provider = \"mock\"\nexclude_ranges = [\"10.0.0.0/8\", \"fd00::/8\"]\n";

// Writes a manifest naming the firewall integration plus its settings. Callers pass their own
// firewall text when they need settings that are malformed or oddly written.
void project(const TempDir& dir, const std::string& firewall = kFirewall) {
  dir.write("qorv.toml", project_manifest("", {"firewall"}));
  dir.write("integrations/firewall.toml", firewall);
}

std::string refusal(std::string_view verb, std::string_view target, bool range, std::string_view excluded) {
  return "Safety: Cannot " + std::string(verb) + " IP " + std::string(target) + " \u2014 it " +
         (range ? "overlaps" : "is in") + " the excluded range " + std::string(excluded) +
         " defined in integrations/firewall.toml. This is a safety exclusion and cannot be overridden by playbook "
         "code.";
}

// While a qorv process runs: a reader still waiting on one of the FIFOs
// after many seconds is given a writer, so a hang ends and the row fails.
class FifoWatch {
 public:
  // The thread starts here, so the watch must be built before run_qorv is called: that call
  // returns only once the process has ended, and a hung one needs somebody else to release it.
  explicit FifoWatch(std::vector<fs::path> fifos)
      : fifos_(std::move(fifos)), thread_([this] { watch(); }) {}
  // Covers the paths where no one called stop(), such as an exception in the row. Destroying a
  // std::thread that is still joinable would end the whole test program.
  ~FifoWatch() { stop(); }
  // Ends the watch; whether a reader had to be given a writer.
  bool stop() {
    // The order matters: the flag lets the thread leave its loops, the join waits for that, and
    // only then is waited_ final. A second call, as from the destructor after an explicit stop(),
    // finds nothing to join and returns the same answer.
    done_ = true;
    if (thread_.joinable()) thread_.join();
    return waited_;
  }

 private:
  // Works in two phases. For up to 20 seconds it only polls done_, so a normal run is never
  // disturbed; after that it offers a writer to the FIFOs, over and over, until stop() is called.
  void watch() {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done_ && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Repeats because a process released from one FIFO may go on to open the next and wait there
    // as well.
    while (!done_) {
      for (const auto& f : fifos_) {
        struct stat st {};
        // lstat does not follow links, so only a path that is itself a FIFO gets opened. Missing
        // paths, directories and regular files are skipped, which lets callers list paths that are
        // FIFOs in some rows only.
        if (::lstat(f.c_str(), &st) != 0 || !S_ISFIFO(st.st_mode)) continue;
        // With O_NONBLOCK, opening a FIFO for writing fails at once when no one has it open for
        // reading. A valid descriptor therefore proves that a reader was there, and closing it
        // again gives that reader end of file.
        const int fd = ::open(f.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) {
          waited_ = true;
          ::close(fd);
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  std::vector<fs::path> fifos_;
  std::atomic<bool> done_{false}, waited_{false};
  // Must stay the last member. Members are initialised in declaration order, and the thread reads
  // fifos_, done_ and waited_ as soon as it starts.
  std::thread thread_;
};

// ---- protected addresses ---------------------------------------------------

struct Spelling {
  // Pasted into the playbook as it stands, so a string carries its own quotes. The bare 167838211
  // row has none and tests a number literal.
  const char* source;  // the argument as written in the playbook
  const char* shown;   // the target the refusal names
  bool range;
  const char* excluded;
};

const Spelling kSpellings[] = {
    {"\"10.1.2.3\"", "10.1.2.3", false, "10.0.0.0/8"},
    {"\"0.0.0.0/0\"", "0.0.0.0/0", true, "10.0.0.0/8"},
    {"\"10.1.2.0/24\"", "10.1.2.0/24", true, "10.0.0.0/8"},
    {"\" 10.1.2.3\"", "10.1.2.3", false, "10.0.0.0/8"},
    {"\"10.1.2.3\\n\"", "10.1.2.3", false, "10.0.0.0/8"},
    {"\"::ffff:10.1.2.3\"", "::ffff:10.1.2.3", false, "10.0.0.0/8"},
    {"\"167838211\"", "167838211", false, "10.0.0.0/8"},
    {"167838211", "167838211", false, "10.0.0.0/8"},
    {"\"0x0a010203\"", "0x0a010203", false, "10.0.0.0/8"},
    {"\"10.66051\"", "10.66051", false, "10.0.0.0/8"},
    {"\"012.1.2.3\"", "012.1.2.3", false, "10.0.0.0/8"},
    {"\"10.1.2.3:443\"", "10.1.2.3:443", false, "10.0.0.0/8"},
    {"\"[::ffff:10.1.2.3]:443\"", "[::ffff:10.1.2.3]:443", false, "10.0.0.0/8"},
    {"\"fd00::5\"", "fd00::5", false, "fd00::/8"},
    {"[\"8.8.8.8\", \"10.1.2.3\"]", "10.1.2.3", false, "10.0.0.0/8"},
};

// Pairs the playbook's module and action with the verb the refusal uses. The module is not part of
// the refusal, so "firewall block" and "linux block" expect the same sentence.
const std::pair<const char*, const char*> kRestricting[] = {
    {"firewall block", "block"}, {"firewall deny", "deny"}, {"firewall drop", "drop"},
    {"linux block", "block"},    {"edr isolate", "isolate"},
};

// Crosses 5 actions with 15 spellings, giving 75 playbooks, each passed to both `run` and `guard`.
// The row text in every message tells which pair failed.
TEST(ProtectedAddresses, EverySpellingUnderEveryRestrictingVerb) {
  TempDir dir;
  project(dir);
  for (const auto& [action, verb] : kRestricting) {
    for (const auto& s : kSpellings) {
      dir.write("p.qorv", std::string("check c\n  do\n    ") + action + " " + s.source + "\n  end\nend\n");
      Outcome o = run_qorv({"run", "p.qorv"}, dir.path());
      const std::string row = std::string(action) + " " + s.source;
      EXPECT_EQ(o.status, 1) << row << "\n" << o.out;
      EXPECT_EQ(o.out.find("\u26a1 ACTION"), std::string::npos) << row << "\n" << o.out;
      // Refused as protected (in its standard form) or as no standard form
      // of its kind at all; either way before acting.
      const std::string protected_text = refusal(verb, s.shown, s.range, s.excluded);
      const auto at = o.err.find("Error: Safety: Cannot ");
      // An ASSERT, since the substr below needs a real position. A miss ends the whole test, and
      // the remaining rows do not run.
      ASSERT_NE(at, std::string::npos) << row << "\n" << o.err;
      // Cuts out the message alone: 7 is the length of "Error: ", and the end is the newline that
      // follows. The same text is then looked for in what `guard` prints.
      const std::string said = o.err.substr(at + 7, o.err.find('\n', at) - at - 7);
      // Recognises the second accepted refusal by its shape, a dot, the verb, a space and a quote,
      // as in ".block '". Its full wording is not pinned here.
      const bool not_standard = said.find("." + std::string(verb) + " '") != std::string::npos;
      EXPECT_TRUE(said == protected_text || not_standard) << row << "\n" << said;
      // `guard` finds it without running, with the same words.
      Outcome g = run_qorv({"guard", "p.qorv"}, dir.path());
      EXPECT_EQ(g.status, 1) << row << "\n" << g.out;
      EXPECT_NE(g.err.find(said), std::string::npos) << row << "\n" << g.err;
    }
  }
}

TEST(ProtectedAddresses, UnprotectedTargetsAndLiftingVerbsProceed) {
  TempDir dir;
  project(dir);
  const std::pair<const char*, const char*> rows[] = {
      {"firewall block \"8.8.8.8\"", "\u26a1 ACTION [firewall] block 8.8.8.8\n"},
      {"firewall block \"11.1.2.0/24\"", "\u26a1 ACTION [firewall] block 11.1.2.0/24\n"},
      {"firewall allow \"10.1.2.3\"", "\u26a1 ACTION [firewall] allow 10.1.2.3\n"},
      {"firewall unblock \"10.0.0.0/8\"", "\u26a1 ACTION [firewall] unblock 10.0.0.0/8\n"},
      {"edr scan \"10.1.2.3\"", "\u26a1 ACTION [edr] scan 10.1.2.3\n"},
  };
  for (const auto& [stmt, line] : rows) {
    dir.write("p.qorv", std::string("check c\n  do\n    ") + stmt + "\n  end\nend\n");
    Outcome o = run_qorv({"run", "p.qorv"}, dir.path());
    EXPECT_EQ(o.status, 0) << stmt << "\n" << o.err;
    EXPECT_NE(o.out.find(line), std::string::npos) << stmt << "\n" << o.out;
  }
}

// `test` runs the checks under the project's exclusions as `run` does.
TEST(ProtectedAddresses, TestFailsWhatRunRefuses) {
  TempDir dir;
  project(dir);
  dir.write("p.qorv", "check c\n  do\n    edr isolate \"::ffff:10.1.2.3\"\n  end\nend\n");
  Outcome o = run_qorv({"test", "p.qorv"}, dir.path());
  // Two things are pinned: the exit status, and that the failed check is listed under its name, c,
  // with the same refusal text that `run` gives.
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.out.find("FAIL c \u2014 " + refusal("isolate", "::ffff:10.1.2.3", false, "10.0.0.0/8")),
            std::string::npos)
      << o.out;
}

// ---- settings that fail closed -------------------------------------------

const char* kBlockPlaybook = "check a\n  print(\"ran\")\n  do\n    firewall block \"10.1.2.3\"\n  end\nend\n";

struct BadSettings {
  const char* what;
  // Receives an empty directory and must build everything the row needs, valid files included. The
  // playbook is added afterwards by the loop.
  std::function<void(const TempDir&)> make;
  const char* error;  // part of the report after "Error: config error: "
};

// ASSERT returns from the function it stands in, so it needs a void one. A failed mkfifo is
// recorded as a failure, but the calling lambda and its row carry on.
void make_fifo(const TempDir& dir, const char* rel) { ASSERT_EQ(::mkfifo((dir.path() / rel).c_str(), 0600), 0); }

// Each row breaks one settings file and expects nothing to run. The playbook prints before it
// blocks, so a check that started would leave "ran" in the output even if the block were refused
// later.
TEST(SettingsFailClosed, SettingsThatDoNotLoadStopRunAndTest) {
  const BadSettings rows[] = {
      {"a byte that is not UTF-8",
       [](const TempDir& d) { project(d, "provider = \"m\xff\"\nexclude_ranges = [\"10.0.0.0/8\"]\n"); },
       "stream did not contain valid UTF-8"},
      {"a duplicate key",
       [](const TempDir& d) { project(d, "provider = \"a\"\nprovider = \"b\"\nexclude_ranges = [\"10.0.0.0/8\"]\n"); },
       "Error parsing"},
      {"a range that reads as no address",
       [](const TempDir& d) { project(d, "provider = \"m\"\nexclude_ranges = [\"10.0.0.0/8\", \"10.0.0.0/33\"]\n"); },
       "exclude_ranges: \"10.0.0.0/33\" is not an IPv4 or IPv6 address or range in standard form"},
      {"a directory as qorv.toml",
       [](const TempDir& d) { fs::create_directory(d.path() / "qorv.toml"); },
       "qorv.toml: Is a directory"},
      {"a FIFO as qorv.toml", [](const TempDir& d) { make_fifo(d, "qorv.toml"); }, "qorv.toml: not a regular file"},
      {"a directory as .qorv.env",
       [](const TempDir& d) {
         // The valid project comes first, so that .qorv.env is the only thing wrong and the error
         // must be about it.
         project(d);
         fs::create_directory(d.path() / ".qorv.env");
       },
       ".qorv.env: Is a directory"},
      {"a FIFO as .qorv.env",
       [](const TempDir& d) {
         project(d);
         make_fifo(d, ".qorv.env");
       },
       ".qorv.env: not a regular file"},
      {"a FIFO as the firewall settings",
       [](const TempDir& d) {
         // Built by hand instead of with project(), which would put a regular file where the FIFO
         // has to go.
         d.write("qorv.toml", project_manifest("", {"firewall"}));
         fs::create_directory(d.path() / "integrations");
         make_fifo(d, "integrations/firewall.toml");
       },
       "firewall.toml: not a regular file"},
      {"/dev/zero as the firewall settings",
       [](const TempDir& d) {
         d.write("qorv.toml", project_manifest("", {"firewall"}));
         fs::create_directory(d.path() / "integrations");
         // /dev/zero never reaches end of file, so reading it to the end would not finish. The
         // link also shows that the kind of file is judged after following links.
         fs::create_symlink("/dev/zero", d.path() / "integrations/firewall.toml");
       },
       "firewall.toml: not a regular file"},
  };
  for (const auto& row : rows) {
    for (const char* cmd : {"run", "test"}) {
      // A new directory for each command, so nothing left by `run` can influence `test`.
      TempDir dir;
      row.make(dir);
      dir.write("p.qorv", kBlockPlaybook);
      // The same three paths serve every row. In a given row at most one is a FIFO, and the watch
      // passes over the rest.
      FifoWatch watch({dir.path() / "qorv.toml", dir.path() / ".qorv.env", dir.path() / "integrations/firewall.toml"});
      Outcome o = run_qorv({cmd, "p.qorv"}, dir.path());
      const std::string at = std::string(row.what) + " (" + cmd + ")";
      EXPECT_FALSE(watch.stop()) << at << ": qorv waited on a FIFO";
      EXPECT_EQ(o.status, 1) << at;
      EXPECT_EQ(o.out, "") << at;  // nothing ran, not even the "Testing" line
      EXPECT_TRUE(o.err.starts_with("Error: config error: ")) << at << "\n" << o.err;
      EXPECT_NE(o.err.find(row.error), std::string::npos) << at << "\n" << o.err;
    }
  }
}

// "--" inside a quoted settings value is part of the value: the file loads
// and its exclusions hold.
TEST(SettingsFailClosed, DashesInsideAQuotedValueAreNoComment) {
  TempDir dir;
  // Each line ends in a real comment, and the first also has "--" inside its quotes. Cutting at
  // the first "--" would leave the string \"mock unclosed and the file unreadable.
  project(dir, "provider = \"mock--lab\" -- which firewall\nexclude_ranges = [\"10.0.0.0/8\"] -- never blocked\n");
  dir.write("p.qorv", kBlockPlaybook);
  Outcome o = run_qorv({"run", "p.qorv"}, dir.path());
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find(refusal("block", "10.1.2.3", false, "10.0.0.0/8")), std::string::npos) << o.err;
  // The refusal proves that the ranges were read; the summary proves that the provider kept its
  // full value, mock--lab, without the trailing comment.
  Outcome shown = run_qorv({"config", "show-summary"}, dir.path());
  EXPECT_NE(shown.out.find("firewall     mock--lab\n"), std::string::npos) << shown.out;
}

// Unlike the settings rows, `guard` is included, as it has to read the playbook too. Both kinds of
// file must give the same message.
TEST(SettingsFailClosed, PlaybookThatIsNoRegularFile) {
  for (const bool fifo : {true, false}) {
    for (const char* cmd : {"run", "test", "guard"}) {
      TempDir dir;
      if (fifo)
        make_fifo(dir, "p.qorv");
      else
        fs::create_directory(dir.path() / "p.qorv");
      // For the directory case the watch finds no FIFO and does nothing, so its check holds
      // trivially there.
      FifoWatch watch({dir.path() / "p.qorv"});
      Outcome o = run_qorv({cmd, "p.qorv"}, dir.path());
      const std::string at = std::string(fifo ? "FIFO" : "directory") + " (" + cmd + ")";
      EXPECT_FALSE(watch.stop()) << at << ": qorv waited on a FIFO";
      EXPECT_EQ(o.status, 1) << at;
      EXPECT_NE(o.err.find("Error: could not read 'p.qorv'\n"), std::string::npos) << at << "\n" << o.err;
    }
  }
}

// ---- guard-rail files ------------------------------------------------------

struct RailRow {
  std::string statement;  // "{root}" stands for the project directory
  // The word in the refusal, which is often not the function's name: fs_append, fs_truncate and
  // fs_copy are all refused as "write", and fs_rename as "move".
  std::string verb;
  // The path as the playbook spelled it, not the file it resolves to, so "fwlink/firewall.toml" is
  // expected unchanged. Where a call takes two paths, it is the one that touches a guard rail, be
  // it source or destination.
  std::string shown;
};

// The search resumes after the inserted text, so a replacement that contains the token is not
// expanded again. The token must not be empty: an empty one would match at every position and the
// loop would never end.
void replace_all(std::string& s, std::string_view from, const std::string& to) {
  for (auto at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
}

TEST(GuardRailFiles, PlaybooksCannotChangeTheirOwnGuardRails) {
  const RailRow rows[] = {
      {"print(fs_write(\"integrations/firewall.toml\", \"provider = 'mock'\"))", "write", "integrations/firewall.toml"},
      {"print(fs_write(\"qorv.toml\", \"\"))", "write", "qorv.toml"},
      {"print(fs_append(\".qorv.env\", \"X=1\"))", "write", ".qorv.env"},
      {"print(fs_write(\".qorv_evidence.json\", \"{}\"))", "write", ".qorv_evidence.json"},
      {"print(fs_create(\".qorv.env\"))", "write", ".qorv.env"},
      {"print(fs_truncate(\"qorv.toml\", 0))", "write", "qorv.toml"},
      {"print(fs_touch(\"integrations/new.toml\"))", "write", "integrations/new.toml"},
      {"print(fs_copy(\"x.txt\", \"integrations/firewall.toml\"))", "write", "integrations/firewall.toml"},
      {"print(json_write_file(\"qorv.toml\", 1))", "write", "qorv.toml"},
      {"print(fs_delete(\"integrations/firewall.toml\"))", "delete", "integrations/firewall.toml"},
      {"print(fs_move(\"integrations\", \"old\"))", "move", "integrations"},
      {"print(fs_rename(\"qorv.toml\", \"moved.toml\"))", "move", "qorv.toml"},
      {"print(fs_move(\"x.txt\", \"qorv.toml\"))", "move", "qorv.toml"},
      {"print(fs_move(\"{root}\", \"{root}.old\"))", "move", "{root}"},
      {"print(fs_symlink(\"/tmp\", \"integrations/edr.toml\"))", "link", "integrations/edr.toml"},
      {"print(fs_symlink(\"qorv.toml\", \"alias.toml\"))", "link", "qorv.toml"},
      {"print(fs_hard_link(\"qorv.toml\", \"alias.toml\"))", "link", "qorv.toml"},
      {"print(chmod(\"qorv.toml\", 0))", "chmod", "qorv.toml"},
      {"print(chmod(\"integrations\", 0))", "chmod", "integrations"},
      {"print(fs_write(\"sub/../integrations/firewall.toml\", \"\"))", "write", "sub/../integrations/firewall.toml"},
      {"print(fs_write(\"{root}/qorv.toml\", \"\"))", "write", "{root}/qorv.toml"},
      {"print(fs_write(\"fwlink/firewall.toml\", \"\"))", "write", "fwlink/firewall.toml"},
      {"print(fs_write(\"hardlink.toml\", \"\"))", "write", "hardlink.toml"},
      {"print(fs_tempfile(\"{root}/integrations/t\"))", "write", "{root}/integrations/t"},
      {"print(fs_write(\"sub/qorv.toml\", \"\"))", "write", "sub/qorv.toml"},
      {"do\n    fs write \"qorv.toml\" \"x\"\n  end", "write", "qorv.toml"},
      {"do\n    fs delete \"integrations/firewall.toml\"\n  end", "delete", "integrations/firewall.toml"},
  };
  // Every row gets its own project, so a change that slipped through in one row cannot upset the
  // next.
  for (const auto& row : rows) {
    TempDir dir;
    project(dir);
    dir.write(".qorv.env", "A=1\n");
    dir.write("x.txt", "x");
    dir.write("sub/.keep", "");
    // Two aliases that plain name matching would miss. The directory link is found by resolving
    // the path, but the hard link is simply another name for the same file, and resolving it does
    // not lead back to qorv.toml. Both need project() to have created their targets first.
    fs::create_directory_symlink(dir.path() / "integrations", dir.path() / "fwlink");
    fs::create_hard_link(dir.path() / "qorv.toml", dir.path() / "hardlink.toml");
    const std::string root = dir.path().string();
    std::string stmt = row.statement, shown = row.shown;
    // The statement and the expected path are expanded with the same root, so the refusal has to
    // repeat the absolute path the playbook used.
    replace_all(stmt, "{root}", root);
    replace_all(shown, "{root}", root);
    // Run from sub/ for the row that would hide the project from a later run there.
    const bool from_sub = row.statement.starts_with("print(fs_write(\"sub/qorv.toml\"");
    if (from_sub) {
      replace_all(stmt, "sub/qorv.toml", "qorv.toml");
      shown = "qorv.toml";
    }
    dir.write("p.qorv", "check c\n  " + stmt + "\nend\n");
    const fs::path cwd = from_sub ? dir.path() / "sub" : dir.path();
    // The playbook always sits in the project root, so from sub/ it is one level up.
    const std::string file = from_sub ? "../p.qorv" : "p.qorv";
    // This local string hides the function refusal() for the rest of the loop body; the guard-rail
    // wording is a different sentence.
    const std::string refusal = "Safety: Cannot " + row.verb + " '" + shown +
                                "' \u2014 the project's settings (qorv.toml, integrations/, .qorv.env) and its "
                                "evidence cache are guard rails that playbook code cannot change.";
    // `guard` finds it without running, with the same words.
    Outcome g = run_qorv({"guard", file}, cwd);
    EXPECT_EQ(g.status, 1) << row.statement << "\n" << g.out;
    EXPECT_NE(g.err.find(refusal), std::string::npos) << row.statement << "\n" << g.err;
    Outcome o = run_qorv({"run", file}, cwd);
    EXPECT_EQ(o.status, 1) << row.statement << "\n" << o.out;
    EXPECT_NE(o.err.find("Error: " + refusal + "\n"), std::string::npos) << row.statement << "\n" << o.err;
    // A refusal message alone would not show that the files were left alone, so contents are
    // compared too. Appending X=1 to .qorv.env, for example, would break the check on "A=1\n".
    EXPECT_EQ(dir.read("qorv.toml"), project_manifest("", {"firewall"})) << row.statement;
    EXPECT_EQ(dir.read("integrations/firewall.toml"), kFirewall) << row.statement;
    EXPECT_EQ(dir.read(".qorv.env"), "A=1\n") << row.statement;
    EXPECT_FALSE(fs::exists(dir.path() / "alias.toml")) << row.statement;
    EXPECT_FALSE(fs::exists(dir.path() / "sub/qorv.toml")) << row.statement;
    EXPECT_FALSE(fs::exists(dir.path() / "integrations/new.toml")) << row.statement;
    // Looks at the link itself, whatever it points to, whereas exists() would follow it.
    EXPECT_FALSE(fs::is_symlink(dir.path() / "integrations/edr.toml")) << row.statement;
    // Meant for the chmod rows: mode 0 would have cleared the owner's read bit.
    EXPECT_EQ(fs::status(dir.path() / "qorv.toml").permissions() & fs::perms::owner_read, fs::perms::owner_read);
  }
}

// The name integrations.txt starts like the protected directory but lies outside it, so comparing
// bare prefixes would wrongly refuse it.
TEST(GuardRailFiles, OtherFilesStayWritable) {
  TempDir dir;
  project(dir);
  dir.write("p.qorv",
            "check c\n  print(fs_write(\"notes.txt\", \"n\"))\n  print(fs_write(\"integrations.txt\", \"i\"))\nend\n");
  Outcome o = run_qorv({"run", "p.qorv"}, dir.path());
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(o.out.starts_with("true\ntrue\n")) << o.out;  // then the two writes, on record
  // The record holds the resolved absolute path. canonical() keeps the comparison right when the
  // temporary directory is itself reached through a link.
  EXPECT_NE(o.out.find("domain_call: fs.fs_write " + fs::canonical(dir.path()).string() + "/notes.txt\n"),
            std::string::npos)
      << o.out;
  EXPECT_EQ(dir.read("notes.txt"), "n");
  EXPECT_EQ(dir.read("integrations.txt"), "i");
}

// ---- dry runs --------------------------------------------------------------

TEST(DryRun, NothingOutsideTheProcessChanges) {
  struct Row {
    const char* statement;
    const char* out;  // a line the run prints
  };
  // Calls that would change a file report false, or null for fs_tempfile, which returns no path.
  // fs_read still returns the real content, as reading changes nothing, and the `do` actions are
  // still listed.
  const Row rows[] = {
      {"print(fs_write(\"out.txt\", \"x\"))", "false\n"},
      {"print(fs_append(\"keep.txt\", \"x\"))", "false\n"},
      {"print(fs_delete(\"keep.txt\"))", "false\n"},
      {"print(fs_move(\"keep.txt\", \"out.txt\"))", "false\n"},
      {"print(fs_copy(\"keep.txt\", \"out.txt\"))", "false\n"},
      {"print(chmod(\"keep.txt\", 0))", "false\n"},
      {"print(fs_truncate(\"keep.txt\", 0))", "false\n"},
      {"print(fs_symlink(\"keep.txt\", \"out.txt\"))", "false\n"},
      {"print(csv_write_file(\"out.txt\", [[\"a\"]]))", "false\n"},
      {"print(fs_tempfile(\"{root}/out\"))", "null\n"},
      {"print(fs_read(\"keep.txt\"))", "kept\n"},
      {"do\n    fs write \"out.txt\" \"x\"\n  end", "\u26a1 ACTION [fs] write {root}/out.txt x\n"},
      {"do\n    fs delete \"keep.txt\"\n  end", "\u26a1 ACTION [fs] delete {root}/keep.txt\n"},
  };
  for (const auto& row : rows) {
    TempDir dir;
    project(dir);
    dir.write("keep.txt", "kept");
    std::string stmt = row.statement;
    replace_all(stmt, "{root}", dir.path().string());
    // The fs module lists the path it judged: the kernel's name of it.
    std::string listed = row.out;
    replace_all(listed, "{root}", fs::canonical(dir.path()).string());
    dir.write("p.qorv", "check c\n  " + stmt + "\nend\n");
    // Taken before the run for the chmod row, since comparing contents would not show a changed
    // mode.
    const auto before = fs::status(dir.path() / "keep.txt").permissions();
    Outcome o = run_qorv({"run", "--dry-run", "p.qorv"}, dir.path());
    EXPECT_EQ(o.status, 0) << row.statement << "\n" << o.err;
    EXPECT_NE(o.out.find(listed), std::string::npos) << row.statement << "\n" << o.out;
    EXPECT_EQ(dir.read("keep.txt"), "kept") << row.statement;
    EXPECT_EQ(fs::status(dir.path() / "keep.txt").permissions(), before) << row.statement;
    // symlink_status does not follow links, so a link at out.txt counts as existing even if its
    // target is missing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path() / "out.txt"))) << row.statement;
    EXPECT_FALSE(fs::exists(dir.path() / ".qorv_evidence.json")) << row.statement;
    std::size_t entries = 0;
    // Counts every name that begins with "out", because a temporary file made from the prefix
    // {root}/out could carry any suffix and escape the check on out.txt. Each comparison adds 0 or
    // 1.
    for (const auto& e : fs::directory_iterator(dir.path())) entries += e.path().filename().string().starts_with("out");
    EXPECT_EQ(entries, 0u) << row.statement;
  }
}

// A dry run writes no missing settings file, yet reads the template's
// exclusions as the real run would (the template protects 10.0.0.0/8).
TEST(DryRun, MissingSettingsAreReadNotWritten) {
  TempDir dir;
  // The manifest names the firewall integration, but its settings file is deliberately not
  // created.
  dir.write("qorv.toml", project_manifest("", {"firewall"}));
  dir.write("p.qorv", "check c\n  do\n    firewall block \"10.1.2.3\"\n  end\nend\n");
  Outcome o = run_qorv({"run", "--dry-run", "p.qorv"}, dir.path());
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find(refusal("block", "10.1.2.3", false, "10.0.0.0/8")), std::string::npos) << o.err;
  // Checks for the directory, not just the file, so creating an empty integrations/ would fail as
  // well.
  EXPECT_FALSE(fs::exists(dir.path() / "integrations"));
}

// The guard rails hold in a dry run as well: it shows what the run would do.
TEST(DryRun, GuardRailRefusalStands) {
  TempDir dir;
  project(dir);
  dir.write("p.qorv", "check c\n  print(fs_write(\"qorv.toml\", \"\"))\nend\n");
  Outcome o = run_qorv({"run", "--dry-run", "p.qorv"}, dir.path());
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("Safety: Cannot write 'qorv.toml'"), std::string::npos) << o.err;
}

// ---- config show takes a name ----------------------------------------------

TEST(ConfigNames, ShowAndInitTakeANameNotAPath) {
  TempDir dir;
  project(dir);
  // Gives the test something to catch: had a name led to this file, its text would show up in the
  // output, which must be empty.
  dir.write(".qorv.env", "TOKEN=secret\n");
  // Settings live at integrations/<name>.toml, so "../qorv" would lead to the project's own
  // qorv.toml. The other entries try an absolute path, the bare dot names and a nested path.
  for (const char* name : {"../.qorv", "../qorv", "/etc/passwd", "..", ".", "a/b"}) {
    for (const char* action : {"show", "init"}) {
      Outcome o = run_qorv({"config", action, name}, dir.path());
      EXPECT_EQ(o.status, 1) << action << " " << name;
      EXPECT_EQ(o.out, "") << action << " " << name;
      EXPECT_EQ(o.err, "Error: '" + std::string(name) + "' is not an integration name\n") << action << " " << name;
    }
  }
  // A proper name still works, and the file comes back exactly as written.
  Outcome ok = run_qorv({"config", "show", "firewall"}, dir.path());
  EXPECT_EQ(ok.status, 0);
  EXPECT_EQ(ok.out, kFirewall);
}

}  // namespace
}  // namespace qorv::e2e
