// The evidence cache written by `run` and read back by `export`.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "harness.h"

namespace qorv::e2e {
namespace {

const char* kPlay = "check hello\n  print(\"hi\")\nend\n";

TEST(Export, NoCacheIsReported) {
  TempDir dir;
  Outcome o = run_qorv({"export", "evidence"}, dir.path());
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "Error: No evidence cache found. Run `qorv run <file.qorv>` first.\n");
}

TEST(Export, OnlyJsonIsAccepted) {
  TempDir dir;
  for (std::string f : {"JSON", "html", "pdf"}) {
    Outcome o = run_qorv({"export", "evidence", "--format", f}, dir.path());
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "Error: Only JSON format is supported (got: '" + f +
                         "'). HTML and PDF support is coming soon.\n");
  }
}

TEST(Export, EmptyRunCacheAndItsSortedExport) {
  TempDir dir;
  dir.write("p.qorv", kPlay);
  Outcome run = run_qorv({"run", "p.qorv"}, dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  auto cache = dir.read(".qorv_evidence.json");
  ASSERT_TRUE(cache);
  // The file keeps the cache's member order and has no final newline.
  auto run_at = cache->find("\"run_at\": ");
  ASSERT_NE(run_at, std::string::npos);
  auto digits = cache->substr(run_at + 10, cache->find(',', run_at) - run_at - 10);
  EXPECT_EQ(*cache, "{\n  \"source_file\": \"p.qorv\",\n  \"run_at\": " + digits +
                        ",\n  \"evidence_records\": [],\n  \"adapter_logs\": {},\n  \"chain_length\": 0\n}");
  Outcome o = run_qorv({"export", "evidence"}, dir.path());
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, "{\n  \"adapter_logs\": {},\n  \"chain_length\": 0,\n  \"evidence_records\": [],\n  \"run_at\": " +
                       digits + ",\n  \"source_file\": \"p.qorv\"\n}\n");
  EXPECT_EQ(o.err, "");
}

TEST(Export, CacheIsWrittenInTheWorkingDirectory) {
  TempDir dir;
  dir.write("plays/p.qorv", kPlay);
  dir.write("elsewhere/.keep", "");
  ASSERT_EQ(run_qorv({"run", "plays/p.qorv"}, dir.path()).status, 0);
  EXPECT_TRUE(dir.read(".qorv_evidence.json"));
  EXPECT_FALSE(dir.read("plays/.qorv_evidence.json"));
  Outcome o = run_qorv({"export", "evidence"}, dir.path() / "elsewhere");
  EXPECT_EQ(o.status, 1);
}

TEST(Export, AnyJsonDocumentIsExportedPretty) {
  TempDir dir;
  dir.write(".qorv_evidence.json", "{\"b\":[1,2],\"a\":{\"z\":\"\xE2\x9A\xA1\",\"y\":null},\"a\":7}");
  Outcome o = run_qorv({"export", "evidence"}, dir.path());
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, "{\n  \"a\": 7,\n  \"b\": [\n    1,\n    2\n  ]\n}\n");
  dir.write(".qorv_evidence.json", "42");
  EXPECT_EQ(run_qorv({"export", "evidence"}, dir.path()).out, "42\n");
}

TEST(Export, CorruptedCache) {
  TempDir dir;
  for (std::string text : {"", "{\"a\": 1} trailing", "{oops"}) {
    dir.write(".qorv_evidence.json", text);
    Outcome o = run_qorv({"export", "evidence"}, dir.path());
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(o.err.starts_with("Error: Evidence cache is corrupted: ")) << o.err;
    EXPECT_NE(o.err.find("line 1"), std::string::npos) << o.err;
  }
  dir.write(".qorv_evidence.json", "\"\xff\"");
  EXPECT_EQ(run_qorv({"export", "evidence"}, dir.path()).err,
            "Error: No evidence cache found. Run `qorv run <file.qorv>` first.\n");
}

// A number past the range of a double is a corrupted cache, not a crash.
TEST(Export, NumberOutOfRangeIsCorruption) {
  TempDir dir;
  dir.write(".qorv_evidence.json", "{\"chain_length\": 1e400}");
  Outcome o = run_qorv({"export", "evidence"}, dir.path());
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "Error: Evidence cache is corrupted: number overflow parsing '1e400'\n");
}

// The export writer recurses once per level: a hand-edited cache nested
// deeper than the limit is refused, not a stack overflow.
TEST(Export, DeeplyNestedCacheIsRefused) {
  TempDir dir;
  const std::size_t depth = 200000;
  dir.write(".qorv_evidence.json", "{\"a\": " + std::string(depth, '[') + std::string(depth, ']') + "}");
  Outcome o = run_qorv({"export", "evidence"}, dir.path());
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "Error: Evidence cache is corrupted: nesting deeper than 512 levels at line 1, column 518\n");
  // 512 levels are still a cache.
  dir.write(".qorv_evidence.json", std::string(512, '[') + std::string(512, ']'));
  EXPECT_EQ(run_qorv({"export", "evidence"}, dir.path()).status, 0);
}

TEST(Export, ToAFile) {
  TempDir dir;
  dir.write(".qorv_evidence.json", "{\"k\": [\"v\"]}");
  Outcome o = run_qorv({"export", "evidence", "-o", "out.json"}, dir.path());
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "\u2713 Evidence exported to out.json\n");
  EXPECT_EQ(dir.read("out.json"), "{\n  \"k\": [\n    \"v\"\n  ]\n}");
}

TEST(Export, UnwritableOutputIsASystemError) {
  TempDir dir;
  dir.write(".qorv_evidence.json", "{}");
  Outcome o = run_qorv({"export", "evidence", "--output", "no/such/dir/out.json"}, dir.path());
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "Error: No such file or directory\n");
}

TEST(Export, SecondRunReplacesTheCache) {
  TempDir dir;
  dir.write("one.qorv", kPlay);
  dir.write("two.qorv", kPlay);
  ASSERT_EQ(run_qorv({"run", "one.qorv"}, dir.path()).status, 0);
  ASSERT_EQ(run_qorv({"run", "two.qorv"}, dir.path()).status, 0);
  auto cache = dir.read(".qorv_evidence.json");
  EXPECT_NE(cache->find("\"source_file\": \"two.qorv\""), std::string::npos);
  EXPECT_EQ(cache->find("one.qorv"), std::string::npos);
}

}  // namespace
}  // namespace qorv::e2e
