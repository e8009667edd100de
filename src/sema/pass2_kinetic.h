#pragma once
// The kinetic-safety pass: every domain action belongs in `do`, where the
// guard lets it run.
#include <string>
#include <string_view>
#include <vector>

#include "ast/stmt.h"
#include "sema/error.h"

namespace qorv::sema {

// One of the common kinetic verbs, folded (facts/facts.h).
bool is_kinetic_verb(std::string_view verb);
// A common kinetic verb or one of the module's own (the module by its word
// or alias; a word of no module has the common ones only).
bool is_kinetic_domain_action(const ast::DomainModule& module, std::string_view verb);
// "firewall block": the module's one name, a blank, the verb as written.
std::string action_text(const ast::DomainAction& action);

// Fed by the analysis' walk of each body (sema/checker.cpp), which keeps
// `in_do` as it enters and leaves `do` blocks.
class KineticSafetyChecker {
 public:
  void action(const ast::DomainAction& action);

  std::vector<SemaError> errors;
  bool in_do = false;
};

}  // namespace qorv::sema
