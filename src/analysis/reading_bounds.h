#pragma once
// The bounds of the static reading (analysis/static_reading.h): how much
// it keeps, how deep and how long it reads, and why a value was not read.
#include <cstddef>

#include "facts/builtins.h"
#include "ir/instr.h"
#include "values/value.h"

namespace qorv::analysis::reading {

using vm::Ip;
using vm::List;
using vm::ListItems;
using vm::Object;
using vm::ValueResult;

// A build of the reading for the analysis fuzz target divides the sizes and
// the pool below by this, so no input (a value doubled turn after turn)
// nears the fuzzer's time-out under the sanitizer; the product keeps 1.
#ifndef QORV_READING_SHRINK
#define QORV_READING_SHRINK 1
#endif
constexpr std::size_t kShrink = QORV_READING_SHRINK;
static_assert(kShrink >= 1);

// More alternatives than this are folded into one list of them.
constexpr std::size_t kMaxAlternatives = 64;
// A value the reading keeps: at most this many nodes and text bytes.
constexpr std::size_t kMaxNodes = (std::size_t{1} << 20) / kShrink;
constexpr std::size_t kMaxBytes = (std::size_t{16} << 20) / kShrink;
// A builtin runs only when its result stays below this (see output_bound).
constexpr std::size_t kMaxBuiltinOutput = (std::size_t{16} << 20) / kShrink;
// Calls the reading follows one within another: as deep as the machine
// runs them (whose count holds the check's own frame), so a recursion the
// run can finish is read to its end.
constexpr std::size_t kMaxReadCalls = (ir::kMaxCallDepth - 1) / kShrink;
// Expression and block nesting, calls included: room for as many calls as
// the reading follows, each within a few branches and operators.
constexpr int kMaxDepth = 8 * static_cast<int>(kMaxReadCalls);
// The stack a call's reading needs left to go on where it is: below it the
// call is read on a new stack of kDeepStack bytes. A block with
// less than kStackFloor left is not read (depth), whatever its nesting.
constexpr std::size_t kStackRoom = std::size_t{4} << 20;
constexpr std::size_t kDeepStack = std::size_t{64} << 20;
constexpr std::size_t kStackFloor = std::size_t{1} << 20;
// Work: each item (check or function) may spend a base, more for each node
// of its body and of the functions it may call, and each byte of its
// source; past that it draws on one pool shared by the whole program, at
// most half of what the pool then holds. So a large item cannot starve a
// later one (a long loop given up leaves the next check room to follow a
// recursion as deep as the run makes calls), and the reading of any
// program is bounded by its size. A unit is about one value compared or node visited,
// or 16 bytes copied; a builtin is charged every byte it may read and make.
constexpr std::size_t kItemBase = 20'000;
constexpr std::size_t kWorkPerNode = 64;
constexpr std::size_t kPool = 4'000'000 / kShrink;
// Rounds that carry parameters, results and `keep`s from one body to
// another; a reading that has not settled by then is not read.
constexpr int kRounds = 8;
// Turns of a loop followed before what it changes is given up (not read),
// and turns of a loop whose condition the source fixes followed one by one.
constexpr int kMaxTurns = 8;
constexpr std::size_t kMaxUnrolled = 4096;

// Why a value was not read.
constexpr const char* kWhyBudget = "the reading's work allowance ran out before it";
constexpr const char* kWhyDepth = "it is nested or called deeper than the reading follows";
constexpr const char* kWhyLarge = "it holds a value larger than the reading keeps";
constexpr const char* kWhyLoop = "it changes on every turn of a loop the reading cannot count";
constexpr const char* kWhyConstruct = "it is computed in a way the reading does not follow";
constexpr const char* kWhySettle = "it passes between checks and functions in more steps than the reading follows";
constexpr const char* kWhyMany = "it may be one of more combinations than the reading computes";
constexpr const char* kWhyRecursion = "it comes from a call that calls itself with the same arguments";

using facts::Growth;

}  // namespace qorv::analysis::reading
