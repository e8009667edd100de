// One record, every road: records made of every class of character go
// through the chain, the run log with its journal lines, the cache and both
// exports; each output is JSON (read by nlohmann, which refuses bytes that
// are not UTF-8), reads back the same texts on every road, and verifies.
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <random>
#include <string>
#include <vector>

#include "evidence/cache_file.h"
#include "evidence/chain.h"
#include "evidence/journal.h"
#include "evidence/json.h"
#include "evidence/run_log.h"
#include "support/fd_io.h"
#include "test_util.h"

namespace qorv::evidence {
namespace {

using testing::at;
using testing::openssl_sha256_hex;
using Json = nlohmann::ordered_json;

// Pieces a text is made of, one class each.
const std::vector<std::string> kPieces = {
    "a", "Host-7 ", "/", "\"", "\\", "\\\"", "{}[],:",
    std::string(1, '\0'), "\x01", "\b", "\t", "\n", "\x0b", "\f", "\r", "\x1b[31m", "\x1f",
    "\x7f",                              // DEL, written as it is
    "\xc2\x80", "\xc2\x9b",              // C1 controls (U+009B is the terminal's CSI)
    "\xc3\xa9", "\xe2\x9a\xa1",          // two and three bytes
    "\xe2\x80\xa8", "\xe2\x80\xa9",      // U+2028, U+2029
    "\xef\xbf\xbd",                      // U+FFFD itself
    "\xf0\x9f\x9a\xa8", "\xf4\x8f\xbf\xbf",  // beyond the BMP, the last code point
    // Not UTF-8:
    "\x9b", "\xff", "\xc0\xaf", "\xe2\x9a", "\xed\xa0\x80", "\xf0\x9f\x9a", "\xf5\x80\x80\x80", "\x80\x80",
};

std::string random_text(std::mt19937& rng, std::size_t max_pieces) {
  std::string s;
  const std::size_t n = std::uniform_int_distribution<std::size_t>(0, max_pieces)(rng);
  for (std::size_t i = 0; i < n; ++i) s += kPieces[std::uniform_int_distribution<std::size_t>(0, kPieces.size() - 1)(rng)];
  return s;
}

bool utf8(std::string_view s) {
  try {
    (void)Json(std::string(s)).dump();  // nlohmann's dump refuses ill-formed UTF-8
    return true;
  } catch (const Json::exception&) {
    return false;
  }
}

struct Piece {
  std::string tag, detail, details;
};

std::vector<Piece> random_pieces(std::mt19937& rng, std::size_t count) {
  static const char* kTags[] = {"alert", "notify", "domain_call", "firewall.block", "evidence_record", "audit"};
  std::vector<Piece> out;
  for (std::size_t i = 0; i < count; ++i) {
    Piece p;
    p.tag = i % 3 == 0 ? random_text(rng, 3) : kTags[i % std::size(kTags)];
    p.detail = random_text(rng, i % 13 == 0 ? 400 : i % 7 == 0 ? 60 : 12);  // some past a stack block
    if (i % 4 == 1) {
      // Details as the machine keeps them: canonical JSON of a list of
      // one-member objects.
      support::JsonArray list;
      for (int k = 0; k < 2; ++k) {
        support::JsonObject o;
        o.emplace(random_text(rng, 3), support::JsonValue(random_text(rng, 5)));
        list.emplace_back(std::move(o));
      }
      list.emplace_back(std::int64_t{-7});
      p.details = canonical_details(support::JsonValue(std::move(list)));
    }
    out.push_back(std::move(p));
  }
  return out;
}

// The texts a road read back, in order: tag, detail and details (dumped).
struct ReadBack {
  std::string tag, detail, details, hash;
  std::uint64_t timestamp_ms = 0;
};

ReadBack read_record(const Json& r) {
  ReadBack b{r.at("tag").get<std::string>(), r.at("detail").get<std::string>(),
             r.contains("details") ? r.at("details").dump() : "", r.at("hash").get<std::string>(),
             r.at("timestamp_ms").get<std::uint64_t>()};
  return b;
}

std::string export_with(std::string_view text, bool journal, std::string& error) {
  const int fd = ::memfd_create("evidence", MFD_CLOEXEC);
  EXPECT_GE(fd, 0);
  EXPECT_TRUE(support::write_all(fd, text));
  ::lseek(fd, 0, SEEK_SET);
  std::string out, status;
  const ExportSink sink = [&](std::string_view piece) -> ExportResult {
    out += piece;
    return {};
  };
  const auto r = journal ? export_journal(fd, sink, status) : export_cache(fd, sink);
  ::close(fd);
  error = r ? "" : r.error();
  return out;
}

TEST(RecordJson, EveryRoadReadsBackAndVerifies) {
  std::mt19937 rng(20261217);
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    const std::vector<Piece> pieces = random_pieces(rng, 40);
    std::int64_t nanos = 0;
    EvidenceLog log([&nanos] { return at(nanos += 1'234'567); });
    std::string journal = journal_header_line("p\xff.qorv", 1709622489000);
    for (const Piece& p : pieces) log.add(p.tag, p.detail, p.details, &journal);
    ASSERT_EQ(log.size(), pieces.size());

    // The chain, link by link: the same hashes, its text JSON, and the hash
    // recomputed over an independent writer's text of what it reads back.
    EvidenceChain chain;
    std::vector<int> prev(32, 0);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      const EvidenceEntry& e = log.entries()[i];
      ASSERT_TRUE(chain.append(EvidenceKind::Custom{pieces[i].tag, pieces[i].detail, pieces[i].details},
                               e.timestamp_ms));
      EXPECT_EQ(chain.links()[i].hash, log.link_hashes()[i]) << i;
      std::string text;
      ChainLink zero = chain.links()[i];
      zero.hash = Digest{};
      append_link_text(text, zero);
      ASSERT_TRUE(utf8(text)) << i;
      const Json j = Json::parse(text);
      const Json& kind = j.at("kind").at("Custom");
      Json again = Json::object();
      again["index"] = i;
      again["timestamp_ms"] = e.timestamp_ms;
      Json fields = Json::object();
      fields["tag"] = kind.at("tag");
      fields["detail"] = kind.at("detail");
      if (kind.contains("details")) fields["details"] = kind.at("details");
      again["kind"] = Json{{"Custom", fields}};
      again["prev_hash"] = prev;
      again["hash"] = std::vector<int>(32, 0);
      EXPECT_EQ(again.dump(), text) << i;
      EXPECT_EQ(openssl_sha256_hex(again.dump()), to_hex(log.link_hashes()[i])) << i;
      prev.assign(chain.links()[i].hash.begin(), chain.links()[i].hash.end());
      // What the entry keeps is what the link reads back: the input itself
      // when it is UTF-8.
      EXPECT_EQ(kind.at("tag").get<std::string>(), e.tag);
      EXPECT_EQ(kind.at("detail").get<std::string>(), e.detail);
      if (utf8(pieces[i].detail)) EXPECT_EQ(e.detail, pieces[i].detail);
      EXPECT_TRUE(utf8(e.tag) && utf8(e.detail));
      EXPECT_EQ(kind.contains("details") ? kind.at("details").dump() : "", e.details);
    }

    // Journal lines: JSON, the entries read back, and the journal verifies.
    std::vector<ReadBack> lines;
    std::size_t at_line = journal.find('\n') + 1;
    while (at_line < journal.size()) {
      const std::size_t end = journal.find('\n', at_line);
      const std::string line = journal.substr(at_line, end - at_line);
      ASSERT_TRUE(utf8(line));
      lines.push_back(read_record(Json::parse(line)));
      at_line = end + 1;
    }
    ASSERT_EQ(lines.size(), pieces.size());
    std::string error;
    const std::string journal_export = export_with(journal, true, error);
    EXPECT_EQ(error, "");

    // The cache, with the run's hashes and rebuilt from the entries alike.
    std::string cache, buf;
    const CacheContent content{log.entries(), log.link_hashes(), nullptr, log.size()};
    write_cache(buf, [&](std::string& b) { cache += b; b.clear(); }, "p\xff.qorv", 1, content);
    cache += buf;
    std::string rebuilt;
    buf.clear();
    write_cache(buf, [&](std::string& b) { rebuilt += b; b.clear(); }, "p\xff.qorv", 1,
                CacheContent{log.entries(), {}, nullptr, log.size()});
    EXPECT_EQ(rebuilt + buf, cache);
    ASSERT_TRUE(utf8(cache));
    const std::string cache_export = export_with(cache, false, error);
    EXPECT_EQ(error, "");

    // Every road reads back the same records.
    const Json cached = Json::parse(cache).at("evidence_records");
    const Json exported = Json::parse(cache_export).at("evidence_records");
    const Json journal_exported = Json::parse(journal_export).at("evidence_records");
    ASSERT_EQ(cached.size(), pieces.size());
    ASSERT_EQ(exported.size(), pieces.size());
    ASSERT_EQ(journal_exported.size(), pieces.size());
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      const EvidenceEntry& e = log.entries()[i];
      for (const ReadBack& b : {lines[i], read_record(cached[i]), read_record(exported[i]),
                                read_record(journal_exported[i])}) {
        EXPECT_EQ(b.tag, e.tag) << i;
        EXPECT_EQ(b.detail, e.detail) << i;
        EXPECT_EQ(b.details, e.details) << i;
        EXPECT_EQ(b.timestamp_ms, e.timestamp_ms) << i;
        EXPECT_EQ(b.hash, to_hex(log.link_hashes()[i])) << i;
      }
    }
  }
}

// The fault the one escaping mends: a text that is not UTF-8 was hashed as
// its bytes but written repaired, so no file of it verified.
TEST(RecordJson, TextThatIsNotUtf8VerifiesAsWritten) {
  EvidenceLog log([] { return at(); });
  std::string journal = journal_header_line("p.qorv", 1);
  log.add("alert", "HIGH: a\x9b[2Jb\xff", {}, &journal);
  EXPECT_EQ(log.entries()[0].detail, "HIGH: a\xef\xbf\xbd[2Jb\xef\xbf\xbd");
  EXPECT_NE(journal.find("\"detail\":\"HIGH: a\xef\xbf\xbd[2Jb\xef\xbf\xbd\""), std::string::npos) << journal;
  std::string error;
  export_with(journal, true, error);
  EXPECT_EQ(error, "");
  // The same bytes through the journal's own writer and through the log.
  EXPECT_EQ(journal.substr(journal.find('\n') + 1),
            journal_record_line("alert", "HIGH: a\x9b[2Jb\xff", log.entries()[0].timestamp_ms, log.head()));
}

}  // namespace
}  // namespace qorv::evidence
