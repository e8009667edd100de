/*
 * Hands back an empty span of cases, so iterating it visits nothing.
 */
#include "vm/stdlib.h"

namespace qorv::vm::stdlib {

std::span<const BuiltinCase> data_format_cases() { return {}; }

}  // namespace qorv::vm::stdlib
