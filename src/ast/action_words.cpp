/*
 * Builds one form byte per argument: a positional bare identifier is classified against the
 * module's display word, and any other argument becomes kExpr.
 */
#include "ast/action_words.h"

#include <variant>

#include "facts/facts.h"

namespace qorv::ast {

std::string action_forms(const DomainAction& action) {
  const std::string_view module = display(action.module);
  std::string forms;
  forms.reserve(action.positional_args.size() + action.named_args.size());
  for (const auto& arg : action.positional_args) {
    const auto* id = std::get_if<Identifier>(&arg.kind);
    forms.push_back(static_cast<char>(id ? facts::word_form(module, id->name) : facts::form::kExpr));
  }
  // Named arguments are kExpr even when the value is a bare identifier, which keeps one byte for
  // each pushed argument.
  forms.append(action.named_args.size(), static_cast<char>(facts::form::kExpr));
  return forms;
}

}  // namespace qorv::ast
