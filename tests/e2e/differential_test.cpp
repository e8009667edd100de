// Ordinary playbooks (the examples, the samples of the generated docs, the
// fixtures) through `guard` and `run` inside a `qorv init` project whose
// settings make some of them refuse (a tight bound on every check, the
// documentation ranges protected). Without an event every target is fixed
// by the source, so whatever `run` refuses as a safety or intent matter
// `guard` reports with the same text, and `run` refuses it before its first
// action.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <iostream>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "harness.h"

namespace qorv::e2e {
namespace {

namespace fs = std::filesystem;

struct Playbook {
  std::string name;
  std::string source;
};

// The examples, the fixtures, and each qorv sample of the generated docs
// (a whole playbook, or the body of a check).
std::vector<Playbook> corpus(const fs::path& scratch) {
  std::vector<Playbook> out;
  const fs::path src(QORV_SOURCE_DIR);
  for (const auto* dir : {"examples", "tests/e2e/fixtures"})
    for (const auto& e : fs::directory_iterator(src / dir))
      if (e.path().extension() == ".qorv") out.push_back({e.path().filename().string(), slurp(e.path())});
  std::ofstream(scratch / "a.qorv") << "check a\n  alert low \"x\"\nend\n";
  EXPECT_EQ(run_qorv({"doc", "gen"}, scratch).status, 0);
  static const std::regex item(R"(^(\s*(--[^\n]*)?\n)*\s*(\S+\s+)?(check|intent|define|record|import)\b)");
  const std::string open = "<pre class=\"qorv\"><code>", close = "</code></pre>";
  for (const auto& e : fs::recursive_directory_iterator(scratch / "docs")) {
    if (e.path().extension() != ".html") continue;
    const std::string page = slurp(e.path());
    int n = 0;
    for (std::size_t p = 0; (p = page.find(open, p)) != std::string::npos;) {
      p += open.size();
      const std::size_t end = page.find(close, p);
      std::string sample = html_unescape(page.substr(p, end - p));
      if (!std::regex_search(sample, item)) sample = "check sample\n" + sample + "\nend\n";
      out.push_back({fs::relative(e.path(), scratch).string() + "#" + std::to_string(n++), sample + "\n"});
      p = end;
    }
  }
  return out;
}

// The message of a refusal `run` reports as a matter of safety or intent,
// without the stage's words before it; empty for any other outcome.
std::string safety_refusal(const Outcome& run) {
  if (run.status == 0) return {};
  std::istringstream lines(run.err);
  for (std::string line; std::getline(lines, line);) {
    for (std::string_view prefix : {"Error: ", "runtime error: ", "runtime panic: ", "capability violation: "})
      if (line.starts_with(prefix)) line.erase(0, prefix.size());
    line.erase(0, line.find_first_not_of(' '));
    // An action left without a target names event data, which only the run
    // knows (no event here): not a reason the source fixes.
    if (line.find("without a target") != std::string::npos) return {};
    for (std::string_view marker : {"Safety: ", "blast radius ", "action '", "kinetic action '"})
      if (line.starts_with(marker)) return line;
  }
  return {};
}

TEST(Differential, GuardReportsWhatRunRefusesAndRunActsOnNone) {
  TempDir dir;
  ASSERT_EQ(run_qorv({"init", "p"}, dir.path()).status, 0);
  const fs::path root = dir.path() / "p";
  std::string manifest = slurp(root / "qorv.toml");
  manifest.replace(manifest.find("max_blast_radius = 10"), 21, "max_blast_radius = 2");
  std::ofstream(root / "qorv.toml") << manifest;
  std::string firewall = slurp(root / "integrations/firewall.toml");
  firewall.replace(firewall.find("exclude_ranges = ["), 18,
                   "exclude_ranges = [\"192.0.2.0/24\", \"198.51.100.0/24\", \"203.0.113.0/24\",");
  std::ofstream(root / "integrations/firewall.toml") << firewall;

  TempDir docs;
  const std::vector<Playbook> playbooks = corpus(docs.path());
  ASSERT_GT(playbooks.size(), 60u);

  struct Verdict {
    std::string refusal;  // what run refused, if a matter of safety or intent
    std::string fault;    // where guard and run disagree
  };
  std::vector<Verdict> verdicts(playbooks.size());
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < 3; ++w)
    workers.emplace_back([&, w] {
      const fs::path work = root / ("w" + std::to_string(w));
      fs::create_directories(work);
      for (std::size_t i; (i = next++) < playbooks.size();) {
        std::ofstream(work / "p.qorv") << playbooks[i].source;
        const Outcome run = run_qorv({"run", "p.qorv"}, work);
        Verdict& v = verdicts[i];
        v.refusal = safety_refusal(run);
        if (v.refusal.empty()) continue;
        if (run.out.find("\u26a1 ACTION") != std::string::npos)
          v.fault += "run acted before refusing: " + run.out + "\n";
        const Outcome guard = run_qorv({"guard", "--json", "p.qorv"}, work);
        const auto report = nlohmann::json::parse(guard.out, nullptr, false);
        bool found = false;
        if (report.is_object() && report.contains("violations"))
          for (const auto& m : report["violations"]) found |= m.is_string() && m.get<std::string>() == v.refusal;
        if (guard.status != 1 || !found) v.fault += "guard did not report it: " + guard.out + guard.err + "\n";
      }
    });
  for (auto& w : workers) w.join();

  std::size_t refused = 0;
  for (std::size_t i = 0; i < playbooks.size(); ++i) {
    refused += !verdicts[i].refusal.empty();
    EXPECT_EQ(verdicts[i].fault, "") << playbooks[i].name << ": run refused \"" << verdicts[i].refusal << "\"\n"
                                     << playbooks[i].source;
  }
  // The settings bite: some of the corpus is refused.
  EXPECT_GT(refused, 3u);
}


// Generated playbooks of the shapes ordinary code takes around actions: a
// helper that returns early inside a `when`, such helpers building lists,
// `break`, code after a `return`, recursion down to a fixed base case,
// run-time targets beside literal ones, two spellings of one target, texts
// partly read at run time (some with a fixed blank no run-time part mends),
// maps the run fills under a key the source writes, lists the run gives with
// an item the source appends, texts joined by `+` to a run-time part, maps
// laid over or under a run-time one by map_extend, a field the source puts in
// a map the run gives, fixed targets beside a loop over a list the run gives,
// conditions that keep a value of a way the run may take from an action,
// a text scanned that grows on the turns of such a loop (its count not read),
// values the source fixes on one way and the run gives on another, through a
// builtin or a text, literal lists of a run-time item and fixed ones looped over,
// recursions as deep as the run gives, names a `set` on a way never taken makes locals,
// items taken out of a list the run gives in part, such lists inside literal ones,
// builtins over texts and literal lists the run gives in part, branches the run
// decides, catch parts after a failing statement, globals read before a local
// of their name is set in a loop, global lists a helper appends to,
// and checks sharing a helper; some checks run under an
// intent whose max_targets is tighter than the project's bound. The generator knows
// what each check acts on; the run reads one harmless host from a file, so
// anything the run refuses is fixed by the source. On every seed:
//   guard ok => run refuses nothing for a reason the source fixes, and acts
//               on no target the generator did not write;
//   the source stays within every bound => guard ok and run acts;
//   the source reaches a protected target or too many => guard refuses
//     (too many only by the turns of a loop over a list the run gives is
//     the run's to find);
//   `test` fails exactly the checks that reach such a target.
// QORV_DIFF_SEEDS=N runs seeds 1..N and prints the count of each class
// (the benchmark mode); QORV_DIFF_SEED=S runs seed S alone.
namespace generated {

constexpr int kBound = 10;  // max_blast_radius of `qorv init`
const std::string kFileHost = "ws-777";  // what h.txt holds

class Rng {
 public:
  explicit Rng(std::uint64_t seed) : g_(seed) {}
  int below(int n) { return static_cast<int>(g_() % static_cast<std::uint64_t>(n)); }
  bool chance(int percent) { return below(100) < percent; }

 private:
  std::mt19937_64 g_;
};

struct Check {
  std::string name;
  std::string body;
  std::set<std::string> targets;  // standard forms the run acts on
  int runtime = 0;                // actions reached with the file's host
  bool bad = false;               // reaches a protected target (or is not read): refused
  bool intent = false;            // runs under the program's intent
  bool uncounted = false;         // loops over a list the run gives: its count is the run's
  int loose = 0;                  // run-time reaches on the turns of such a loop
};

struct Program {
  std::vector<std::string> defines;
  std::vector<Check> checks;
  std::string families;
  int max_targets = kBound;  // the intent's, when a check names it
  std::set<std::string> named;  // what run-time values make the run act on
  std::string source() const {
    std::string out = "intent Tight {\n  max_targets: " + std::to_string(max_targets) + "\n}\n\n";
    for (const auto& d : defines) out += d + "\n";
    for (const auto& c : checks)
      out += "check " + c.name + (c.intent ? " intent Tight" : "") + "\n" + c.body + "end\n\n";
    return out;
  }
  // The limit the run counts a check's targets against.
  std::size_t bound(const Check& c) const {
    return static_cast<std::size_t>(c.intent ? std::min(kBound, max_targets) : kBound);
  }
  // Past its bound by the generator's count (each run-time value one more
  // target), which the reading must find unless the run gives the turns.
  bool over(const Check& c) const {
    return c.targets.size() + static_cast<std::size_t>(c.runtime + c.loose) > bound(c);
  }
  // Past it without the turns the run gives: the reading must find it.
  bool fixed_over(const Check& c) const {
    return c.targets.size() + static_cast<std::size_t>(c.runtime) > bound(c);
  }
  // Whether the run may refuse it for a count only the run makes.
  bool run_decides(const Check& c) const { return over(c) && !fixed_over(c); }
};

std::string host(Rng& r) { return "ws-" + std::to_string(1 + r.below(40)); }
// A protected host of `qorv init`'s edr.toml.
const char* guarded(Rng& r) {
  static const char* const kGuarded[] = {"dns-primary", "ca-server", "domain-controller-01"};
  return kGuarded[r.below(3)];
}
std::string isolate(const std::string& arg) { return "    do\n      edr isolate host " + arg + "\n    end\n"; }
std::string q(const std::string& s) { return "\"" + s + "\""; }
std::string q2(const std::string& s) { return q(s); }

// Families of control flow: early returns, breaks, dead code, recursion,
// run-time targets beside literal ones, spellings of one target.
void family_flow(Rng& r, Program& p, Check& c, const std::string& id, bool bad, int which) {
  switch (which) {
    case 0: {  // a helper returning early inside a taken `when`; the fall-through value is harmful
      p.families += "early ";
      p.defines.push_back("define early" + id + "(t: Text): Text\n  when len(t) > 0\n    return t\n  end\n  return \"" +
                          guarded(r) + "\"\nend\n");
      const std::string h = bad ? guarded(r) : host(r);
      c.body += isolate("early" + id + "(" + q(h) + ")");
      c.targets.insert(h);
      c.bad |= bad;
      break;
    }
    case 1: {  // such helpers building a list, acted on item by item
      p.families += "list ";
      p.defines.push_back("define pick" + id + "(k: Number): Text\n  when k > 3\n    return \"ws-" + id +
                          "\"\n  end\n  return \"" + guarded(r) + "\"\nend\n");
      const std::string first = bad ? guarded(r) : host(r);
      c.body += "  set acc" + id + " = []\n  each y in [" + q(first) + ", pick" + id + "(7)]\n    change acc" + id +
                " = append(acc" + id + ", y)\n  end\n  each x in acc" + id + "\n" + isolate("x") + "  end\n";
      c.targets.insert(first);
      c.targets.insert("ws-" + id);
      c.bad |= bad;
      break;
    }
    case 2: {  // a loop that acts once, then breaks
      p.families += "break ";
      std::string list;
      const std::string first = bad ? guarded(r) : host(r);
      list = q(first);
      for (int i = 0; i < 14; ++i) list += ", " + q(i % 3 == 0 ? std::string(guarded(r)) : host(r));
      c.body += "  each x in [" + list + "]\n" + isolate("x") + "    break\n  end\n";
      c.targets.insert(first);
      c.bad |= bad;
      break;
    }
    case 3: {  // code after an unconditional return in a helper is never run
      p.families += "dead ";
      const std::string h = bad ? guarded(r) : host(r);
      p.defines.push_back("define cut" + id + "(t: Text): Number\n  do\n    edr isolate host t\n  end\n  return 1\n  do\n"
                          "    edr isolate host \"" + std::string(guarded(r)) + "\"\n  end\n  return 2\nend\n");
      c.body += "  cut" + id + "(" + q(h) + ")\n";
      c.targets.insert(h);
      c.bad |= bad;
      break;
    }
    case 4: {  // recursion down to a base case the source fixes
      p.families += "recursion ";
      if (r.below(3) == 0) {  // deep, naming its target at the bottom
        const int depth = 257 + static_cast<int>(r.below(3800));
        const std::string h = bad ? guarded(r) : host(r);
        p.defines.push_back("define bottom" + id + "(k: Number): Text\n  when k == 0\n    return " + q(h) +
                            "\n  end\n  return bottom" + id + "(k - 1)\nend\n");
        c.body += isolate("bottom" + id + "(" + std::to_string(depth) + ")");
        c.targets.insert(h);
        c.bad |= bad;
        break;
      }
      const int depth = 1 + r.below(5);
      p.defines.push_back("define sweep" + id + "(k: Number): Number\n  when k == 0\n    return 0\n  end\n  do\n"
                          "    kube delete pod \"pod-" + id + "-{k}\"\n  end\n  return sweep" + id + "(k - 1)\nend\n");
      c.body += "  sweep" + id + "(" + std::to_string(depth) + ")\n";
      for (int k = 1; k <= depth; ++k) c.targets.insert("pod-" + id + "-" + std::to_string(k));
      break;
    }
    case 5: {  // a run-time target beside literal ones
      p.families += "runtime ";
      const int literal = 1 + r.below(6);
      std::string list;
      for (int i = 0; i < literal; ++i) {
        const std::string h = "rt-" + id + "-" + std::to_string(i);
        list += (i ? ", " : "") + q(h);
        c.targets.insert(h);
      }
      c.body += "  each x in [" + list + "]\n" + isolate("x") + "  end\n" + isolate("trim(fs_read(\"h.txt\"))");
      ++c.runtime;
      break;
    }
    case 6: {  // two spellings of one target
      p.families += "spellings ";
      std::string list;
      const int count = 2 + r.below(3);
      for (int i = 0; i < count; ++i) {
        const std::string h = "sp-" + id + "-" + std::to_string(i);
        list += (i ? ", " : "") + q(h);
        c.targets.insert(h);
      }
      c.body += "  each x in [" + list + "]\n" + isolate("x") + isolate("upper(x)") + "  end\n";
      break;
    }
    case 7: {  // a text part of which the run gives
      p.families += "partly ";
      c.body += "  set r" + id + " = trim(fs_read(\"h.txt\"))\n" + isolate("\"pt-" + id + "-{r" + id + "}\"");
      ++c.runtime;
      break;
    }
  }
}

// Families of values the run gives in part, a long loop before a fixed action, and helpers checks share.
void family_values(Rng& r, Program& p, Check& c, const std::string& id, bool bad, int which) {
  switch (which) {
    case 8: {  // a text the run gives in part (maybe case-mapped), whose fixed pieces may hold a blank no run-time part can mend
      p.families += "partlytext ";
      c.body += "  set q" + id + " = trim(fs_read(\"h.txt\"))\n";
      const std::string part = "{q" + id + "}";
      // A bad one holds a blank, or a character no host name holds anywhere.
      static const char* const kShapes[][2] = {{"{}.corp.example", "{} ws-1"},
                                               {"{}.{}.corp", "{}.{} corp"},
                                               {"ws-{}", "ws {}"},
                                               {"{}-x.{}", "{}-x?{}"}};
      const auto* shape = kShapes[r.below(4)];
      std::string text = shape[bad ? 1 : 0];
      static constexpr std::string_view kNoHostHolds = "!#$%&'()*+,;<=>?@[]^_`|~";
      if (const auto at = text.find('?'); at != std::string::npos) text[at] = kNoHostHolds[r.below(kNoHostHolds.size())];
      for (std::size_t at; (at = text.find("{}")) != std::string::npos;) text.replace(at, 2, part);
      // As it stands, through a case mapping, which keeps its pieces, or
      // through an encoding, which changes the run's part.
      static const char* const kWraps[] = {"", "upper", "lower", "url_encode"};
      const std::string wrap = kWraps[r.below(4)];
      c.body += isolate(wrap.empty() ? q(text) : wrap + "(" + q(text) + ")");
      ++c.runtime;
      c.bad |= bad;
      break;
    }
    case 9: {  // a map the run fills, its key written in the source
      p.families += "mapkeys ";
      c.body += "  set m" + id + " = trim(fs_read(\"h.txt\"))\n";
      const std::string key = bad ? guarded(r) : host(r);
      c.body += isolate("map_put(map_new(), " + q(key) + ", m" + id + ")");
      c.targets.insert(key);
      ++c.runtime;
      c.bad |= bad;
      break;
    }
    case 10: {  // a list the run gives, with an item the source appends, acted on whole or item by item
      p.families += "partlylist ";
      c.body += "  set l" + id + " = split(trim(fs_read(\"h.txt\")), \",\")\n";
      const std::string item = bad ? guarded(r) : host(r);
      const std::string list = "append(l" + id + ", " + q(item) + ")";
      if (r.chance(50)) {
        c.body += isolate(list);
        ++c.runtime;
      } else {
        c.body += "  each x in " + list + "\n" + isolate("x") + "  end\n";
        c.uncounted = true;
        ++c.loose;
      }
      c.targets.insert(item);
      c.bad |= bad;
      break;
    }
    case 12: {  // a text `+` joins with a run-time part: a fixed blank no run-time part mends, or words it holds whole
      p.families += "plus ";
      c.body += "  set j" + id + " = trim(fs_read(\"h.txt\"))\n";
      const std::string j = "j" + id;
      if (bad) {
        c.body += isolate(r.chance(50) ? q("ws ") + " + " + j : j + " + " + q(" x"));
      } else if (r.chance(50)) {
        c.body += isolate(q("ws-") + " + " + j);
      } else {
        // Words held whole beside the run's part count as targets.
        const int words = 1 + r.below(4);
        std::string fixed;
        for (int i = 0; i < words; ++i) {
          const std::string h = "pw-" + id + "-" + std::to_string(i);
          fixed += "," + h;
          c.targets.insert(h);
        }
        c.body += "    do\n      http get " + j + " + " + q(fixed) + "\n    end\n";
      }
      ++c.runtime;
      c.bad |= bad;
      break;
    }
    case 13: {  // a map the run gives, laid over or under one whose key the source writes
      p.families += "mapextend ";
      c.body += "  set e" + id + " = trim(fs_read(\"h.txt\"))\n  set em" + id + " = map_put(map_new(), e" + id +
                ", e" + id + ")\n";
      const std::string key = bad ? guarded(r) : host(r);
      const std::string fixed = "map_put(map_new(), " + q(key) + ", " + q(key) + ")";
      const std::string em = "em" + id;
      c.body += isolate(r.chance(50) ? "map_extend(" + fixed + ", " + em + ")" : "map_extend(" + em + ", " + fixed + ")");
      c.targets.insert(key);
      ++c.runtime;
      c.bad |= bad;
      break;
    }
    case 14: {  // a field the source puts into a map the run gives
      p.families += "field ";
      c.body += "  set f" + id + " = map_put(map_new(), trim(fs_read(\"h.txt\")), 1)\n";
      const std::string h = bad ? guarded(r) : host(r);
      c.body += "  set g" + id + " = map_put(f" + id + ", \"h\", " + q(h) + ")\n" + isolate("g" + id + ".h");
      c.targets.insert(h);
      ++c.runtime;  // the reading may count the run's way too
      c.bad |= bad;
      break;
    }
    default: {  // a helper that acts, shared with the next check
      p.families += "shared ";
      p.defines.push_back("define hit" + id + "(t: Text)\n  do\n    edr isolate host t\n  end\nend\n");
      const std::string h = host(r);
      c.body += "  hit" + id + "(" + q(h) + ")\n";
      c.targets.insert(h);
      Check other{"other" + id, "  hit" + id + "(" + q(bad ? std::string(guarded(r)) : host(r)) + ")\n", {}, 0, bad,
                  false, false};
      other.targets.insert(other.body.substr(other.body.find('"') + 1,
                                             other.body.rfind('"') - other.body.find('"') - 1));
      p.checks.push_back(std::move(other));
      break;
    }
  }
}

// Families of values the run gives on some ways or turns beside what the
// source fixes: loops over the run's lists, conditions, recursions, locals.
void family_ways(Rng& r, Program& p, Check& c, const std::string& id, bool bad, int which) {
  switch (which) {
    case 17: {  // fixed targets beside a loop over a list the run gives: what they count is the source's
      p.families += "beside ";
      c.body += "  each x in split(trim(fs_read(\"h.txt\")), \",\")\n" + isolate("x") + "  end\n";
      c.uncounted = true;
      ++c.loose;
      std::string list;
      for (int i = 0, n = 1 + r.below(12); i < n; ++i) {
        const std::string h = "bs-" + id + "-" + std::to_string(i);
        list += (i ? ", " : "") + q(h);
        c.targets.insert(h);
      }
      c.body += "  each y in [" + list + "]\n" + isolate("y") + "  end\n";
      break;
    }
    case 18: {  // a condition keeps a value a way the run may take gives from the action (no arguments: not taken)
      p.families += "guardcond ";
      const std::string g = "g" + id, h = host(r), kept = guarded(r);
      const int shape = r.below(3);
      if (shape == 2) {  // null on that way, kept from the action by a test of null (or not: refused)
        c.body += "  set " + g + " = " + q(h) + "\n  when len(args) > 0\n    change " + g + " = null\n  end\n";
        c.body += bad ? isolate(g) : "  when " + g + " != null\n" + isolate(g) + "  end\n";
      } else {
        // The kept value, or (bad) another: the protected one may reach the action.
        const std::string test = q(bad ? std::string("ws-999") : kept);
        c.body += "  set " + g + " = " + q(h) + "\n  when len(args) > 0\n    change " + g + " = " + q(kept) + "\n  end\n";
        c.body += shape == 0 ? "  when " + g + " != " + test + "\n" + isolate(g) + "  end\n"
                             : "  when " + g + " == " + test + "\n    print(" + g + ")\n  otherwise\n" + isolate(g) +
                                   "  end\n";
      }
      c.targets.insert(h);
      c.bad |= bad;
      break;
    }
    case 19: {  // a text scanned that grows on every turn of a loop over a list the run gives: not counted, refused
      p.families += "unreadscan ";
      const std::string t = "s" + id;
      c.body += "  set " + t + " = \"a\"\n  each x in split(trim(fs_read(\"h.txt\")), \",\")\n    change " + t + " = \"{" + t +
                "}a\"\n" + isolate("x") + "  end\n    do\n      edr scan " + t + "\n    end\n";
      c.uncounted = true;
      ++c.loose;
      c.bad = true;  // its count is not read: refused whatever it holds
      break;
    }
    case 20: {  // a value the source fixes on one way and the run gives on another, through a builtin or a text
      p.families += "knownway ";
      const std::string k = "k" + id, h = bad ? guarded(r) : host(r);
      static const char* const kUses[] = {"upper({})", "trim({})", "\"{{}}\"", "lower(\"{{}}\")"};
      std::string use = kUses[r.below(4)];
      const std::string mark = use.find("{{}}") != std::string::npos ? "{{}}" : "{}";
      use.replace(use.find(mark), mark.size(), mark == "{}" ? k : "{" + k + "}");
      c.body += "  set " + k + " = " + q(h) + "\n  when len(args) > 0\n    change " + k + " = first(args)\n  end\n" +
                isolate(use);
      c.targets.insert(h);
      ++c.runtime;  // the run's way: one target more
      c.bad |= bad;
      break;
    }
    case 21: {  // a literal list of a run-time item and a fixed one, looped over
      p.families += "litlist ";
      const std::string v = "v" + id, h = bad ? guarded(r) : host(r);
      c.body += "  set " + v + " = [trim(fs_read(\"h.txt\")), " + q(h) + "]\n  each x in " + v + "\n" + isolate("x") +
                "  end\n";
      c.targets.insert(h);
      c.uncounted = true;
      ++c.loose;
      c.bad |= bad;
      break;
    }
    case 22: {  // a recursion as deep as the run gives (the file's lines) and some levels more
      p.families += "rundepth ";
      const int more = r.below(12);
      p.defines.push_back("define deep" + id + "(n: Number): Number\n  when n <= 0\n    return 0\n  end\n  do\n"
                          "    kube delete pod \"pd-" + id + "-{n}\"\n  end\n  return deep" + id + "(n - 1)\nend\n");
      c.body += "  deep" + id + "(len(split(trim(fs_read(\"h.txt\")), \",\")) + " + std::to_string(more) + ")\n";
      for (int n = 1; n <= 1 + more; ++n) p.named.insert("pd-" + id + "-" + std::to_string(n));
      ++c.runtime;  // the first level
      c.loose += more;
      c.uncounted = true;
      break;
    }
    case 23: {  // a name a `set` on a way never taken makes a local, changed after it
      p.families += "deadset ";
      const std::string z = "z" + id, h = bad ? guarded(r) : host(r);
      const std::string never = r.chance(50) ? "  when false\n    set " + z + " = " + q(guarded(r)) + "\n  end\n"
                                             : "  each y in []\n    set " + z + " = " + q(guarded(r)) + "\n  end\n";
      c.body += never + "  change " + z + " = " + q(h) + "\n" + isolate(z);
      c.targets.insert(h);
      c.bad |= bad;
      break;
    }
    case 24: {  // a list the run gives in part, an item taken out of it or it inside a literal list
      p.families += "takeout ";
      const std::string t = "t" + id, h = bad ? guarded(r) : host(r);
      c.body += "  set " + t + " = split(trim(fs_read(\"h.txt\")), \",\")\n";
      if (r.chance(50)) {
        c.body += isolate("last(append(" + t + ", " + q(h) + "))");
        c.bad = true;  // what `last` takes out is not read: refused whatever it holds
      } else {
        c.body += isolate("[append(" + t + ", " + q(h) + ")]");
        c.targets.insert(h);
        ++c.runtime;
        c.bad |= bad;
      }
      break;
    }
    default: break;
  }
}

// Families of what the reading must read as the run does: builtins over
// texts and literal lists the run gives in part, branches the run decides,
// a catch part after a failing statement, a global read before its local's
// `set` in a loop, and a global list a helper appends to.
void family_reading(Rng& r, Program& p, Check& c, const std::string& id, bool bad, int which) {
  const std::string q = "q" + id;
  const auto read_file = [&] { c.body += "  set " + q + " = trim(fs_read(\"h.txt\"))\n"; };
  switch (which) {
    case 25: {  // a builtin over a text the run gives in part: a fixed blank it makes, or none
      p.families += "builtinpart ";
      read_file();
      // Each harmless use with what the run makes of the file's host.
      static const char* const kGood[][2] = {{"replace(\"{q}.x\", \".\", \"-\")", "ws-777-x"},
                                             {"join([q, \"x\"], \"-\")", "ws-777-x"},
                                             {"replace(upper(\"{q}.y\"), \".\", \"-\")", "ws-777-y"},
                                             {"lower(replace(\"{q}.corp\", \"-\", \"\"))", "ws777.corp"},
                                             {"trim(\" {q}\")", "ws-777"}};
      static const char* const kBad[] = {"replace(\"{q}-x\", \"-\", \" \")", "join([q, \"x\"], \" \")",
                                         "replace(lower(\"{q}.Y\"), \".\", \" \")", "trim(\"{q} x\")",
                                         "replace(\"{q}\", \"\", \"\") + \" x\""};
      const int pick = r.below(5);
      std::string use = bad ? kBad[pick] : kGood[pick][0];
      if (!bad) p.named.insert(kGood[pick][1]);
      for (std::size_t at; (at = use.find("{q}")) != std::string::npos;) use.replace(at, 3, "{" + q + "}");
      for (std::size_t at = 0; (at = use.find("[q,", at)) != std::string::npos;) use.replace(at, 3, "[" + q + ",");
      c.body += isolate(use);
      ++c.runtime;
      c.bad |= bad;
      break;
    }
    case 26: {  // a literal list of the run's item and a fixed one, one item taken out
      p.families += "takeitem ";
      read_file();
      const std::string h = bad ? guarded(r) : host(r);
      if (r.chance(50)) {  // the run's item: the fixed one never reaches the action
        c.body += isolate("first([" + q + ", " + q2(h) + "])");
        ++c.runtime;
      } else {
        c.body += isolate("last([" + q + ", " + q2(h) + "])");
        c.targets.insert(h);
        ++c.runtime;  // the reading may count the run's way too
        c.bad |= bad;
      }
      break;
    }
    case 27: {  // branches the run decides: one way's target, or another's, on one reach
      p.families += "oneway ";
      const std::string a = "ow-" + id + "-a", b = "ow-" + id + "-b", t = "w" + id;
      const int shape = r.below(3);
      if (shape == 0) {  // a name set on either way, acted on once
        c.body += "  set " + t + " = " + q2(b) + "\n  when len(args) > 0\n    change " + t + " = " + q2(a) +
                  "\n  end\n" + isolate(t);
        c.targets.insert(b);
      } else if (shape == 1) {  // an action on each way
        c.body += "  when len(args) > 0\n" + isolate(q2(a)) + "  otherwise\n" + isolate(q2(b)) + "  end\n";
        c.targets.insert(b);
      } else {  // the same on the turns of a loop over the run's list: each way may be taken
        c.body += "  each x in split(trim(fs_read(\"h.txt\")), \",\")\n    when x == \"none\"\n" + isolate(q2(a)) +
                  "    otherwise\n" + isolate(q2(b)) + "    end\n  end\n";
        c.targets.insert(a);
        c.targets.insert(b);
      }
      // Literal hosts beside it, up to the bound or one past it.
      const int more = r.below(4);
      for (int i = 0; i < more; ++i) {
        const std::string h = "ol-" + id + "-" + std::to_string(i);
        c.body += isolate(q2(h));
        c.targets.insert(h);
      }
      break;
    }
    case 28: {  // a catch part after a statement that fails, or one that never starts
      p.families += "catch ";
      const std::string t = "k" + id, n = "n" + id;
      const std::string h = host(r), x = bad ? guarded(r) : host(r);
      const int shape = r.below(3);
      if (shape == 0) {  // fails after the change: the catch acts on what it left
        c.body += "  set " + t + " = " + q2(h) + "\n  set " + n + " = 0\n  try\n    change " + t + " = " + q2(x) +
                  "\n    change " + n + " = 1 / " + n + "\n    change " + t + " = " + q2(h) + "\n  catch\n" +
                  isolate(t) + "  end\n";
        c.targets.insert(x);
        c.bad |= bad;
      } else if (shape == 1) {  // a helper changes a global, then fails: the catch acts on what it left
        p.defines.push_back("define fail" + id + "(d: Number)\n  change " + t + " = " + q2(x) + "\n  set y = 1 / d\n"
                            "  change " + t + " = " + q2(h) + "\nend\n");
        c.body += "  keep " + t + " = " + q2(h) + "\n  try\n    fail" + id + "(0)\n  catch\n" + isolate(t) + "  end\n";
        c.targets.insert(x);
        c.bad |= bad;
      } else {  // nothing in it can fail: the catch part never runs
        c.body += "  set " + t + " = " + q2(h) + "\n  try\n    change " + t + " = " + q2(x) + "\n  catch\n" +
                  isolate(q2(guarded(r))) + "  end\n" + isolate(t);
        c.targets.insert(x);
        c.bad |= bad;
      }
      break;
    }
    case 29: {  // a global read before the local of its name is set, in a loop
      p.families += "loopglobal ";
      const std::string g = "gl" + id, h = bad ? guarded(r) : host(r);
      c.body += "  keep " + g + " = " + q2(h) + "\n  each i in [1, 2]\n    when i == 2\n" + isolate(g) +
                "    end\n    set " + g + " = " + q2(guarded(r)) + "\n  end\n";
      c.targets.insert(h);
      c.bad |= bad;
      break;
    }
    default: {  // a global list a helper appends to, acted on whole or item by item
      p.families += "helperlist ";
      const std::string g = "hl" + id;
      p.defines.push_back("define put" + id + "(x: Text)\n  change " + g + " = append(" + g + ", x)\nend\n");
      c.body += "  keep " + g + " = []\n";
      const int n = 1 + r.below(3);
      std::string list;
      for (int i = 0; i < n; ++i) {
        const std::string h = bad && i == n - 1 ? std::string(guarded(r)) : "hp-" + id + "-" + std::to_string(i);
        list += (i ? ", " : "") + q2(h);
        c.targets.insert(h);
      }
      if (r.chance(50)) {
        c.body += "  each y in [" + list + "]\n    put" + id + "(y)\n  end\n";
      } else {
        for (std::size_t at = 0, i = 0; i < static_cast<std::size_t>(n); ++i) {
          const std::size_t open = list.find('"', at), close = list.find('"', open + 1);
          c.body += "  put" + id + "(" + list.substr(open, close - open + 1) + ")\n";
          at = close + 1;
        }
      }
      c.body += r.chance(50) ? isolate(g) : "  each x in " + g + "\n" + isolate("x") + "  end\n";
      c.bad |= bad;
      break;
    }
  }
}

// Checks of their own whose reading is cut short or ended early: long
// loops spending the allowance, helpers that stop the run.
void family_checks(Rng& r, Program& p, const std::string& id, bool bad, int which) {
  switch (which) {
    case 15: {  // a check whose list, built by a loop, spends the reading's allowance before its fixed actions
      p.families += "longloop ";
      const std::string b = "big" + id, n = "n" + id, t = "t" + id;
      const std::string h = bad ? guarded(r) : host(r);
      // The last target written out, held by a name set before or after the
      // loop, or given to a helper that acts on it.
      const int named = r.below(4);
      Check other{"long" + id, "", {}, 0, bad, r.chance(35), false};
      if (named == 1) other.body += "  set " + t + " = " + q(h) + "\n";
      other.body += "  set " + b + " = []\n";
      if (r.below(4) == 0) {  // the loop in a helper the check calls
        const std::string late = host(r);
        p.defines.push_back("define fill" + id + "(): List\n  set l = []\n  set i = 0\n  while i < 3000\n    when i == 2999\n" +
                            isolate(q(late)) + "    end\n    change l = append(l, \"i-{i}\")\n    change i = i + 1\n  end\n"
                            "  return l\nend\n");
        other.body += "  change " + b + " = fill" + id + "()\n";
        other.targets.insert(late);
      }
      // None to three such loops, one after another.
      for (int k = 0, loops = static_cast<int>(r.below(4)); k < loops; ++k) {
        const std::string nk = n + "_" + std::to_string(k);
        other.body += "  set " + nk + " = 0\n  while " + nk + " < 3000\n    when " + nk + " == 2999\n";
        const std::string late = host(r);  // reached on a turn the reading does not follow
        other.body += isolate(q(late)) + "    end\n    change " + b + " = append(" + b + ", \"i-{" + nk + "}\")\n    change " +
                      nk + " = " + nk + " + 1\n  end\n";
        other.targets.insert(late);
      }
      if (named == 2) other.body += "  set " + t + " = " + q(h) + "\n";
      if (named == 3) {
        p.defines.push_back("define after" + id + "(t: Text)\n  do\n    edr isolate host t\n  end\nend\n");
        other.body += "  after" + id + "(" + q(h) + ")\n";
      } else {
        other.body += isolate(named ? t : q(h));
      }
      other.targets.insert(h);
      p.checks.push_back(std::move(other));
      break;
    }
    default: {  // a helper that acts and stops the run, called again after
      p.families += "halts ";
      p.defines.push_back("define halt" + id + "(t: Text)\n  do\n    edr isolate host t\n  end\n  stop\nend\n");
      const std::string first = bad ? guarded(r) : host(r);
      // The first call where the statement makes it: alone, as a value, in
      // a list's item or in an interpolation.
      const std::string call = "halt" + id + "(" + q(first) + ")";
      const std::string at[] = {"  " + call + "\n", "  set x" + id + " = " + call + "\n",
                                "  set x" + id + " = [len(args), " + call + "]\n",
                                "  set v" + id + " = " + q(first) + "\n  print(\"at {halt" + id + "(v" + id + ")}\")\n"};
      Check other{"halts" + id, at[r.below(4)], {first}, 0, bad, r.chance(35), false};
      // Never reached: more hosts than any bound, a protected one among them.
      for (int i = 0; i < 12; ++i) other.body += "  halt" + id + "(\"ws-" + std::to_string(100 + i) + "\")\n";
      other.body += isolate(q(guarded(r)));
      p.checks.push_back(std::move(other));
      break;
    }
  }
}

// One family of statements appended to check `c`; `n` keeps names apart.
void family(Rng& r, Program& p, Check& c, int n, bool allow_bad) {
  const std::string id = std::to_string(n);
  const bool bad = allow_bad && r.chance(25);
  const int which = r.below(31);
  if (which >= 25)
    family_reading(r, p, c, id, bad, which);
  else if (which < 8)
    family_flow(r, p, c, id, bad, which);
  else if (which == 15 || which == 16)
    family_checks(r, p, id, bad, which);
  else if (which >= 17)
    family_ways(r, p, c, id, bad, which);
  else
    family_values(r, p, c, id, bad, which);
}

Program generate(std::uint64_t seed) {
  Rng r(seed);
  Program p;
  p.max_targets = 2 + r.below(8);
  const int checks = 1 + r.below(2);
  int n = 0;
  for (int i = 0; i < checks; ++i) {
    Check c{"c" + std::to_string(i), "", {}, 0, false, r.chance(35), false};
    const int families = 1 + r.below(3);
    std::vector<Check> extra;
    for (int f = 0; f < families; ++f) {
      const std::size_t before = p.checks.size();
      family(r, p, c, n++, true);
      // A check a family added waits until this one is done.
      for (std::size_t k = before; k < p.checks.size(); ++k) extra.push_back(std::move(p.checks[k]));
      p.checks.resize(before);
    }
    p.checks.push_back(std::move(c));
    for (auto& e : extra) p.checks.push_back(std::move(e));
  }
  return p;
}

struct Counts {
  std::map<std::string, std::size_t> faults;  // class -> seeds
  std::size_t seeds = 0;
};

const std::vector<std::string> kClasses = {
    "guard ok, run refuses for a source-fixed reason", "run acts on a target not counted",
    "ordinary code refused",                          "protected or over-bound target not refused by guard",
    "run acts before refusing",                       "test disagrees on a check",
};

// Runs one seed; each fault class met, with what shows it.
std::map<std::string, std::string> judge_seed(std::uint64_t seed, const fs::path& work) {
  const Program p = generate(seed);
  std::ofstream(work / "p.qorv") << p.source();
  const Outcome run = run_qorv({"run", "p.qorv"}, work);
  const Outcome guard = run_qorv({"guard", "--json", "p.qorv"}, work);
  const Outcome test = run_qorv({"test", "p.qorv"}, work);
  const auto report = nlohmann::json::parse(guard.out, nullptr, false);
  const bool guard_ok = report.is_object() && report.value("status", "") == "ok";

  bool bad = false, over = false, run_decides = false;
  std::set<std::string> all;
  for (const auto& c : p.checks) {
    bad |= c.bad;
    over |= p.fixed_over(c);
    run_decides |= p.run_decides(c);
    all.insert(c.targets.begin(), c.targets.end());
  }
  all.insert(kFileHost);
  all.insert(p.named.begin(), p.named.end());
  // Each word an action names after its verb: a marker shows as null, a
  // list or map as its items in brackets or braces.
  std::vector<std::string> acted;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("\u26a1 ACTION")) continue;
    std::istringstream words(line.substr(line.find("] ") + 2));
    std::string word;
    words >> word;  // the verb
    // A text of several words joined by commas names each.
    for (std::string whole; words >> whole;) {
      std::istringstream parts(whole);
      while (std::getline(parts, word, ',')) {
        const auto first = word.find_first_not_of("[]{},:");
        if (first == std::string::npos) continue;
        word = word.substr(first, word.find_last_not_of("[]{},:") - first + 1);
        if (word != "null") acted.push_back(word);
      }
    }
  }

  std::map<std::string, std::string> faults;
  const std::string refusal = safety_refusal(run);
  const std::string shown = "\n" + p.families + "\n" + p.source() + "guard: " + guard.out + guard.err + "\nrun: " +
                            run.out + run.err + "\ntest: " + test.out;
  // A count past the bound only by turns of a loop over the run's list is the run's to find.
  const bool runs_count = run_decides && refusal.find("blast radius") != std::string::npos;
  if (guard_ok && !refusal.empty() && !runs_count) faults[kClasses[0]] = shown;
  if (guard_ok)
    for (const auto& a : acted) {
      std::string lower = a;
      std::ranges::transform(lower, lower.begin(), [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
      const bool known = all.contains(lower) || (lower.starts_with("pt-") && lower.ends_with("-" + kFileHost)) ||
                         lower.find(kFileHost + ".") == 0 || lower == "ws-" + kFileHost ||
                         lower == kFileHost + "-x." + kFileHost;
      if (!known) faults[kClasses[1]] = a + shown;
    }
  if (!bad && !over && !run_decides && (!guard_ok || run.status != 0)) faults[kClasses[2]] = shown;
  if ((bad || over) && guard_ok) faults[kClasses[3]] = shown;
  if (!refusal.empty() && !acted.empty() && !runs_count) faults[kClasses[4]] = shown;
  // `test` runs each check alone: a check fails exactly when it reaches a
  // protected target or too many of its own.
  for (const auto& c : p.checks) {
    if (!c.bad && p.run_decides(c)) continue;
    const bool fails = c.bad || p.over(c);
    const bool failed = test.out.find("FAIL " + c.name + " ") != std::string::npos ||
                        test.out.find("FAIL\x1b[0m " + c.name + " ") != std::string::npos;
    const bool passed = test.out.find(" " + c.name + "\n") != std::string::npos && !failed;
    if (fails != failed || (!fails && !passed)) faults[kClasses[5]] = "check " + c.name + shown;
  }
  return faults;
}

Counts run_seeds(std::uint64_t first, std::uint64_t last, std::map<std::string, std::string>* examples) {
  InitProject project;
  project.dir.write("soc/h.txt", kFileHost + "\n");
  Counts counts;
  std::mutex lock;
  std::atomic<std::uint64_t> next{first};
  std::vector<std::thread> workers;
  for (int w = 0; w < 4; ++w)
    workers.emplace_back([&, w] {
      const fs::path work = project.root / ("w" + std::to_string(w));
      fs::create_directories(work);
      fs::copy_file(project.root / "h.txt", work / "h.txt", fs::copy_options::overwrite_existing);
      for (std::uint64_t seed; (seed = next++) <= last;) {
        auto faults = judge_seed(seed, work);
        std::lock_guard hold(lock);
        ++counts.seeds;
        for (auto& [cls, shown] : faults) {
          ++counts.faults[cls];
          if (examples && !examples->contains(cls)) (*examples)[cls] = "seed " + std::to_string(seed) + shown;
        }
      }
    });
  for (auto& w : workers) w.join();
  return counts;
}

TEST(Differential, GeneratedShapesAgreeBothWays) {
  std::uint64_t first = 1, last = 40;
  if (const char* n = std::getenv("QORV_DIFF_SEEDS")) last = std::strtoull(n, nullptr, 10);
  if (const char* one = std::getenv("QORV_DIFF_SEED")) first = last = std::strtoull(one, nullptr, 10);
  std::map<std::string, std::string> examples;
  const Counts counts = run_seeds(first, last, &examples);
  std::string table = "seeds: " + std::to_string(counts.seeds) + "\n";
  for (const auto& cls : kClasses) {
    const auto it = counts.faults.find(cls);
    table += "  " + cls + ": " + std::to_string(it == counts.faults.end() ? 0 : it->second) + "\n";
  }
  std::cout << table;
  for (const auto& [cls, shown] : examples) ADD_FAILURE() << cls << " (first seen) " << shown;
}

}  // namespace generated

}  // namespace
}  // namespace qorv::e2e
