#include "sema/pass2_kinetic.h"

#include "facts/facts.h"

namespace qorv::sema {

// The facts table decides, folded as every rule folds verbs; a module word
// the table does not know has the common kinetic verbs only.
bool is_kinetic_verb(std::string_view verb) { return facts::is_kinetic_verb({}, verb); }

bool is_kinetic_domain_action(const ast::DomainModule& module, std::string_view verb) {
  return facts::is_kinetic_verb(ast::display(module), verb);
}

std::string action_text(const ast::DomainAction& action) {
  // The module's one name, as the machine and the records say it.
  std::string s = facts::canonical_module(ast::display(action.module));
  s += ' ';
  s += action.verb;
  return s;
}

void KineticSafetyChecker::action(const ast::DomainAction& a) {
  // The guard refuses every domain action outside `do`, whatever its verb,
  // so the check flags every one: what it passes, run performs.
  if (!in_do) errors.push_back(SemaError{KineticOutsideDo{action_text(a)}, a.span});
}

}  // namespace qorv::sema
