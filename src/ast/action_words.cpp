#include "ast/action_words.h"

#include <variant>

namespace qorv::ast {
namespace {

bool is_duration(const Expr& e) {
  const auto* lit = std::get_if<Literal>(&e.kind);
  return lit && std::holds_alternative<lit::Duration>(*lit);
}

}  // namespace

std::size_t for_each_leading_word(const DomainAction& action, const std::function<void(std::string_view)>& on_word) {
  const auto& args = action.positional_args;
  std::size_t options_at = args.size();
  // `for 2 hours` (the word, then a duration) ends the targets; so does a
  // bare duration: how long an action holds is never what it acts on.
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (is_duration(args[i])) {
      options_at = i;
      break;
    }
    const auto* id = std::get_if<Identifier>(&args[i].kind);
    if (id && id->name == "for" && i + 1 < args.size() && is_duration(args[i + 1])) {
      options_at = i;
      break;
    }
  }
  for (std::size_t i = 0; i < options_at; ++i) {
    const auto* id = std::get_if<Identifier>(&args[i].kind);
    if (!id) break;
    on_word(id->name);
  }
  return options_at;
}

ActionWords action_words(const DomainAction& action) {
  ActionWords w;
  w.options_at = for_each_leading_word(action, [&w](std::string_view word) { w.leading.push_back(word); });
  return w;
}

}  // namespace qorv::ast
