#pragma once
// Kinetic actions at run time: which module verbs change the state of a
// tool. Whether an action names anything to act on is the gate's to judge.
#include <string_view>

namespace qorv::vm {

// Whether the verb changes state on that module: the facts table's answer,
// verbs folded (`Block`, fullwidth `ｂｌｏｃｋ` and `block` alike).
bool is_kinetic_action(std::string_view module, std::string_view verb);

}  // namespace qorv::vm
