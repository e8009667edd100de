// The engine: which playbooks run for an event, in which order, how often,
// what a failing one leaves out, and that event values stay data.
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "daemon/engine.h"
#include "evidence/digest.h"
#include "fixture.h"

namespace qorv::daemon {
namespace {

using testing::Captured;
using testing::PlaybookDir;

OstrelEvent event(std::string id, std::string_view kind = "BruteForce") {
  OstrelEvent e;
  e.id = std::move(id);
  e.event_type = EventType::from_str(kind);
  e.source = "edr";
  e.severity = Severity::High;
  e.timestamp = *support::parse_rfc3339("2024-05-01T14:00:00.250+02:00");
  return e;
}

struct Rig {
  PlaybookDir dir;
  Captured cap;
  std::vector<std::string> printed;
  std::unique_ptr<OstrelEngine> engine;

  void start(RecordLimits limits = {}) {
    EngineOptions o;
    o.notices = cap.notices();
    o.record_limits = limits;
    o.out = [this](std::string_view line) {
      std::lock_guard g(cap.lock);
      printed.emplace_back(line);
    };
    engine = std::make_unique<OstrelEngine>(std::move(o));
    ASSERT_TRUE(engine->load_playbooks_from_dir(dir.path()));
  }
};

TEST(Engine, RunsInPriorityOrderOnceToCompletionPerEventId) {
  Rig rig;
  rig.dir.write("first.qorv",
                "-- @triggers: BruteForce\n-- @priority: 10\ncheck first\n  alert high \"first {event_id}\"\nend\n");
  rig.dir.write("second.qorv",
                "-- @triggers: BruteForce\n-- @priority: 2\ncheck second\n  do\n    firewall block \"203.0.113.9\"\n"
                "    firewall block \"203.0.113.10\"\n  end\nend\n");
  rig.dir.write("broken.qorv", "-- @priority: 5\ncheck broken\n  alert high \"unterminated\nend\n");
  rig.dir.write("other.qorv", "-- @triggers: DDoS\ncheck other\n  alert low \"ddos\"\nend\n");
  rig.start();

  const OstrelResponse r = rig.engine->process_event(event("ev-1"));
  EXPECT_EQ(r.event_id, "ev-1");
  EXPECT_EQ(r.playbooks_matched, (std::vector<std::string>{"first", "second"}));
  ASSERT_EQ(r.actions_taken.size(), 2u);
  for (std::size_t k = 0; k < 2; ++k) {
    EXPECT_EQ(r.actions_taken[k].playbook, "second");
    EXPECT_EQ(r.actions_taken[k].action, "firewall");
    EXPECT_TRUE(r.actions_taken[k].success);
  }
  EXPECT_EQ(r.actions_taken[0].target, "block 203.0.113.9");
  EXPECT_EQ(r.actions_taken[1].target, "block 203.0.113.10");
  ASSERT_FALSE(r.evidence.empty());
  EXPECT_EQ(r.evidence[0].tag, "alert");
  EXPECT_NE(r.evidence[0].detail.find("first ev-1"), std::string::npos) << r.evidence[0].detail;
  EXPECT_GT(r.evidence[0].timestamp_ms, 0u);
  // The failing playbook is reported at every event it matches, with its
  // line counted from the context block (the playbook's line 1 is line 21).
  EXPECT_TRUE(rig.cap.err.starts_with("[ostrel] lex error in broken: ")) << rig.cap.err;
  EXPECT_NE(rig.cap.err.find("23"), std::string::npos) << rig.cap.err;

  // The same id again: what completed does not run again; the failing one
  // is tried again.
  rig.cap.err.clear();
  const OstrelResponse again = rig.engine->process_event(event("ev-1", "BruteForce"));
  EXPECT_TRUE(again.playbooks_matched.empty());
  EXPECT_TRUE(again.actions_taken.empty() && again.evidence.empty());
  EXPECT_TRUE(rig.cap.err.starts_with("[ostrel] lex error in broken: ")) << rig.cap.err;
  // Another kind with the same id shares the record; a new id runs afresh.
  EXPECT_EQ(rig.engine->process_event(event("ev-1", "DDoS")).playbooks_matched, (std::vector<std::string>{"other"}));
  EXPECT_EQ(rig.engine->process_event(event("ev-2")).playbooks_matched.size(), 2u);
  // Nothing matches a custom signal: three empty lists.
  const OstrelResponse none = rig.engine->process_event(event("ev-3", "honeypot"));
  EXPECT_TRUE(none.playbooks_matched.empty() && none.actions_taken.empty() && none.evidence.empty());
}

// A run that fails keeps what it did before the error, listed with its
// error, and counts as done for the event once it did something.
TEST(Engine, AFailedRunKeepsWhatItDid) {
  Rig rig;
  rig.dir.write("guarded.qorv",
                "-- @priority: 5\ncheck guarded\n  do\n    firewall block \"203.0.113.7\"\n  end\n"
                "  alert high \"before\"\n  set n = 1 / 0\nend\n");
  rig.dir.write("fine.qorv", "-- @priority: 1\ncheck fine\n  alert low \"fine\"\nend\n");
  // Fails before it records anything: nothing done, so it may run again.
  rig.dir.write("early.qorv", "-- @priority: 0\ncheck early\n  set n = 1 / 0\nend\n");
  rig.start();
  const OstrelResponse r = rig.engine->process_event(event("ev"));
  EXPECT_EQ(r.playbooks_matched, (std::vector<std::string>{"fine"}));
  ASSERT_EQ(r.playbooks_failed.size(), 2u);
  EXPECT_EQ(r.playbooks_failed[0].playbook, "guarded");
  EXPECT_EQ(r.playbooks_failed[0].error, "division by zero");
  EXPECT_EQ(r.playbooks_failed[1].playbook, "early");
  ASSERT_EQ(r.actions_taken.size(), 1u);
  EXPECT_EQ(r.actions_taken[0].playbook, "guarded");
  EXPECT_EQ(r.actions_taken[0].target, "block 203.0.113.7");
  ASSERT_EQ(r.evidence.size(), 3u);
  EXPECT_EQ(r.evidence[0].detail, "firewall.block 203.0.113.7");
  EXPECT_EQ(r.evidence[1].detail, "HIGH: before");
  EXPECT_EQ(r.evidence[2].detail, "LOW: fine");
  EXPECT_TRUE(rig.cap.err.starts_with("[ostrel] vm error in guarded: ")) << rig.cap.err;
  const std::string json = to_json(r);
  EXPECT_NE(json.find(R"("playbooks_failed":[{"playbook":"guarded","error":"division by zero"},)"),
            std::string::npos)
      << json;

  // The same event again: the block is not done twice; the run that did
  // nothing is tried again.
  const OstrelResponse again = rig.engine->process_event(event("ev"));
  EXPECT_TRUE(again.actions_taken.empty());
  ASSERT_EQ(again.playbooks_failed.size(), 1u);
  EXPECT_EQ(again.playbooks_failed[0].playbook, "early");
}

// An act that did not complete is never listed as done: the reply marks it
// failed and the playbook goes to playbooks_failed with why.
TEST(Engine, AFailedActFailsItsPlaybook) {
  Rig rig;
  const std::string missing = (rig.dir.path() / "no-such-file").native();
  const std::string nodir = (rig.dir.path() / "nodir" / "x.txt").native();
  rig.dir.write("files.qorv", "-- @priority: 2\ncheck files\n  do\n    firewall block \"203.0.113.7\"\n    fs delete \"" +
                                  missing + "\"\n    fs write \"" + nodir + "\" \"hello\"\n  end\nend\n");
  rig.dir.write("fine.qorv", "-- @priority: 1\ncheck fine\n  do\n    firewall block \"203.0.113.8\"\n  end\nend\n");
  rig.start();
  const OstrelResponse r = rig.engine->process_event(event("ev"));
  EXPECT_EQ(r.playbooks_matched, (std::vector<std::string>{"fine"}));
  ASSERT_EQ(r.playbooks_failed.size(), 1u);
  EXPECT_EQ(r.playbooks_failed[0].playbook, "files");
  EXPECT_TRUE(r.playbooks_failed[0].error.starts_with("fs.delete " + missing + " failed: ")) << r.playbooks_failed[0].error;
  std::map<std::string, bool> success;
  for (const ActionRecord& a : r.actions_taken) success[a.action + " " + a.target] = a.success;
  EXPECT_EQ(success, (std::map<std::string, bool>{{"firewall block 203.0.113.7", true},
                                                  {"firewall block 203.0.113.8", true},
                                                  {"fs delete " + missing, false},
                                                  {"fs write " + nodir + " hello", false}}));
  EXPECT_FALSE(std::filesystem::exists(nodir));
  const std::string json = to_json(r);
  EXPECT_NE(json.find(R"("action":"fs","target":"delete )" + missing + R"(","success":false})"), std::string::npos) << json;
}

TEST(Engine, ContextValues) {
  OstrelEvent e = event("id-1", "DDoS");
  e.source_ip = parse_ip("2001:db8:0:0::1");
  e.process_pid = 4242;
  e.file_path = "C:\\Temp\\x.exe";
  const auto v = context_values(e);
  EXPECT_EQ(v[0], "id-1");
  EXPECT_EQ(v[1], "DDoS");
  EXPECT_EQ(v[3], "high");
  EXPECT_EQ(v[4], "2001:db8::1");
  EXPECT_EQ(v[5], "");
  EXPECT_EQ(v[8], "C:\\Temp\\x.exe");
  EXPECT_EQ(v[11], "4242");
  EXPECT_EQ(v[12], "2024-05-01T12:00:00.250+00:00");
  EXPECT_EQ(std::count(context_template().begin(), context_template().end(), '\n'), 19);
}

TEST(Engine, EventValuesReachThePlaybookUnchangedAndNeverRun) {
  Rig rig;
  const auto victim = rig.dir.path() / "pwned.txt";
  const std::string write = "fs_write(\"" + victim.native() + "\", \"x\")";
  rig.dir.write("show.qorv",
                "check show\n"
                "  print(event_id)\n  print(event_source)\n  print(event_hostname)\n  print(event_file_path)\n"
                "  print(event_type)\n  print(event.id)\n  print(event.source)\n  print(event.process_pid)\n"
                "  alert high \"seen {event_source}\"\n"
                "end\n");
  rig.start();
  const std::string hostile[] = {
      "\"",
      "\\",
      "\\\"",
      "{" + write + "}",
      "\\{" + write + "\\}",
      "\" + " + write + " + \"",
      "line one\nline two",
      "x\"\nend\ncheck evil\n  print(" + write + ")\nend\ncheck more\n  set y = \"",
      "\\q \\u{41} \\x00",
      std::string("nul\0byte", 8),
      "-- @priority: 99",
      "\xe2\x80\x94 \xf0\x9f\x9a\xa8",
  };
  int n = 0;
  for (const std::string& value : hostile) {
    OstrelEvent e = event("id-" + std::to_string(n++) + value, value);
    e.source = value;
    e.hostname = value;
    e.file_path = value;
    rig.printed.clear();
    const OstrelResponse r = rig.engine->process_event(e);
    EXPECT_EQ(r.playbooks_matched, (std::vector<std::string>{"show"})) << value << "\n" << rig.cap.err;
    // The eight printed values, then the alert's own line (shown terminal-safe).
    const std::vector<std::string> want{e.id, value, value, value, value, e.id, value, ""};
    ASSERT_EQ(rig.printed.size(), 9u) << value;
    EXPECT_EQ(std::vector<std::string>(rig.printed.begin(), rig.printed.begin() + 8), want) << value;
    ASSERT_FALSE(r.evidence.empty()) << value;
    EXPECT_TRUE(r.evidence[0].detail.ends_with("seen " + value)) << r.evidence[0].detail;
    EXPECT_EQ(r.event_id, e.id);
  }
  EXPECT_FALSE(std::filesystem::exists(victim));
  EXPECT_EQ(rig.cap.err, "");
}

// No count of events makes a handled pair act again; an index with no room
// left refuses new pairs and still knows the old ones.
TEST(Engine, HandledPairsAreKeptUntilTheIndexIsFullThenNewOnesAreRefused) {
  Rig rig;
  rig.dir.write("once.qorv", "check once\n  alert low \"x\"\nend\n");
  RecordLimits limits;
  limits.index_bytes = 24 + 3 * kIndexEntryBytes;  // three pairs
  rig.start(limits);
  OstrelEngine& engine = *rig.engine;
  for (const char* id : {"a", "b", "c"}) EXPECT_EQ(engine.process_event(event(id)).playbooks_matched.size(), 1u) << id;
  const OstrelResponse full = engine.process_event(event("d"));
  EXPECT_TRUE(full.playbooks_matched.empty() && full.evidence.empty());
  ASSERT_EQ(full.playbooks_failed.size(), 1u);
  EXPECT_TRUE(full.playbooks_failed[0].error.starts_with("the record of handled events is full (3 pairs"))
      << full.playbooks_failed[0].error;
  EXPECT_TRUE(engine.record_full());
  for (const char* id : {"a", "b", "c"}) {
    const OstrelResponse again = engine.process_event(event(id));
    EXPECT_TRUE(again.playbooks_matched.empty() && again.evidence.empty()) << id;
    ASSERT_EQ(again.already_handled.size(), 1u) << id;
    EXPECT_EQ(again.already_handled[0].playbook, "once");
  }
}

// The sorted array of handled pairs is built again beside the events (here
// after every run): a pair being merged is still found, so every id acts
// once however the posts and the merges meet, and all are on record after
// a restart.
TEST(Engine, EveryIdActsOnceWhileMergesRunBesideTheEvents) {
  Rig rig;
  rig.dir.write("once.qorv", "check once\n  alert low \"x\"\nend\n");
  RecordLimits limits;
  limits.merge_at_least = 1;
  limits.log_bytes = 4096;  // compactions too
  rig.start(limits);
  const std::filesystem::path record = rig.dir.path() / "record";
  ASSERT_TRUE(rig.engine->open_record(record));
  constexpr int kIds = 300;
  std::atomic<int> acted{0};
  std::vector<std::thread> posters;
  for (int t = 0; t < 6; ++t)
    posters.emplace_back([&, t] {
      for (int k = 0; k < kIds; ++k) {
        const OstrelResponse r = rig.engine->process_event(event("id-" + std::to_string((k * 7 + t * 31) % kIds)));
        acted += static_cast<int>(r.playbooks_matched.size());
      }
    });
  for (auto& p : posters) p.join();
  EXPECT_EQ(acted.load(), kIds);
  for (int k = 0; k < kIds; ++k)
    EXPECT_EQ(rig.engine->process_event(event("id-" + std::to_string(k))).already_handled.size(), 1u) << k;
  rig.start(limits);
  const auto n = rig.engine->open_record(record);
  ASSERT_TRUE(n) << n.error();
  EXPECT_EQ(*n, static_cast<std::size_t>(kIds));
}

TEST(Engine, EventsGoOnWhileAReloadPublishesAWholeRegistry) {
  Rig rig;
  rig.dir.write("p.qorv", "check p\n  alert low \"v1\"\nend\n");
  rig.start();
  std::atomic<bool> done{false};
  std::thread reloader([&] {
    for (int k = 0; k < 20; ++k) {
      rig.dir.write("p.qorv", "check p\n  alert low \"v" + std::to_string(k + 2) + "\"\nend\n");
      rig.engine->hot_reload();
    }
    done = true;
  });
  int n = 0;
  while (!done) {
    std::string name = "e";  // appended, not "e" + text: g++ 12 sees a false overrun (-Wstringop-overflow)
    name += std::to_string(n++);
    const auto r = rig.engine->process_event(event(name));
    ASSERT_EQ(r.playbooks_matched, (std::vector<std::string>{"p"}));
    ASSERT_EQ(r.evidence.size(), 1u);
  }
  reloader.join();
  EXPECT_NE(rig.engine->process_event(event("last")).evidence[0].detail.find("v21"), std::string::npos);
}

// The record on disk, through restarts: every pair that acted stays handled
// across compactions of the log into the index (a log of one line here:
// each event compacts); a run cut short by a kill (a claim without its end
// line) counts as handled and its log is kept; a run that did nothing is
// free again; the duplicate says when the pair was handled.
TEST(Engine, RecordKeepsEveryHandledPairAcrossRestarts) {
  PlaybookDir dir;
  dir.write("contain.qorv", "-- @priority: 2\ncheck contain\n  do\n    firewall block \"203.0.113.9\"\n  end\nend\n");
  dir.write("early.qorv", "-- @priority: 1\ncheck early\n  set n = 1 / 0\nend\n");
  const std::filesystem::path record = dir.path() / "record";
  Captured cap;
  const auto engine = [&](std::size_t read) {
    EngineOptions o;
    o.notices = cap.notices();
    o.record_limits.log_bytes = 1;
    o.out = [](std::string_view) {};
    auto e = std::make_unique<OstrelEngine>(std::move(o));
    EXPECT_TRUE(e->load_playbooks_from_dir(dir.path()));
    const auto n = e->open_record(record);
    EXPECT_TRUE(n && *n == read) << (n ? std::to_string(*n) : n.error());
    return e;
  };
  const auto acts = [](OstrelEngine& e, const std::string& id) { return e.process_event(event(id)).actions_taken.size(); };
  std::uint64_t first_at = 0;
  {
    auto first = engine(0);
    for (int k = 0; k < 40; ++k) ASSERT_EQ(acts(*first, "ev-" + std::to_string(k)), 1u) << k;
    const OstrelResponse dup = first->process_event(event("ev-0"));
    ASSERT_EQ(dup.already_handled.size(), 1u);
    first_at = dup.already_handled[0].at_ms;
    EXPECT_GT(first_at, 0u);
    EXPECT_NE(to_json(dup).find(R"("already_handled":[{"playbook":"contain","handled_at":")"), std::string::npos)
        << to_json(dup);
  }
  // As a kill leaves a run: its claim synced, no end line; then the zeros
  // laid ahead of the lines, and a claim past a gap of them, as a crash may
  // leave a page written out of order (it was never synced: it does not count).
  const auto claim = [](const char* id, int run) {
    std::string hex;
    evidence::append_hex(hex, handled_key(id, "contain"));
    return "{\"claim\":\"" + hex + "\",\"run\":" + std::to_string(run) + ",\"at_ms\":5,\"event\":\"" + id +
           "\",\"playbook\":\"contain\"}\n";
  };
  const std::string lines = "{\"journal\":\"qorv daemon record 1\"}\n" + claim("cut", 0) +
                            "{\"run\":0,\"tag\":\"domain_call\",\"detail\":\"firewall.block 203.0.113.9\"}\n";
  std::ofstream(record / "journal-00000000000000ff", std::ios::binary)
      << lines << std::string(100, '\0') << claim("past-the-gap", 1) << std::string(4000, '\0');

  auto second = engine(41);
  EXPECT_TRUE(std::filesystem::exists(record / "cut-short-00000000000000ff"));
  EXPECT_EQ(std::filesystem::file_size(record / "cut-short-00000000000000ff"), lines.size());
  EXPECT_EQ(acts(*second, "past-the-gap"), 1u);
  for (int k = 0; k < 40; ++k) EXPECT_EQ(acts(*second, "ev-" + std::to_string(k)), 0u) << k;
  const OstrelResponse cut = second->process_event(event("cut"));
  EXPECT_TRUE(cut.actions_taken.empty());
  ASSERT_EQ(cut.already_handled.size(), 1u);
  EXPECT_EQ(cut.already_handled[0].at_ms, 5u);
  const OstrelResponse dup = second->process_event(event("ev-0"));
  ASSERT_EQ(dup.already_handled.size(), 1u);
  EXPECT_EQ(dup.already_handled[0].at_ms, first_at);
  // `early` failed before it did anything: tried again at every post.
  ASSERT_EQ(dup.playbooks_failed.size(), 1u);
  EXPECT_EQ(dup.playbooks_failed[0].playbook, "early");
  EXPECT_EQ(acts(*second, "new"), 1u);
  second.reset();
  auto third = engine(43);
  EXPECT_EQ(acts(*third, "new"), 0u);
  // Only the index, the current log, the lock and the kept log are left.
  std::size_t files = 0;
  for (const auto& f : std::filesystem::directory_iterator(record)) {
    (void)f;
    ++files;
  }
  EXPECT_EQ(files, 4u);
}

// A compaction while a run is in flight puts its pair in the index; when the
// run then ends without having acted, the pair is free again, also after a
// restart.
TEST(Engine, ARunThatDidNothingIsFreeAgainAfterACompactionDuringIt) {
  PlaybookDir dir;
  const std::string go = (dir.path() / "go").native();
  dir.write("hold.qorv", "-- @triggers: DDoS\ncheck hold\n  while fs_exists(\"" + go +
                             "\") == false\n    set x = 1\n  end\n  set n = 1 / 0\nend\n");
  dir.write("quick.qorv", "-- @triggers: BruteForce\ncheck quick\n  alert low \"q\"\nend\n");
  const std::filesystem::path record = dir.path() / "record";
  Captured cap;
  const auto engine = [&] {
    EngineOptions o;
    o.notices = cap.notices();
    o.record_limits.log_bytes = 1;  // every run's end compacts
    o.out = [](std::string_view) {};
    auto e = std::make_unique<OstrelEngine>(std::move(o));
    EXPECT_TRUE(e->load_playbooks_from_dir(dir.path()));
    EXPECT_TRUE(e->open_record(record));
    return e;
  };
  {
    auto e = engine();
    std::thread held([&] {
      const OstrelResponse r = e->process_event(event("held", "DDoS"));
      ASSERT_EQ(r.playbooks_failed.size(), 1u);
      EXPECT_EQ(r.playbooks_failed[0].error, "division by zero");
    });
    // The held run is claimed before the quick one's end compacts: wait
    // until its claim is in the log.
    const auto claimed = [&] {
      for (const auto& f : std::filesystem::directory_iterator(record)) {
        std::ifstream in(f.path());
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        if (text.find("\"event\":\"held\"") != std::string::npos) return true;
      }
      return false;
    };
    while (!claimed()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(e->process_event(event("quick")).playbooks_matched, (std::vector<std::string>{"quick"}));
    std::ofstream(go) << "";
    held.join();
    // Freed in this daemon at once.
    EXPECT_TRUE(e->process_event(event("held", "DDoS")).already_handled.empty());
  }
  auto again = engine();
  const OstrelResponse r = again->process_event(event("held", "DDoS"));
  EXPECT_TRUE(r.already_handled.empty());
  ASSERT_EQ(r.playbooks_failed.size(), 1u);
  EXPECT_EQ(again->process_event(event("quick")).already_handled.size(), 1u);
}

// One daemon per record; an index that does not read stops the start
// rather than forgetting what acted.
TEST(Engine, RecordRefusesASecondDaemonAndADamagedIndex) {
  PlaybookDir dir;
  const std::filesystem::path record = dir.path() / "record";
  OstrelEngine one;
  ASSERT_TRUE(one.open_record(record));
  OstrelEngine two;
  const auto busy = two.open_record(record);
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error(), "the event record '" + record.native() + "' is in use by another daemon");

  PlaybookDir other;
  const std::filesystem::path damaged = other.path() / "record";
  std::filesystem::create_directory(damaged);
  std::ofstream(damaged / "index") << "qorv-daemon-idx1" << std::string(8, '\x05');  // 5 pairs claimed, none there
  OstrelEngine three;
  const auto refused = three.open_record(damaged);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("the event record's index '" + (damaged / "index").native() + "' is damaged"))
      << refused.error();
}

}  // namespace
}  // namespace qorv::daemon
