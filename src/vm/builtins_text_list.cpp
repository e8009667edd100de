/*
 * Hands back an empty span: a caller iterating it finds nothing.
 */
#include "vm/stdlib.h"

namespace qorv::vm::stdlib {

std::span<const BuiltinCase> text_list_cases() { return {}; }

}  // namespace qorv::vm::stdlib
