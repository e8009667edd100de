// Behaviour kept sound where the evidence cache and `guard --json` could
// otherwise report a failure as success.
#include <gtest/gtest.h>

#include <filesystem>

#include "harness.h"

namespace qorv::e2e {
namespace {

namespace fs = std::filesystem;
const std::string kMendsNotice = "\u2139 No qorv.toml found. Using mock adapters. Run 'qorv init' to create a project.\n";

// A run that ends in a runtime error still replaces the cache with what it
// recorded, so `export` never serves the previous run's evidence.
// A run that failed having recorded nothing leaves the last cache as it was.
TEST(EvidenceCacheFailures, RuntimeErrorOfNothingKeepsTheCache) {
  TempDir dir;
  dir.write("good.qorv", "check ok\n  print(\"fine\")\nend\n");
  dir.write("bad.qorv", "check boom\n  print(\"before\")\n  print(1 / 0)\nend\n");
  ASSERT_EQ(run_qorv({"run", "good.qorv"}, dir.path()).status, 0);
  Outcome o = run_qorv({"run", "bad.qorv"}, dir.path());
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "before\n");
  EXPECT_EQ(o.err, kMendsNotice + "Error: runtime error: division by zero\n");
  auto cache = dir.read(".qorv_evidence.json");
  ASSERT_TRUE(cache);
  EXPECT_NE(cache->find("\"source_file\": \"good.qorv\""), std::string::npos) << *cache;
  EXPECT_EQ(cache->find("bad.qorv"), std::string::npos);
}

TEST(EvidenceCacheFailures, EvidenceBeforeTheErrorIsSavedAndExported) {
  TempDir dir;
  dir.write("bad.qorv", "check boom\n  alert high \"before the error\"\n  print(1 / 0)\nend\n");
  Outcome o = run_qorv({"run", "bad.qorv"}, dir.path());
  EXPECT_EQ(o.status, 1);
  // The evidence recorded before the error is listed, then the error reported.
  EXPECT_EQ(o.out,
            "\U0001F6A8 [HIGH] before the error\n\nEvidence 1 evidence record(s) (chain length: 1):\n"
            "  [0] alert: HIGH: before the error\n");
  Outcome x = run_qorv({"export", "evidence"}, dir.path());
  EXPECT_EQ(x.status, 0);
  EXPECT_NE(x.out.find("\"detail\": \"HIGH: before the error\""), std::string::npos) << x.out;
  EXPECT_NE(x.out.find("\"chain_length\": 1"), std::string::npos) << x.out;
}

// A cache that cannot be written fails the run, after its output; no
// temporary file is left behind, and the run's journal stays as its record.
TEST(EvidenceCacheFailures, UnwritableCacheFailsTheRun) {
  TempDir dir;
  dir.write("p.qorv", "check ok\n  print(\"fine\")\nend\n");
  fs::create_directory(dir.path() / ".qorv_evidence.json");  // rename onto a directory fails, also for root
  Outcome o = run_qorv({"run", "p.qorv"}, dir.path());
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "fine\n");
  EXPECT_EQ(o.err, kMendsNotice + "Error: could not write '.qorv_evidence.json'\n");
  std::size_t entries = 0;
  for ([[maybe_unused]] auto& e : fs::directory_iterator(dir.path())) ++entries;
  // p.qorv, the directory and the recorder's lock file: the run recorded
  // nothing, so it left no journal, and there is nothing to export.
  EXPECT_EQ(entries, 3u);
  EXPECT_TRUE(fs::exists(dir.path() / ".qorv_evidence.lock"));
  Outcome x = run_qorv({"export", "evidence"}, dir.path());
  EXPECT_EQ(x.status, 1);
}

TEST(EvidenceCacheFailures, UnwritableCacheAfterRuntimeErrorOfNothingKeepsTheRuntimeError) {
  TempDir dir;
  dir.write("bad.qorv", "check boom\n  print(1 / 0)\nend\n");
  fs::create_directory(dir.path() / ".qorv_evidence.json");
  Outcome o = run_qorv({"run", "bad.qorv"}, dir.path());
  EXPECT_EQ(o.status, 1);
  // It recorded nothing before its error: the cache is left as it was, not
  // written, so there is no failed write to warn of.
  EXPECT_EQ(o.err, kMendsNotice + "Error: runtime error: division by zero\n");
}

}  // namespace
}  // namespace qorv::e2e
