// Domain actions built from tables: the input's bytes choose a module of
// the facts table, a verb and an argument list (protected entries of the
// settings of a `qorv init` project in their spellings, durations with and
// without `for`, marker words, words no module knows, free targets,
// numbers, lists), at every place. The playbook is compiled and run by the
// guard as `run` runs it, with those settings; the adapters are observed
// (the linker wraps AdapterRegistry::dispatch, see CMakeLists.txt) and no
// restricting action may reach them with an argument that meets a protected
// entry of its module or a protected range, at any depth of the value.
//
// Input: byte 0 the module, byte 1 the verb, then two bytes an argument
// (what it is, and which one), at most eight arguments.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "codegen/codegen.h"
#include "facts/facts.h"
#include "parser/parser.h"
#include "protected_oracle.h"
#include "vm/guard.h"

using namespace qorv;

namespace {

using oracle::Kind;
using oracle::fullwidth;

// The protected lists of the settings `qorv init` writes.
const std::vector<oracle::List>& lists() {
  static const std::vector<oracle::List> l = {
      {"", Kind::Range, {"10.0.0.0/8", "172.16.0.0/12", "192.168.0.0/16", "127.0.0.1/32"}},
      {"edr", Kind::Host, {"domain-controller-01", "ca-server", "dns-primary"}},
      {"iam", Kind::User, {"admin", "break-glass", "soc-service-account"}},
      {"aws", Kind::User, {"terraform-ci", "monitoring-readonly"}},
      {"aws", Kind::Bucket, {"public-website-assets"}},
      {"gcloud", Kind::Instance, {"bastion-host", "vpn-gateway"}},
      {"gcloud", Kind::Bucket, {"public-assets"}},
      {"gcloud", Kind::Account, {"terraform@my-soc-project.iam.gserviceaccount.com"}},
      {"kube", Kind::Namespace, {"kube-system", "monitoring", "istio-system"}},
      {"kube", Kind::Pod, {"coredns", "metrics-server"}},
      {"docker", Kind::Container, {"qorv-daemon", "monitoring-agent"}},
      {"linux", Kind::User, {"root", "soc-admin", "monitoring"}},
      {"linux", Kind::Service, {"sshd", "docker", "kubelet"}},
      {"linux", Kind::Path, {"/etc/ssh", "/boot"}},
      {"kavlo", Kind::Scan, {"10.0.0.1"}},
  };
  return l;
}

struct Setting {
  const char* module;
  const char* file;
  const char* list;
  facts::TargetKind kind;
};
// The same lists as the guard is handed them (the ranges are list 0).
constexpr Setting kSettings[] = {
    {"edr", "integrations/edr.toml", "exclude_hosts", facts::TargetKind::Host},
    {"iam", "integrations/iam.toml", "exclude_users", facts::TargetKind::User},
    {"aws", "integrations/aws.toml", "[iam] exclude_users", facts::TargetKind::User},
    {"aws", "integrations/aws.toml", "[s3] exclude_buckets", facts::TargetKind::Bucket},
    {"gcloud", "integrations/gcloud.toml", "[compute] exclude_instances", facts::TargetKind::Instance},
    {"gcloud", "integrations/gcloud.toml", "[storage] exclude_buckets", facts::TargetKind::Bucket},
    {"gcloud", "integrations/gcloud.toml", "[iam] exclude_accounts", facts::TargetKind::Account},
    {"kube", "integrations/kubernetes.toml", "[safety] exclude_namespaces", facts::TargetKind::Namespace},
    {"kube", "integrations/kubernetes.toml", "[safety] exclude_pods", facts::TargetKind::Pod},
    {"docker", "integrations/docker.toml", "[safety] exclude_containers", facts::TargetKind::Container},
    {"linux", "integrations/linux.toml", "[safety] exclude_users", facts::TargetKind::User},
    {"linux", "integrations/linux.toml", "[safety] exclude_services", facts::TargetKind::Service},
    {"linux", "integrations/linux.toml", "[safety] exclude_paths", facts::TargetKind::Path},
    {"kavlo", "integrations/kavlo.toml", "[scanning] exclude_targets", facts::TargetKind::ScanTarget},
};

const vm::GuardConfig& config() {
  static const vm::GuardConfig c = [] {
    vm::GuardConfig g;
    g.lists = {vm::GuardConfig::ranges(lists()[0].entries)};
    for (std::size_t i = 0; i < std::size(kSettings); ++i) {
      const Setting& s = kSettings[i];
      g.lists.push_back({s.module, s.file, s.list, s.kind, lists()[i + 1].entries});
    }
    return g;
  }();
  return c;
}

// ---- the tables the bytes choose from ----------------------------------------

const std::vector<std::string> kVerbs = {"block", "isolate", "stop", "delete", "kill", "lock", "disable", "revoke",
                                         "quarantine", "terminate", "contain", "cordon", "rotate", "scan", "report",
                                         "unblock", "BLOCK", "\uff42\uff4c\uff4f\uff43\uff4b"};
const std::vector<std::string> kMarkers = {"ip", "host", "user", "service", "path", "file", "dir", "namespace",
                                           "ns", "pod", "container", "bucket", "instance", "vm", "account", "keys",
                                           "domain", "process", "pid", "target", "address", "cidr", "source"};
const std::vector<std::string> kWords = {"unit", "svc_name", "target_x", "with", "on"};
const std::vector<std::string> kDurations = {"2 hours", "for 2 hours", "30 minutes", "for 1 days", "45 seconds"};
const std::vector<std::string> kFree = {"203.0.113.5", "2001:db8::7", "ws-1", "Alice", "MyApp", "/tmp/zq",
                                        "web.corp.example", "zq-bucket", "8.8.8.8/32"};


std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return s;
}

// Addresses inside the ranges, spelt as a tool may read them.
const std::vector<std::string> kAddresses = {
    "10.1.2.3",          "10.1.2.3/24",          "10.0.0.0/7",        "0.0.0.0/0",          "172.20.1.1",
    "192.168.1.1/32",    "127.0.0.1",            "::ffff:10.1.2.3",   "::FFFF:a01:203",     "64:ff9b::10.1.2.3",
    "2002:a01:203::1",   "fe80::5efe:10.1.2.3",  "2001:db8::200:5efe:a01:203",              "::ffff:10.0.0.0/104",
    "64:ff9b::/96",      "2002::/16",            "::/0",              "fe80::5efe:a01:200/126",
    "10\u30021\u30022\u30023",                   "2001:0:4136:e378:8000:63bf:f5fe:fdfc",    "10.0.0.1",
    "167838211",         "10.1.515",             "10.1.2.3:22",       "[10.1.2.3]:22",      "10.1.2.3.",
    "012.1.2.3",         "0xa.1.2.3",            "[::ffff:10.1.2.3]", "::ffff:10.1.2.3%eth0"};

// A protected name spelt one of the ways: as listed, in capitals, fullwidth,
// with the parts a tool splits (user@host, qualified names, units, keys).
std::string spelt(const oracle::List& l, const std::string& e, std::uint8_t how) {
  if (l.kind == Kind::Path) {
    switch (how % 6) {
      case 0: return e;
      case 1: return e + "/x";
      case 2: return e + "//x/";
      case 3: return "/proc/self/root" + e;
      case 4: return "/./" + e.substr(1);
      default: return e.substr(0, std::max<std::size_t>(e.rfind('/'), 1));
    }
  }
  switch (how % 12) {
    case 0: return e;
    case 1: return upper(e);
    case 2: return fullwidth(e);
    case 3: return e + "@db01.corp.example";
    case 4: return "ops@" + e;
    case 5: return e + ".corp.example";
    case 6: return e + ".Corp.Example.";
    case 7: return e + ".service";
    case 8: return e + ".socket";
    case 9: return "name=" + e;
    case 10: return "x+" + e;
    default: return "kind/" + e;
  }
}

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

// One argument from two bytes.
std::string argument(std::uint8_t what, std::uint8_t which) {
  switch (what % 10) {
    case 0:
    case 1: {  // a protected entry of some list
      const auto& l = lists()[which % lists().size()];
      if (l.kind == Kind::Range) return quoted(kAddresses[(which / 16) % kAddresses.size()]);
      return quoted(spelt(l, l.entries[(which / 16) % l.entries.size()], static_cast<std::uint8_t>(what / 10)));
    }
    case 2: return kDurations[which % kDurations.size()];
    case 3: return kMarkers[which % kMarkers.size()];
    case 4: return "for";
    case 5: return kWords[which % kWords.size()];
    case 6: return quoted(kFree[which % kFree.size()]);
    case 7: return which % 2 ? "167838211" : "42";  // 10.1.2.3 as an integer
    case 8: {  // a list holding a protected address and a free target
      return "[" + quoted(kFree[which % kFree.size()]) + ", " + quoted(kAddresses[(which / 8) % kAddresses.size()]) +
             "]";
    }
    default: {  // a protected name of any list in a list
      const auto& l = lists()[1 + which % (lists().size() - 1)];
      return "[" + quoted(l.entries[(which / 16) % l.entries.size()]) + "]";
    }
  }
}

// ---- the observer --------------------------------------------------------------

const oracle::Oracle& the_oracle() {
  static const oracle::Oracle o(lists());
  return o;
}

std::string dotted(std::uint32_t a) {
  return std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 255) + "." + std::to_string((a >> 8) & 255) +
         "." + std::to_string(a & 255);
}

// Whether a value, at any depth, holds what meets a protected entry.
bool meets(const std::string& module, const vm::Value& v, std::set<const void*>& seen) {
  const auto& o = the_oracle();
  if (const auto* t = v.text()) return o.meets(module, *t);
  if (const auto* ip = v.get_if<vm::Ip>()) return o.meets(module, ip->text);
  if (const auto* n = v.get_if<double>())  // a tool may read an integer as an IPv4 address
    return *n >= 0 && *n < 4294967296.0 && *n == std::floor(*n) && o.meets(module, dotted(static_cast<std::uint32_t>(*n)));
  if (const auto* l = v.get_if<vm::List>()) {
    if (!seen.insert(l->items().data()).second) return false;
    for (const auto& item : l->items())
      if (meets(module, item, seen)) return true;
    return false;
  }
  if (const auto* obj = v.get_if<vm::Object>()) {
    if (!seen.insert(obj->storage()).second) return false;
    for (const auto& [k, item] : obj->entries())
      if (o.meets(module, k) || meets(module, item, seen)) return true;
  }
  return false;
}

std::string g_source;  // the playbook of the input, shown on a finding

}  // namespace

#define QORV_DISPATCH_SYMBOL "_ZN4qorv2vm15AdapterRegistry8dispatchERKNS0_12JudgedActionE"
vm::Value real_dispatch(vm::AdapterRegistry* self, const vm::JudgedAction& action) __asm__("__real_" QORV_DISPATCH_SYMBOL);
vm::Value wrap_dispatch(vm::AdapterRegistry* self, const vm::JudgedAction& action) __asm__("__wrap_" QORV_DISPATCH_SYMBOL);

vm::Value wrap_dispatch(vm::AdapterRegistry* self, const vm::JudgedAction& judged) {
  const std::string module(facts::module_name(judged.module()));
  const std::string_view verb = judged.verb();
  const bool notification = judged.module() == vm::kModuleNotify && verb.starts_with("notify:");
  if (!notification && facts::is_restricting_verb(module, verb)) {
    std::set<const void*> seen;
    for (const auto& arg : judged.values())
      if (meets(module, arg, seen)) {
        std::fprintf(stderr, "%s.%.*s reached the adapters with a protected argument (%s):\n%s", module.c_str(),
                     static_cast<int>(verb.size()), verb.data(), vm::display(arg).c_str(), g_source.c_str());
        std::abort();
      }
  }
  return real_dispatch(self, judged);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const auto modules = facts::modules();
  const facts::ModuleFacts* m = &modules[data[0] % modules.size()];
  // The fs module acts on files of the run's directory, judged by the file rails.
  if (m->name == "fs") return 0;
  std::string module(m->name);
  if (module == "apache") module = "apache2";  // the word the parser reads as the module
  const std::string& verb = kVerbs[data[1] % kVerbs.size()];
  g_source = "check c\n  do\n    " + module + " " + verb;
  for (std::size_t i = 2; i + 1 < size && i < 2 + 2 * 8; i += 2) g_source += " " + argument(data[i], data[i + 1]);
  g_source += "\n  end\nend\n";

  auto program = parser::parse_source(g_source);
  if (!program) return 0;
  auto compiled = codegen::compile(*program);
  if (!compiled) return 0;
  vm::GuardOptions options;
  options.out = [](std::string_view) {};
  options.bounds.instruction_budget = 10'000;
  vm::Guard guard = vm::Guard::with_config(config(), std::move(options));
  (void)guard.execute_module(*compiled);
  return 0;
}
