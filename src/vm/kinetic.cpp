#include "vm/kinetic.h"

#include "support/text_fold.h"

#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "support/ascii.h"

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

using support::ascii_iequal;

}  // namespace

bool is_kinetic_action(std::string_view module, std::string_view verb) {
  // Verbs fold as every rule folds them (a Kelvin sign is a k).
  std::string folded;
  for (char c : verb)
    if (static_cast<unsigned char>(c) >= 0x80) {
      folded = support::fold_case(verb);
      verb = folded;
      break;
    }
  for (std::string_view v : kCommonVerbs)
    if (ascii_iequal(v, verb)) return true;
  for (const auto& row : kModuleVerbs)
    if (ascii_iequal(row.module, module) && ascii_iequal(row.verb, verb)) return true;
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
