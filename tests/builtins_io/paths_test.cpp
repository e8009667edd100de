// Path arithmetic builtins: pure text cases.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "io_call.h"

namespace qorv::vm::stdlib::io_testing {
namespace {

struct PathCase {
  const char* builtin;
  std::vector<const char*> args;
  const char* expected;
};

class PathText : public ::testing::TestWithParam<PathCase> {};

// Dispatches directly instead of through Call, because Call takes an initializer list and that
// cannot be built from a vector at run time. The iterator pair turns each C string of the row into
// a text Value.
TEST_P(PathText, GivesExactText) {
  const PathCase& c = GetParam();
  std::vector<Value> args(c.args.begin(), c.args.end());
  auto id = ir::builtin_id(c.builtin);
  // Must be an ASSERT: the next line dereferences the id, so a misspelt builtin name has to end
  // the case here.
  ASSERT_TRUE(id);
  Value got = dispatch(*id, args);
  std::string shown;
  // Quotes each argument so that an empty one still shows up in the failure message.
  for (const char* a : c.args) shown += std::string(" \"") + a + "\"";
  EXPECT_EQ(txt(got), c.expected) << c.builtin << shown;
}

// Rows come in contrasting pairs. An absolute second part replaces the first in path_join, and an
// empty one leaves a trailing slash. path_parent of "/" is empty while path_pop keeps "/".
// path_clean resolves ".." on the text alone and drops any that climb too far, so "../a" gives
// "a". path_relative compares whole components: "/a/b" is no prefix of "/a/bc", and without a
// prefix the second path comes back unchanged.
const PathCase kPathCases[] = {
    {"path_join", {"a", "b"}, "a/b"},
    {"path_join", {"a/", "b"}, "a/b"},
    {"path_join", {"a", "/b"}, "/b"},
    {"path_join", {"", "b"}, "b"},
    {"path_join", {"a", ""}, "a/"},
    {"path_push", {"/x", "y/z"}, "/x/y/z"},
    {"path_parent", {"a/b"}, "a"},
    {"path_parent", {"a"}, ""},
    {"path_parent", {"/a"}, "/"},
    {"path_parent", {"/"}, ""},
    {"path_parent", {""}, ""},
    {"path_parent", {"a/b/"}, "a"},
    {"path_parent", {"a//b"}, "a"},
    {"path_parent", {"a/./b"}, "a"},
    {"path_parent", {"./a"}, "."},
    {"path_parent", {"a/.."}, "a"},
    {"path_pop", {"/"}, "/"},
    {"path_pop", {""}, ""},
    {"path_pop", {"/a/b"}, "/a"},
    {"path_file_name", {"a/b.txt"}, "b.txt"},
    {"path_file_name", {"a/.."}, ""},
    {"path_file_name", {"/"}, ""},
    {"path_file_name", {""}, ""},
    {"path_file_name", {"a/b/."}, "b"},
    {"path_file_stem", {"archive.tar.gz"}, "archive.tar"},
    {"path_file_stem", {".profile"}, ".profile"},
    {"path_file_stem", {"dir/"}, "dir"},
    {"path_file_stem", {"/"}, ""},
    {"path_extension", {"archive.tar.gz"}, "gz"},
    {"path_extension", {".profile"}, ""},
    {"path_extension", {"name"}, ""},
    {"path_extension", {"a.d/name"}, ""},
    {"path_extension", {"x."}, ""},
    {"path_clean", {"a/./b/../c"}, "a/c"},
    {"path_clean", {"/../x"}, "/x"},
    {"path_clean", {"../a"}, "a"},
    {"path_clean", {"a//b/"}, "a/b"},
    {"path_clean", {"./"}, ""},
    {"path_clean", {"/a/b/../../.."}, "/"},
    {"path_relative", {"/a", "/a/b/c"}, "b/c"},
    {"path_relative", {"/a/b", "/a/bc"}, "/a/bc"},
    {"path_relative", {"/a", "/a"}, ""},
    {"path_relative", {"/a/", "/a//b/c/"}, "b/c"},
    {"path_relative", {"a", "/a/b"}, "/a/b"},
    {"path_relative", {"/a/b/c", "/a"}, "/a"},
    {"path_full", {"/etc/x"}, "/etc/x"},
    {"path_absolute", {"/no/such/dir/../x"}, "/no/such/dir/../x"},
};

INSTANTIATE_TEST_SUITE_P(Table, PathText, ::testing::ValuesIn(kPathCases));

// A "." survives at the front but is dropped inside the path, while ".." is kept. The component
// made of byte 0xFF, which is not valid UTF-8, is left out of the list.
TEST(PathBuiltins, ComponentsKeepMarkers) {
  Call call;
  EXPECT_EQ(call("path_components", {Value("/usr/./lib/../bin")}),
            texts({"/", "usr", "lib", "..", "bin"}));
  EXPECT_EQ(call("path_components", {Value("./a//b/")}), texts({".", "a", "b"}));
  EXPECT_EQ(call("path_components", {Value("a/\xff/b")}), texts({"a", "b"}));
  EXPECT_EQ(call("path_components"), texts({}));
}

TEST(PathBuiltins, AbsolutenessAndNew) {
  Call call;
  EXPECT_EQ(call("path_is_absolute", {Value("/x")}), Value(true));
  EXPECT_EQ(call("path_is_absolute", {Value("x")}), Value(false));
  EXPECT_EQ(call("path_is_relative", {Value("x")}), Value(true));
  // An argument that is not text still gets an answer, and it counts as relative.
  EXPECT_EQ(call("path_is_relative", {Value(3.0)}), Value(true));
  EXPECT_EQ(call("path_new", {Value("ignored"), Value(1.0)}), Value(""));
}

TEST(PathBuiltins, RelativePathsJoinTheWorkingDirectory) {
  char buf[PATH_MAX];
  // The expectations below are built from this directory, so there is nothing to compare if getcwd
  // fails.
  ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
  const std::string cwd = buf;
  Call call;
  EXPECT_EQ(txt(call("current_dir")), cwd);
  // Nothing is resolved or normalised.
  EXPECT_EQ(txt(call("path_full", {Value("x/../y")})), cwd + "/x/../y");
  // The entry need not exist and its ".." stays, so the path is joined as text. A lone "." on the
  // next line adds nothing to the working directory.
  EXPECT_EQ(txt(call("path_absolute", {Value("no_such_entry_b15/..")})), cwd + "/no_such_entry_b15/..");
  EXPECT_EQ(txt(call("path_absolute", {Value(".")})), cwd);
}

}  // namespace
}  // namespace qorv::vm::stdlib::io_testing
