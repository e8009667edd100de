#pragma once
// What the source fixes of a domain action's arguments before anything
// runs, read the same way by the compiler and by the static reading: the
// bare words it begins with (marker words such as `ip` or `host`, or names)
// and where its options begin (`for 2 hours`).
#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

#include "ast/stmt.h"

namespace qorv::ast {

struct ActionWords {
  std::vector<std::string_view> leading;  // bare identifiers before the first other argument or the options
  std::size_t options_at = 0;             // the first argument that is an option; the count when none
};
ActionWords action_words(const DomainAction& action);
// The same without a list, for a caller that asks action after action:
// each leading word in turn; returns where the options begin.
std::size_t for_each_leading_word(const DomainAction& action, const std::function<void(std::string_view)>& on_word);

}  // namespace qorv::ast
