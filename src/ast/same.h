#pragma once
// Structural equality of syntax trees that ignores source spans: two parses
// of differently laid out text that mean the same program compare equal.
#include "ast/item.h"

namespace qorv::ast {

bool same_statement(const Statement& a, const Statement& b);
bool same_item(const TopLevelItem& a, const TopLevelItem& b);

}  // namespace qorv::ast
