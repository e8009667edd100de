/*
 * Keeps each declared intent by name, with its constraints and hashed copies of its action lists.
 */
#include "intent/registry.h"

namespace qorv::intent {

void IntentRegistry::register_intent(const ast::IntentDecl& decl) {
  RegisteredIntent entry{decl.constraints, {}, {}};
  entry.allowed.insert(decl.constraints.allowed_actions.begin(),
                       decl.constraints.allowed_actions.end());
  entry.prohibited.insert(decl.constraints.prohibited_actions.begin(),
                          decl.constraints.prohibited_actions.end());
  intents_.insert_or_assign(decl.name, std::move(entry));
}

const RegisteredIntent* IntentRegistry::find(std::string_view name) const {
  auto it = intents_.find(name);
  // The pointer stays valid as other intents are added, but registering the same name again
  // overwrites what it points to.
  return it == intents_.end() ? nullptr : &it->second;
}

}  // namespace qorv::intent
