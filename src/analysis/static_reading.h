#pragma once
// What the arguments of a playbook's domain actions may hold, read from the
// source without running it, so `guard` can find the protected targets that
// the machine's guard will refuse: literals, and values the source fixes
// through names (`set`, `change`, `keep`), loop items, `define` parameters
// and results, operators, interpolation and the builtins that only compute
// (hex_decode, replace, json_read, ...). Each branch and loop is followed
// on every way it may go, so a value any way may give counts.
//
// The reading is bounded: a fixed number of alternatives per name (more are
// folded into one list), small values only, a step budget. What it cannot
// know it leaves out; the machine's guard still judges every action.
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "ast/item.h"
#include "vm/value.h"

namespace qorv::analysis {

using vm::Value;

// `values`: what the argument may be, each alone; empty when nothing is
// known. Unless `exact`, a value may hold more than the argument will (a
// list of the alternatives, null for an unknown part): good for finding
// targets, not for counting them.
using StaticArgumentFn = std::function<void(const ast::DomainAction& action, const ast::Expr& arg,
                                            std::span<const Value> values, bool exact)>;

// Calls `f` once for each argument of each domain action of the program's
// checks and functions, in source order.
void for_each_static_argument(const ast::Program& program, const StaticArgumentFn& f);

// The same reading, with the calls of builtins that change files as well.
struct StaticArgument {
  const ast::DomainAction* action;
  const ast::Expr* arg;
  std::vector<Value> values;
  bool exact = false;
};
struct StaticFileCall {
  const ast::FunctionCall* call;
  std::uint16_t builtin;
  std::vector<std::vector<Value>> args;  // what each argument may be; empty: unknown
};
struct StaticReading {
  std::vector<StaticArgument> arguments;  // in source order
  std::vector<StaticFileCall> file_calls;
};
StaticReading read_statically(const ast::Program& program);
// The same over some of a program's items: its checks and functions among
// them are read as the whole program's would be, so the items left out must
// be ones may_matter_statically() calls idle.
StaticReading read_statically(std::span<const ast::TopLevelItem* const> items);
// Whether a top-level item can change what the reading finds: a function,
// or a check that acts, changes files, writes a global name or calls a
// function.
bool may_matter_statically(const ast::TopLevelItem& item);

}  // namespace qorv::analysis
