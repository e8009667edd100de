/*
 * Yields a span of no cases, with no storage behind it.
 */
#include "vm/stdlib.h"

namespace qorv::vm::stdlib {

std::span<const BuiltinCase> time_log_cases() { return {}; }

}  // namespace qorv::vm::stdlib
