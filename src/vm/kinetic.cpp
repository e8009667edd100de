#include "vm/kinetic.h"

#include <unordered_set>
#include <vector>

#include <fmt/format.h>

namespace qorv::vm {

namespace {

// One table with the analysis: its rows, read as data.
constexpr std::string_view kCommonVerbs[] = {
#define QORV_KINETIC_VERB(word) word,
#include "support/kinetic_verbs.def"
#undef QORV_KINETIC_VERB
};

struct ModuleVerb {
  std::string_view module;  // the module's variant name; its lower case is the adapter's name
  std::string_view verb;
};
constexpr ModuleVerb kModuleVerbs[] = {
#define QORV_MODULE_KINETIC_VERB(module, word) {#module, word},
#include "support/module_kinetic_verbs.def"
#undef QORV_MODULE_KINETIC_VERB
};

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

bool is_kinetic_action(std::string_view module, std::string_view verb) {
  for (std::string_view v : kCommonVerbs)
    if (ascii_iequals(v, verb)) return true;
  for (const auto& row : kModuleVerbs)
    if (ascii_iequals(row.module, module) && ascii_iequals(row.verb, verb)) return true;
  return false;
}

bool has_target(std::span<const Value> args) {
  // Most actions pass a text or an address: no walk, no allocation.
  bool lists = false;
  for (const Value& v : args) {
    if (v.is_null()) continue;
    const List* l = v.get_if<List>();
    if (!l) return true;
    lists = lists || !l->empty();
  }
  if (!lists) return false;
  // Lists may nest deeper than the native stack allows, and share their
  // storage (a list of n copies of a list of n copies ...): walk them with a
  // worklist, each stored sequence once.
  std::vector<std::span<const Value>> work{args};
  std::unordered_set<const Value*> seen;
  while (!work.empty()) {
    const auto items = work.back();
    work.pop_back();
    for (const Value& v : items) {
      if (v.is_null()) continue;
      if (const List* l = v.get_if<List>()) {
        if (!l->empty() && seen.insert(l->items().data()).second) work.push_back(l->items());
        continue;
      }
      return true;
    }
  }
  return false;
}

std::string no_target_message(std::string_view module, std::string_view action) {
  return fmt::format(
      "Safety: Cannot run {}.{} without a target \u2014 every argument is null (a misspelt or undefined name?). "
      "Nothing was done.",
      module, action);
}

}  // namespace qorv::vm
