// A misspelt keyword, module, builtin or phrase word never runs as nothing
// and reports success: every road refuses it before any action, with the
// finding's text and place; and what is spelt right still runs.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "../net/http_client.h"
#include "harness.h"
#include "server.h"

namespace qorv::e2e {
namespace {

using nlohmann::json;
using qorv::testing::http;

// One row is replayed on every road: the command line, the playground and the daemon. A row
// therefore needs a playbook that is wrong in one spot only, and a finding whose text does not
// depend on the road.
struct IssueCase {
  // Doubles as the playbook's file name in the daemon test, which then looks for it in "semantic
  // error in <name>", so it must be a valid and unique file name.
  const char* name;
  std::string source;
  std::string finding;  // one of the findings, as every road shows it
  // Counts from 1 and holds for `source` exactly as written: "  alrt" on the third line gives 3:3.
  // The daemon test puts a trigger line in front, which moves everything down a line, so it does
  // not use this field.
  const char* place;    // where guard labels it: "line:col"
};

// The faults as a new user meets them: each playbook means to act, and a
// misspelling would have made it do nothing and succeed.
const std::vector<IssueCase>& issue_cases() {
  // Built on the first call and kept until exit, so the returned reference stays valid. The daemon
  // test waits for the row named "duplicate" by that literal name; renaming the row means changing
  // the wait too.
  static const std::vector<IssueCase> cases = {
      {"keyword", "check phish\n  set sender = \"a@paypa1.com\"\n  alrt high \"Phishing from {sender}\"\nend\n",
       "undefined name 'alrt'", "3:3"},
      {"module", "check contain\n  do\n    firewal block ip \"198.51.100.7\"\n  end\nend\n", "undefined name 'firewal'",
       "3:5"},
      {"unknown_module", "check contain\n  do\n    paloalto block ip \"198.51.100.7\"\n  end\nend\n",
       "undefined name 'paloalto'", "3:5"},
      {"builtin", "check size\n  set n = lenn(\"abc\")\n  alert high \"size {n}\"\nend\n", "undefined name 'lenn'",
       "2:11"},
      {"assert", "check t\n  set s = 0\n  assert s == 10\n  alert high \"passed\"\nend\n",
       "undefined name 'assert'", "3:3"},
      {"phrase", "check phish\n  set sender = \"x@paypa1.com\"\n  when sender contains \"paypa1\"\n    do\n"
                 "      firewall block \"198.51.100.7\"\n    end\n  end\nend\n",
       "this statement has no effect: `contains`", "3:15"},
      {"duplicate", "define join(a: Text, b: Text)\n  return a\nend\ncheck j\n  alert high join(\"a\", \"b\")\nend\n",
       "duplicate definition of 'join'", "1:8"},
  };
  return cases;
}

// Each case gets a fresh directory and `run` goes first, so an evidence file found after it can
// only come from that run.
TEST(Misspellings, RefusedOnTheCommandLineRoads) {
  for (const auto& c : issue_cases()) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("p.qorv", c.source);
    const Outcome run = run_qorv({"--no-color", "run", "p.qorv"}, dir.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");  // no alert, no action, no evidence listing
    EXPECT_NE(run.err.find("Error: semantic errors:\n"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.finding), std::string::npos) << run.err;
    // Empty output alone would not prove that nothing happened: a run could still have left its
    // evidence file on disk.
    EXPECT_FALSE(dir.read(".qorv_evidence.json"));

    const Outcome guard = run_qorv({"--no-color", "guard", "p.qorv"}, dir.path());
    EXPECT_EQ(guard.status, 1);
    // The finding must directly follow the multiplication sign that marks it, so the same words
    // elsewhere in the output do not count.
    EXPECT_NE(guard.err.find("\u00d7 " + c.finding), std::string::npos) << guard.err;
    EXPECT_NE(guard.err.find("p.qorv:" + std::string(c.place)), std::string::npos) << guard.err;
    EXPECT_EQ(guard.out.find("safe"), std::string::npos) << guard.out;

    const Outcome json_form = run_qorv({"guard", "--json", "p.qorv"}, dir.path());
    EXPECT_EQ(json_form.status, 1);
    const json report = json::parse(json_form.out);
    EXPECT_EQ(report["status"], "fail");
    // Dumping the finding as JSON keeps both its quotes and its escapes, so the match needs a
    // whole entry equal to the finding, with no prefix or suffix.
    EXPECT_NE(report["violations"].dump().find(json(c.finding).dump()), std::string::npos) << report;

    // The finding is looked for on stdout here, since `test` prints it as part of its results; the
    // other plain-text commands are checked on stderr.
    const Outcome test = run_qorv({"--no-color", "test", "p.qorv"}, dir.path());
    EXPECT_EQ(test.status, 1);
    EXPECT_NE(test.out.find("FAIL"), std::string::npos) << test.out;
    EXPECT_NE(test.out.find(c.finding), std::string::npos) << test.out;
    EXPECT_EQ(test.out.find("PASS"), std::string::npos) << test.out;

    // The generated Rust agrees: no program from what `run` refuses.
    const Outcome rust = run_qorv({"rust", "p.qorv"}, dir.path());
    EXPECT_EQ(rust.status, 1);
    EXPECT_EQ(rust.out, "");
    EXPECT_NE(rust.err.find(c.finding), std::string::npos) << rust.err;
  }
}

// One server takes all the cases in turn, so a refused playbook must also leave it able to answer
// the next request.
TEST(Misspellings, RefusedByThePlayground) {
  PlaygroundProcess p({}, ServerOptions{});
  ASSERT_TRUE(p.ready());
  for (const auto& c : issue_cases()) {
    SCOPED_TRACE(c.name);
    auto ran = http(p.port(), "POST", "/api/run", playground_body(c.source));
    ASSERT_TRUE(ran);
    const json r = json::parse(ran->body);
    EXPECT_EQ(r["success"], false) << r;
    EXPECT_EQ(r["actions"], json::array()) << r;
    EXPECT_EQ(r["output"], json::array()) << r;
    // Dropping the opening quote with substr(1) lets the error carry a prefix before the finding,
    // while the closing quote still requires the entry to end with it.
    EXPECT_NE(r["errors"].dump().find(json(c.finding).dump().substr(1)), std::string::npos) << r;
    auto guarded = http(p.port(), "POST", "/api/guard", playground_body(c.source));
    ASSERT_TRUE(guarded);
    EXPECT_EQ(json::parse(guarded->body)["safe"], false) << guarded->body;
  }
}

// All the playbooks carry the same trigger, so the one event would match each of them that got
// loaded. A reply listing only "right" shows both that the faulty ones were left out and that they
// did not stop a good neighbour from loading.
TEST(Misspellings, RefusedByTheDaemonAtLoad) {
  TempDir t;
  for (const auto& c : issue_cases())
    t.write(std::string("playbooks/") + c.name + ".qorv", "-- @triggers: BruteForce\n" + c.source);
  // One spelt right beside them, which acts.
  t.write("playbooks/right.qorv",
          "-- @triggers: BruteForce\ncheck right\n  do\n    firewall block \"198.51.100.7\"\n  end\nend\n");
  DaemonProcess d({"-p", "0", "-d", "playbooks", "--reload-interval", "0"}, {.cwd = t.path()});
  const std::uint16_t port = d.port();
  ASSERT_NE(port, 0) << d.err_text();
  const std::string event = event_body("ev-1", "198.51.100.7");
  auto r = http(port, "POST", "/events", event);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200) << r->body;
  const json reply = json::parse(r->body);
  EXPECT_EQ(reply["playbooks_matched"], json::parse(R"(["right"])")) << reply;
  std::string err;
  // Waits 20 seconds at most (400 times 50 ms). Running out of time is not a failure in itself;
  // the expectations below then report which notice is absent.
  for (int i = 0; i < 400; ++i) {  // the load notices come before the reply; read until all are in
    err = d.err_text();
    if (err.find("semantic error in duplicate") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  for (const auto& c : issue_cases())
    EXPECT_NE(err.find(std::string("semantic error in ") + c.name + ": "), std::string::npos) << c.name << "\n" << err;
  EXPECT_NE(err.find("undefined name 'firewal'"), std::string::npos) << err;
}

// The shell reads its lines from a file and must carry on past each refused one, still ending with
// status 0. The first line's `s = 0` has to survive the errors, since `s + 40` shows 40 only if it
// does.
TEST(Misspellings, TheShellReportsThemAndShowsValues) {
  TempDir dir;
  dir.write("in.txt",
            "set s = 0\nalrt high \"x\"\nfirewal block ip \"198.51.100.7\"\nset n = lenn(\"abc\")\nassert s == 10\n"
            "s + 40\nmissing\n\"text\"\n");
  RunOptions shell;
  shell.input = dir.path() / "in.txt";
  shell.env = {{"HOME", dir.path().string()}};
  const Outcome o = run_qorv({"--no-color"}, dir.path(), shell);
  EXPECT_EQ(o.status, 0);
  for (const char* finding : {"undefined name 'alrt'", "undefined name 'firewal'", "undefined name 'lenn'",
                              "undefined name 'assert'", "undefined name 'missing'"})
    EXPECT_NE(o.err.find(finding), std::string::npos) << finding << "\n" << o.err;
  // A value typed alone is shown, not refused.
  EXPECT_NE(o.out.find("\n40\n"), std::string::npos) << o.out;
  // The newlines on both sides require the value on a line of its own, without the quotes it was
  // typed with.
  EXPECT_NE(o.out.find("\ntext\n"), std::string::npos) << o.out;
  EXPECT_EQ(o.err.find("has no effect"), std::string::npos) << o.err;
  EXPECT_EQ(o.out.find("ACTION"), std::string::npos) << o.out;
}

// Every way to get one letter wrong (dropped, doubled, two swapped) of
// words of each kind, where each word stands in a playbook that acts or
// shows something when it is spelt right.
struct Word {
  std::string word;
  // The mark may appear only once, because with() replaces just the first one.
  std::string source;  // `@` stands for the word
};

// A new row must exit with 0 and print something when spelt right; the last test checks this
// before trying the variants, as otherwise a silent variant would prove nothing.
const std::vector<Word>& words() {
  static const std::vector<Word> w = {
      // keywords
      {"alert", "check c\n  @ high \"x\"\nend\n"},
      {"notify", "check c\n  @ slack \"#soc\" message \"hello\"\nend\n"},
      {"audit", "check c\n  @ log \"event\"\nend\n"},
      {"evidence", "check c\n  @ record \"title\"\nend\n"},
      {"when", "check c\n  set s = 1\n  @ s == 1\n    alert high \"y\"\n  end\nend\n"},
      {"each", "check c\n  @ h in [\"198.51.100.7\"]\n    alert high h\n  end\nend\n"},
      {"keep", "check c\n  @ k = 1\n  alert high \"{k}\"\nend\n"},
      {"do", "check c\n  @\n    edr isolate \"ws-1\"\n  end\nend\n"},
      // modules, where they act
      {"firewall", "check c\n  do\n    @ block \"198.51.100.7\"\n  end\nend\n"},
      {"edr", "check c\n  do\n    @ isolate \"ws-1\"\n  end\nend\n"},
      {"iam", "check c\n  do\n    @ revoke \"alice\"\n  end\nend\n"},
      {"docker", "check c\n  do\n    @ stop \"web\"\n  end\nend\n"},
      {"linux", "check c\n  do\n    @ lock user \"alice\"\n  end\nend\n"},
      // builtins
      {"len", "check c\n  set n = @(\"abc\")\n  alert high \"{n}\"\nend\n"},
      {"upper", "check c\n  set u = @(\"abc\")\n  alert high u\nend\n"},
      {"print", "check c\n  @(\"x\")\nend\n"},
      {"split", "check c\n  set parts = @(\"a,b\", \",\")\n  alert high \"{parts}\"\nend\n"},
      // phrase words
      {"copy", "check c\n  set t = \"abc\"\n  @ t into u\n  alert high u\nend\n"},
      {"build", "check c\n  do\n    @ docker \"img\"\n  end\nend\n"},
      {"sort", "check c\n  set t = \"abc\"\n  do\n    @ table t\n  end\nend\n"},
  };
  return w;
}

// For "do" this gives "o" and "d" (dropped), "ddo" and "doo" (doubled) and "od" (swapped). The set
// merges repeats: dropping either e of "keep" gives the same "kep".
std::set<std::string> one_letter_off(const std::string& w) {
  std::set<std::string> out;
  for (std::size_t i = 0; i < w.size(); ++i) {
    out.insert(w.substr(0, i) + w.substr(i + 1));                   // dropped
    out.insert(w.substr(0, i + 1) + w.substr(i));                   // doubled
    // The bound is tested first so that w[i + 1] stays inside the word. Swapping two equal letters
    // would give back the correct word, which is no misspelling.
    if (i + 1 < w.size() && w[i] != w[i + 1]) {                     // swapped
      std::string s = w;
      std::swap(s[i], s[i + 1]);
      out.insert(s);
    }
  }
  out.erase(w);
  out.erase("");
  return out;
}

// Variants that are words of the language themselves: not misspellings.
const std::set<std::string> kRealWords = {"ln"};

// Works on a copy, since the same template serves all the variants of a word. Without an `@`,
// replace() would throw std::out_of_range.
std::string with(const std::string& source, const std::string& word) {
  std::string s = source;
  s.replace(s.find('@'), 1, word);
  return s;
}

// "line:col" of the placeholder.
std::string place_of(const std::string& source) {
  const std::size_t at = source.find('@');
  const std::size_t line_start = source.rfind('\n', at);
  const std::size_t line = 1 + static_cast<std::size_t>(std::count(source.begin(), source.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
  // With no newline before the mark it stands on the first line, which starts at offset 0. The
  // result also fits every variant, as the text before the mark is the same.
  const std::size_t col = at - (line_start == std::string::npos ? 0 : line_start + 1) + 1;
  return std::to_string(line) + ":" + std::to_string(col);
}

// First, on one thread, each correct word is run and the jobs are listed; then three workers run
// the variants, noting problems in the job itself; the verdicts are given after the join, in job
// order.
TEST(Misspellings, EveryWordOneLetterOffIsRefusedBeforeAnyAction) {
  struct Job {
    std::string word, variant, source, place, fault;
  };
  // Filled completely before the workers start and not resized afterwards, so their references
  // into it stay valid.
  std::vector<Job> jobs;
  for (const auto& w : words()) {
    // Spelt right, it runs and acts or shows.
    TempDir dir;
    dir.write("p.qorv", with(w.source, w.word));
    const Outcome right = run_qorv({"--no-color", "run", "p.qorv"}, dir.path());
    EXPECT_EQ(right.status, 0) << w.word << "\n" << right.err;
    EXPECT_NE(right.out, "") << w.word;
    for (const auto& v : one_letter_off(w.word))
      if (!kRealWords.contains(v)) jobs.push_back({w.word, v, with(w.source, v), place_of(w.source), {}});
  }
  // Keeps the test from passing with little or nothing tried, should the word list or the variants
  // shrink.
  ASSERT_GT(jobs.size(), 200u);
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> workers;
  for (int k = 0; k < 3; ++k)
    workers.emplace_back([&] {
      TempDir own;
      // Each next++ hands out an index once, so no two workers share a job and `fault` needs no
      // lock. A worker stops at its first index past the end.
      for (std::size_t i; (i = next++) < jobs.size();) {
        Job& j = jobs[i];
        // The worker's directory is reused, so evidence left by an earlier job would otherwise be
        // blamed on this one.
        std::filesystem::remove(own.path() / ".qorv_evidence.json");
        own.write("p.qorv", j.source);
        const Outcome run = run_qorv({"--no-color", "run", "p.qorv"}, own.path());
        // Any one of the three signs is enough: success, something on stdout, or an evidence file.
        if (run.status == 0 || !run.out.empty() || own.read(".qorv_evidence.json"))
          j.fault += "run acted or passed: " + run.out + run.err;
        const Outcome guard = run_qorv({"--no-color", "guard", "p.qorv"}, own.path());
        if (guard.status == 0) j.fault += "guard passed: " + guard.out;
        // A word that is read as a name is named, at its place; one that
        // breaks the statement's form is a parse error.
        const bool named = guard.err.find("\u00d7 undefined name '" + j.variant + "'") != std::string::npos;
        if (named && guard.err.find("p.qorv:" + j.place) == std::string::npos)
          j.fault += "not labelled at " + j.place + ": " + guard.err;
        // Variants not reported as undefined names pass with any marked finding or a parse error,
        // and their place is not checked.
        if (!named && guard.err.find("\u00d7 ") == std::string::npos && guard.err.find("parse error") == std::string::npos)
          j.fault += "no finding: " + guard.err;
      }
    });
  // Joining first makes every `fault` written by the workers visible to the loop below.
  for (auto& w : workers) w.join();
  for (const auto& j : jobs) EXPECT_EQ(j.fault, "") << j.word << " -> " << j.variant << "\n" << j.source;
}

}  // namespace
}  // namespace qorv::e2e
