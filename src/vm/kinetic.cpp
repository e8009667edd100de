/*
 * Leaves the question to the facts table, keeping no verbs here.
 */
#include "vm/kinetic.h"

#include "facts/facts.h"

namespace qorv::vm {

bool is_kinetic_action(std::string_view module, std::string_view verb) {
  return facts::is_kinetic_verb(module, verb);
}

}  // namespace qorv::vm
