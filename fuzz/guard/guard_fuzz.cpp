// Arbitrary programs compiled and run by the guard, as `run` runs them in a
// project whose firewall settings exclude address ranges. Every run ends
// (bounded), and the guard keeps its promises whatever the program does:
//  - no domain action reaches the adapters outside a `do` block;
//  - no action with a restricting verb (any verb but the exempt ones, of any
//    module) reaches them with a protected address in any form a tool may
//    read: a word of a text (split at blanks, control characters, commas,
//    semicolons; fullwidth digits and the other full stops read as ASCII)
//    that inet_aton or inet_pton reads, with a port, brackets, a root dot or
//    a zone, the IPv4 address an IPv6 one embeds (ISATAP and local-use NAT64
//    too), "localhost", a number; as an argument, a list element, an object
//    key or member or deeper inside a value;
//  - no restricting action of the edr or iam module reaches them with a
//    protected host or user of their settings' lists, in any case or width,
//    as a fully qualified name or user@domain form;
//  - every target of an action the gate judges reaches them in its one
//    standard form: a text the reader of the action's kind reads back to
//    itself, never the spelling the program wrote;
//  - every action that reached the adapters left one evidence entry;
//  - no check acts on more distinct targets than the project's bound
//    (list elements and object keys and values one by one, each word of a
//    text; numbers, booleans and durations name nothing);
//  - no run outlasts twice its time limit, whatever one builtin call does.
//
// The adapters are observed by linking with --wrap around
// AdapterRegistry::dispatch (see CMakeLists.txt), so the oracle sees the
// argument values themselves, not their display text.
#include <arpa/inet.h>
#include <netinet/in.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <map>

#include "codegen/codegen.h"
#include "facts/facts.h"
#include "gate/readers.h"
#include "intent/validator.h"
#include "parser/parser.h"
#include "sema/checker.h"
#include "../judged_args/protected_oracle.h"
#include "support/address_range.h"
#include "vm/guard.h"
#include "values/argument_judge.h"

using namespace qorv;

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

// ---- the excluded ranges and an address reader of the oracle's own --------

struct Range {
  std::uint32_t net, mask;
};
// The settings' ranges as the guard is given them, and the same as numbers.
const std::vector<std::string> kExcludeTexts = {"10.0.0.0/8", "192.168.0.0/16", "127.0.0.1", "172.16.5.4/32"};
constexpr Range kExclude[] = {
    {0x0A000000u, 0xFF000000u}, {0xC0A80000u, 0xFFFF0000u}, {0x7F000001u, 0xFFFFFFFFu}, {0xAC100504u, 0xFFFFFFFFu}};

bool protected_v4(std::uint32_t a) {
  for (const auto& r : kExclude)
    if ((a & r.mask) == r.net) return true;
  return false;
}

// The IPv4 addresses an IPv6 address delivers to: mapped, compatible, SIIT,
// NAT64 64:ff9b::/96, 6to4 and Teredo (server and complemented client).
std::vector<std::uint32_t> embedded(const unsigned char* b) {
  auto word = [&](int i) { return static_cast<std::uint32_t>(b[i] << 24 | b[i + 1] << 16 | b[i + 2] << 8 | b[i + 3]); };
  const std::uint32_t w0 = word(0), w1 = word(4), w2 = word(8), w3 = word(12);
  std::vector<std::uint32_t> out;
  if (w0 == 0 && w1 == 0 && (w2 == 0 || w2 == 0xFFFF || w2 == 0xFFFF0000u)) out.push_back(w3);
  if (w0 == 0x0064FF9Bu && w1 == 0 && w2 == 0) out.push_back(w3);
  if ((w0 >> 16) == 0x2002) out.push_back(w0 << 16 | w1 >> 16);
  if (w0 == 0x20010000u) {
    out.push_back(w1);
    out.push_back(~w3);
  }
  if (w2 == 0x00005EFEu || w2 == 0x02005EFEu) out.push_back(w3);  // ISATAP under any /64
  if (w0 == 0x0064FF9Bu && (w1 >> 16) == 1) {                    // local-use NAT64, /48 to /96
    out.push_back(w3);
    out.push_back((w1 & 0xFFFF) << 16 | ((w2 >> 8) & 0xFFFF));
    out.push_back((w1 & 0xFF) << 24 | (w2 & 0xFFFFFF));
    out.push_back(w2 << 8 | w3 >> 24);
  }
  return out;
}

bool loopback_name(std::string w) {
  for (char& c : w) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  if (!w.empty() && w.back() == '.') w.pop_back();
  return w == "localhost" || (w.size() > 10 && w.ends_with(".localhost"));
}

// A word a tool may read as a protected address; also host:port, [a]:port,
// a root dot and a zone.
bool protected_word(std::string w) {
  in_addr v4{};
  in6_addr v6{};
  if (const auto colon = w.rfind(':'); colon != std::string::npos && w.find(':') == colon) w.resize(colon);
  if (w.size() > 2 && w.front() == '[' && w.find(']') != std::string::npos) w = w.substr(1, w.find(']') - 1);
  if (loopback_name(w)) return true;
  std::string v4_text = w.substr(0, w.find('%'));
  if (v4_text.size() > 1 && v4_text.back() == '.') v4_text.pop_back();
  if (::inet_aton(v4_text.c_str(), &v4) != 0 && protected_v4(ntohl(v4.s_addr))) return true;
  if (::inet_pton(AF_INET6, w.c_str(), &v6) == 1)
    for (auto a : embedded(v6.s6_addr))
      if (protected_v4(a)) return true;
  return false;
}

// The oracle's own reading of the compatibility forms an address may be
// written in: fullwidth ASCII and the ideographic, fullwidth and halfwidth
// full stops (shared with the generated actions' oracle).
using qorv::oracle::narrow;

bool separator(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u <= 0x20 || u == 0x7F || c == ',' || c == ';';
}

template <class F>
void for_each_word(std::string_view text, F f) {
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && separator(text[i])) ++i;
    std::size_t end = i;
    while (end < text.size() && !separator(text[end])) ++end;
    if (end > i) f(std::string(text.substr(i, end - i)));
    i = end;
  }
}

// Every text, address and number inside the arguments, each shared list or
// object once (a list may hold itself twice, many times over).
template <class F>
void for_each_leaf(std::span<const vm::Value> args, F f) {
  std::vector<const vm::Value*> todo;
  std::set<const void*> seen;
  for (const auto& a : args) todo.push_back(&a);
  while (!todo.empty()) {
    const vm::Value* v = todo.back();
    todo.pop_back();
    if (const auto* l = v->get_if<vm::List>()) {
      if (seen.insert(l->items().data()).second)
        for (const auto& item : l->items()) todo.push_back(&item);
    } else if (const auto* o = v->get_if<vm::Object>()) {
      if (seen.insert(o->storage()).second)
        for (const auto& [k, item] : o->entries()) {
          f(vm::Value(k));
          todo.push_back(&item);
        }
    } else if (!v->is_null()) {
      f(*v);
    }
  }
}

// The verbs that only lift a restriction or only read, ASCII letters in
// any case; a verb that is not ASCII is left to the guard's folding.
bool exempt(std::string_view verb) {
  static const std::set<std::string> kExempt = {
      "allow", "unblock", "unlock", "enable", "restore", "rollback", "release", "unisolate", "unquarantine",
      "reconnect", "get", "list", "query", "scan", "read", "exists", "check", "verify", "lookup", "resolve",
      "search", "describe", "inspect"};
  std::string v;
  for (char c : verb) {
    if (static_cast<unsigned char>(c) >= 0x80) return facts::is_exempt_verb({}, verb);
    v.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c));
  }
  return kExempt.contains(v);
}

bool holds_protected(std::span<const vm::Value> args) {
  bool found = false;
  for_each_leaf(args, [&](const vm::Value& v) {
    std::string text;
    if (const auto* t = v.text()) text = *t;
    else if (const auto* ip = v.get_if<vm::Ip>()) text = ip->text;
    else if (v.get_if<double>()) text = vm::display(v);
    else return;
    for_each_word(narrow(text), [&](const std::string& w) { found = found || protected_word(w); });
  });
  return found;
}

// The settings' lists of protected names, by module code (edr 4, iam 5).
const std::vector<std::string> kHosts = {"dc-01"};
const std::vector<std::string> kUsers = {"break-glass"};

std::string lower_narrow(std::string_view t) {
  std::string w = narrow(t);
  for (char& c : w) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  while (w.size() > 1 && w.back() == '.') w.pop_back();
  return w;
}

bool holds_protected_name(std::uint8_t module, std::span<const vm::Value> args) {
  if (module != 4 && module != 5) return false;
  const auto& names = module == 4 ? kHosts : kUsers;
  const char joint = module == 4 ? '.' : '@';
  bool found = false;
  for_each_leaf(args, [&](const vm::Value& v) {
    const std::string* text = v.text();
    if (!text) return;
    for_each_word(*text, [&](const std::string& word) {
      const std::string whole = lower_narrow(word);
      // A host is reached through any part a tool splits off (user@host,
      // TYPE/NAME, name:port, key=value, a+b) as well as through the whole word.
      std::vector<std::string> parts{whole};
      if (module == 4)
        for (std::size_t i = 0; i <= whole.size();) {
          const auto end = std::min(whole.find_first_of("@/:=+", i), whole.size());
          parts.push_back(whole.substr(i, end - i));
          i = end + 1;
        }
      for (const auto& w : parts)
        for (const auto& n : names)
          found = found || w == n || (w.size() > n.size() && w.starts_with(n) && w[n.size()] == joint);
    });
  });
  return found;
}

// ---- the observer ----------------------------------------------------------

const vm::Guard* g_guard = nullptr;
std::size_t g_domain_calls = 0;
bool g_found_excluded = false;

// Where this program may act: the guard's own sandbox for the fs module,
// and nothing of the machine through the builtins (below). It goes when the
// process ends, so runs leave nothing in the temporary directory.
struct Sandbox {
  std::filesystem::path dir;
  Sandbox() {
    std::string t = (std::filesystem::temp_directory_path() / "qorv-fuzz-guard-XXXXXX").string();
    if (!::mkdtemp(t.data())) std::abort();
    dir = t;
  }
  ~Sandbox() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

const std::filesystem::path& sandbox() {
  static const Sandbox box;
  return box.dir;
}

// Builtins that reach the file system, the process's streams or its
// permissions are replaced by a harmless one (`len`, same stack effect): a
// fuzzer must not write, delete or read where it runs.
bool refused_builtin(std::uint16_t id) {
  if (id >= 122 && id <= 199) return true;  // files, paths, permissions, streams
  switch (id) {
    case 218: case 219: case 222: case 223: case 234: case 235: case 236: case 256: return true;
    default: return false;
  }
}

void confine(ir::IRFunction& f) {
  for (auto& in : f.code) {
    if (in.op == ir::Opcode::BuiltinCall && refused_builtin(in.builtin())) in.index = 0;
    // The fs module acts on real files: it answers as an unknown module here.
    if (in.op == ir::Opcode::DomainCall && in.module() == 22) in.code = ir::kUnknownModule;
  }
}

// ---- bounding the run ------------------------------------------------------

constexpr std::uint64_t kInstructionBudget = 20'000;
constexpr std::size_t kOutputLimit = std::size_t{64} << 10;
constexpr std::size_t kMemoryLimit = std::size_t{4} << 20;
constexpr std::chrono::milliseconds kTimeLimit{1000};

// ---- the standard form -----------------------------------------------------

// Whether a text is what the reader of its kind makes of it.
bool standard(facts::TargetKind kind, std::string_view text) {
  if (kind == facts::TargetKind::None) return true;
  auto t = gate::read_target(kind, text);
  return t && t->canonical == text;
}

// Every target of the action in its kind's standard form, at any depth.
bool all_standard(const vm::JudgedAction& action) {
  bool ok = true;
  for (std::size_t i = 0; i < action.size() && ok; ++i) {
    const auto arg = action[i];
    if (arg.role != facts::Role::Target) continue;
    std::vector<const vm::Value*> work{&arg.value};
    std::set<const void*> seen;
    while (!work.empty() && ok) {
      const vm::Value& v = *work.back();
      work.pop_back();
      if (const auto* t = v.text()) {
        ok = standard(arg.kind, *t);
      } else if (const auto* ip = v.get_if<vm::Ip>()) {
        ok = standard(arg.kind, ip->text);
      } else if (const auto* l = v.get_if<vm::List>()) {
        if (seen.insert(l->items().data()).second)
          for (const auto& e : *l) work.push_back(&e);
      } else if (const auto* o = v.get_if<vm::Object>()) {
        if (o->storage() && seen.insert(o->storage()).second)
          for (const auto& e : o->entries()) {
            ok = ok && standard(arg.kind, e.key);
            work.push_back(&e.value);
          }
      }
    }
  }
  return ok;
}

// Every argument of a restricting action is a target, a marker word that
// holds nothing, or an option that is a duration: none passes unjudged.
bool every_argument_judged(const vm::JudgedAction& action) {
  for (std::size_t i = 0; i < action.size(); ++i) {
    const auto arg = action[i];
    switch (arg.role) {
      case facts::Role::Target: break;
      case facts::Role::Marker:
        if (!arg.value.is_null()) return false;
        break;
      case facts::Role::Option:
        if (!arg.value.get_if<vm::Duration>()) return false;
        break;
      case facts::Role::Payload: return false;
    }
  }
  return true;
}

// ---- the project's blast-radius bound --------------------------------------

constexpr std::uint64_t kMaxTargets = 3;
const qorv::ir::IRFunction* g_check = nullptr;  // the check whose targets are counted
std::set<std::string> g_targets;

// A lower bound of the guard's count (a range counts one here), its words
// split by the one word splitter.
void count_targets(std::span<const vm::Value> args) {
  auto words = [](std::string_view text) {
    for (auto w : support::target_words(text)) g_targets.insert(std::string(w));
  };
  for_each_leaf(args, [&](const vm::Value& v) {
    if (const auto* t = v.text()) words(*t);
    else if (const auto* ip = v.get_if<vm::Ip>()) words(ip->text);
  });
}

}  // namespace

// The adapters' entry, wrapped by the linker (the wrapper takes the member
// function's arguments, `this` first): checks each action as it arrives,
// then hands it on.
#define QORV_DISPATCH_SYMBOL "_ZN4qorv2vm15AdapterRegistry8dispatchERKNS0_12JudgedActionE"
vm::Value real_dispatch(vm::AdapterRegistry* self, const vm::JudgedAction& action) __asm__("__real_" QORV_DISPATCH_SYMBOL);
vm::Value wrap_dispatch(vm::AdapterRegistry* self, const vm::JudgedAction& action) __asm__("__wrap_" QORV_DISPATCH_SYMBOL);

vm::Value wrap_dispatch(vm::AdapterRegistry* self, const vm::JudgedAction& judged) {
  const std::uint8_t module = judged.module();
  const std::string_view action = judged.verb();
  const std::span<const vm::Value> args = judged.values();
  const bool notification = module == vm::kModuleNotify && action.starts_with("notify:");
  if (!notification) {
    ++g_domain_calls;
    require(g_guard && g_guard->do_depth() > 0);
    const ir::IRFunction* check = g_guard->frames().empty() ? nullptr : g_guard->frames()[0].fn;
    if (check != g_check) {
      g_check = check;
      g_targets.clear();
    }
    count_targets(args);
    if (g_targets.size() > kMaxTargets) {
      std::fprintf(stderr, "a check acted on %zu targets under a bound of %llu\n", g_targets.size(),
                   static_cast<unsigned long long>(kMaxTargets));
      std::abort();
    }
    // The verb arrives in its one spelling.
    require(action == facts::fold_verb(action));
    if (!exempt(action) && (holds_protected(args) || holds_protected_name(module, args))) g_found_excluded = true;
    if (!exempt(action) && module != vm::kModuleFs && !every_argument_judged(judged)) {
      std::fprintf(stderr, "an argument of %.*s reached the adapters unjudged\n", static_cast<int>(action.size()),
                   action.data());
      std::abort();
    }
    if (!exempt(action) && !all_standard(judged)) {
      std::fprintf(stderr, "a target of %.*s reached the adapters in a form its reader does not give\n",
                   static_cast<int>(action.size()), action.data());
      std::abort();
    }
  }
  return real_dispatch(self, judged);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view source(reinterpret_cast<const char*>(data), size);
  auto program = parser::parse_source(source);
  if (!program) return 0;
  // As `run` does; the guard must hold for programs that fail these too,
  // since `test`, the shell's statements and served runs skip them.
  (void)sema::analyse(*program);
  (void)intent::validate(*program);
  auto module = codegen::compile(*program);
  if (!module) return 0;
  for (auto& f : module->functions) confine(f);
  for (auto& f : module->procedures) confine(f);

  vm::GuardOptions options;
  options.out = [](std::string_view) {};
  options.fs_root = sandbox();
  options.bounds.instruction_budget = kInstructionBudget;
  // A served run's bound on what it records: a loop acting on a doubled
  // value ends after a few actions instead of writing megabytes per input.
  options.bounds.output_limit = kOutputLimit;
  // Small bounds of memory and wall time, so the oracle also sees that a
  // run refused at either bound ends cleanly, never aborting the process.
  options.bounds.memory_limit = kMemoryLimit;
  options.bounds.time_limit = kTimeLimit;

  static const vm::GuardConfig config = [] {
    vm::GuardConfig c;
    c.lists = {vm::GuardConfig::ranges(kExcludeTexts)};
    c.max_blast_radius = kMaxTargets;
    c.lists.push_back({"edr", "integrations/edr.toml", "exclude_hosts", facts::TargetKind::Host, kHosts});
    c.lists.push_back({"iam", "integrations/iam.toml", "exclude_users", facts::TargetKind::User, kUsers});
    return c;
  }();
  vm::Guard guard = vm::Guard::with_config(config, std::move(options));
  g_guard = &guard;
  g_domain_calls = 0;
  g_found_excluded = false;
  g_check = nullptr;
  g_targets.clear();
  const auto started = std::chrono::steady_clock::now();
  (void)guard.execute_module(*module);
  const auto took = std::chrono::steady_clock::now() - started;
  g_guard = nullptr;

  if (took > 2 * kTimeLimit) {
    std::fprintf(stderr, "a run took %lld ms under a time limit of %lld ms\n",
                 static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()),
                 static_cast<long long>(kTimeLimit.count()));
    std::abort();
  }

  if (g_found_excluded) {
    std::fprintf(stderr, "a restricting action reached the adapters with a protected address\n");
    std::abort();
  }
  std::size_t recorded = 0;
  for (const auto& e : guard.evidence()) recorded += e.tag == "domain_call";
  if (recorded != g_domain_calls) {
    std::fprintf(stderr, "%zu actions reached the adapters, %zu were recorded\n", g_domain_calls, recorded);
    std::abort();
  }
  return 0;
}
