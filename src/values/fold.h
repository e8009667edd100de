#pragma once
// What a reading of the source may ask of the builtin library without
// running a playbook: which builtins change files, and the result of one
// that only computes.
#include <cstdint>
#include <optional>
#include <span>

#include "values/value.h"

namespace qorv::vm {

// Whether the builtin opens, writes, moves or removes files (the static
// reading judges such a call as it judges an action).
bool changes_files(std::uint16_t builtin);

// The builtin's result on these arguments, with nothing shown and the clock
// at zero, when what the machine charges for the call's arguments and result
// is no more than `allowance` units; `paid` learns that charge. Meant for
// builtins that only compute; nullopt when the call would cost more.
std::optional<Value> fold_builtin(std::uint16_t builtin, std::span<const Value> args, std::uint64_t allowance,
                                  std::uint64_t& paid);

}  // namespace qorv::vm
