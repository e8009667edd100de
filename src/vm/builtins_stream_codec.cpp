/*
 * Supplies an empty span, so this group adds no builtin cases.
 */
#include "vm/stdlib.h"

namespace qorv::vm::stdlib {

std::span<const BuiltinCase> stream_codec_cases() { return {}; }

}  // namespace qorv::vm::stdlib
