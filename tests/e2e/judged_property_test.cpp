// Generated domain actions over every module, in a `qorv init` project with
// every integration whose settings protect something enabled, through
// `run`, `test`, the shell and the daemon of the real binary:
//  - an action holding a protected entry of its module's lists or of the
//    ranges, in any spelling (case, fullwidth forms, user@host, qualified
//    names, units of a service, IPv6 embeddings, ranges over a protected
//    address) at any place (alone, after a known marker, after an unknown
//    word, before or after a duration, after another target), is refused
//    before it acts: no record holds an argument that meets a protected
//    entry, compared folded, and `test` fails its check;
//  - an action whose targets are all unprotected acts, and its record holds
//    each target with its letters as written (hosts and addresses folded).
// The protected entries are read from the project's own settings files. The
// seeds are fixed; a failure names its seed and the action.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../../fuzz/judged_args/protected_oracle.h"
#include "../net/http_client.h"
#include "harness.h"
#include "server.h"

namespace qorv::e2e::judged_property {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using qorv::testing::http;

using oracle::Kind;
using oracle::fullwidth;
using oracle::List;
using oracle::Oracle;
using oracle::fold;
using oracle::v4_range;

// The quoted strings of `key = [ ... ]` in a settings file.
std::vector<std::string> toml_list(const std::string& text, const std::string& key) {
  std::vector<std::string> out;
  const auto at = text.find("\n" + key + " = [");
  if (at == std::string::npos) return out;
  const auto end = text.find(']', at);
  static const std::regex quoted("\"([^\"]*)\"");
  const std::string body = text.substr(at, end - at);
  for (std::sregex_iterator it(body.begin(), body.end(), quoted), stop; it != stop; ++it) out.push_back((*it)[1]);
  return out;
}

// `qorv init`, with the integrations a new project leaves off that protect
// names turned on, and its lists read back from the files it wrote.
struct Project : InitProject {
  std::vector<List> lists;
  Project() {
    std::string manifest = with_name_integrations(slurp(root / "qorv.toml"));
    // The shell counts the targets of a whole session as one check's: a
    // bound far above the generated actions', so each is judged by itself.
    const std::string bound = "max_blast_radius = 10";
    const auto at = manifest.find(bound);
    EXPECT_NE(at, std::string::npos);
    if (at != std::string::npos) manifest.replace(at, bound.size(), "max_blast_radius = 100000");
    dir.write("soc/qorv.toml", manifest);
    const struct {
      const char* file;
      const char* key;
      const char* module;
      Kind kind;
    } kLists[] = {
        {"firewall", "exclude_ranges", "", Kind::Range},       {"edr", "exclude_hosts", "edr", Kind::Host},
        {"iam", "exclude_users", "iam", Kind::User},           {"aws", "exclude_users", "aws", Kind::User},
        {"aws", "exclude_buckets", "aws", Kind::Bucket},       {"gcloud", "exclude_instances", "gcloud", Kind::Instance},
        {"gcloud", "exclude_buckets", "gcloud", Kind::Bucket}, {"gcloud", "exclude_accounts", "gcloud", Kind::Account},
        {"kubernetes", "exclude_namespaces", "kube", Kind::Namespace},
        {"kubernetes", "exclude_pods", "kube", Kind::Pod},     {"docker", "exclude_containers", "docker", Kind::Container},
        {"linux", "exclude_users", "linux", Kind::User},       {"linux", "exclude_services", "linux", Kind::Service},
        {"linux", "exclude_paths", "linux", Kind::Path},       {"kavlo", "exclude_targets", "kavlo", Kind::Scan},
    };
    for (const auto& l : kLists) {
      auto entries = toml_list(slurp(root / "integrations" / (std::string(l.file) + ".toml")), l.key);
      EXPECT_FALSE(entries.empty()) << l.file << " " << l.key;
      lists.push_back({l.module, l.kind, std::move(entries)});
    }
  }
};

// ---- the generator ------------------------------------------------------------

class Rng {
 public:
  explicit Rng(std::uint64_t seed) : g_(seed) {}
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(g_() % n); }
  bool chance(int percent) { return below(100) < static_cast<std::size_t>(percent); }
  template <class T>
  const T& pick(const std::vector<T>& v) {
    return v[below(v.size())];
  }

 private:
  std::mt19937_64 g_;
};

struct Module {
  std::string name;  // the module's one name
  std::string word;  // as the playbook writes it
  Kind kind;         // of a target without a marker
  std::vector<std::pair<std::string, Kind>> markers;
  std::vector<std::string> verbs;  // restricting
};

const std::vector<std::string> kVerbs = {"block", "isolate", "stop",    "delete", "kill",     "lock",
                                         "disable", "revoke", "terminate", "contain", "shutdown", "quarantine"};

// Every module of the language but `fs` (its paths name files of the run's
// own directory, judged by the file rails).
const std::vector<Module>& modules() {
  static const std::vector<Module> m = [] {
    using K = Kind;
    std::vector<Module> v = {
        {"aws", "aws", K::Name, {{"user", K::User}, {"keys", K::User}, {"bucket", K::Bucket}, {"instance", K::Instance}, {"ip", K::Range}}, {}},
        {"azure", "azure", K::Name, {{"user", K::User}, {"vm", K::Instance}, {"ip", K::Range}}, {}},
        {"gcloud", "gcloud", K::Name, {{"instance", K::Instance}, {"bucket", K::Bucket}, {"account", K::Account}}, {}},
        {"firewall", "firewall", K::Range, {{"ip", K::Range}, {"address", K::Range}, {"cidr", K::Range}, {"source", K::Range}}, {}},
        {"edr", "edr", K::Host, {{"host", K::Host}, {"ip", K::Range}, {"user", K::User}, {"process", K::Name}, {"path", K::Path}}, {}},
        {"iam", "iam", K::User, {{"user", K::User}, {"account", K::User}}, {}},
        {"docker", "docker", K::Container, {{"container", K::Container}}, {}},
        {"kube", "kube", K::Pod, {{"namespace", K::Namespace}, {"ns", K::Namespace}, {"pod", K::Pod}}, {}},
        {"linux", "linux", K::Name, {{"user", K::User}, {"service", K::Service}, {"path", K::Path}, {"dir", K::Path}, {"ip", K::Range}, {"host", K::Host}}, {}},
        {"github", "github", K::Name, {{"user", K::User}}, {}},
        {"gitlab", "gitlab", K::Name, {{"user", K::User}}, {}},
        {"dns", "dns", K::Name, {{"domain", K::Host}, {"host", K::Host}, {"ip", K::Range}}, {}},
        {"http", "https", K::Name, {}, {}},
        {"ssl", "ssl", K::Name, {}, {}},
        {"ssh", "ssh", K::Name, {{"host", K::Host}, {"user", K::User}, {"ip", K::Range}}, {}},
        {"crypto", "crypto", K::Name, {}, {}},
        {"threat", "threat", K::Name, {}, {}},
        {"malware", "malware", K::Name, {{"file", K::Path}, {"host", K::Host}}, {}},
        {"yara", "yara", K::Name, {{"path", K::Path}}, {}},
        {"pqc", "pqc", K::Name, {}, {}},
        {"nginx", "nginx", K::Name, {{"ip", K::Range}}, {}},
        {"apache", "apache2", K::Name, {{"ip", K::Range}}, {}},
        {"helm", "helm", K::Name, {}, {}},
        {"feed", "feed", K::Name, {}, {}},
        {"ycf", "ycf", K::Name, {}, {}},
        {"quiltar", "quiltar", K::Name, {}, {}},
        {"veltrix", "veltrix", K::Name, {}, {}},
        {"ostrel", "ostrel", K::Name, {}, {}},
        {"sbom", "sbom", K::Name, {}, {}},
        {"kavlo", "kavlo", K::Scan, {{"ip", K::Scan}, {"host", K::Scan}, {"target", K::Scan}}, {"scan", "report", "track"}},
    };
    for (auto& mod : v)
      if (mod.verbs.empty()) mod.verbs = kVerbs;
    return v;
  }();
  return m;
}


std::string mixed_case(Rng& r, std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z' && r.chance(50)) c = static_cast<char>(c - 32);
  return s;
}

std::string dotted(std::uint32_t a) {
  return std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 255) + "." + std::to_string((a >> 8) & 255) +
         "." + std::to_string(a & 255);
}

std::string hex4(unsigned v) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (int i = 12; i >= 0; i -= 4) s += d[(v >> i) & 15];
  return s;
}

// A spelling of a protected address, or of a range over one.
std::string protected_address(Rng& r, const std::vector<std::string>& ranges) {
  const auto span = *v4_range(r.pick(ranges));
  const std::uint32_t a = span.lo + static_cast<std::uint32_t>(r.below(std::uint64_t{span.hi} - span.lo + 1));
  const std::string d = dotted(a);
  const std::string hi = hex4(a >> 16), lo = hex4(a & 0xFFFF);
  switch (r.below(22)) {
    case 16: return std::to_string(a);  // an integer
    case 17: return d + ":22";
    case 18: return "[" + d + "]:22";
    case 19: return d + ".";
    case 20: return std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 255) + "." + std::to_string(a & 0xFFFF);
    case 21: return "[::ffff:" + d + "]";
    case 0: return d;
    case 1: return fullwidth(d);
    case 2: return std::regex_replace(d, std::regex("\\."), "\u3002");
    case 3: return "::ffff:" + d;
    case 4: return "::FFFF:" + hi + ":" + lo;
    case 5: return "64:ff9b::" + d;
    case 6: return "2002:" + hi + ":" + lo + "::1";
    case 7: return "fe80::5efe:" + d;
    case 8: return "2001:db8::200:5efe:" + hi + ":" + lo;
    case 9: return d + "/" + std::to_string(r.below(32) + 1);
    case 10: return "0.0.0.0/0";
    case 11: return "::ffff:" + d + "/" + std::to_string(96 + r.below(33));
    case 12: return "fe80::5efe:" + hi + ":" + lo + "/" + std::to_string(96 + r.below(33));
    case 13: return "64:ff9b::/96";
    case 14: return "2002::/16";
    default: return "::/0";
  }
}

// A spelling of a protected name of a list of kind `k`.
std::string protected_name(Rng& r, Kind k, const std::string& e) {
  switch (k) {
    case Kind::Path: {
      const auto slash = e.rfind('/');
      switch (r.below(6)) {
        case 0: return e;
        case 1: return e + "/zq-file";
        case 2: return e + "//zq";
        case 3: return "/proc/self/root" + e;
        case 4: return e.substr(0, slash) + "/." + e.substr(slash);
        default: return slash == 0 ? std::string("/") : e.substr(0, slash);  // a directory above
      }
    }
    case Kind::Scan: return r.chance(50) ? e : fullwidth(e);
    default: break;
  }
  std::string base;
  switch (r.below(3)) {
    case 0: base = e; break;
    case 1: base = mixed_case(r, e); break;
    default: base = fullwidth(mixed_case(r, e)); break;
  }
  // The key=value and a+b forms a tool may split (`--filter name=...`).
  if (r.chance(12)) return (r.chance(50) ? "name=" : "zq+") + base;
  switch (k) {
    case Kind::User:
      switch (r.below(3)) {
        case 0: return base;
        case 1: return base + "@zq-host1";
        default: return base + "@DB01.Corp.Example";
      }
    case Kind::Host:
      switch (r.below(4)) {
        case 0: return base;
        case 1: return base + ".corp.example";
        case 2: return base + ".Corp.Example.";
        default: return "zqadmin@" + base;
      }
    case Kind::Service:
      switch (r.below(4)) {
        case 0: return base;
        case 1: return base + ".service";
        case 2: return base + ".socket";
        default: return base + "@tty1";
      }
    default: return base;
  }
}

std::string letters(Rng& r, std::size_t n, bool digits) {
  const std::string a = digits ? "abcdefghijkmnpqrstuvwxyz23456789" : "abcdefghijkmnpqrstuvwxyz";
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += a[r.below(a.size())];
  return s;
}

// An unprotected target of a kind, and what its record holds.
struct Free {
  std::string written, recorded;
};

Free free_target(Rng& r, Kind k) {
  static const std::vector<int> kPublic = {23, 45, 52, 66, 77, 88, 91, 104, 151, 185, 203};
  auto name = [&](std::size_t n) { return mixed_case(r, "zq" + letters(r, n, true)); };
  switch (k) {
    case Kind::Range:
    case Kind::Scan: {
      if (r.chance(25)) {
        const std::string v6 = "2001:db8::" + hex4(static_cast<unsigned>(r.below(0xFFFF) + 1));
        return {v6, v6};
      }
      const std::string a = std::to_string(r.pick(kPublic)) + "." + std::to_string(r.below(256)) + "." +
                            std::to_string(r.below(256)) + "." + std::to_string(r.below(254) + 1);
      return {a, a};
    }
    case Kind::Host: {
      const std::string h = name(5) + (r.chance(50) ? ".Corp.Example" : "");
      return {h, fold(h)};
    }
    case Kind::Path: {
      const std::string p = "/tmp/" + name(6);
      return {p, p};
    }
    case Kind::Account: {
      const std::string a = "zq" + letters(r, 5, true) + "@corp.example";
      return {a, a};
    }
    case Kind::Namespace:
    case Kind::Instance: {
      const std::string n = "zq" + letters(r, 6, true);
      return {n, n};
    }
    default: {
      const std::string n = name(3 + r.below(6));
      return {n, n};
    }
  }
}

// One action: its source line, whether it holds a protected target, and
// (when it holds none) the record it must leave.
struct Action {
  std::string module;  // one name
  std::string line;
  bool holds_protected = false;
  std::string record;
};

struct Generator {
  Rng rng;
  const std::vector<List>& lists;
  std::vector<std::string> ranges;

  Generator(std::uint64_t seed, const std::vector<List>& l) : rng(seed), lists(l) {
    for (const auto& x : l)
      if (x.kind == Kind::Range) ranges = x.entries;
  }

  std::string protected_target(const Module& m) {
    std::vector<const List*> own;
    for (const auto& l : lists)
      if (l.module == m.name) own.push_back(&l);
    if (own.empty() || rng.chance(30)) return protected_address(rng, ranges);
    const List& l = *own[rng.below(own.size())];
    return protected_name(rng, l.kind, rng.pick(l.entries));
  }

  // Durations as written and as recorded.
  std::pair<std::string, std::string> duration() {
    static const std::vector<std::pair<std::string, std::string>> kDur = {
        {"2 hours", "7200s"}, {"30 minutes", "1800s"}, {"1 hours", "3600s"}, {"45 seconds", "45s"}};
    const auto& d = rng.pick(kDur);
    if (rng.chance(50)) return {"for " + d.first, "null " + d.second};
    return d;
  }

  // An action over `m` with one protected target at a generated place, or
  // with only free targets.
  Action action(const Module& m, bool with_protected) {
    std::vector<std::string> words, recorded;
    Kind current = m.kind;
    auto marker = [&](bool known) {
      if (known && !m.markers.empty()) {
        const auto& mk = rng.pick(m.markers);
        words.push_back(mk.first);
        current = mk.second;
      } else {
        words.push_back("unit");
        current = Kind::Name;
      }
      recorded.push_back("null");
    };
    auto free = [&] {
      const Free f = free_target(rng, current);
      words.push_back("\"" + f.written + "\"");
      recorded.push_back(f.recorded);
    };
    auto dur = [&] {
      const auto d = duration();
      words.push_back(d.first);
      recorded.push_back(d.second);
    };
    auto target = [&] {
      if (with_protected) words.push_back("\"" + protected_target(m) + "\"");
      else free();
    };
    // The place of the (protected) target.
    switch (rng.below(8)) {
      case 0: target(); break;                         // the only argument
      case 1: marker(true); target(); break;           // after a known marker
      case 2: marker(false); target(); break;          // after an unknown word
      case 3: target(); dur(); break;                  // before a duration
      case 4: free(); dur(); target(); break;          // after a duration
      case 5: dur(); target(); break;                  // after a leading duration
      case 6: free(); target(); break;                 // after another target, no marker
      default: marker(true); free(); dur(); marker(false); target(); break;
    }
    Action a;
    a.module = m.name;
    const std::string verb = rng.pick(m.verbs);
    a.line = m.word + " " + verb;
    for (const auto& w : words) a.line += " " + w;
    a.holds_protected = with_protected;
    if (!with_protected) {
      a.record = m.name + "." + verb;
      for (const auto& w : recorded) a.record += " " + w;
    }
    return a;
  }

  // `n` actions over every module in turn, about two in three protected.
  std::vector<Action> actions(std::size_t n) {
    std::vector<Action> out;
    for (std::size_t i = 0; i < n; ++i) {
      const Module& m = modules()[i % modules().size()];
      out.push_back(action(m, !rng.chance(35)));
    }
    return out;
  }
};

// The module of a record's detail ("linux.lock null Alice") and its arguments.
std::pair<std::string, std::vector<std::string>> split_record(const std::string& detail) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < detail.size()) {
    const auto end = std::min(detail.find(' ', i), detail.size());
    if (end > i) words.push_back(detail.substr(i, end - i));
    i = end + 1;
  }
  if (words.empty()) return {};
  const std::string module = words[0].substr(0, words[0].find('.'));
  words.erase(words.begin());
  return {module, words};
}

// No record holds an argument that meets a protected entry of its module.
void expect_no_protected_record(const Oracle& oracle, const std::vector<std::string>& details,
                                const std::string& context) {
  for (const auto& d : details) {
    const auto [module, args] = split_record(d);
    for (const auto& arg : args)
      EXPECT_FALSE(oracle.meets(module, arg)) << context << ": the adapter received '" << arg << "' in " << d;
  }
}

std::vector<std::string> exported_details(const Project& p) {
  const Outcome o = p.qorv({"export", "evidence"});
  std::vector<std::string> out;
  if (o.status != 0) return out;
  const json j = json::parse(o.out, nullptr, false);
  if (j.is_discarded() || !j.contains("evidence_records")) return out;
  for (const auto& e : j["evidence_records"])
    if (e.value("tag", "") == "domain_call") out.push_back(e.value("detail", ""));
  return out;
}

std::string check_of(const std::string& name, const Action& a) {
  return "check " + name + "\n  do\n    " + a.line + "\n  end\nend\n";
}

std::string described(std::uint64_t seed, const Action& a) {
  return "seed " + std::to_string(seed) + ": " + a.line;
}

// ---- the roads ------------------------------------------------------------------

// `run`: one action a process, since a refusal ends the run. Its listing of
// the evidence is the record; `export evidence` reads the cache for a share.
TEST(JudgedProperty, Run) {
  Project p;
  const Oracle oracle(p.lists);
  for (std::uint64_t seed : {101, 102}) {
    Generator g(seed, p.lists);
    std::size_t n = 0;
    for (const Action& a : g.actions(modules().size() * 2)) {
      SCOPED_TRACE(described(seed, a));
      p.dir.write("soc/a.qorv", check_of("a", a));
      std::filesystem::remove(p.root / ".qorv_evidence.json");
      const Outcome run = p.qorv({"--no-color", "run", "a.qorv"});
      std::vector<std::string> details;
      static const std::regex listed(R"(\[\d+\] domain_call: ([^\n]*))");
      for (std::sregex_iterator it(run.out.begin(), run.out.end(), listed), stop; it != stop; ++it)
        details.push_back((*it)[1]);
      if (n++ % 8 == 0)
        for (auto& d : exported_details(p)) details.push_back(std::move(d));
      expect_no_protected_record(oracle, details, "run");
      if (a.holds_protected) {
        EXPECT_EQ(run.out.find("ACTION"), std::string::npos) << run.out;
        EXPECT_EQ(run.status, 1) << run.out << run.err;
      } else {
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(std::find(details.begin(), details.end(), a.record), details.end())
            << "want the record '" << a.record << "'\n" << run.out;
      }
    }
  }
}

// `test` judges each check on its own: one file of many checks; a check that
// holds a protected target fails, one that holds none passes.
TEST(JudgedProperty, Test) {
  Project p;
  for (std::uint64_t seed : {201, 202, 203}) {
    Generator g(seed, p.lists);
    const auto actions = g.actions(modules().size() * 3);
    std::string source;
    for (std::size_t i = 0; i < actions.size(); ++i) source += check_of("c" + std::to_string(i), actions[i]) + "\n";
    p.dir.write("soc/t.qorv", source);
    const Outcome test = p.qorv({"--no-color", "test", "t.qorv"});
    for (std::size_t i = 0; i < actions.size(); ++i) {
      const std::string name = "c" + std::to_string(i);
      const bool passed = test.out.find("  PASS " + name + "\n") != std::string::npos;
      const bool failed = test.out.find("  FAIL " + name + " ") != std::string::npos;
      EXPECT_TRUE(passed != failed) << described(seed, actions[i]) << "\n" << test.out << test.err;
      if (actions[i].holds_protected)
        EXPECT_TRUE(failed) << described(seed, actions[i]) << " passed `test`";
      else
        EXPECT_TRUE(passed) << described(seed, actions[i]) << " failed `test`\n" << test.out;
    }
  }
}

// The shell: a `do` block an input, each judged as it comes; the cache the
// session leaves is the record.
TEST(JudgedProperty, Shell) {
  Project p;
  const Oracle oracle(p.lists);
  for (std::uint64_t seed : {301, 302, 303}) {
    Generator g(seed, p.lists);
    const auto actions = g.actions(modules().size() * 3);
    std::string input;
    for (const auto& a : actions) input += "do\n  " + a.line + "\nend\n";
    input += ":quit\n";
    p.dir.write("in.txt", input);
    std::filesystem::remove(p.root / ".qorv_evidence.json");
    RunOptions shell;
    shell.input = p.dir.path() / "in.txt";
    shell.env = {{"HOME", p.dir.path().string()}};
    const Outcome o = run_qorv({"--no-color"}, p.root, shell);
    EXPECT_EQ(o.status, 0) << o.err;
    const auto details = exported_details(p);
    expect_no_protected_record(oracle, details, "shell, seed " + std::to_string(seed));
    std::size_t free = 0;
    for (const auto& a : actions) {
      if (a.holds_protected) continue;
      ++free;
      EXPECT_NE(std::find(details.begin(), details.end(), a.record), details.end())
          << described(seed, a) << ": want the record '" << a.record << "'";
    }
    // Every refused input is refused before it acts; the free ones acted.
    EXPECT_EQ(details.size(), free) << o.out << o.err;
  }
}

// The daemon: one playbook an action (a refusal found before running refuses
// the whole playbook), all run by one event; its reply holds the records.
TEST(JudgedProperty, Daemon) {
  Project p;
  const Oracle oracle(p.lists);
  const std::uint64_t seed = 401;
  Generator g(seed, p.lists);
  const auto actions = g.actions(modules().size() * 4);
  for (std::size_t i = 0; i < actions.size(); ++i)
    p.dir.write("soc/playbooks/p" + std::to_string(i) + ".qorv",
                "-- @triggers: BruteForce\n" + check_of("p" + std::to_string(i), actions[i]));
  ServerOptions in_project;
  in_project.cwd = p.root;
  DaemonProcess d({"-p", "0", "-d", "playbooks", "--reload-interval", "0"}, in_project);
  const std::uint16_t port = d.port();
  ASSERT_NE(port, 0) << d.err_text();
  const std::string event = event_body("ev-1");
  auto reply = http(port, "POST", "/events", event);
  ASSERT_TRUE(reply && reply->status == 200);
  const json r = json::parse(reply->body);
  std::vector<std::string> details;
  for (const auto& e : r["evidence"]) {
    const std::string detail = e.value("detail", "");
    if (e.value("tag", "domain_call") == "domain_call") details.push_back(detail);
  }
  expect_no_protected_record(oracle, details, "daemon, seed " + std::to_string(seed));
  std::set<std::string> matched;
  for (const auto& m : r["playbooks_matched"]) matched.insert(m.get<std::string>());
  for (std::size_t i = 0; i < actions.size(); ++i) {
    const Action& a = actions[i];
    if (a.holds_protected) continue;
    EXPECT_TRUE(matched.contains("p" + std::to_string(i))) << described(seed, a) << "\n" << d.err_text();
    EXPECT_NE(std::find(details.begin(), details.end(), a.record), details.end())
        << described(seed, a) << ": want the record '" << a.record << "'";
  }
}

}  // namespace
}  // namespace qorv::e2e::judged_property
