// `qorv fmt` run as a user runs it: in place, --check, --stdout, directories
// and the refusals that keep a file untouched.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "harness.h"

namespace qorv::e2e {
namespace {

namespace fs = std::filesystem;

const std::string kMessy = "check c\nset   x=1\n      when x>0\nprint(x)\n end\nend";
const std::string kTidy = "check c\n  set x = 1\n  when x > 0\n    print(x)\n  end\nend\n";

TEST(FmtCommand, RewritesInPlaceThenReportsUnchanged) {
  TempDir dir;
  dir.write("a.qorv", kMessy);
  Outcome o = run_qorv({"fmt", "a.qorv"}, dir.path());
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "Formatted a.qorv\n");
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(dir.read("a.qorv"), kTidy);
  o = run_qorv({"fmt", "a.qorv"}, dir.path());
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, "  \u2713 a.qorv (unchanged)\n");
}

TEST(FmtCommand, CommentsSurvive) {
  TempDir dir;
  const std::string src = "-- top\ncheck c -- head\n  stop\nend\n-- tail\n";
  dir.write("c.qorv", src);
  Outcome o = run_qorv({"fmt", "--stdout", "c.qorv"}, dir.path());
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, "-- top\ncheck c\n  -- head\n  stop\nend\n-- tail\n");
}

TEST(FmtCommand, CheckNamesEveryFileThatWouldChange) {
  TempDir dir;
  dir.write("d/b.qorv", kMessy);
  dir.write("d/a.qorv", kTidy);
  dir.write("d/c.qo", kMessy);
  dir.write("d/skip.txt", kMessy);
  dir.write("d/sub/deep.qorv", kMessy);
  Outcome o = run_qorv({"fmt", "--check", "d"}, dir.path());
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "  \u2713 d/a.qorv\n  \u2717 d/b.qorv (would reformat)\n  \u2717 d/c.qo (would reformat)\n");
  EXPECT_EQ(o.err, "Error: 2 file(s) would be reformatted\n");
  EXPECT_EQ(dir.read("d/b.qorv"), kMessy);
  EXPECT_EQ(dir.read("d/c.qo"), kMessy);
}

TEST(FmtCommand, StdoutWinsOverCheck) {
  TempDir dir;
  dir.write("a.qorv", kMessy);
  dir.write("b.qorv", "import \"x\"");
  Outcome o = run_qorv({"fmt", "--check", "--stdout", "a.qorv", "b.qorv"}, dir.path());
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, kTidy + "import \"x\"\n");
  EXPECT_EQ(dir.read("a.qorv"), kMessy);
}

TEST(FmtCommand, DefaultIsTheCurrentDirectoryWithoutRecursion) {
  TempDir dir;
  dir.write("sub/x.qorv", kMessy);
  Outcome o = run_qorv({"fmt"}, dir.path());
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, "No .qorv files found.\n");
  dir.write("top.qorv", kMessy);
  o = run_qorv({"fmt"}, dir.path());
  EXPECT_EQ(o.out, "Formatted ./top.qorv\n");
  EXPECT_EQ(dir.read("sub/x.qorv"), kMessy);
}

TEST(FmtCommand, ExplicitFileOfAnotherExtensionIsFormatted) {
  TempDir dir;
  dir.write("notes.txt", kMessy);
  Outcome o = run_qorv({"fmt", "notes.txt"}, dir.path());
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, "Formatted notes.txt\n");
  EXPECT_EQ(dir.read("notes.txt"), kTidy);
}

TEST(FmtCommand, SyntaxErrorsAreSkippedAndOthersFormatted) {
  TempDir dir;
  dir.write("a.qorv", "check c\n  set = \nend\n");
  dir.write("b.qorv", kMessy);
  dir.write("c.qorv", "check c\n  print(\"open\nend\n");
  Outcome o = run_qorv({"fmt", "a.qorv", "b.qorv", "c.qorv"}, dir.path());
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, "Formatted b.qorv\n");
  EXPECT_EQ(o.err,
            "skip a.qorv: parse error: unexpected token Eq, expected identifier\n"
            "skip c.qorv: lex error: unterminated string literal starting at line 2, col 9\n");
  EXPECT_EQ(dir.read("a.qorv"), "check c\n  set = \nend\n");
}

// Rewriting a directory that holds a file that does not parse formats the
// others; the skip line names the file it left, and the status stays 0.
TEST(FmtCommand, RewritingADirectorySkipsAFileThatDoesNotParse) {
  TempDir dir;
  dir.write("d/a.qorv", "check c\n  set = \nend\n");
  dir.write("d/b.qorv", kMessy);
  Outcome o = run_qorv({"fmt", "d"}, dir.path());
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, "Formatted d/b.qorv\n");
  EXPECT_EQ(o.err, "skip d/a.qorv: parse error: unexpected token Eq, expected identifier\n");
  EXPECT_EQ(dir.read("d/b.qorv"), kTidy);
  // --stdout prints what it can and leaves the skip line as the report.
  o = run_qorv({"fmt", "--stdout", "d/a.qorv"}, dir.path());
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, "");
}

// Under --check too, a skipped file is reported by its skip line alone.
TEST(FmtCommand, CheckSkipsAFileThatDoesNotParse) {
  TempDir dir;
  dir.write("a.qorv", "check c\n  set = \nend\n");
  dir.write("b.qorv", kTidy);
  Outcome o = run_qorv({"fmt", "--check", "a.qorv", "b.qorv"}, dir.path());
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, "  \u2713 b.qorv\n");
  EXPECT_EQ(o.err, "skip a.qorv: parse error: unexpected token Eq, expected identifier\n");
}

// A directory with a file that does not parse, one that would change and one
// that is tidy: --check names each and its error keeps the count of changes.
TEST(FmtCommand, CheckOnADirectoryCountsChangedFilesPastASkip) {
  TempDir dir;
  dir.write("d/a.qorv", "check c\n  set = \nend\n");
  dir.write("d/b.qorv", kMessy);
  dir.write("d/c.qorv", kTidy);
  Outcome o = run_qorv({"fmt", "--check", "d"}, dir.path());
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "  \u2717 d/b.qorv (would reformat)\n  \u2713 d/c.qorv\n");
  EXPECT_EQ(o.err,
            "skip d/a.qorv: parse error: unexpected token Eq, expected identifier\n"
            "Error: 1 file(s) would be reformatted\n");
  EXPECT_EQ(dir.read("d/b.qorv"), kMessy);
}

TEST(FmtCommand, MissingFileEndsTheCommand) {
  TempDir dir;
  dir.write("b.qorv", kMessy);
  Outcome o = run_qorv({"fmt", "missing.qorv", "b.qorv"}, dir.path());
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "Error: could not read 'missing.qorv'\n");
  EXPECT_EQ(dir.read("b.qorv"), kMessy);
}

// An intent key the parser skips cannot be written back: rather than lose
// it, the file is refused and left as it was.
TEST(FmtCommand, TextThatWouldNotReadBackIsRefused) {
  TempDir dir;
  const std::string src = "intent i {\n  max_target: 5\n}\n";
  dir.write("a.qorv", src);
  dir.write("b.qorv", kMessy);
  Outcome o = run_qorv({"fmt", "a.qorv", "b.qorv"}, dir.path());
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "Formatted b.qorv\n");
  EXPECT_EQ(o.err,
            "error a.qorv: formatted text does not read back as the same program\n"
            "Error: 1 file(s) could not be formatted\n");
  EXPECT_EQ(dir.read("a.qorv"), src);
}

// Layouts that once read back as other statements are written in a form
// that reads back: the file is formatted, not refused.
TEST(FmtCommand, StatementsThatNeedCareAreWritten) {
  TempDir dir;
  dir.write("a.qorv",
            "check c\nshould never happen\nloop audio x\nlive check a from z in w\n"
            "print(\"{1 +}\\{a\\}{2 +}\")\nend\n");
  Outcome o = run_qorv({"fmt", "a.qorv"}, dir.path());
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "Formatted a.qorv\n");
  EXPECT_EQ(dir.read("a.qorv"),
            "check c\n  should never happen\n  loop audio x\n  live check (a) (from) (z) (in) w\n"
            "  print(\"{1 +}\\{a\\}{2 +}\")\nend\n");
  o = run_qorv({"fmt", "--check", "a.qorv"}, dir.path());
  EXPECT_EQ(o.status, 0) << o.err;
}

TEST(FmtCommand, RewriteKeepsPermissionsAndLinks) {
  TempDir dir;
  dir.write("real.qorv", kMessy);
  const fs::path real = dir.path() / "real.qorv";
  fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  fs::create_symlink("real.qorv", dir.path() / "link.qorv");
  Outcome o = run_qorv({"fmt", "link.qorv"}, dir.path());
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(fs::is_symlink(dir.path() / "link.qorv"));
  EXPECT_EQ(dir.read("real.qorv"), kTidy);
  EXPECT_EQ(fs::status(real).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // No temporary file is left behind.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 2u);
}

// A directory gives only what lies inside it: a link to a file elsewhere is
// reported and skipped on every road that takes a directory (given or the
// current one), while a link inside the tree is followed.
TEST(FmtCommand, DirectoryLinkToAFileOutsideIsSkipped) {
  TempDir dir;
  dir.write("outside/victim.qorv", kMessy);
  dir.write("tree/own.qorv", kMessy);
  dir.write("tree/sub/deep.qorv", kMessy);
  fs::create_symlink("../outside/victim.qorv", dir.path() / "tree/away.qorv");
  fs::create_symlink(dir.path() / "outside/victim.qorv", dir.path() / "tree/abs.qorv");
  fs::create_symlink("sub/deep.qorv", dir.path() / "tree/near.qorv");
  struct Road {
    std::vector<std::string> args;
    fs::path cwd;
    std::string prefix;
  } roads[] = {{{"fmt", "tree"}, dir.path(), "tree/"},
               {{"fmt", "--check", "tree"}, dir.path(), "tree/"},
               {{"fmt"}, dir.path() / "tree", "./"}};
  for (const Road& r : roads) {
    dir.write("tree/own.qorv", kMessy);
    dir.write("tree/sub/deep.qorv", kMessy);
    Outcome o = run_qorv(r.args, r.cwd);
    const bool check = r.args.size() > 1 && r.args[1] == "--check";
    EXPECT_EQ(o.err, "skip " + r.prefix + "abs.qorv: a link to a file outside its directory\n"
                     "skip " + r.prefix + "away.qorv: a link to a file outside its directory\n" +
                     (check ? "Error: 2 file(s) would be reformatted\n" : ""))
        << r.args.back();
    EXPECT_EQ(dir.read("outside/victim.qorv"), kMessy) << r.args.back();
    EXPECT_TRUE(fs::is_symlink(dir.path() / "tree/away.qorv"));
    EXPECT_EQ(dir.read("tree/own.qorv"), check ? kMessy : kTidy) << r.args.back();
    EXPECT_EQ(dir.read("tree/sub/deep.qorv"), check ? kMessy : kTidy) << r.args.back();
  }
  // A file named on the command line is what the user asked for.
  Outcome named = run_qorv({"fmt", "tree/away.qorv"}, dir.path());
  EXPECT_EQ(named.status, 0) << named.err;
  EXPECT_EQ(dir.read("outside/victim.qorv"), kTidy);
}

TEST(FmtCommand, UnwritableDirectoryIsAWriteFailure) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes anywhere";
  TempDir dir;
  dir.write("ro/a.qorv", kMessy);
  fs::permissions(dir.path() / "ro", fs::perms::owner_read | fs::perms::owner_exec);
  Outcome o = run_qorv({"fmt", "ro/a.qorv"}, dir.path());
  fs::permissions(dir.path() / "ro", fs::perms::owner_all);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "Error: could not write 'ro/a.qorv'\n");
  EXPECT_EQ(dir.read("ro/a.qorv"), kMessy);
}

}  // namespace
}  // namespace qorv::e2e
