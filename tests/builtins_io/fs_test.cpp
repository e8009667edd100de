// File builtins against a fresh temporary directory: round trips, and
// failures that come back as values.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "io_call.h"
#include "values/file_rails.h"

namespace qorv::vm::stdlib::io_testing {
namespace {

namespace fsys = std::filesystem;

// The fixture gives each test its own empty temporary directory and a fresh Call. Tests usually
// prepare files with put or std::filesystem, run one builtin by name through call, and then
// compare both the returned Value and the state on disk. Checking the disk through raw, stat or
// std::filesystem keeps a wrong builtin from confirming its own result.
class FsBuiltins : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X characters in place, so it needs a writable buffer. dir_ is set
    // only after success, because the ASSERT leaves SetUp on failure.
    std::string tmpl = (fsys::temp_directory_path() / "qorv_b15_XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    // A directory without its owner bits could not be listed or emptied, so they are added back
    // before removal. Both calls take an error_code, which keeps a failed cleanup from throwing
    // out of TearDown.
    fsys::permissions(dir_, fsys::perms::owner_all, fsys::perm_options::add, ec);
    fsys::remove_all(dir_, ec);
  }
  // Plain joining, with no normalising: the name may hold subdirectories or pass through links,
  // and the builtin sees the path exactly as spelled here.
  Value p(const std::string& name) const { return Value(dir_ + "/" + name); }
  // Reads the bytes without going through the builtins. A file that can't be opened also gives an
  // empty string, so a comparison with "" does not prove that the file exists.
  std::string raw(const std::string& name) const {
    std::ifstream in(dir_ + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Creates the file or replaces its contents, but does not make parent directories. The temporary
  // stream closes at the end of the statement, so the bytes are written out before the next
  // builtin runs.
  void put(const std::string& name, const std::string& bytes) const {
    std::ofstream(dir_ + "/" + name, std::ios::binary) << bytes;
  }

  std::string dir_;
  // Besides running builtins, it gathers the lines they print in call.lines, which grows over all
  // calls of one test.
  Call call;
};

TEST_F(FsBuiltins, WriteReadAppendRoundTrip) {
  EXPECT_EQ(call("fs_write", {p("f.txt"), Value("hello")}), Value(true));
  EXPECT_EQ(call("fs_read", {p("f.txt")}), Value("hello"));
  EXPECT_EQ(call("fs_append", {p("f.txt"), Value("\nx")}), Value(true));
  // The file now holds "hello\nx": the line feed separates two lines, and the last one counts
  // although no line feed ends it.
  EXPECT_EQ(call("fs_read_lines", {p("f.txt")}), texts({"hello", "x"}));
  EXPECT_EQ(call("fs_read_bytes", {p("f.txt")}), Value("aGVsbG8KeA=="));
  std::string hash = txt(call("fs_hash", {p("f.txt")}));
  // A SHA-256 digest has 32 bytes, so its hexadecimal text has 64 characters. The next check also
  // fixes the letters as lower case.
  EXPECT_EQ(hash.size(), 64u);
  EXPECT_TRUE(std::all_of(hash.begin(), hash.end(),
                          [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }));
  // SHA-256 of "abc".
  put("abc", "abc");
  EXPECT_EQ(call("fs_hash", {p("abc")}),
            Value("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
  // None of the calls above may print anything; their outcome is in the return value alone.
  EXPECT_TRUE(call.lines.empty());
}

TEST_F(FsBuiltins, ReadLinesCutsAtLineFeeds) {
  // The three files separate the rules: a carriage return just before a line feed is dropped, an
  // empty line in the middle is kept, and a carriage return elsewhere stays in the text. A final
  // line feed adds no empty line at the end.
  put("crlf", "a\r\nb\n");
  put("blank", "a\n\nb");
  put("cr", "a\rb\n");
  EXPECT_EQ(call("fs_read_lines", {p("crlf")}), texts({"a", "b"}));
  EXPECT_EQ(call("fs_read_lines", {p("blank")}), texts({"a", "", "b"}));
  EXPECT_EQ(call("fs_read_lines", {p("cr")}), texts({"a\rb"}));
  put("last_cr", "a\nb\r");  // the text after the last line feed keeps its \r
  EXPECT_EQ(call("fs_read_lines", {p("last_cr")}), texts({"a", "b\r"}));
  put("empty", "");
  // An empty file has no lines at all, rather than one empty line.
  EXPECT_EQ(call("fs_read_lines", {p("empty")}), texts({}));
}

// The file is read in pieces: lines, a CR LF and a character that stand
// across the pieces' edges come back whole, and a bad byte far from the
// start still makes the whole file unreadable as text.
TEST_F(FsBuiltins, ReadLinesAcrossReadPieces) {
  const std::string long_line(200000, 'x');
  std::string text = "first\n" + long_line + "\r\n";
  // Pads so that the next byte written is the last of a 65536-byte block. Here text has 6 + 200000
  // + 2 = 200008 bytes, which is 3400 past a multiple of 65536, so 62135 characters are added.
  // That makes 262143 bytes, and the two bytes of é fall on offsets 262143 and 262144, on either
  // side of the edge.
  const std::string ys(65536 - text.size() % 65536 - 1, 'y');
  text += ys + "\xc3\xa9\r\n\nlast";  // é across the edge of two pieces
  put("big", text);
  const std::vector<std::string> want = {"first", long_line, ys + "\xc3\xa9", "", "last"};
  const Value got = call("fs_read_lines", {p("big")});
  // get_if gives a null pointer for another type, so type and size are asserted before the loop
  // indexes the list.
  ASSERT_TRUE(got.get_if<List>());
  ASSERT_EQ(got.get_if<List>()->size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ((*got.get_if<List>())[i], Value(want[i])) << i;
  // The text before the bad byte is valid and longer than several blocks. The result must still be
  // an empty list, so lines already gathered may not be handed out once a later piece proves bad.
  put("late_bad", text + "\n" + std::string(70000, 'z') + "\xff\n");
  EXPECT_EQ(call("fs_read_lines", {p("late_bad")}), texts({}));
}

TEST_F(FsBuiltins, WriteBytesDecodesBase64OrFallsBackToTheText) {
  EXPECT_EQ(call("fs_write_bytes", {p("g.bin"), Value("AAEC")}), Value(true));
  // The explicit length is needed because the expected data starts with a NUL byte, which would
  // otherwise end the literal at once.
  EXPECT_EQ(raw("g.bin"), std::string("\0\x01\x02", 3));
  // "!" is not in the base64 alphabet, so the text cannot be decoded and its own bytes are
  // written. The append below decodes its argument again, independently of what the file already
  // holds.
  EXPECT_EQ(call("fs_write_bytes", {p("h.bin"), Value("hi!")}), Value(true));
  EXPECT_EQ(raw("h.bin"), "hi!");
  EXPECT_EQ(call("fs_append_bytes", {p("h.bin"), Value("Zm9v")}), Value(true));
  EXPECT_EQ(raw("h.bin"), "hi!foo");
}

TEST_F(FsBuiltins, FailuresComeBackAsValues) {
  // A default Value is null. Builtins that return content or a number report failure with it,
  // those that return a list give an empty list, and those that act or test give false.
  EXPECT_EQ(call("fs_read", {p("missing")}), Value());
  // The byte 0xff never occurs in valid UTF-8. The text readers therefore fail on this file, while
  // fs_read_bytes still returns both bytes as base64.
  put("bad", "a\xff");
  EXPECT_EQ(call("fs_read", {p("bad")}), Value());
  EXPECT_EQ(call("fs_read_lines", {p("bad")}), texts({}));
  EXPECT_EQ(call("fs_read_bytes", {p("bad")}), Value("Yf8="));
  EXPECT_EQ(call("fs_read_lines", {p("missing")}), texts({}));
  EXPECT_EQ(call("fs_read_bytes", {p("missing")}), Value());
  EXPECT_EQ(call("fs_hash", {p("missing")}), Value());
  EXPECT_EQ(call("fs_list", {p("missing")}), texts({}));
  EXPECT_EQ(call("fs_walk", {p("missing")}), texts({}));
  // A number is not turned into a path: the call fails like one on a missing file instead of
  // looking for a file named "3".
  EXPECT_EQ(call("fs_read", {Value(3.0)}), Value());
  EXPECT_EQ(call("fs_exists", {Value(3.0)}), Value(false));
  EXPECT_EQ(call("fs_open", {p("missing")}), Value(false));
  EXPECT_EQ(call("fs_delete", {p("missing")}), Value(false));
  // fs_delete takes files only; were the directory accepted, the fixture's own directory would be
  // at stake.
  EXPECT_EQ(call("fs_delete", {Value(dir_)}), Value(false));
  EXPECT_EQ(call("fs_write", {p("no/such/dir/f"), Value("x")}), Value(false));
  EXPECT_EQ(call("fs_append", {p("no/such/dir/f"), Value("x")}), Value(false));
  EXPECT_EQ(call("fs_copy", {p("missing"), p("c")}), Value(false));
  EXPECT_EQ(call("fs_copy", {Value(dir_), p("c")}), Value(false));
  EXPECT_EQ(call("fs_move", {p("missing"), p("c")}), Value(false));
  EXPECT_EQ(call("fs_metadata", {p("missing")}), Value());
  EXPECT_EQ(call("fs_permissions", {p("missing")}), Value());
  EXPECT_EQ(call("fs_modified", {p("missing")}), Value());
  EXPECT_EQ(call("fs_sync", {p("missing")}), Value(false));
  // The failed copies and moves above all name "c" as their destination, so none of them may leave
  // an empty or partial file behind.
  EXPECT_FALSE(fsys::exists(dir_ + "/c"));
}

TEST_F(FsBuiltins, PathsWithNulFailInsteadOfBeingCut) {
  put("a", "secret");
  // A C string ends at the NUL, so a system call given this path would see only the existing file
  // "a". Each call below would then succeed on the wrong file; they must fail instead and leave
  // its contents alone.
  const Value nul(dir_ + "/a" + std::string(1, '\0') + "ignored");
  EXPECT_EQ(call("fs_read", {nul}), Value());
  EXPECT_EQ(call("fs_exists", {nul}), Value(false));
  EXPECT_EQ(call("fs_write", {nul, Value("x")}), Value(false));
  EXPECT_EQ(call("fs_delete", {nul}), Value(false));
  EXPECT_EQ(call("chmod", {nul, Value(0.0)}), Value(false));
  EXPECT_EQ(call("fs_copy", {p("a"), nul}), Value(false));
  EXPECT_EQ(raw("a"), "secret");
}

TEST_F(FsBuiltins, CreateEmptiesTouchKeeps) {
  put("e", "content");
  // On an existing file fs_touch keeps the contents, while fs_create cuts them to nothing. On a
  // missing name, fs_touch makes an empty regular file.
  EXPECT_EQ(call("fs_touch", {p("e")}), Value(true));
  EXPECT_EQ(raw("e"), "content");
  EXPECT_EQ(call("fs_create", {p("e")}), Value(true));
  EXPECT_EQ(raw("e"), "");
  EXPECT_EQ(call("fs_touch", {p("new")}), Value(true));
  EXPECT_TRUE(fsys::is_regular_file(dir_ + "/new"));
  EXPECT_EQ(call("fs_open", {p("new")}), Value(true));
}

TEST_F(FsBuiltins, TruncateNeverCreates) {
  EXPECT_EQ(call("fs_truncate", {p("t"), Value(3.0)}), Value(false));
  EXPECT_FALSE(fsys::exists(dir_ + "/t"));
  put("t", "abcdef");
  // The length loses its fraction, so 2.9 keeps two bytes. The calls after it show that text
  // holding a number is accepted, that growing from 2 to 4 fills with NUL bytes, and that a
  // negative length counts as zero.
  EXPECT_EQ(call("fs_truncate", {p("t"), Value(2.9)}), Value(true));
  EXPECT_EQ(raw("t"), "ab");
  EXPECT_EQ(call("fs_truncate", {p("t"), Value("4")}), Value(true));
  EXPECT_EQ(raw("t"), std::string("ab\0\0", 4));
  EXPECT_EQ(call("fs_truncate", {p("t"), Value(-5.0)}), Value(true));
  EXPECT_EQ(raw("t"), "");
}

TEST_F(FsBuiltins, CopyMoveDeleteAndLinks) {
  put("s", "data");
  // Setting the mode explicitly makes it independent of the process's umask, so the check on the
  // copy can expect exactly 0640.
  chmod((dir_ + "/s").c_str(), 0640);
  EXPECT_EQ(call("fs_copy", {p("s"), p("d")}), Value(true));
  EXPECT_EQ(raw("d"), "data");
  struct stat st{};
  ASSERT_EQ(stat((dir_ + "/d").c_str(), &st), 0);
  // st_mode also holds the file type; the mask leaves only the permission and special bits.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // Onto itself: the contents survive.
  EXPECT_EQ(call("fs_copy", {p("s"), p("s")}), Value(true));
  EXPECT_EQ(raw("s"), "data");

  EXPECT_EQ(call("fs_move", {p("d"), p("s")}), Value(true));  // replaces
  EXPECT_FALSE(fsys::exists(dir_ + "/d"));
  EXPECT_EQ(call("fs_rename", {p("s"), p("r")}), Value(true));
  EXPECT_EQ(raw("r"), "data");

  EXPECT_EQ(call("fs_hard_link", {p("r"), p("h")}), Value(true));
  EXPECT_EQ(raw("h"), "data");
  // The first argument is stored in the link as given. Being relative, "r" is resolved from the
  // link's own directory, so reading "l" reaches the file beside it whatever the working directory
  // is.
  EXPECT_EQ(call("fs_symlink", {Value("r"), p("l")}), Value(true));
  EXPECT_EQ(fsys::read_symlink(dir_ + "/l").string(), "r");
  EXPECT_EQ(call("fs_read", {p("l")}), Value("data"));
  // An existing name is not replaced, unlike the destination of fs_move.
  EXPECT_EQ(call("fs_symlink", {Value("r"), p("l")}), Value(false));
  EXPECT_EQ(call("fs_delete", {p("h")}), Value(true));
  EXPECT_FALSE(fsys::exists(dir_ + "/h"));
}

TEST_F(FsBuiltins, MetadataAndPermissions) {
  put("m", "12345");
  Value meta = call("fs_metadata", {p("m")});
  ASSERT_TRUE(meta.is<Object>());
  // The reference points into meta, so meta has to outlive every use of o.
  const Object& o = *meta.get_if<Object>();
  EXPECT_EQ(o.size(), 4u);
  EXPECT_EQ(*o.find("is_file"), Value(true));
  EXPECT_EQ(*o.find("is_dir"), Value(false));
  EXPECT_EQ(*o.find("readonly"), Value(false));
  EXPECT_EQ(*o.find("len"), Value(5.0));

  Value dmeta = call("fs_metadata", {Value(dir_)});
  EXPECT_EQ(*dmeta.get_if<Object>()->find("is_dir"), Value(true));
  EXPECT_EQ(*dmeta.get_if<Object>()->find("is_file"), Value(false));
  EXPECT_EQ(call("fs_is_dir", {Value(dir_)}), Value(true));
  EXPECT_EQ(call("fs_is_file", {p("m")}), Value(true));
  EXPECT_EQ(call("fs_exists", {Value(dir_)}), Value(true));

  // The mode arrives as an ordinary decimal number: 493 = 7*64 + 5*8 + 5, which is 0755.
  EXPECT_EQ(call("chmod", {p("m"), Value(493.0)}), Value(true));
  struct stat st{};
  ASSERT_EQ(stat((dir_ + "/m").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  EXPECT_EQ(call("perm_can_run", {p("m")}), Value(true));
  EXPECT_EQ(call("chmod", {p("m"), Value(292.0)}), Value(true));  // 0o444
  Object ro;
  ro.set("readonly", true);
  EXPECT_EQ(call("fs_permissions", {p("m")}), Value(ro));
  EXPECT_EQ(call("perm_can_run", {p("m")}), Value(false));
  EXPECT_EQ(call("perm_can_run", {p("missing")}), Value(false));
  // Writing is answered for files only: a directory gives false even though its owner can create
  // entries in it, whereas perm_can_read accepts a directory.
  EXPECT_EQ(call("perm_can_write", {Value(dir_)}), Value(false));
  EXPECT_EQ(call("perm_can_write", {p("missing")}), Value(false));
  EXPECT_EQ(call("perm_can_read", {Value(dir_)}), Value(true));
  EXPECT_EQ(call("perm_can_read", {p("m")}), Value(true));
  EXPECT_EQ(call("perm_can_read", {p("missing")}), Value(false));
  // Root passes permission checks whatever the mode bits say, so the answer for a read-only file
  // is fixed only for other users.
  if (geteuid() != 0) {
    EXPECT_EQ(call("perm_can_write", {p("m")}), Value(false));
  }
  EXPECT_EQ(call("chmod", {p("m"), Value(420.0)}), Value(true));  // 0o644
  EXPECT_EQ(call("perm_can_write", {p("m")}), Value(true));
}

TEST_F(FsBuiltins, FileTimesAreMillisecondsSinceTheEpoch) {
  put("t", "x");
  struct stat st{};
  ASSERT_EQ(stat((dir_ + "/t").c_str(), &st), 0);
  // The nanoseconds are divided as integers, which drops the part below a millisecond: 1 s and
  // 234567890 ns give 1000 + 234 = 1234. The builtin has to cut the same way, since the values are
  // compared exactly.
  const double mtime_ms = static_cast<double>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
  EXPECT_EQ(call("fs_modified", {p("t")}), Value(mtime_ms));
  EXPECT_TRUE(call("fs_accessed", {p("t")}).is<double>());
  // Not every file system records a creation time, so null is a valid answer here, but any other
  // type is not.
  Value created = call("fs_created", {p("t")});
  EXPECT_TRUE(created.is<double>() || created.is_null());
}

TEST_F(FsBuiltins, ListGivesCanonicalPathsAndSkipsDanglingLinks) {
  fsys::create_directory(dir_ + "/sub");
  put("sub/one", "1");
  // The dangling link has no canonical path and is left out. The link "alias" resolves to "one",
  // so that path is expected twice: entries are resolved one by one and duplicates stay.
  fsys::create_symlink("nowhere", dir_ + "/sub/dangling");
  fsys::create_symlink("one", dir_ + "/sub/alias");
  Value listed = call("fs_list", {Value(dir_ + "/sub/")});
  ASSERT_TRUE(listed.is<List>());
  std::vector<std::string> got;
  for (const Value& v : *listed.get_if<List>()) got.push_back(txt(v));
  // Directory order is unspecified, so the names are sorted before they are compared.
  std::sort(got.begin(), got.end());
  // The temporary directory may itself be reached through a link, so the expected prefix is
  // resolved too.
  const std::string canon = fsys::canonical(dir_ + "/sub").string();
  EXPECT_EQ(got, (std::vector<std::string>{canon + "/one", canon + "/one"}));
}

TEST_F(FsBuiltins, WalkIsDepthFirstPreOrder) {
  put("a", "");
  fsys::create_directory(dir_ + "/b");
  put("b/c", "");
  Value walked = call("fs_walk", {Value(dir_)});
  ASSERT_TRUE(walked.is<List>());
  std::vector<std::string> got;
  for (const Value& v : *walked.get_if<List>()) got.push_back(txt(v));
  // Three entries are a, b and b/c; the starting directory itself is not listed.
  ASSERT_EQ(got.size(), 3u);
  auto b = std::find(got.begin(), got.end(), dir_ + "/b");
  ASSERT_NE(b, got.end());
  ASSERT_NE(b + 1, got.end());
  // Siblings may come in either order, so "a" may stand before or after the pair. Only the child
  // directly following its directory is fixed. The ASSERTs above keep the iterator from being read
  // at or past the end.
  EXPECT_EQ(*(b + 1), dir_ + "/b/c");
  EXPECT_NE(std::find(got.begin(), got.end(), dir_ + "/a"), got.end());
}

TEST_F(FsBuiltins, WalkEndsOnSymbolicLinkCycles) {
  fsys::create_directory(dir_ + "/d");
  put("d/f", "");
  fsys::create_directory_symlink("..", dir_ + "/d/up");     // back to the root
  fsys::create_directory_symlink(".", dir_ + "/d/self");    // to itself
  Value walked = call("fs_walk", {Value(dir_)});
  ASSERT_TRUE(walked.is<List>());
  std::vector<std::string> got;
  for (const Value& v : *walked.get_if<List>()) got.push_back(txt(v));
  std::sort(got.begin(), got.end());
  // Each link is listed once, as an entry. Following them would add paths such as d/up/d or
  // d/self/f, and could go on without end.
  EXPECT_EQ(got, (std::vector<std::string>{dir_ + "/d", dir_ + "/d/f", dir_ + "/d/self",
                                           dir_ + "/d/up"}));
}

TEST_F(FsBuiltins, RelativePathsResolveAgainstTheWorkingDirectory) {
  const fsys::path before = fsys::current_path();
  // The working directory belongs to the whole process, so it is put back before the remaining
  // checks. The walk has to run before that, because "." is resolved at the time of the call.
  fsys::current_path(dir_);
  EXPECT_EQ(call("fs_write", {Value("rel.txt"), Value("r")}), Value(true));
  EXPECT_EQ(call("fs_read", {Value("./rel.txt")}), Value("r"));
  Value walked = call("fs_walk", {Value(".")});
  fsys::current_path(before);
  // The results keep the starting path as it was spelled, so they begin with "./" and are not made
  // absolute.
  EXPECT_EQ(walked, texts({"./rel.txt"}));
  EXPECT_EQ(raw("rel.txt"), "r");
}

TEST_F(FsBuiltins, TempfileAndWellKnownDirectories) {
  const char* old_tmp = std::getenv("TMPDIR");
  // Copied because setenv may invalidate the pointer that getenv returned.
  const std::string saved = old_tmp ? old_tmp : "";
  setenv("TMPDIR", dir_.c_str(), 1);
  EXPECT_EQ(call("temp_dir"), Value(dir_));
  std::string made = txt(call("fs_tempfile", {Value("pre")}));
  // rfind with position 0 can match only at the start, so this tests for a prefix. The length
  // check then adds the 5 characters of "/pre_" and 36 generated ones.
  EXPECT_EQ(made.rfind(dir_ + "/pre_", 0), 0u) << made;
  EXPECT_EQ(made.size(), dir_.size() + 5 + 36);
  EXPECT_TRUE(fsys::is_regular_file(made));
  EXPECT_EQ(fsys::file_size(made), 0u);
  std::string bare = txt(call("fs_tempfile"));
  EXPECT_EQ(bare.rfind(dir_ + "/_", 0), 0u) << bare;
  // With a temporary directory that does not exist, the builtin returns null and does not create
  // the directory.
  setenv("TMPDIR", (dir_ + "/missing").c_str(), 1);
  EXPECT_EQ(call("fs_tempfile", {Value("x")}), Value());
  unsetenv("TMPDIR");
  EXPECT_EQ(call("temp_dir"), Value("/tmp"));
  // If the variable was not set at the start, it stays unset, which is also its earlier state.
  if (old_tmp) setenv("TMPDIR", saved.c_str(), 1);

  const char* home = std::getenv("HOME");
  if (home) {
    EXPECT_EQ(call("home_dir"), Value(home));
  }
}

TEST_F(FsBuiltins, PrintingBuiltinsSayWhatWasAsked) {
  EXPECT_EQ(call("fs_watch", {Value("w")}), Value("watch:ok"));
  EXPECT_EQ(call("chown", {Value("f")}), Value(false));
  EXPECT_EQ(call("chgrp", {Value("f")}), Value(false));
  EXPECT_EQ(call("umask", {Value("022")}), Value("umask:unsupported"));
  EXPECT_EQ(call("acl_get", {Value("f")}), texts({}));
  EXPECT_EQ(call("acl_set", {Value("f"), Value("u:r")}), Value(false));
  EXPECT_EQ(call("elevate"), Value("elevate:unsupported"));
  EXPECT_EQ(call("drop_priv"), Value("drop:unsupported"));
  // One line per call, in call order. The comparison is exact, so a builtin that prints twice or
  // not at all fails here.
  EXPECT_EQ(call.lines, (std::vector<std::string>{"[watch] w", "[chown] f", "[chgrp] f",
                                                  "[umask] 022", "[acl_get] f", "[acl_set] f u:r",
                                                  "[elevate] requested", "[drop_priv] requested"}));
  EXPECT_EQ(call("fs_owner", {Value("f")}), Value());
  EXPECT_EQ(call("fs_group", {Value("f")}), Value());
}


// The builtins judge the file they really open: a name that passed a check
// and was then turned into a link to the project is still refused.
TEST_F(FsBuiltins, ChangesAreJudgedOnTheFileReached) {
  const std::string proj = dir_ + "/proj";
  fsys::create_directories(proj + "/integrations");
  fsys::create_directories(proj + "/src");
  put("proj/qorv.toml", "[project]");
  put("proj/integrations/edr.toml", "edr");
  put("outside.txt", "o");
  const std::vector<fsys::path> guarded{proj + "/qorv.toml", proj + "/integrations"};
  // Built while the guarded files exist and before the links below are made, so the rails have to
  // recognise the files by more than the paths they were given.
  const FileRails rails(guarded);
  fsys::create_directory_symlink(proj, dir_ + "/d");  // made after the check by name would have passed
  // This name has no guarded component and is not a symbolic link; only the file's identity ties
  // it to the guarded edr.toml.
  fsys::create_hard_link(proj + "/integrations/edr.toml", dir_ + "/alias.toml");
  struct Row {
    const char* name;
    std::vector<Value> args;
    // Relative to dir_ and spelled as the caller wrote it, because the refusal must quote the
    // caller's own path. For calls with two paths it also tells which of them was at fault.
    const char* refused;  // the argument the refusal names
  };
  // The rows cover both sides of a move, the source of a hard link, a new file in a guarded
  // directory, and the guarded directory itself. The two names under d/src are not in the guarded
  // list, yet they are refused as well.
  const Row rows[] = {
      {"fs_write", {p("d/qorv.toml"), Value("x")}, "d/qorv.toml"},
      {"fs_append", {p("d/integrations/edr.toml"), Value("x")}, "d/integrations/edr.toml"},
      {"fs_truncate", {p("d/qorv.toml"), Value(0.0)}, "d/qorv.toml"},
      {"fs_create", {p("d/integrations/new.toml")}, "d/integrations/new.toml"},
      {"fs_copy", {p("outside.txt"), p("d/qorv.toml")}, "d/qorv.toml"},
      {"fs_delete", {p("d/qorv.toml")}, "d/qorv.toml"},
      {"fs_move", {p("d/qorv.toml"), p("moved.toml")}, "d/qorv.toml"},
      {"fs_move", {p("outside.txt"), p("d/qorv.toml")}, "d/qorv.toml"},
      {"fs_move", {p("d/integrations"), p("gone")}, "d/integrations"},
      {"fs_hard_link", {p("d/qorv.toml"), p("copy.toml")}, "d/qorv.toml"},
      {"fs_symlink", {Value("x"), p("d/integrations/x.toml")}, "d/integrations/x.toml"},
      {"chmod", {p("d/qorv.toml"), Value(0.0)}, "d/qorv.toml"},
      {"fs_write", {p("alias.toml"), Value("x")}, "alias.toml"},
      {"fs_write", {p("d/src/qorv.toml"), Value("x")}, "d/src/qorv.toml"},
      {"json_write_file", {p("d/src/.qorv.env"), Value(1.0)}, "d/src/.qorv.env"},
  };
  for (const auto& row : rows) {
    // A fresh context for each row keeps an earlier refusal from passing for this one's.
    Context ctx;
    ctx.rails = &rails;
    ctx.out = [](std::string_view) {};
    EXPECT_EQ(dispatch(*ir::builtin_id(row.name), row.args, ctx), Value(false)) << row.name << " " << row.refused;
    ASSERT_TRUE(ctx.refusal) << row.name << " " << row.refused;
    EXPECT_NE(ctx.refusal->find(std::string("'") + dir_ + "/" + row.refused + "'"), std::string::npos) << *ctx.refusal;
    // The disk is checked after every row, so the call that did the damage is the one named.
    EXPECT_EQ(raw("proj/qorv.toml"), "[project]") << row.name;
    EXPECT_EQ(raw("proj/integrations/edr.toml"), "edr") << row.name;
    EXPECT_TRUE(fsys::exists(proj + "/integrations")) << row.name;
    // symlink_status does not follow links, so even a dangling link left at this name would count
    // as existing.
    EXPECT_FALSE(fsys::exists(fsys::symlink_status(proj + "/src/qorv.toml"))) << row.name;
    EXPECT_EQ(fsys::status(proj + "/qorv.toml").permissions() & fsys::perms::owner_read, fsys::perms::owner_read);
  }
  // Outside the guard-rail files the same calls act as usual.
  Context ctx;
  ctx.rails = &rails;
  // Passes through the same link "d" as the refused rows, which shows that the link alone is no
  // ground for refusal.
  EXPECT_EQ(dispatch(*ir::builtin_id("fs_write"), std::vector<Value>{p("d/src/notes.txt"), Value("n")}, ctx),
            Value(true));
  EXPECT_FALSE(ctx.refusal);
  EXPECT_EQ(raw("proj/src/notes.txt"), "n");
}

// A protected directory's files are recorded by identity however deep they
// lie and however many there are (more than one read of the directory
// holds), so a hard link made elsewhere reaches nothing; a link inside it
// to a directory elsewhere is not followed.
TEST_F(FsBuiltins, ProtectedDirectoriesAreWalkedWholeWithoutFollowingLinks) {
  const std::string conf = dir_ + "/proj/integrations";
  fsys::create_directories(conf + "/sub/deep");
  fsys::create_directories(dir_ + "/outside");
  put("proj/integrations/sub/deep/b.toml", "b");
  put("outside/c.txt", "c");
  std::vector<std::string> many;
  // The names take 48 to 51 bytes each, about 75000 bytes in all, which is what forces more than
  // one read of the directory.
  for (int i = 0; i < 1500; ++i) {
    many.push_back(conf + "/entry-with-a-long-name-to-fill-the-buffer-" + std::to_string(i) + ".toml");
    std::ofstream(many.back()) << i;
  }
  fsys::create_directory_symlink(dir_ + "/outside", conf + "/elsewhere");
  const std::vector<fsys::path> guarded{conf};
  // Has to come after all the files and the link are in place, since identities can only be
  // recorded for what already exists.
  const FileRails rails(guarded);
  const auto node = [](const std::string& path) {
    struct stat st {};
    // lstat describes a link itself, which the check on "elsewhere" relies on; stat would report
    // the outside directory instead. EXPECT is used because a fatal assertion returns without a
    // value and would not compile in this lambda.
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st;
  };
  for (const std::string& f : many) ASSERT_TRUE(rails.protects(node(f))) << f;
  EXPECT_TRUE(rails.protects(node(conf + "/sub/deep/b.toml")));
  EXPECT_TRUE(rails.protects(node(conf + "/elsewhere")));  // the link itself
  EXPECT_FALSE(rails.protects(node(dir_ + "/outside/c.txt")));
}

// Each guarded path is resolved from its directory: named through a link
// to that directory, itself a link, or not made yet, it protects the file
// it leads to; so does an excluded path named through a link.
TEST_F(FsBuiltins, GuardedPathsNamedThroughLinksProtectWhatTheyReach) {
  const std::string proj = dir_ + "/proj";
  fsys::create_directories(proj + "/integrations");
  fsys::create_directories(dir_ + "/real");
  fsys::create_directories(dir_ + "/keep/prot");
  put("real/settings.toml", "[project]");
  put("keep/prot/k.txt", "k");
  fsys::create_symlink(dir_ + "/real/settings.toml", proj + "/qorv.toml");
  fsys::create_directory_symlink(proj, dir_ + "/via");
  fsys::create_directory_symlink(dir_ + "/keep", dir_ + "/keeplink");
  // The paths cover three cases: a file that is itself a link, a directory, and .qorv.env, which
  // does not exist yet. All three are reached through the link "via".
  const std::vector<fsys::path> guarded{dir_ + "/via/qorv.toml", dir_ + "/via/integrations", dir_ + "/via/.qorv.env"};
  const std::vector<ExcludedPath> excluded{
      {dir_ + "/keeplink/prot", "[safety] exclude_paths", "integrations/linux.toml"}};
  const FileRails rails(guarded, excluded);
  const auto write = [&](const std::string& name) {
    Context ctx;
    ctx.rails = &rails;
    ctx.out = [](std::string_view) {};
    const bool done = dispatch(*ir::builtin_id("fs_write"), std::vector<Value>{p(name), Value("x")}, ctx) == Value(true);
    // A write must either succeed or carry a refusal. Without this, an ordinary failure, such as
    // opening the directory keep/prot for writing, could pass for protection.
    EXPECT_EQ(done, !ctx.refusal) << name;
    return done;
  };
  for (const char* name : {"real/settings.toml", "proj/qorv.toml", "via/qorv.toml", "proj/.qorv.env",
                           "proj/integrations/new.toml", "keep/prot/k.txt", "keep/prot/new.txt", "keep/prot"})
    EXPECT_FALSE(write(name)) << name;
  EXPECT_EQ(raw("real/settings.toml"), "[project]");
  EXPECT_FALSE(fsys::exists(proj + "/.qorv.env"));
  EXPECT_FALSE(fsys::exists(proj + "/integrations/new.toml"));
  EXPECT_EQ(raw("keep/prot/k.txt"), "k");
  // Beside them the same call acts.
  EXPECT_TRUE(write("real/other.toml"));
  EXPECT_TRUE(write("keep/other.txt"));
}

// A change acts on the directory it was judged (and recorded) on: a
// directory swapped for a link to an excluded path between the judgement
// and the act leaves the excluded path untouched.
TEST_F(FsBuiltins, AChangeActsWhereItWasJudged) {
  fsys::create_directories(dir_ + "/prot");
  fsys::create_directories(dir_ + "/work");
  put("prot/keep.txt", "kept");
  const std::vector<ExcludedPath> excluded{{dir_ + "/prot", "[safety] exclude_paths", "integrations/linux.toml"}};
  const FileRails rails({}, excluded);
  // The judgement happens on construction, and so does the binding to the directory: both objects
  // are made while "work" is still an ordinary directory.
  const FileChange write(&rails, ChangeKind::Write, dir_ + "/work/keep.txt");
  const FileChange remove(&rails, ChangeKind::Delete, dir_ + "/work/gone.txt");
  // Created after the change was judged, which shows that the last component is looked up only
  // when the change acts.
  put("work/gone.txt", "g");
  ASSERT_FALSE(write.refusal());
  // The file does not exist yet, so its directory is resolved and the name is added to it.
  EXPECT_EQ(write.judged(0), fsys::canonical(dir_).string() + "/work/keep.txt");
  // From here on, dir_/work/keep.txt leads to prot/keep.txt, while the directory that was judged
  // lives on as "moved".
  fsys::rename(dir_ + "/work", dir_ + "/moved");
  fsys::create_directory_symlink(dir_ + "/prot", dir_ + "/work");
  put("prot/gone.txt", "protected");

  // Opening by name again would follow the new link, and O_TRUNC would empty the protected file.
  // Instead, the file is created in "moved". The caller gets the descriptor and has to close it.
  const FileOutcome o = write.open(O_WRONLY | O_CREAT | O_TRUNC);
  ASSERT_EQ(o.verdict, FileVerdict::Done);
  ::close(o.fd);
  EXPECT_EQ(raw("prot/keep.txt"), "kept");
  EXPECT_TRUE(fsys::exists(dir_ + "/moved/keep.txt"));
  EXPECT_EQ(remove.remove().verdict, FileVerdict::Done);
  // Both directories hold a gone.txt; only the one in the judged directory may disappear.
  EXPECT_EQ(raw("prot/gone.txt"), "protected");
  EXPECT_FALSE(fsys::exists(dir_ + "/moved/gone.txt"));

  // Judged now, through the link: refused, with the settings' text.
  const FileChange again(&rails, ChangeKind::Write, dir_ + "/work/keep.txt");
  ASSERT_TRUE(again.refusal());
  // The message gives the resolved path that the write would reach, not the "work" spelling, but
  // shows the excluded directory as it was configured.
  EXPECT_EQ(*again.refusal(), "Safety: Cannot write " + fsys::canonical(dir_).string() + "/prot/keep.txt \u2014 it is in " +
                                  dir_ + "/prot listed in [safety] exclude_paths defined in integrations/linux.toml. "
                                  "This is a safety exclusion and cannot be overridden by playbook code.");
  // A refused change can still be asked to open, but it only reports the refusal; the file is not
  // truncated.
  EXPECT_EQ(again.open(O_WRONLY | O_TRUNC).verdict, FileVerdict::Refused);
  EXPECT_EQ(raw("prot/keep.txt"), "kept");
}

// Reads are bounded and end when the run is asked to stop.
TEST_F(FsBuiltins, ReadsStopAtTheStopFlag) {
  // The flag is already set when the reads begin. /dev/zero never reaches an end of file, so a
  // read cannot finish there in the usual way.
  std::atomic<int> stop{2};
  Context ctx;
  ctx.interrupt = &stop;
  std::vector<std::string> lines;
  ctx.out = [&](std::string_view l) { lines.emplace_back(l); };
  // NUL bytes are valid UTF-8, so null here does not come from the text check. An interrupted read
  // hands back no partial content, an interrupted hash no digest, and neither prints anything.
  EXPECT_EQ(dispatch(*ir::builtin_id("fs_read"), std::vector<Value>{Value("/dev/zero")}, ctx), Value());
  EXPECT_EQ(dispatch(*ir::builtin_id("fs_hash"), std::vector<Value>{Value("/dev/zero")}, ctx), Value());
  EXPECT_TRUE(lines.empty());
}

}  // namespace
}  // namespace qorv::vm::stdlib::io_testing
