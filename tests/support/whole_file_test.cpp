#include "support/whole_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

namespace qorv::support {
namespace {

namespace fs = std::filesystem;

class WholeFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("qorv-whole-file-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path put(const std::string& name, const std::string& content) {
    std::ofstream(dir_ / name, std::ios::binary) << content;
    return dir_ / name;
  }
  static std::string text_of(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  fs::path dir_;
};

std::size_t g_seen_size = 0;

TEST_F(WholeFile, ReadsRegularFilesAndLearnsTheSizeFirst) {
  const std::string big(100000, 'q');
  const auto p = put("a", big);
  g_seen_size = 0;
  auto got = read_regular_file(p, big.size(), [](std::size_t n) { g_seen_size = n; });
  ASSERT_TRUE(got) << got.error().text;
  EXPECT_EQ(*got, big);
  EXPECT_EQ(g_seen_size, big.size());
  auto empty = read_regular_file(put("e", ""), 0);
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, "");
}

// The read stops at the size fstat told, and never short of what is there:
// a file exactly at the bound is read whole, one that grows between fstat
// and the read is read on past the told size (or refused past the bound).
fs::path g_growing;
TEST_F(WholeFile, ReadsToTheRealEndAtTheBoundAndWhenTheFileGrows) {
  const auto exact = read_regular_file(put("exact", std::string(10, 'x')), 10);
  ASSERT_TRUE(exact) << exact.error().text;
  EXPECT_EQ(*exact, std::string(10, 'x'));

  const auto grow = [](std::size_t) { std::ofstream(g_growing, std::ios::binary | std::ios::app) << "+grown"; };
  g_growing = put("grows", "start");
  const auto grown = read_regular_file(g_growing, 100, grow);
  ASSERT_TRUE(grown) << grown.error().text;
  EXPECT_EQ(*grown, "start+grown");

  g_growing = put("grows-past", std::string(10, 'x'));
  const auto past = read_regular_file(g_growing, 12, grow);
  ASSERT_FALSE(past);
  EXPECT_EQ(past.error().code, EFBIG);
  EXPECT_TRUE(past.error().refused);
}

// A large file's buffer is made present before it is read into: the bytes
// come back exactly, whatever the buffer's alignment.
TEST_F(WholeFile, ReadsLargeFilesByteForByte) {
  std::string big;
  for (std::size_t i = 0; big.size() < (3u << 20) + 7; ++i) big += std::to_string(i * 2654435761u) + '\n';
  auto got = read_regular_file(put("large", big), big.size());
  ASSERT_TRUE(got) << got.error().text;
  EXPECT_TRUE(*got == big);
}

// Files of the kernel tell no size: the buffer grows as they are read, and
// the limit still holds while it grows.
TEST_F(WholeFile, ReadsFilesThatTellNoSizeWithinTheLimit) {
  struct stat st {};
  ASSERT_EQ(::stat("/proc/self/smaps", &st), 0);
  ASSERT_EQ(st.st_size, 0);
  auto whole = read_regular_file("/proc/self/smaps", 1 << 26);
  ASSERT_TRUE(whole) << whole.error().text;
  EXPECT_GT(whole->size(), 3 * 4096u);  // several growths
  EXPECT_EQ(whole->back(), '\n');
  EXPECT_EQ(whole->find('\0'), std::string::npos);
  auto cut = read_regular_file("/proc/self/smaps", 5000);
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().code, EFBIG);
  EXPECT_TRUE(cut.error().refused);
}

// Each refusal comes at once with its errno (a FIFO without a writer must
// not block the reader) and says whether it is ours.
TEST_F(WholeFile, RefusesWhatIsNotASmallRegularFile) {
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  struct Case {
    fs::path path;
    std::size_t max;
    int code;
    bool refused;
  } cases[] = {
      {dir_ / "fifo", 1 << 20, EINVAL, true},
      {"/dev/zero", 1 << 20, EINVAL, true},
      {dir_, 1 << 20, EISDIR, false},
      {dir_ / "missing", 1 << 20, ENOENT, false},
      {put("big", std::string(11, 'x')), 10, EFBIG, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    auto got = read_regular_file(c.path, c.max);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().code, c.code);
    EXPECT_EQ(got.error().refused, c.refused);
  }
  EXPECT_EQ(read_regular_file(dir_ / "big", 10).error().text, "larger than 10 bytes");
}

// A large playbook is mapped, a small one and odd files read as the reader
// reads them; pages let go read back the same text.
TEST_F(WholeFile, PlaybookTextMapsLargeFilesAndReadsTheRest) {
  std::string big;
  for (int i = 0; big.size() < (std::size_t{600} << 10); ++i) big += "check c" + std::to_string(i) + "\nend\n";
  auto mapped = map_playbook_file(put("big.qorv", big));
  ASSERT_TRUE(mapped) << mapped.error().text;
  EXPECT_TRUE(mapped->mapped());
  EXPECT_EQ(mapped->view(), big);
  mapped->release_before(big.size());
  EXPECT_EQ(mapped->view(), big);
  mapped->read_again();
  mapped->release_before(big.size() / 2);
  EXPECT_EQ(mapped->view(), big);
  EXPECT_TRUE(mapped->unchanged());

  auto small = map_playbook_file(put("small.qorv", "check a\nend\n"));
  ASSERT_TRUE(small);
  EXPECT_FALSE(small->mapped());
  EXPECT_EQ(small->view(), "check a\nend\n");
  EXPECT_TRUE(small->unchanged());

  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  for (const auto& [path, code] :
       {std::pair{dir_ / "fifo", EINVAL}, std::pair{dir_, EISDIR}, std::pair{dir_ / "missing", ENOENT}}) {
    auto got = map_playbook_file(path);
    ASSERT_FALSE(got) << path;
    EXPECT_EQ(got.error().code, code) << path;
  }
}

// A file changed under the mapping is seen as changed, and its text is then
// copied whole from the file that was mapped, also once its name is gone.
TEST_F(WholeFile, PlaybookTextSeesAChangeAndCopiesTheFileAsItIsNow) {
  const std::string big(std::size_t{200} << 10, 'a');
  const auto p = put("p.qorv", big);
  auto text = map_playbook_file(p);
  ASSERT_TRUE(text && text->mapped());
  std::ofstream(p, std::ios::binary | std::ios::app) << "tail";
  EXPECT_FALSE(text->unchanged());
  fs::remove(p);
  ASSERT_TRUE(text->copy_out());
  EXPECT_FALSE(text->mapped());
  EXPECT_EQ(text->view(), big + "tail");
  EXPECT_TRUE(text->unchanged());
}

// A file cut short under the mapping does not end the process: what was
// lost reads as zeros, the text is seen as changed, and a copy holds what
// the file holds now. While one text is mapped, another is read whole.
TEST_F(WholeFile, PlaybookTextCutShortUnderTheMappingIsReadAgain) {
  const std::string big(std::size_t{300} << 10, 'b');
  const auto p = put("cut.qorv", big);
  auto text = map_playbook_file(p);
  ASSERT_TRUE(text && text->mapped());
  auto second = map_playbook_file(put("other.qorv", big));
  ASSERT_TRUE(second);
  EXPECT_FALSE(second->mapped());
  EXPECT_EQ(second->view(), big);

  fs::resize_file(p, 5000);
  const std::string_view seen = text->view();
  ASSERT_EQ(seen.size(), big.size());
  EXPECT_EQ(seen.substr(0, 5000), big.substr(0, 5000));
  EXPECT_EQ(seen.find_first_not_of('\0', 8192), std::string_view::npos);
  EXPECT_FALSE(text->unchanged());
  ASSERT_TRUE(text->copy_out());
  EXPECT_EQ(text->view(), big.substr(0, 5000));
  // The watch is free again for the next mapping.
  auto next = map_playbook_file(put("next.qorv", big));
  ASSERT_TRUE(next);
  EXPECT_TRUE(next->mapped());
  EXPECT_TRUE(next->unchanged());
}

// The replacement keeps the file's mode, writes through a link to its
// target, leaves no staged copy behind and refuses to replace a FIFO.
TEST_F(WholeFile, AtomicWriteKeepsModeFollowsLinksAndRefusesOddFiles) {
  const auto p = put("kept", "old");
  ::chmod(p.c_str(), 0640);
  fs::create_symlink(p, dir_ / "link");
  for (bool durable : {false, true}) {
    ASSERT_TRUE(write_file_atomically(dir_ / "link", durable ? "durable" : "new", durable));
    EXPECT_EQ(text_of(p), durable ? "durable" : "new");
  }
  EXPECT_TRUE(fs::is_symlink(dir_ / "link"));
  struct stat st {};
  ASSERT_EQ(::stat(p.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  ASSERT_TRUE(write_file_atomically(dir_ / "fresh", "x"));
  EXPECT_EQ(text_of(dir_ / "fresh"), "x");
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  auto refused = write_file_atomically(dir_ / "fifo", "x");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(fs::is_fifo(dir_ / "fifo"));
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_)) ++entries;
  EXPECT_EQ(entries, 4u);  // kept, link, fresh, fifo: no staged copies left
}

// A file placed only where nothing stands: the first writer's text stays,
// a later one learns it came second, and no stage is left either way.
TEST_F(WholeFile, CommitNewNeverReplaces) {
  auto place = [&](const std::string& text) {
    StagedFile f;
    EXPECT_TRUE(f.open(dir_ / "new.toml"));
    EXPECT_TRUE(f.write(text));
    auto r = f.commit_new();
    EXPECT_TRUE(r) << r.error().text;
    return r.value_or(false);
  };
  EXPECT_TRUE(place("first"));
  EXPECT_FALSE(place("second"));
  EXPECT_EQ(text_of(dir_ / "new.toml"), "first");
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_)) ++entries;
  EXPECT_EQ(entries, 1u);
}

}  // namespace
}  // namespace qorv::support
