// The guard writes each piece of evidence to the journal before its act:
// the lines match the run's entries and chain, and a piece the journal
// cannot take leaves its act undone and ends the run, whatever `try` says.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "evidence/digest.h"
#include "evidence/journal.h"
#include "harness.h"

namespace qorv::vm::testing {
namespace {

namespace fs = std::filesystem;

struct TempFile {
  fs::path path = fs::temp_directory_path() / ("qorv-journal-" + std::to_string(::getpid()) + "-" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
  ~TempFile() { fs::remove(path); }
  std::string text() const {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

GuardOptions with_journal(evidence::Journal* journal, std::vector<std::string>& lines) {
  GuardOptions o;
  o.out = [&lines](std::string_view l) { lines.emplace_back(l); };
  o.clock = fixed_time;
  o.journal = journal;
  return o;
}

TEST(Journal, HoldsEveryPieceWithItsChainHash) {
  TempFile file;
  auto journal = evidence::Journal::create(file.path.string(), "p.qorv", kFixedMs);
  ASSERT_TRUE(journal) << journal.error();
  std::vector<std::string> lines;
  Guard g(with_journal(&*journal, lines));
  const auto m = compile_source(
      "check c\n  do\n    firewall block \"203.0.113.7\"\n  end\n  alert high \"said \\\"x\\\"\"\n"
      "  notify slack channel \"#soc\" message \"n\"\nend\n");
  ASSERT_TRUE(g.execute_module(m));
  const auto& log = g.evidence_log();
  ASSERT_EQ(log.size(), 3u);
  std::string expected = "{\"journal\":\"qorv evidence journal 1\",\"source_file\":\"p.qorv\",\"started_ms\":" +
                         std::to_string(kFixedMs) + "}\n";
  for (std::size_t i = 0; i < log.size(); ++i) {
    const auto& e = log.entries()[i];
    std::string detail;
    for (char ch : e.detail) detail += ch == '"' ? std::string("\\\"") : std::string(1, ch);
    expected += "{\"tag\":\"" + std::string(e.tag) + "\",\"detail\":\"" + detail + "\",\"timestamp_ms\":" +
                std::to_string(kFixedMs) + ",\"hash\":\"" + evidence::to_hex(log.link_hashes()[i]) + "\"}\n";
  }
  EXPECT_EQ(file.text(), expected);
  EXPECT_EQ(log.entries()[0].detail, "firewall.block 203.0.113.7");
}

// A journal that takes nothing (a descriptor open only for reading): the
// block is not done, the alert not printed, and `try` does not go on past it.
TEST(Journal, APieceNotWrittenIsAnActNotDone) {
  TempFile file;
  std::ofstream(file.path) << "";
  for (const char* body : {"  do\n    firewall block \"203.0.113.7\"\n  end\n", "  alert high \"x\"\n",
                           "  do\n    firewall block \"203.0.113.7\"\n    edr isolate host \"ws-1\"\n  end\n"
                           "  alert high \"x\"\n"}) {
    SCOPED_TRACE(body);
    const int fd = ::open(file.path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    evidence::Journal journal = evidence::Journal::adopt(fd);
    std::vector<std::string> lines;
    Guard g(with_journal(&journal, lines));
    const auto m = compile_source(std::string("check c\n  try\n") + body + "  catch e\n    print(\"caught\")\n  end\n"
                                  "  print(\"went on\")\nend\n");
    auto r = g.execute_module(m);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().message().starts_with("runtime panic: the evidence journal could not be written"))
        << r.error().message();
    // Pieces held before the failed write are taken back with their acts.
    EXPECT_EQ(g.evidence_log().size(), 0u);
    EXPECT_TRUE(g.adapters().actions().empty());
    EXPECT_TRUE(lines.empty()) << lines.front();
  }
}

// A simulated act's piece is held until the run shows something or
// reaches outside; then it is written, with those held before it.
TEST(Journal, HeldPiecesAreWrittenBeforeWhatShowsOrReachesOutside) {
  struct Case {
    const char* name;
    const char* tail;    // after two simulated blocks
    std::size_t written;  // pieces in the file when the run is over
  };
  const Case cases[] = {
      {"nothing_shown", "", 0},
      {"a_pure_builtin", "  set t = upper(\"x\")\n", 0},
      {"an_alert", "  alert high \"x\"\n", 3},
      {"a_print", "  print(\"x\")\n", 2},
      {"a_log_line", "  log_info(\"x\")\n", 2},
      {"a_file_change", "  do\n    fs write \"out.txt\" \"x\"\n  end\n", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFile file;
    const fs::path root = file.path.string() + ".d";
    fs::create_directories(root);
    auto journal = evidence::Journal::create(file.path.string(), "p.qorv", kFixedMs);
    ASSERT_TRUE(journal) << journal.error();
    std::vector<std::string> lines;
    GuardOptions o = with_journal(&*journal, lines);
    o.fs_root = root;
    Guard g(std::move(o));
    ASSERT_TRUE(g.execute_module(compile_source(
        std::string("check c\n  do\n    firewall block \"203.0.113.7\"\n    firewall block \"203.0.113.8\"\n  end\n") +
        c.tail + "end\n")));
    const std::string text = file.text();
    EXPECT_EQ(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')), 1 + c.written) << text;
    EXPECT_EQ(journal->unwritten(), g.evidence_log().size() - c.written);
    // And the rest when the driver asks, at the run's end.
    ASSERT_TRUE(g.flush_journal());
    const std::string all = file.text();
    EXPECT_EQ(static_cast<std::size_t>(std::count(all.begin(), all.end(), '\n')), 1 + g.evidence_log().size());
    fs::remove_all(root);
  }
}

}  // namespace
}  // namespace qorv::vm::testing
