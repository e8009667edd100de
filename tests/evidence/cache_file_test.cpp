// The evidence cache's text, written and read back: caches saved by earlier
// runs keep reading, and the writer still makes them byte for byte.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "evidence/cache_file.h"
#include "support/fd_io.h"

namespace qorv::evidence {
namespace {

// The cache as a run writes it: each piece handed on as the buffer fills.
std::string written(std::string_view source, std::uint64_t run_at, const CacheContent& content) {
  std::string out, buf;
  write_cache(buf, [&](std::string& piece) { out += piece; piece.clear(); }, source, run_at, content);
  return out + buf;
}

std::string fixture(const std::string& name) {
  std::ifstream in(std::string(QORV_SOURCE_DIR) + "/tests/evidence/fixtures/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The export of `cache`, or the error's text.
std::pair<std::string, std::string> export_of(std::string_view cache) {
  const int fd = ::memfd_create("cache", MFD_CLOEXEC);
  EXPECT_GE(fd, 0);
  EXPECT_TRUE(support::write_all(fd, cache));
  ::lseek(fd, 0, SEEK_SET);
  std::string out;
  auto exported = export_cache(fd, [&](std::string_view piece) -> ExportResult {
    out += piece;
    return {};
  });
  ::close(fd);
  return {out, exported ? "" : exported.error()};
}

// Caches written by `qorv run` before the format moved here (a run of
// examples/containment.qorv, and one whose detail holds quotes, a tab, a
// backslash and a non-ASCII letter), with their `qorv export evidence`.
class StoredCache : public ::testing::TestWithParam<const char*> {};

TEST_P(StoredCache, ExportsAsBefore) {
  const std::string name = GetParam();
  auto [out, error] = export_of(fixture(name + ".cache.json"));
  EXPECT_EQ(error, "");
  EXPECT_EQ(out + "\n", fixture(name + ".export.json"));
}

TEST_P(StoredCache, WrittenAgainByteForByte) {
  const std::string name = GetParam();
  const std::string stored = fixture(name + ".cache.json");
  const auto j = nlohmann::ordered_json::parse(stored);
  EvidenceEntries entries;
  for (const auto& r : j["evidence_records"])
    entries.push_back({r["tag"].get<std::string>(), r["detail"].get<std::string>(), r["timestamp_ms"].get<std::uint64_t>()});
  std::map<std::string, std::vector<std::string>> actions;
  for (const auto& [module, log] : j["adapter_logs"].items()) actions[module] = log.get<std::vector<std::string>>();
  // No link hashes given: the chain is rebuilt from the entries, as the run made it.
  const CacheContent content{entries, {}, &actions, j["chain_length"].get<std::uint64_t>()};
  EXPECT_EQ(written(j["source_file"].get<std::string>(), j["run_at"].get<std::uint64_t>(), content), stored);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, StoredCache, ::testing::Values("containment", "escapes"));

TEST(CacheFile, FileForm) {
  const EvidenceEntries entries{{"alert", "HIGH: \"quoted\" \u26a1\n", 1700000000123}};
  const std::map<std::string, std::vector<std::string>> actions{{"firewall", {"block 1.2.3.4"}}};
  EXPECT_EQ(written("p.qorv", 42, {entries, {}, &actions, 1}),
            "{\n"
            "  \"source_file\": \"p.qorv\",\n"
            "  \"run_at\": 42,\n"
            "  \"evidence_records\": [\n"
            "    {\n"
            "      \"tag\": \"alert\",\n"
            "      \"detail\": \"HIGH: \\\"quoted\\\" \u26a1\\n\",\n"
            "      \"timestamp_ms\": 1700000000123,\n"
            "      \"hash\": \"c9d6919d0fa5bf14b4cd174196bb0c04845c98b930586774a348148b42632773\"\n"
            "    }\n"
            "  ],\n"
            "  \"adapter_logs\": {\n"
            "    \"firewall\": [\n"
            "      \"block 1.2.3.4\"\n"
            "    ]\n"
            "  },\n"
            "  \"chain_length\": 1,\n"
            "  \"chain_head\": \"2ab5ff507e6912e23840429511229c91dfe3cb9da4e03fbb73bdd41a01796d85\"\n"
            "}");
}

// The cache's strings are escaped as the pretty JSON form escapes them; text
// that is not UTF-8 has its bad bytes replaced.
TEST(CacheFile, StringsAndTheRunsOwnHashes) {
  const EvidenceEntries entries{{"notify", "a\x01\x1f\x7f\t\\/ \xff!", 5}};
  Digest link{};
  link.fill(0xab);
  const std::vector<Digest> hashes{link};
  const std::string text = written("\xe2\x9a\xa1.qorv", 0, {entries, hashes, nullptr, 1});
  EXPECT_NE(text.find("\"source_file\": \"\xe2\x9a\xa1.qorv\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"detail\": \"a\\u0001\\u001f\x7f\\t\\\\/ \xef\xbf\xbd!\""), std::string::npos) << text;
  std::string hex;
  for (int i = 0; i < 32; ++i) hex += "ab";
  EXPECT_NE(text.find("\"hash\": \"" + hex + "\""), std::string::npos) << text;
  // The head binds the last link to the other members: not the link itself.
  EXPECT_EQ(text.find("\"chain_head\": \"" + hex + "\""), std::string::npos) << text;
  // Read back, a hash the chain does not give is caught.
  EXPECT_EQ(export_of(text).second, "Evidence cache is corrupted: evidence record 0 does not match its chain hash");
}

// A cache many times the size of one read: texts with escapes, characters of
// two to four bytes and numbers fall across every read's edge, and each
// record still reads, verifies and exports whole.
TEST(CacheFile, LargeCacheExportsAcrossReads) {
  EvidenceEntries entries;
  for (std::uint64_t i = 0; i < 3000; ++i)
    entries.push_back({"alert", "HIGH: \"host\"\t\u00e9\u20ac\U0001F6E1 #" + std::to_string(i) + std::string(i % 97, 'x'),
                       1700000000000 + i * 7919});
  const std::map<std::string, std::vector<std::string>> actions{{"firewall", {"block 1.2.3.4", "block \u26a1\n"}}};
  const std::string text = written("big.qorv", 9, {entries, {}, &actions, entries.size()});
  ASSERT_GT(text.size(), 4u * 65536);
  auto [out, error] = export_of(text);
  EXPECT_EQ(error, "");
  EXPECT_NE(out.find("\"chain_length\": 3000,"), std::string::npos);
  EXPECT_NE(out.find("#2999" + std::string(2999 % 97, 'x') + "\""), std::string::npos);
  EXPECT_NE(out.find("\"timestamp_ms\": " + std::to_string(1700000000000 + 2999 * 7919) + "\n"), std::string::npos);
  // One byte changed past the first read is caught.
  std::string edited = text;
  const auto at = edited.find("#2000");
  ASSERT_NE(at, std::string::npos);
  edited[at + 1] = '3';
  EXPECT_EQ(export_of(edited).second, "Evidence cache is corrupted: evidence record 2000 does not match its chain hash");
}

}  // namespace
}  // namespace qorv::evidence
