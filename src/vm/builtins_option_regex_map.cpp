#include "vm/stdlib.h"

namespace qorv::vm::stdlib {

std::span<const BuiltinCase> option_regex_map_cases() { return {}; }

}  // namespace qorv::vm::stdlib
