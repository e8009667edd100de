#pragma once
// Declared intents by name.
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>

#include "ast/item.h"
#include "intent/text_set.h"

namespace qorv::intent {

struct RegisteredIntent {
  ast::IntentConstraints constraints;
  // Hashed copies of the action lists, so checking a block costs the same
  // however long the lists are.
  TextSet allowed;
  TextSet prohibited;
};

class IntentRegistry {
 public:
  // A later declaration of a name replaces the earlier one.
  void register_intent(const ast::IntentDecl& decl);
  // Exact, case-sensitive name.
  const RegisteredIntent* find(std::string_view name) const;
  bool empty() const { return intents_.empty(); }
  std::size_t size() const { return intents_.size(); }

 private:
  std::unordered_map<std::string, RegisteredIntent, TextHash, std::equal_to<>> intents_;
};

}  // namespace qorv::intent
