#pragma once
// Kinetic actions at run time: which module verbs change the state of a
// tool, and whether an action names anything to act on.
#include <span>
#include <string>
#include <string_view>

#include "values/value.h"

namespace qorv::vm {

// Whether the verb changes state on that module: the facts table's answer,
// verbs folded (`Block`, fullwidth `ｂｌｏｃｋ` and `block` alike).
bool is_kinetic_action(std::string_view module, std::string_view verb);

// Whether any argument is a target: a value other than null, or a list that
// holds one at any depth. No arguments, nulls and lists of nothing but
// nulls name no target.
bool has_target(std::span<const Value> args);

// The refusal text of a kinetic action without a target.
std::string no_target_message(std::string_view module, std::string_view action);

}  // namespace qorv::vm
