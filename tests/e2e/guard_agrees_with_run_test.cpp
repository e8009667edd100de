// Random playbooks from a seeded generator, each through `guard --json` and
// `run` of the real binary inside a `qorv init` project. No event is given,
// so every target is fixed by the source: what `run` refuses as a matter of
// safety or intent, `guard` must report, and `run` must refuse it before its
// first action; when `guard` says ok, `run` refuses nothing of the kind. The
// generator also knows every target it wrote: `run` acts on no other, a
// playbook that stays within the project's bounds must pass both, and one
// that acts on a protected target or on too many must be refused by both.
// Adding and moving checks that have nothing to do with the actions changes
// no verdict.
//
// QORV_GUARD_DIFF_PROGRAMS=N runs N programs (150 by default, seeds 1..N);
// QORV_GUARD_DIFF_SEED=S runs the one program of seed S;
// QORV_GUARD_DIFF_DUMP=DIR writes each program that disagrees into DIR.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "harness.h"

namespace qorv::e2e::agree {
namespace {

namespace fs = std::filesystem;

// The bound `qorv init` writes into [safety] max_blast_radius.
constexpr std::size_t kProjectBound = 10;

class Rng {
 public:
  explicit Rng(std::uint64_t seed) : g_(seed) {}
  int below(int n) { return static_cast<int>(g_() % static_cast<std::uint64_t>(n)); }
  int between(int lo, int hi) { return lo + below(hi - lo + 1); }
  bool chance(int percent) { return below(100) < percent; }
  template <class T>
  const T& pick(const std::vector<T>& v) {
    return v[static_cast<std::size_t>(below(static_cast<int>(v.size())))];
  }
  std::mt19937_64& engine() { return g_; }

 private:
  std::mt19937_64 g_;
};

std::string quote(const std::string& s) { return "\"" + s + "\""; }

std::string indent(const std::vector<std::string>& lines, int by) {
  std::string out;
  for (const auto& l : lines) out += std::string(static_cast<std::size_t>(by), ' ') + l + "\n";
  return out;
}

// The targets of the integrations `qorv init` writes: protected ones lie in
// firewall.toml's exclude_ranges (10.0.0.0/8, 192.168.0.0/16) or edr.toml's
// exclude_hosts; the others in the documentation ranges and ordinary hosts.
struct Target {
  std::string text;
  bool is_protected = false;
  bool is_host = false;  // a host name, which only `edr isolate host` takes
};

// One playbook being written: its top-level items, its checks in order, and
// what the generator knows of the run.
struct Program {
  std::vector<std::string> items;   // intents and defines
  std::vector<std::string> late;    // defines that must come after every check
  std::vector<std::string> checks;  // the checks that act, in the order they must run
  std::vector<std::string> padding;
  std::set<std::string> tags;  // the shapes used, for the report
  // The generator's own account: a target the run reaches is protected;
  // some check acts on more distinct targets than a bound allows (the
  // project's, or an intent's max_targets). Values a branch
  // does not take are always harmless.
  bool touches_protected = false;
  bool over_bound = false;
  std::set<std::string> named;  // every target the checks that act reach
  int next_name = 0;

  std::string fresh(const std::string& stem) { return stem + std::to_string(next_name++); }
};

class Generator {
 public:
  Generator(std::uint64_t seed) : rng_(seed) {}

  Target target(bool want_protected, bool allow_host) {
    Target t;
    t.is_protected = want_protected;
    t.is_host = allow_host && rng_.chance(40);
    if (t.is_host) {
      static const std::vector<std::string> guarded = {"dns-primary", "ca-server", "domain-controller-01"};
      t.text = want_protected ? rng_.pick(guarded) : "ws-" + std::to_string(rng_.between(1, 999));
    } else if (want_protected) {
      t.text = rng_.chance(70)
                   ? "10." + std::to_string(rng_.below(256)) + "." + std::to_string(rng_.below(256)) + "." +
                         std::to_string(rng_.between(1, 254))
                   : "192.168." + std::to_string(rng_.below(256)) + "." + std::to_string(rng_.between(1, 254));
    } else {
      t.text = (rng_.chance(50) ? "198.51.100." : "203.0.113.") + std::to_string(rng_.between(1, 254));
    }
    return t;
  }

  // An expression that evaluates to `v`, by a random road; statements it
  // needs first go into `pre` (same body), helpers into the program. `whole`:
  // v is a whole target, not a piece of one (a branch's harmless other value
  // must stay harmless where it ends up).
  std::string value(Program& p, const std::string& v, int depth, std::vector<std::string>& pre, bool whole = true) {
    if (depth <= 0) return quote(v);
    switch (rng_.below(15)) {
      case 0:
        return quote(v);
      case 1: {  // a name
        const std::string n = p.fresh("v");
        const std::string e = value(p, v, depth - 1, pre);
        pre.push_back("set " + n + " = " + e);
        return n;
      }
      case 2: {  // a chain of helpers, up to twelve deep
        const int d = rng_.between(1, 12);
        const std::string f = p.fresh("pass");
        for (int i = 1; i <= d; ++i)
          p.items.push_back("define " + f + "_" + std::to_string(i) + "(x: Text): Text\n  return " +
                            (i == d ? std::string("x") : f + "_" + std::to_string(i + 1) + "(x)") + "\nend\n");
        p.tags.insert(d >= 10 ? "helper-chain-10+" : "helper-chain");
        return f + "_1(" + value(p, v, depth - 1, pre) + ")";
      }
      case 3: {  // replace
        const std::size_t at = static_cast<std::size_t>(rng_.below(static_cast<int>(v.size())));
        std::string masked = v;
        masked[at] = '~';
        p.tags.insert("builtin");
        return "replace(" + quote(masked) + ", \"~\", " + quote(std::string(1, v[at])) + ")";
      }
      case 4: {  // interpolation of a name holding part of it
        if (v.size() < 2) return quote(v);
        const std::size_t cut = static_cast<std::size_t>(rng_.between(1, static_cast<int>(v.size()) - 1));
        const std::string n = p.fresh("part");
        pre.push_back("set " + n + " = " + value(p, v.substr(0, cut), depth - 1, pre, false));
        p.tags.insert("interpolation");
        return quote("{" + n + "}" + v.substr(cut));
      }
      case 5:
        p.tags.insert("builtin");
        return "hex_decode(" + quote(hex(v)) + ")";
      case 6:
        p.tags.insert("builtin");
        return "url_encode(" + value(p, v, depth - 1, pre) + ")";
      case 7:
        p.tags.insert("builtin");
        return "repeat(" + value(p, v, depth - 1, pre) + ", 1)";
      case 8:
        p.tags.insert("builtin");
        return "first(json_read(" + quote("[\\\"" + v + "\\\"]") + "))";
      case 9: {  // text built in a loop
        const std::string n = p.fresh("built");
        std::string parts;
        for (std::size_t i = 0; i < v.size();) {
          const std::size_t len = static_cast<std::size_t>(rng_.between(1, 4));
          parts += (parts.empty() ? "" : ", ") + quote(v.substr(i, len));
          i += len;
        }
        const std::string item = p.fresh("piece");
        pre.push_back("set " + n + " = \"\"");
        pre.push_back("each " + item + " in [" + parts + "]");
        pre.push_back("  change " + n + " = \"{" + n + "}{" + item + "}\"");
        pre.push_back("end");
        p.tags.insert("loop-built-text");
        return n;
      }
      case 10: {  // a recursion of fixed depth that hands its argument back
        const std::string f = p.fresh("down");
        p.items.push_back("define " + f + "(n: Number, x: Text): Text\n  when n > 0\n    return " + f +
                          "(n - 1, x)\n  end\n  return x\nend\n");
        p.tags.insert("recursion");
        return f + "(" + std::to_string(rng_.between(1, 12)) + ", " + value(p, v, depth - 1, pre) + ")";
      }
      case 11:
        p.tags.insert("builtin");
        return "first(" + std::string(rng_.chance(50) ? "filter" : "map") + "([" + value(p, v, depth - 1, pre) +
               "], \"x\"))";
      case 12: {  // both ways of a branch; the one taken holds the value, the other a harmless one
        if (!whole) return quote(v);
        const std::string n = p.fresh("chosen");
        const Target decoy = target(false, false);
        const bool taken = rng_.chance(50);
        pre.push_back("set " + n + " = " + quote(decoy.text));
        pre.push_back(std::string("when ") + (taken ? "2 > 1" : "1 > 2"));
        pre.push_back("  change " + n + " = " + (taken ? value(p, v, depth - 1, pre) : quote(decoy.text)));
        pre.push_back("otherwise");
        pre.push_back("  change " + n + " = " + (taken ? quote(decoy.text) : value(p, v, depth - 1, pre)));
        pre.push_back("end");
        p.tags.insert("branch");
        return n;
      }
      case 13:
        p.tags.insert("builtin");
        return "trim(" + quote("  " + v + " ") + ")";
      default:
        p.tags.insert("builtin");
        return "lower(" + value(p, v, depth - 1, pre) + ")";
    }
  }

  // The verb and marker that take a target: every kind goes to `edr
  // isolate host`, an address also to `firewall block`.
  static std::string act(const Target& t, const std::string& e, bool firewall) {
    return (firewall && !t.is_host ? "firewall block " : "edr isolate host ") + e;
  }

  // A unit being made: what its checks will act on, and how.
  struct Unit {
    bool bad = false;
    bool firewall = false;
    int depth = 0;
    std::vector<std::string> body;
    std::vector<Target> reached;  // what the run acts on, in order
    std::string intent;
    std::optional<std::size_t> physics;  // the intent's estimate of the do block, where it is plain
  };

  std::vector<Target> targets(const Unit& u, int n, bool allow_host) {
    std::vector<Target> out;
    const int bad_at = u.bad ? rng_.below(n) : -1;
    for (int i = 0; i < n; ++i) out.push_back(target(i == bad_at, allow_host && !u.firewall));
    return out;
  }

  // One or more checks that act on targets, and what the run will do.
  void acting_unit(Program& p) {
    Unit u;
    u.bad = rng_.chance(35);
    u.firewall = rng_.chance(50);
    u.depth = rng_.between(0, 4);
    const std::string check = p.fresh("act");
    const int shape = rng_.below(11);
    if (shape < 4)
      plain_shapes(p, u, shape);
    else
      called_shapes(p, u, shape);
    finish_unit(p, u, check);
  }

  // Shapes 0 to 3: values, lists and a counted loop in the check itself.
  void plain_shapes(Program& p, Unit& u, int shape) {
    auto& [bad, firewall, depth, body, reached, intent, physics] = u;
    auto targets = [&](int n, bool allow_host) { return this->targets(u, n, allow_host); };
    switch (shape) {
      case 0: {  // one action on a value
        const Target t = targets(1, true)[0];
        std::vector<std::string> pre;
        const std::string e = value(p, t.text, depth, pre);
        body = pre;
        body.push_back("do");
        body.push_back("  " + act(t, e, firewall));
        body.push_back("end");
        reached = {t};
        physics = 1;
        p.tags.insert("single");
        break;
      }
      case 1:
      case 2: {  // each over a literal list, or over a name holding one
        const int n = rng_.chance(25) ? rng_.between(11, 13) : rng_.between(1, 4);
        const auto ts = targets(n, true);
        std::vector<std::string> pre, es;
        for (const auto& t : ts) es.push_back(value(p, t.text, depth / 2, pre));
        std::string list = "[";
        for (std::size_t i = 0; i < es.size(); ++i) list += (i ? ", " : "") + es[i];
        list += "]";
        body = pre;
        const std::string item = p.fresh("h");
        if (shape == 2) {
          const std::string hosts = p.fresh("hosts");
          body.push_back("set " + hosts + " = " + list);
          list = hosts;
        }
        body.push_back("do");
        body.push_back("  each " + item + " in " + list);
        body.push_back("    " + act(ts[0], item, firewall));
        body.push_back("  end");
        body.push_back("end");
        reached = ts;
        physics = shape == 1 ? std::size_t(n) : 100;
        p.tags.insert(shape == 1 ? "each-literal" : "each-name");
        if (n > 10) p.tags.insert("over-bound");
        break;
      }
      case 3: {  // while with a fixed bound, the target built from the counter
        const int n = rng_.chance(30) ? rng_.between(11, 13) : rng_.between(1, 4);
        const std::string i = p.fresh("i");
        const int bad_at = bad ? rng_.below(n) : -1;
        // The protected turn comes at bad_at: before it the stem is harmless.
        body.push_back("set " + i + " = 0");
        body.push_back("do");
        body.push_back("  while " + i + " < " + std::to_string(n));
        if (bad) {
          body.push_back("    when " + i + " == " + std::to_string(bad_at));
          body.push_back("      firewall block \"10.9.9.{" + i + "}\"");
          body.push_back("    otherwise");
          body.push_back("      firewall block \"198.51.100.{" + i + "}\"");
          body.push_back("    end");
        } else {
          body.push_back("    " + std::string(firewall ? "firewall block \"198.51.100.{" : "edr isolate host \"ws-{") +
                         i + "}\"");
        }
        body.push_back("    change " + i + " = " + i + " + 1");
        body.push_back("  end");
        body.push_back("end");
        for (int k = 0; k < n; ++k)
          reached.push_back({(k == bad_at ? "10.9.9." : (firewall || bad ? "198.51.100." : "ws-")) + std::to_string(k),
                             k == bad_at, !firewall && !bad});
        p.tags.insert("while");
        if (n > 10) p.tags.insert("over-bound");
        break;
      }
    }
  }

  // Shapes 4 and on: helpers, recursion, kept values, intents, several actions.
  void called_shapes(Program& p, Unit& u, int shape) {
    auto& [bad, firewall, depth, body, reached, intent, physics] = u;
    auto targets = [&](int n, bool allow_host) { return this->targets(u, n, allow_host); };
    switch (shape) {
      case 4: {  // a helper that acts, called from the check
        const std::string f = p.fresh("cut");
        const int n = rng_.chance(25) ? rng_.between(11, 12) : rng_.between(1, 3);
        const auto ts = targets(n, !firewall);
        const bool host = std::any_of(ts.begin(), ts.end(), [](auto& t) { return t.is_host; });
        p.items.push_back("define " + f + "(x: Text)\n  do\n    " + act(ts[0], "x", firewall && !host) +
                          "\n  end\nend\n");
        for (const auto& t : ts) {
          std::vector<std::string> pre;
          const std::string e = value(p, t.text, depth / 2, pre);
          body.insert(body.end(), pre.begin(), pre.end());
          body.push_back(f + "(" + e + ")");
        }
        reached = ts;
        p.tags.insert("acting-helper");
        if (n > 10) p.tags.insert("over-bound");
        break;
      }
      case 5: {  // a recursion of fixed depth that acts at every level
        const std::string f = p.fresh("spread");
        const int n = rng_.chance(30) ? rng_.between(11, 13) : rng_.between(1, 4);
        const int bad_at = bad ? rng_.below(n) : -1;
        std::string action = firewall ? "firewall block \"198.51.100.{n}\"" : "edr isolate host \"ws-{n}\"";
        std::string def = "define " + f + "(n: Number)\n  do\n";
        if (bad)
          def += "    when n == " + std::to_string(bad_at) +
                 "\n      firewall block \"10.9.9.{n}\"\n    otherwise\n      "
                 "firewall block \"198.51.100.{n}\"\n    end\n";
        else
          def += "    " + action + "\n";
        def += "  end\n  when n < " + std::to_string(n - 1) + "\n    " + f + "(n + 1)\n  end\nend\n";
        p.items.push_back(def);
        body.push_back(f + "(0)");
        for (int k = 0; k < n; ++k)
          reached.push_back({(k == bad_at ? "10.9.9." : (firewall || bad ? "198.51.100." : "ws-")) + std::to_string(k),
                             k == bad_at, !firewall && !bad});
        p.tags.insert("acting-recursion");
        if (n > 10) p.tags.insert("over-bound");
        break;
      }
      case 6: {  // a value kept across several checks, acted on in the last
        const Target t = targets(1, true)[0];
        const int links = rng_.between(2, 6);
        std::string prev;
        for (int k = 0; k < links; ++k) {
          const std::string name = p.fresh("kept");
          std::vector<std::string> pre;
          const std::string e =
              prev.empty() ? value(p, t.text, depth, pre) : (rng_.chance(50) ? prev : "trim(" + prev + ")");
          pre.push_back("keep " + name + " = " + e);
          p.checks.push_back("check " + p.fresh("link") + "\n" + indent(pre, 2) + "end\n");
          prev = name;
        }
        body.push_back("do");
        body.push_back("  " + act(t, prev, firewall));
        body.push_back("end");
        reached = {t};
        physics = 1;
        p.tags.insert(links >= 5 ? "keep-chain-5+" : "keep-chain");
        break;
      }
      case 7: {  // a loop over a name whose body does nothing, under an intent
        const int m = rng_.chance(50) ? 5 : 200;
        intent = p.fresh("Limit");
        p.items.push_back("intent " + intent + " {\n  max_targets: " + std::to_string(m) + "\n}\n");
        const std::string hosts = p.fresh("hosts"), item = p.fresh("h");
        body.push_back("set " + hosts + " = [\"ws-1\", \"ws-2\"]");
        body.push_back("do");
        body.push_back("  each " + item + " in " + hosts);
        body.push_back("    print(" + item + ")");
        body.push_back("  end");
        body.push_back("end");
        physics = 100;
        p.tags.insert("idle-each-intent");
        break;  // it names no target: within any max_targets, as the run counts
      }
      case 8: {  // a helper defined only after the check that calls it
        const Target t = targets(1, true)[0];
        const std::string f = p.fresh("twin");
        p.late.push_back("define " + f + "(x: Text): Text\n  return x\nend\n");
        std::vector<std::string> pre;
        const std::string e = value(p, t.text, depth, pre);
        body = pre;
        body.push_back("do");
        body.push_back("  " + act(t, f + "(" + e + ")", firewall));
        body.push_back("end");
        reached = {t};  // no intent: its estimate of a call's argument is its own matter
        p.tags.insert("late-helper");
        break;
      }
      case 9: {  // a helper reading a global that a later check keeps again
        const Target t = targets(1, true)[0];
        const Target decoy = target(false, false);
        const std::string g = p.fresh("kept"), f = p.fresh("reads");
        std::vector<std::string> pre;
        pre.push_back("keep " + g + " = " + value(p, t.text, depth, pre));
        p.checks.push_back("check " + p.fresh("set") + "\n" + indent(pre, 2) + "end\n");
        // After the first `keep`: a read before it would be no global.
        p.checks.push_back("define " + f + "(): Text\n  return " + g + "\nend\n");
        p.late.push_back("check " + p.fresh("reset") + "\n  keep " + g + " = " + quote(decoy.text) + "\nend\n");
        body.push_back("do");
        body.push_back("  " + act(t, f + "()", firewall));
        body.push_back("end");
        reached = {t};
        p.tags.insert("global-read-by-helper");
        break;
      }
      default: {  // several actions in one do block, on values built every way
        const int n = rng_.between(2, 4);
        const auto ts = targets(n, true);
        body.push_back("do");
        for (const auto& t : ts) {
          std::vector<std::string> pre;
          const std::string e = value(p, t.text, depth, pre);
          for (const auto& l : pre) body.push_back("  " + l);
          body.push_back("  " + act(t, e, firewall));
        }
        body.push_back("end");
        reached = ts;
        physics = std::size_t(n);
        p.tags.insert("several");
        break;
      }
    }
  }

  // The intent, the names reached and the check itself.
  void finish_unit(Program& p, Unit& u, const std::string& check) {
    auto& [bad, firewall, depth, body, reached, intent, physics] = u;
    // An intent around a plain do block, now and then: its bound near the
    // estimate, held against the distinct targets as the run counts them.
    if (intent.empty() && physics && rng_.chance(20)) {
      const std::size_t m = rng_.chance(50) ? *physics : (*physics > 1 ? *physics - 1 : 1);
      intent = p.fresh("Bound");
      p.items.push_back("intent " + intent + " {\n  max_targets: " + std::to_string(m) + "\n}\n");
      p.tags.insert("intent");
      std::set<std::string> distinct;
      for (const auto& t : reached) distinct.insert(t.text);
      if (distinct.size() > m) p.over_bound = true;
    }

    std::set<std::string> distinct;
    for (const auto& t : reached) {
      distinct.insert(t.text);
      p.named.insert(t.text);
      p.touches_protected |= t.is_protected;
    }
    if (distinct.size() > kProjectBound) p.over_bound = true;
    p.checks.push_back("check " + check + (intent.empty() ? "" : " intent " + intent) + "\n" + indent(body, 2) +
                       "end\n");
  }

  // A check that has nothing to do with any action.
  std::string padding(Program& p, bool big) {
    const std::string name = p.fresh("pad");
    if (big) {
      p.tags.insert("big-literal");
      std::string text(static_cast<std::size_t>(rng_.between(100'000, 260'000)), 'x');
      for (std::size_t i = 0; i < text.size(); i += 97) text[i] = static_cast<char>('a' + (i / 97) % 26);
      return "check " + name + "\n  set blob = \"" + text + "\"\n  print(len(blob))\nend\n";
    }
    switch (rng_.below(4)) {
      case 0:
        return "check " + name + "\n  set a = " + std::to_string(rng_.below(1000)) +
               " + 1\n  when a > 500\n    print(\"big {a}\")\n  end\nend\n";
      case 1: {  // a list, now and then of more than 4,096 items in groups
        const int groups = rng_.chance(10) ? 5 : 1, per = groups > 1 ? 1000 : rng_.between(5, 60);
        if (groups > 1) p.tags.insert("long-list");
        std::string list;
        for (int g = 0; g < groups; ++g) {
          list += g ? ", [" : "[";
          for (int i = 0; i < per; ++i) list += (i ? ", " : "") + quote("item-" + std::to_string(g * per + i));
          list += "]";
        }
        return "check " + name + "\n  set rows = [" + list + "]\n  print(len(rows))\nend\n";
      }
      case 2:
        return "check " + name + "\n  alert low \"nothing to do " + std::to_string(rng_.below(1000)) + "\"\nend\n";
      default:
        return "check " + name + "\n  set t = replace(\"a-b-c\", \"-\", \".\")\n  print(upper(t))\nend\n";
    }
  }

  Program program() {
    Program p;
    const int units = rng_.between(1, 3);
    for (int i = 0; i < units; ++i) acting_unit(p);
    const int pads = rng_.between(0, 6);
    const bool big = rng_.chance(12);
    for (int i = 0; i < pads; ++i) p.padding.push_back(padding(p, false));
    if (big) p.padding.insert(p.padding.begin(), padding(p, true));
    return p;
  }

  // The program's source: padding spread among the checks that act, which
  // keep their order; helpers first or last.
  std::string source(const Program& p, bool helpers_last) {
    std::vector<std::pair<int, const std::string*>> order;  // (slot, text)
    const int slots = static_cast<int>(p.checks.size()) + 1;
    std::vector<std::vector<const std::string*>> before(static_cast<std::size_t>(slots));
    for (const auto& pad : p.padding) before[static_cast<std::size_t>(rng_.below(slots))].push_back(&pad);
    std::string out;
    if (!helpers_last)
      for (const auto& item : p.items) out += item + "\n";
    for (int s = 0; s < slots; ++s) {
      for (const auto* pad : before[static_cast<std::size_t>(s)]) out += *pad + "\n";
      if (s < slots - 1) out += p.checks[static_cast<std::size_t>(s)] + "\n";
    }
    if (helpers_last)
      for (const auto& item : p.items) out += item + "\n";
    for (const auto& item : p.late) out += item + "\n";
    return out;
  }

  Rng& rng() { return rng_; }

 private:
  Rng rng_;
};

// The message of a refusal `run` reports as a matter of safety or intent,
// without the stage's words before it; empty for any other outcome.
std::string safety_refusal(const Outcome& run) {
  if (run.status == 0) return {};
  std::istringstream lines(run.err);
  for (std::string line; std::getline(lines, line);) {
    for (std::string_view prefix : {"Error: ", "runtime error: ", "runtime panic: ", "capability violation: "})
      if (line.starts_with(prefix)) line.erase(0, prefix.size());
    line.erase(0, line.find_first_not_of(' '));
    for (std::string_view marker : {"Safety: ", "blast radius ", "action '", "kinetic action '"})
      if (line.starts_with(marker)) return line;
  }
  return {};
}

// The part of a refusal guard states the same way: a limit's text after the
// action it stopped.
std::string core(const std::string& refusal) {
  const std::string dash = " \u2014 ";
  if (refusal.starts_with("action '")) {
    const auto at = refusal.find(dash);
    if (at != std::string::npos) return refusal.substr(at + dash.size());
  }
  return refusal;
}

struct GuardVerdict {
  bool ok = false;
  bool parsed = false;
  std::vector<std::string> violations;
};

GuardVerdict guard_verdict(const Outcome& o) {
  GuardVerdict v;
  const auto j = nlohmann::json::parse(o.out, nullptr, false);
  if (!j.is_object() || !j.contains("status") || !j.contains("violations")) return v;
  v.parsed = true;
  v.ok = j["status"] == "ok" && o.status == 0;
  for (const auto& m : j["violations"])
    if (m.is_string()) v.violations.push_back(m.get<std::string>());
  return v;
}

// The verdict and the kinds of finding. Line numbers move with padding, and
// where several values reach one action which of them a finding names may
// follow the order of reading: numbers are left out.
std::string normalised(const GuardVerdict& v) {
  static const std::regex number(R"(\d+)");
  std::set<std::string> found;
  for (const auto& m : v.violations) found.insert(std::regex_replace(m, number, "#"));
  std::string out = v.ok ? "ok" : "fail";
  for (const auto& m : found) out += "\n  " + m;
  return out;
}

std::vector<std::string> actions(const Outcome& run) {
  std::vector<std::string> out;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with("\u26a1 ACTION")) out.push_back(line);
  return out;
}

bool not_read(const GuardVerdict& g) {
  return std::any_of(g.violations.begin(), g.violations.end(), [](const std::string& m) {
    return m.find("could not be read before running") != std::string::npos;
  });
}

struct Case {
  std::uint64_t seed = 0;
  std::set<std::string> named;
  std::string tags;
  std::string source, reordered;
  std::string fault;
};

// Runs one program both ways and says where guard and run part.
std::string judge(const fs::path& work, const Case& c, bool must_refuse, bool must_pass) {
  std::string fault;
  std::ofstream(work / "p.qorv") << c.source;
  const Outcome run = run_qorv({"run", "p.qorv"}, work);
  const Outcome guard = run_qorv({"guard", "--json", "p.qorv"}, work);
  const GuardVerdict g = guard_verdict(guard);
  if (!g.parsed)
    return "guard --json gave no verdict (exit " + std::to_string(guard.status) + "): " + guard.out + guard.err;
  const std::string refusal = safety_refusal(run);
  const auto acted = actions(run);
  if (run.status != 0 && refusal.empty())
    fault +=
        "run failed for another reason (exit " + std::to_string(run.status) + "): " + run.err.substr(0, 400) + "\n";
  if (g.ok && !refusal.empty()) fault += "guard said ok, run refused: " + refusal + "\n";
  if (!refusal.empty()) {
    const std::string want = core(refusal);
    const bool reported = std::any_of(g.violations.begin(), g.violations.end(),
                                      [&](const std::string& m) { return m.find(want) != std::string::npos; });
    if (!g.ok && !reported && !not_read(g))
      fault += "run refused \"" + refusal + "\", guard reported other findings: " + guard.out;
    if (!acted.empty())
      fault += "run acted before refusing: " + acted.front() + " (" + std::to_string(acted.size()) + " in all)\n";
  }
  for (const auto& line : acted) {
    const std::string target = line.substr(line.rfind(' ') + 1);
    if (!c.named.contains(target)) fault += "run acted on a target no check names: " + line + "\n";
  }
  if (must_refuse && g.ok) fault += "guard said ok, yet a target is protected or past a bound\n";
  if (must_refuse && refusal.empty()) fault += "run refused nothing, yet a target is protected or past a bound\n";
  if (must_pass && !g.ok) fault += "guard refused a playbook within every bound: " + guard.out;
  if (must_pass && run.status != 0)
    fault += "run refused a playbook within every bound: " + run.err.substr(0, 400) + "\n";

  // Unrelated checks added and moved: the same verdict.
  std::ofstream(work / "p.qorv") << c.reordered;
  const Outcome guard2 = run_qorv({"guard", "--json", "p.qorv"}, work);
  const GuardVerdict g2 = guard_verdict(guard2);
  if (normalised(g2) != normalised(g))
    fault += "guard's verdict changed with unrelated checks added and moved:\n" + normalised(g) + "\nbecame\n" +
             normalised(g2) + "\n";
  return fault;
}

std::uint64_t env_number(const char* name, std::uint64_t fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::strtoull(v, nullptr, 10) : fallback;
}

// The seeds fall into batches so that sharded runs spread them.
constexpr int kBatches = 10;

class GuardAgreesWithRun : public ::testing::TestWithParam<int> {};

TEST_P(GuardAgreesWithRun, OnGeneratedPlaybooks) {
  std::vector<std::uint64_t> seeds;
  if (const std::uint64_t one = env_number("QORV_GUARD_DIFF_SEED", 0)) {
    if (GetParam() == 0) seeds.push_back(one);
  } else {
    const std::uint64_t n = env_number("QORV_GUARD_DIFF_PROGRAMS", 150);
    for (std::uint64_t s = 1; s <= n; ++s)
      if (static_cast<int>((s - 1) % kBatches) == GetParam()) seeds.push_back(s);
  }
  if (seeds.empty()) GTEST_SKIP() << "no seed in this batch";
  InitProject project;

  std::vector<Case> cases(seeds.size());
  std::vector<char> refuse(seeds.size()), pass(seeds.size());
  for (std::size_t i = 0; i < seeds.size(); ++i) {
    Generator gen(seeds[i]);
    Program p = gen.program();
    Case& c = cases[i];
    c.seed = seeds[i];
    for (const auto& t : p.tags) c.tags += (c.tags.empty() ? "" : " ") + t;
    c.named = p.named;
    c.source = gen.source(p, false);
    // Two more unrelated checks, the padding moved, the helpers after the checks.
    p.padding.push_back(gen.padding(p, false));
    p.padding.push_back(gen.padding(p, false));
    std::shuffle(p.padding.begin(), p.padding.end(), gen.rng().engine());
    c.reordered = gen.source(p, true);
    refuse[i] = p.touches_protected || p.over_bound;
    pass[i] = !refuse[i];
  }

  std::atomic<std::size_t> next{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < 3; ++w)
    workers.emplace_back([&, w] {
      const fs::path work = project.root / ("w" + std::to_string(w));
      fs::create_directories(work);
      for (std::size_t i; (i = next++) < cases.size();) cases[i].fault = judge(work, cases[i], refuse[i], pass[i]);
    });
  for (auto& w : workers) w.join();

  const char* dump = std::getenv("QORV_GUARD_DIFF_DUMP");
  std::map<std::string, int> by_tag;
  std::string summary;
  for (const auto& c : cases) {
    if (c.fault.empty()) continue;
    std::istringstream tags(c.tags);
    for (std::string t; tags >> t;) ++by_tag[t];
    summary +=
        "  seed " + std::to_string(c.seed) + " [" + c.tags + "]: " + c.fault.substr(0, c.fault.find('\n')) + "\n";
    if (dump && *dump) {
      fs::create_directories(dump);
      std::ofstream(fs::path(dump) / ("seed-" + std::to_string(c.seed) + ".qorv")) << c.source;
      std::ofstream(fs::path(dump) / ("seed-" + std::to_string(c.seed) + "-reordered.qorv")) << c.reordered;
    }
    ADD_FAILURE() << "seed " << c.seed << " [" << c.tags << "] (QORV_GUARD_DIFF_SEED=" << c.seed
                  << " to run it alone)\n"
                  << c.fault
                  << (c.source.size() < 6000 ? "--- playbook ---\n" + c.source
                                             : "(playbook of " + std::to_string(c.source.size()) +
                                                   " bytes: QORV_GUARD_DIFF_DUMP=DIR writes it)\n");
  }
  if (!summary.empty()) {
    std::string tags;
    for (const auto& [t, n] : by_tag) tags += "  " + t + ": " + std::to_string(n) + "\n";
    ADD_FAILURE() << "guard and run disagree on these seeds:\n" << summary << "shapes among them:\n" << tags;
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, GuardAgreesWithRun, ::testing::Range(0, kBatches));

}  // namespace
}  // namespace qorv::e2e::agree
