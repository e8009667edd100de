// What an author writes after `details` stays with the record it belongs
// to: in the cache `run` leaves, hashed with the record, and in `export`.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

#include "../net/http_client.h"
#include "harness.h"
#include "server.h"

namespace qorv::e2e {
namespace {

using nlohmann::json;

// Running this yields six records that cover the shapes details can take: a repeated key
// (`hosts`), a list value, an empty `{}`, a nested map, and two records with no details at all.
// The tests below match its text and record order exactly, so a change here must be carried into
// their expected rows and edit strings.
const char* kDetailsPlay =
    "check contain\n"
    "  set hosts = [\"ws-1\", \"ws-2\"]\n"
    "  set c2 = \"198.51.100.7\"\n"
    "  evidence record \"ransomware_contained\" details { hosts: hosts, c2: c2, hosts: 3 }\n"
    "  evidence \"plain\"\n"
    "  evidence \"empty\" details {}\n"
    "  proof make type \"file_integrity\" details { path: \"/etc/passwd\" }\n"
    "  audit log \"Access revoked\" details { reason: \"brute_force\", seen: { n: 2, at: \"x\" } }\n"
    "  audit \"no details\"\n"
    "end\n";

// Parsing is told not to throw: output that is not JSON becomes a discarded value, for which
// `is_object()` is false. Callers therefore check `is_object()` before they index the result.
json details_export(const TempDir& dir) {
  const Outcome o = run_qorv({"export", "evidence"}, dir.path());
  EXPECT_EQ(o.status, 0) << o.err;
  return json::parse(o.out, nullptr, false);
}

TEST(EvidenceDetails, KeptInOrderThroughRunAndExport) {
  TempDir dir;
  dir.write("p.qorv", kDetailsPlay);
  const Outcome run = run_qorv({"run", "p.qorv"}, dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  const json doc = details_export(dir);
  ASSERT_TRUE(doc.is_object()) << doc;
  // Expected details are lists of one-member objects because a `json` object sorts its keys and
  // holds one value per key. Only a list can show that `hosts` came first, then `c2`, then `hosts`
  // again. The nested `seen` map is a plain object, so its order is not tested. Numbers compare by
  // value, so 3.0 also matches 3.
  struct Row {
    const char* tag;
    const char* detail;
    const char* details;  // null: the record has none
  } rows[] = {
      {"evidence_record", "ransomware_contained",
       R"([{"hosts":["ws-1","ws-2"]},{"c2":"198.51.100.7"},{"hosts":3.0}])"},
      {"evidence_record", "plain", nullptr},
      {"evidence_record", "empty", "[]"},
      {"proof", "file_integrity", R"([{"path":"/etc/passwd"}])"},
      {"audit", "Access revoked", R"([{"reason":"brute_force"},{"seen":{"at":"x","n":2.0}}])"},
      {"audit", "no details", nullptr},
  };
  const json& records = doc["evidence_records"];
  // Stops on a count mismatch, since the loop indexes `records` by row and must not run past its
  // end.
  ASSERT_EQ(records.size(), std::size(rows)) << doc.dump(2);
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const json& r = records[i];
    EXPECT_EQ(r["tag"], rows[i].tag) << i;
    EXPECT_EQ(r["detail"], rows[i].detail) << i;
    // Empty details and absent details differ: `{}` must export as `[]`, while a record written
    // without `details` must lack the member.
    if (rows[i].details)
      EXPECT_EQ(r["details"], json::parse(rows[i].details)) << r.dump();
    else
      EXPECT_FALSE(r.contains("details")) << r.dump();
  }
}

// The details are under the chain's hashes: a cache whose details were
// changed, dropped or given to another record does not verify.
TEST(EvidenceDetails, EditedDetailsDoNotVerify) {
  TempDir dir;
  dir.write("p.qorv", kDetailsPlay);
  ASSERT_EQ(run_qorv({"run", "p.qorv"}, dir.path()).status, 0);
  const std::string cache = dir.read(".qorv_evidence.json").value_or("");
  const auto line = cache.find(R"(      "details": [{"hosts":["ws-1","ws-2"]},{"c2":"198.51.100.7"},{"hosts":3)");
  ASSERT_NE(line, std::string::npos) << cache;
  // Takes the whole line including its line break, so that the "dropped" edit removes the member
  // and leaves valid JSON behind.
  const std::string hosts = cache.substr(line, cache.find('\n', line) + 1 - line);
  struct Edit {
    const char* name;
    std::string from, to;
  } edits[] = {
      {"a value changed", "\"ws-2\"", "\"ws-3\""},
      {"the order changed", R"({"hosts":["ws-1","ws-2"]},{"c2":"198.51.100.7"})",
       R"({"c2":"198.51.100.7"},{"hosts":["ws-1","ws-2"]})"},
      {"dropped", hosts, ""},
      {"not a list", R"([{"path":"/etc/passwd"}])", R"({"path":"/etc/passwd"})"},
      {"added to a record without", "\"detail\": \"plain\",", "\"detail\": \"plain\",\n      \"details\": [],"},
  };
  for (const Edit& e : edits) {
    // Each edit starts from the untouched cache, so a refusal can only come from that one change.
    std::string edited = cache;
    const auto at = edited.find(e.from);
    ASSERT_NE(at, std::string::npos) << e.name;
    edited.replace(at, e.from.size(), e.to);
    dir.write(".qorv_evidence.json", edited);
    const Outcome o = run_qorv({"export", "evidence"}, dir.path());
    EXPECT_EQ(o.status, 1) << e.name << "\n" << o.out;
    EXPECT_NE(o.err.find("Evidence cache is corrupted: evidence record"), std::string::npos) << e.name << o.err;
    EXPECT_EQ(o.out, "") << e.name;
  }
  // With the original bytes back, export succeeds again, which shows that the refusals came from
  // the edits and that refusing left nothing behind.
  dir.write(".qorv_evidence.json", cache);
  EXPECT_TRUE(details_export(dir).is_object());
}

// The daemon's reply, and its stored evidence, carry the same details.
TEST(EvidenceDetails, KeptInTheDaemonsReplyAndItsEvidence) {
  TempDir t;
  t.write("playbooks/note.qorv",
          "-- @priority: 1\ncheck note\n"
          "  evidence record \"contained\" details { host: event_source_ip, n: 2 }\n"
          "  evidence \"plain\"\nend\n");
  DaemonProcess d({"-p", "0", "-d", "playbooks", "--reload-interval", "0"}, {.cwd = t.path()});
  ASSERT_NE(d.port(), 0) << d.err_text();
  const auto reply = qorv::testing::http(d.port(), "POST", "/events", event_body("e1", "203.0.113.7", "DDoS"));
  ASSERT_TRUE(reply);
  ASSERT_EQ(reply->status, 200) << reply->body;
  const json r = json::parse(reply->body);
  ASSERT_EQ(r["evidence"].size(), 2u) << r;
  EXPECT_EQ(r["evidence"][0]["detail"], "contained");
  // The playbook's `event_source_ip` has become the address posted in the event.
  EXPECT_EQ(r["evidence"][0]["details"], json::parse(R"([{"host":"203.0.113.7"},{"n":2.0}])")) << r;
  EXPECT_FALSE(r["evidence"][1].contains("details")) << r;
  const auto stored = qorv::testing::http(d.port(), "GET", "/evidence");
  ASSERT_TRUE(stored);
  // The first stored entry must equal the entire reply, not just its evidence list.
  EXPECT_EQ(json::parse(stored->body)[0], r);
}

}  // namespace
}  // namespace qorv::e2e
