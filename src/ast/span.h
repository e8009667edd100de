#pragma once
// The tree's name for the source span, which lives below the lexer.
#include "source/span.h"

namespace qorv::ast {
using source::Span;
}  // namespace qorv::ast
