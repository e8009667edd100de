// The evidence cache written by `run` and read back by `export`.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "harness.h"

namespace qorv::e2e {
namespace {

// Follows the evidence cache through both commands: `run` leaves .qorv_evidence.json in its
// working directory, and `export evidence` checks that file and prints it or writes it to a file.
// Tests of the normal path make the cache with a real run of this playbook, which only prints and
// so records no evidence. The others write the cache by hand, to get fixed values or a damaged
// document.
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
  // The format name is matched by case, so even "JSON" is turned down, and the message repeats the
  // name as it was typed.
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
  // The run time differs on each run, so it is cut out and put into the expected texts. The key
  // with its quotes, colon and space is 10 characters long, and the number ends at the next comma.
  auto digits = cache->substr(run_at + 10, cache->find(',', run_at) - run_at - 10);
  // Even an empty chain's head binds the other members.
  auto head_at = cache->find("\"chain_head\": \"");
  ASSERT_NE(head_at, std::string::npos);
  // The searched text is 15 characters long, opening quote included, so the 64 characters of the
  // head start right after it.
  const std::string head = cache->substr(head_at + 15, 64);
  EXPECT_NE(head, std::string(64, '0'));
  EXPECT_EQ(*cache, "{\n  \"source_file\": \"p.qorv\",\n  \"run_at\": " + digits +
                        ",\n  \"evidence_records\": [],\n  \"adapter_logs\": {},\n  \"chain_length\": 0,\n"
                        "  \"chain_head\": \"" + head + "\"\n}");
  Outcome o = run_qorv({"export", "evidence"}, dir.path());
  EXPECT_EQ(o.status, 0);
  // Export changes only the layout: members come in name order and a newline ends the text, while
  // run_at and the head must be the ones the run stored.
  EXPECT_EQ(o.out, "{\n  \"adapter_logs\": {},\n  \"chain_head\": \"" + head +
                       "\",\n  \"chain_length\": 0,\n  \"evidence_records\": [],\n  \"run_at\": " + digits +
                       ",\n  \"source_file\": \"p.qorv\"\n}\n");
  EXPECT_EQ(o.err, "");
}

TEST(Export, CacheIsWrittenInTheWorkingDirectory) {
  TempDir dir;
  dir.write("plays/p.qorv", kPlay);
  // This file only makes the directory exist, so that export can be started in it.
  dir.write("elsewhere/.keep", "");
  ASSERT_EQ(run_qorv({"run", "plays/p.qorv"}, dir.path()).status, 0);
  EXPECT_TRUE(dir.read(".qorv_evidence.json"));
  EXPECT_FALSE(dir.read("plays/.qorv_evidence.json"));
  // The parent directory does hold a cache, so status 1 shows that export does not search upwards.
  Outcome o = run_qorv({"export", "evidence"}, dir.path() / "elsewhere");
  EXPECT_EQ(o.status, 1);
}

// Only a cache whose chain verifies is exported: a hand-written document
// that is not one is refused.
TEST(Export, OtherJsonDocumentsAreCorrupted) {
  TempDir dir;
  // These are well-formed JSON, unlike the texts in CorruptedCache, so the refusal has to come
  // from their content.
  for (std::string text : {"{\"b\":[1,2],\"a\":{\"z\":\"\xE2\x9A\xA1\",\"y\":null},\"a\":7}", "42", "[]"}) {
    dir.write(".qorv_evidence.json", text);
    Outcome o = run_qorv({"export", "evidence"}, dir.path());
    EXPECT_EQ(o.status, 1) << text;
    EXPECT_EQ(o.out, "");
    EXPECT_TRUE(o.err.starts_with("Error: Evidence cache is corrupted: ")) << o.err;
  }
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
  // The byte 0xFF never occurs in UTF-8. Such a file is reported as no cache at all, not as a
  // corrupted one.
  dir.write(".qorv_evidence.json", "\"\xff\"");
  EXPECT_EQ(run_qorv({"export", "evidence"}, dir.path()).err,
            "Error: No evidence cache found. Run `qorv run <file.qorv>` first.\n");
}

// A cache as a run writes it, with no evidence; its head covers the other members.
const std::string kHead = "c5d9f73fa4f86e32fe8e3982b5f11b14b9fa8941999f32d463fca009d2dd22c5";
// The chain is empty, but adapter_logs is not. Changing a member here calls for a new kHead, or
// export refuses the document.
const std::string kEmptyCache = "{\"source_file\": \"p.qorv\", \"run_at\": 7, \"evidence_records\": [], "
                                "\"adapter_logs\": {\"edr\": [\"isolate h\"]}, \"chain_length\": 0, \"chain_head\": \"" +
                                kHead + "\"}";

TEST(Export, ToAFile) {
  TempDir dir;
  dir.write(".qorv_evidence.json", kEmptyCache);
  Outcome o = run_qorv({"export", "evidence", "-o", "out.json"}, dir.path());
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "\u2713 Evidence exported to out.json\n");
  // The exported file ends without the newline that export adds on standard output.
  EXPECT_EQ(dir.read("out.json"), "{\n  \"adapter_logs\": {\n    \"edr\": [\n      \"isolate h\"\n    ]\n  },\n"
                                   "  \"chain_head\": \"" + kHead + "\",\n  \"chain_length\": 0,\n"
                                   "  \"evidence_records\": [],\n  \"run_at\": 7,\n  \"source_file\": \"p.qorv\"\n}");
}

TEST(Export, UnwritableOutputIsASystemError) {
  TempDir dir;
  dir.write(".qorv_evidence.json", kEmptyCache);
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
  // Both playbooks have the same text, so source_file is what tells whose cache this is.
  EXPECT_NE(cache->find("\"source_file\": \"two.qorv\""), std::string::npos);
  EXPECT_EQ(cache->find("one.qorv"), std::string::npos);
}

}  // namespace
}  // namespace qorv::e2e
