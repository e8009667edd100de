#include "vm/kinetic.h"

#include <unordered_set>
#include <vector>

#include "facts/facts.h"
#include "gate/refusals.h"

namespace qorv::vm {

bool is_kinetic_action(std::string_view module, std::string_view verb) {
  return facts::is_kinetic_verb(module, verb);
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
  return gate::refusals::no_target(module, action);
}

}  // namespace qorv::vm
