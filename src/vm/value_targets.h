#pragma once
// What the guard counts as the targets of an action's argument values.
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "vm/value.h"

namespace qorv::vm {

// The targets of argument values as the guard counts them at the action (the
// rule of intent/targets.h): lists and objects walked alike, a shared one
// once, null names nothing, each word of a text one target and a range its
// size, any other value one target under its display text.
void for_each_value_target(std::span<const Value> values,
                           const std::function<void(std::string_view target, std::uint64_t count)>& add);

}  // namespace qorv::vm
