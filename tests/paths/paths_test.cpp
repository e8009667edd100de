#include "paths/paths.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace qorv::paths {
namespace {

namespace fs = std::filesystem;

TEST(Paths, WithinGoesByWholeComponents) {
  struct Row {
    const char* path;
    const char* dir;
    bool within;
  };
  const Row rows[] = {
      {"/etc/ssh", "/etc/ssh", true},   {"/etc/ssh/sshd_config", "/etc/ssh", true},
      {"/etc/sshd", "/etc/ssh", false}, {"/etc", "/etc/ssh", false},
      {"/etc", "/", true},              {"/", "/", true},
      {"relative", "/", false},         {"/proc/self/rootfs", "/proc/self/root", false},
  };
  for (const auto& r : rows) EXPECT_EQ(within(r.path, r.dir), r.within) << r.path << " in " << r.dir;
}

TEST(Paths, LexicalFormTakesDotsByTheLetter) {
  struct Row {
    const char* text;
    const char* cwd;
    const char* lexical;
  };
  const Row rows[] = {
      {"//etc///ssh/./", "/w", "/etc/ssh"}, {"/../..", "/w", "/"},
      {"a/../../b", "/w/x", "/w/b"},        {".", "/w", "/w"},
      {"", "/w", "/w"},
  };
  for (const auto& r : rows) EXPECT_EQ(lexical(r.text, r.cwd), r.lexical) << r.text;
}

// A directory of its own with links in it, removed after the test.
class Resolving : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "qorv-paths-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    d_ = fs::canonical(tmpl).string();
    fs::create_directories(d_ + "/real/deep");
    fs::create_symlink(d_ + "/real/deep", d_ + "/abs");    // absolute
    fs::create_symlink("real/deep", d_ + "/rel");          // relative to its own directory
    fs::create_symlink("loop", d_ + "/loop");
    fs::create_symlink("real/missing", d_ + "/dangling");
  }
  void TearDown() override { fs::remove_all(d_); }
  std::string d_;
};

TEST_F(Resolving, ThroughLinksAsTheKernelDoes) {
  struct Row {
    std::string path;
    std::string resolved;  // "!" and the reason when refused
  };
  const std::string& d = d_;
  const Row rows[] = {
      {d + "/abs/x", d + "/real/deep/x"},
      {d + "/rel/x", d + "/real/deep/x"},
      // A link's ".." steps up from where the link leads, not from where it stands.
      {d + "/abs/../x", d + "/real/x"},
      {d + "/rel/../../x", d + "/x"},
      {d + "/dangling/x", d + "/real/missing/x"},
      // Past the first missing name the rest is taken as written.
      {d + "/none/../real/./y/", d + "/real/y"},
      {d + "/loop/x", "!has too many symbolic links"},
      {"/" + std::string(kPathMax, 'a'), "!is longer than 4096 bytes"},
  };
  for (const auto& r : rows) {
    auto got = resolve(r.path);
    EXPECT_EQ(got ? *got : "!" + got.error(), r.resolved) << r.path;
  }
}

TEST_F(Resolving, DirectoryResolvedLastNameAsWritten) {
  const std::string& d = d_;
  const std::pair<std::string, std::string> rows[] = {
      {d + "/abs", d + "/abs"},                  // a final link is what is changed
      {d + "/abs/f", d + "/real/deep/f"},
      {d + "/abs/.", d + "/real/deep"},          // "." and ".." resolved whole
      {d + "/abs/..", d + "/real"},
      {d + "/loop/f", d + "/loop/f"},            // what does not resolve, by the letter
      {"/", "/"},
  };
  for (const auto& [path, want] : rows) EXPECT_EQ(resolve_directory(path), want) << path;
}

TEST_F(Resolving, WorkingDirectoryAndDescriptors) {
  const std::string before = current_dir();
  ASSERT_EQ(::chdir((d_ + "/abs").c_str()), 0);
  EXPECT_EQ(current_dir(), d_ + "/real/deep");  // as the kernel names it
  EXPECT_EQ(lexical_here("../x"), d_ + "/real/x");
  ASSERT_EQ(::chdir(before.c_str()), 0);
  EXPECT_EQ(descriptor_path(-1), "");
}

}  // namespace
}  // namespace qorv::paths
