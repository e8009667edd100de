#pragma once
// The tree's name for the span's debug rendering.
#include "ast/span.h"
#include "source/span_debug.h"

namespace qorv::ast {
using source::write_debug;
}  // namespace qorv::ast
