// Arbitrary programs compiled and run by the guard, as `run` runs them in a
// project whose firewall settings exclude address ranges. Every run ends
// (bounded), and the guard keeps its promises whatever the program does:
//  - no domain action reaches the adapters outside a `do` block;
//  - no firewall block reaches them with an excluded address, whether it
//    stands as an argument, a list element or deeper inside a value;
//  - every action that reached the adapters left one evidence entry;
//  - no check acts on more distinct targets than the project's bound
//    (every non-null argument, list elements one by one).
//
// The adapters are observed by linking with --wrap around
// AdapterRegistry::dispatch (see CMakeLists.txt), so the oracle sees the
// argument values themselves, not their display text.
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

#include "codegen/codegen.h"
#include "intent/validator.h"
#include "parser/parser.h"
#include "sema/checker.h"
#include "vm/guard.h"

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

// A dotted quad as the guard reads one: four pieces of decimal digits with
// an optional leading '+', each at most 255.
bool dotted_quad(std::string_view s, std::uint32_t& out) {
  out = 0;
  int pieces = 0;
  while (true) {
    std::size_t i = 0;
    if (i < s.size() && s[i] == '+') ++i;
    const std::size_t digits_at = i;
    std::uint32_t piece = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      piece = piece * 10 + static_cast<std::uint32_t>(s[i] - '0');
      if (piece > 255) return false;
      ++i;
    }
    if (i == digits_at) return false;
    out = (out << 8) | piece;
    ++pieces;
    if (i == s.size()) break;
    if (s[i] != '.' || pieces == 4) return false;
    s.remove_prefix(i + 1);
  }
  return pieces == 4;
}

bool excluded(std::string_view text) {
  std::uint32_t a = 0;
  if (!dotted_quad(text, a)) return false;
  for (const auto& r : kExclude)
    if ((a & r.mask) == r.net) return true;
  return false;
}

// Whether an excluded address stands anywhere in the value: as the value
// itself, or inside lists and objects at any depth.
bool holds_excluded(const vm::Value& v, int depth = 0) {
  if (depth > 64) return false;
  if (const auto* t = v.text()) return excluded(*t);
  if (const auto* ip = v.get_if<vm::Ip>()) return excluded(ip->text);
  if (const auto* l = v.get_if<vm::List>()) {
    for (const auto& e : *l)
      if (holds_excluded(e, depth + 1)) return true;
  }
  if (const auto* o = v.get_if<vm::Object>()) {
    for (const auto& [k, e] : o->entries())
      if (holds_excluded(e, depth + 1)) return true;
  }
  return false;
}

// ---- the observer ----------------------------------------------------------

const vm::Guard* g_guard = nullptr;
std::size_t g_domain_calls = 0;
bool g_found_excluded = false;

// Where this program may act: the guard's own sandbox for the fs module,
// and nothing of the machine through the builtins (below).
const std::filesystem::path& sandbox() {
  static const std::filesystem::path dir = [] {
    std::string t = (std::filesystem::temp_directory_path() / "qorv-fuzz-guard-XXXXXX").string();
    if (!::mkdtemp(t.data())) std::abort();
    return std::filesystem::path(t);
  }();
  return dir;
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

constexpr std::uint64_t kInstructionBudget = 200'000;

// ---- the project's blast-radius bound --------------------------------------

constexpr std::uint64_t kMaxTargets = 3;
const qorv::ir::IRFunction* g_check = nullptr;  // the check whose targets are counted
std::set<std::string> g_targets;

void count_targets(std::span<const vm::Value> args) {
  std::vector<const vm::Value*> todo;
  for (const auto& a : args) todo.push_back(&a);
  while (!todo.empty()) {
    const vm::Value* v = todo.back();
    todo.pop_back();
    if (v->kind() == vm::Kind::Null) continue;
    if (const auto* l = v->get_if<vm::List>()) {
      for (const auto& item : l->items()) todo.push_back(&item);
      continue;
    }
    g_targets.insert(vm::display(*v));
  }
}

}  // namespace

// The adapters' entry, wrapped by the linker (the wrapper takes the member
// function's arguments, `this` first): checks each action as it arrives,
// then hands it on.
#define QORV_DISPATCH_SYMBOL \
  "_ZN4qorv2vm15AdapterRegistry8dispatchEhSt17basic_string_viewIcSt11char_traitsIcEESt4spanIKNS0_5ValueELm18446744073709551615EE"
vm::Value real_dispatch(vm::AdapterRegistry* self, std::uint8_t module, std::string_view action,
                        std::span<const vm::Value> args) __asm__("__real_" QORV_DISPATCH_SYMBOL);
vm::Value wrap_dispatch(vm::AdapterRegistry* self, std::uint8_t module, std::string_view action,
                        std::span<const vm::Value> args) __asm__("__wrap_" QORV_DISPATCH_SYMBOL);

vm::Value wrap_dispatch(vm::AdapterRegistry* self, std::uint8_t module, std::string_view action,
                        std::span<const vm::Value> args) {
  const bool notification = module == vm::kModuleNotify && action.starts_with("notify:");
  if (!notification) {
    ++g_domain_calls;
    require(g_guard && g_guard->do_depth() > 0);
    const ir::IRFunction* check = g_guard->frames().empty() ? nullptr : g_guard->frames().front().fn;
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
    if (vm::module_name(module) == "firewall" && action == "block")
      for (const auto& a : args)
        if (holds_excluded(a)) g_found_excluded = true;
  }
  return real_dispatch(self, module, action, args);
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
  options.instruction_budget = kInstructionBudget;

  vm::GuardConfig config;
  config.firewall = vm::FirewallSection{kExcludeTexts};
  config.max_blast_radius = kMaxTargets;
  vm::Guard guard = vm::Guard::with_config(std::move(config), std::move(options));
  g_guard = &guard;
  g_domain_calls = 0;
  g_found_excluded = false;
  g_check = nullptr;
  g_targets.clear();
  (void)guard.execute_module(*module);
  g_guard = nullptr;

  if (g_found_excluded) {
    std::fprintf(stderr, "an excluded address reached the firewall adapter\n");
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
