#pragma once
// What the arguments of a playbook's domain actions may hold, read from the
// source without running it, so `guard` can find the protected targets that
// the machine's guard will refuse: literals, and values the source fixes
// through names (`set`, `change`, `keep`), loop items, `define` parameters
// and results, operators, interpolation and the builtins that only compute.
// Each branch and loop is followed on every way it may go, so a value any
// way may give counts; a loop or branch whose condition the source fixes is
// followed the one way it goes, turn by turn. A way ends where the run
// leaves it (`return`, `stop`, `break`): what follows is not read.
//
// Every value read is one of three: known (its alternatives are all it can
// be), from run-time input (event data, arguments, the clock, files, ...:
// the machine's guard judges it), or not read (a bound of the reading was
// reached, or a construct it does not follow). "Not read" is never dropped:
// it is reported, with why.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ast/item.h"
#include "gate/readers.h"
#include "values/value.h"

namespace qorv::analysis {

using vm::Value;

// What a reading may lack. `unread`: why the reading could not read all of
// it (null when it did).
struct Gap {
  bool input = false;
  const char* unread = nullptr;
  bool complete() const { return !input && !unread; }
  friend bool operator==(const Gap&, const Gap&) = default;
};

// What the source fixes of a value the run gives in part, on one way the
// run may take: a list or an object whose nulls stand for the run's parts
// (every value of that way holds its other items, keys and fields), or a
// text whose fixed `pieces` come in this order with a run-time part between
// each two (`"{r} 10.1.2.3"`: "", " 10.1.2.3"). `replaceable`: the same
// container with the fixed values a run-time part may replace left in
// (`map_extend` of a fixed map with one the run gives): counted as targets,
// never judged, since some run replaces them; null when there are none.
// `marked`: each null the container holds at its top stands for one
// run-time value (a literal's item or field), nothing else.
struct PartlyKnown {
  Value container;  // null for a text
  std::vector<std::string> pieces;
  Value replaceable;
  bool marked = false;
  friend bool operator==(const PartlyKnown&, const PartlyKnown&) = default;
};

// `values`: what the argument may be, each alone. Unless `exact`, a value
// may hold more than the argument will (a list of the alternatives, null
// for an unknown part): good for finding targets, not for computing with.
// `gap`: what the values may lack. `partly`: with `gap.input`, what the
// source fixes of the values the run gives, a way each.
struct StaticArgument {
  const ast::DomainAction* action;
  const ast::Expr* arg;
  std::vector<Value> values;
  bool exact = false;
  Gap gap;
  std::vector<PartlyKnown> partly;
};
struct StaticFileCall {
  const ast::FunctionCall* call;
  std::uint16_t builtin;
  std::vector<std::vector<Value>> args;  // what each argument may be; empty: unknown
};
// The distinct targets a check's actions may name, counted as the guard
// counts them at run time (every action the check runs, in its own body
// and in the functions it calls, each target by its standard form): never
// fewer than the run will count. A value from run-time input counts one
// target each time an action is reached with it. Only a lower bound when
// `gap` is not complete: `gap.input`, such a value is reached on turns of a
// loop the source does not count.
struct CheckTargets {
  const ast::CheckBlock* check;
  std::uint64_t count = 0;
  Gap gap;
  bool acts = false;  // some action was reached
  // What a bound on the check is judged by: nullopt where the reading could
  // not count (`gap.unread`). Past run-time turns alone (`gap.input`) the
  // count still holds what the source fixes, so a bound it passes is passed
  // on some way, as a complete count's is; within one the run judges the rest.
  std::optional<std::uint64_t> judged_count() const {
    if (gap.unread) return std::nullopt;
    return count;
  }
};
struct StaticReading {
  std::vector<StaticArgument> arguments;  // in source order
  // Actions written without arguments that the reading reached (or could
  // not rule out), in source order: their verdict needs no value.
  std::vector<const ast::DomainAction*> bare_actions;
  std::vector<StaticFileCall> file_calls;
  std::vector<CheckTargets> checks;  // the checks read, in source order
};
// `input`: a check whose `keep`s are run-time input (an event's context)
// rather than values to read; it is not read itself.
StaticReading read_statically(const ast::Program& program, const ast::CheckBlock* input = nullptr);
// The same over some of a program's items: its checks and functions among
// them are read as the whole program's would be, so the items left out must
// be ones may_matter_statically() calls idle.
StaticReading read_statically(std::span<const ast::TopLevelItem* const> items, const ast::CheckBlock* input = nullptr);
// Whether a top-level item can change what the reading finds: a function,
// or a check that acts, changes files, writes a global name or calls a
// function.
bool may_matter_statically(const ast::TopLevelItem& item);

// How a top-level item bears on the reading: nothing can be found in or
// through it (`None`); a check that acts but neither calls a function nor
// writes a global (`Alone`), whose reading by itself (read_alone()) is the
// one the whole program's gives it as long as no global is written before
// it; a check that calls functions and writes no global (`Calls`), for
// read_calls() to tell; or it is to be read with the program (`Whole`).
enum class Bearing : std::uint8_t { None, Alone, Calls, Whole };
// What bearing_statically() found of a check, so read_alone() and
// read_calls() need not walk it again: the count of its nodes (its
// allowance comes from it), whether it acts or writes a global, and the
// names it calls that are not builtins.
struct CheckShape {
  std::size_t nodes = 0;
  bool acts = false;
  bool writes_global = false;
  std::vector<std::string_view> calls;
};
Bearing bearing_statically(const ast::TopLevelItem& item, CheckShape* shape = nullptr);
// The reading of an `Alone` check by itself; nullopt when it needs more
// than its own allowance (the pool the program's items share) or is cut
// short: it is then to be read with the program.
// What the readings of one program's checks by themselves share: the
// target words of the texts they read.
class AloneCache {
 public:
  AloneCache();
  ~AloneCache();
  AloneCache(const AloneCache&) = delete;
  AloneCache& operator=(const AloneCache&) = delete;
  struct Words;
  Words& words() { return *words_; }
  // The readings of target texts the readings made, by kind and text: the
  // gate's judgement of the same texts takes them from here.
  gate::TargetReads& target_reads();
  // A function the checks after it may call; the caller keeps the item as
  // long as the cache. `Computes`: it neither acts nor writes a global;
  // `Acts`: it acts and writes no global; `Global`: it writes a global name.
  // `Void`: a check read by itself reached an earlier function of this
  // name, which this one replaces (the last `define` of a name is the one
  // every call runs): the readings by themselves so far do not hold.
  enum class Defined : std::uint8_t { Computes, Acts, Global, Void };
  Defined define(const ast::TopLevelItem& function);
  // A `Computes` function may be let go by the caller (park()): the cache
  // keeps what the reading needs of it (its name, what it calls,
  // its size and its place) and asks `reparse` for its tree again when a
  // check's reading first reaches it. A tree so given back, or handed to
  // define(), must live until forget_calls() (the readings of calls name a
  // function by its tree's address) or the cache's end; null (the place no
  // longer reads as that function) sends the check to the program's
  // reading and fails reparse_failed().
  using Reparse = std::function<const ast::FunctionDef*(ast::Span)>;
  void park(const ast::FunctionDef& function);
  void set_reparse(Reparse reparse);
  // The readings of calls kept so far are let go: the trees parked since
  // may be freed.
  void forget_calls();
  bool keeps_calls() const;
  bool reparse_failed() const;
  struct Functions;
  Functions& functions() { return *functions_; }
  // Where the readings by themselves are made: each fills the tables of
  // the one before it rather than making and freeing its own, and is held
  // here, not moved from step to step, until the next.
  StaticReading& reading() { return reading_; }

 private:
  std::unique_ptr<Words> words_;
  std::unique_ptr<Functions> functions_;
  StaticReading reading_;
};
// `shape`: what bearing_statically() found of the check, if it was asked.
// The reading is the cache's (AloneCache::reading()), good until its next
// reading; the caller may change it.
StaticReading* read_alone(const ast::TopLevelItem& check, AloneCache& cache, const CheckShape* shape = nullptr);
// A check of bearing `Calls` after the functions defined so far (define()):
// `None` when it acts on nothing and calls only functions that act on
// nothing and write no global; `Alone` with its reading when what it may
// call is all defined already and acts on nothing, read with the readings
// of calls by argument that earlier checks made; `Whole` otherwise (a
// function not yet defined, one that acts or writes a global, a reading
// past its own allowance): it is to be read with the program.
// `reading`: the cache's, as read_alone() gives it; null unless `Alone`.
struct CallsReading {
  Bearing bearing;
  StaticReading* reading = nullptr;
};
CallsReading read_calls(const ast::TopLevelItem& check, AloneCache& cache, CheckShape* shape = nullptr);

}  // namespace qorv::analysis
