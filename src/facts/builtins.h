#pragma once
// The builtins' facts (builtins.def) as constant data: the registry of names
// (ir), the machine's effect checks and cost table (vm) and the static
// reading's folding (analysis) read them here. Everything is indexed by id,
// so nothing on a hot path looks a name up.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qorv::facts {

// What a builtin does outside the process.
enum class Effect : std::uint8_t {
  Pure,         // computes from its arguments alone
  Time,         // reads the clock
  Random,       // draws from the random source
  Output,       // prints a line to the run's output
  Streams,      // writes the process's standard error itself
  Environment,  // reads the process's environment or working directory
  ReadsFiles,   // reads files or their metadata
  Write,        // creates or changes a file's contents
  Move,
  Delete,
  Link,
  Chmod,
  TempFile,  // creates a file under a name partly its own
  Processes,
  Network,
};

// Whether an effect writes, moves, deletes, links or changes permissions.
constexpr bool changes_files(Effect e) { return e >= Effect::Write && e <= Effect::TempFile; }
// Whether a builtin with this effect looks at or changes anything outside
// the run: the process's streams, environment, files, processes, network.
constexpr bool reaches_outside(Effect e) { return e >= Effect::Streams; }

// How a pure builtin's result may grow with its arguments (the static
// reading's bound before it folds a call); None: never folded.
enum class Growth : std::uint8_t {
  None,
  Linear,        // at most four times the arguments' bytes
  Escape,        // at most eight times (an entity or an escape per byte)
  Join,          // the list's items joined by the separator
  Replace,       // every byte of the text may become the replacement
  RegexReplace,  // the same, with a template that may repeat the match
  Captures,      // a group per byte of the pattern, each up to the text
  Repeat,        // the text as many times as the count says
};

// What one call charges the run's budget, by the builtin's cost class: see
// vm/stdlib.h for what each charges.
enum class Cost : std::uint8_t {
  Linear,    // every argument and the result
  Flat,      // one unit: reads a position or a key, whatever the sizes
  Tail,      // the arguments after the first (a container only looked into)
  Copy,      // Tail, plus the first argument when its storage is shared: the call copies it
  Sort,      // Linear, plus n log n comparisons of the first argument's items (as items)
  Pairwise,  // the product of the first two texts' sizes (a table of them, as bytes)
  Square,    // the square of the first text's size (as bytes)
  Pattern,   // Linear, plus the pattern's parse; the builtin pays for the
             // programs it compiles to once it knows their size
};
struct CostRow {
  Cost cost = Cost::Linear;
  std::uint16_t bytes = 16;  // units per KiB of text
  std::uint16_t items = 32;  // units per 64 list items or object entries
};

struct Builtin {
  std::string_view name;  // the canonical name (the first of an id)
  std::uint16_t id = 0;
  std::uint8_t arity = 0;
  Effect effect = Effect::Pure;
  std::uint8_t path_args = 0;  // bit i: argument i names a path the builtin changes
  Growth growth = Growth::None;
  CostRow cost;
  bool has_case = true;  // false: the id has no case and the call answers null
};

// Whether the static reading may fold a call: deterministic, no effect.
constexpr bool is_pure(const Builtin& b) { return b.effect == Effect::Pure && b.growth != Growth::None; }

// Every id with a name, in id order.
inline constexpr Builtin kBuiltins[] = {
#define BUILTIN(n, i, a, e, p, g, c, by, it) \
  {#n, i, a, Effect::e, p, Growth::g, CostRow{Cost::c, by, it}, true},
#define BUILTIN_NOCASE(n, i, a) {#n, i, a, Effect::Pure, 0, Growth::None, CostRow{}, false},
#include "facts/builtins.def"
};

struct Alias {
  std::string_view name;
  std::uint16_t id;
};
inline constexpr Alias kAliases[] = {
#define BUILTIN(...)
#define BUILTIN_ALIAS(n, i) {#n, i},
#include "facts/builtins.def"
};

struct Unnamed {
  std::uint16_t id;
  std::uint8_t arity;
};
inline constexpr Unnamed kUnnamed[] = {
#define BUILTIN(...)
#define BUILTIN_UNNAMED(i, a) {i, a},
#include "facts/builtins.def"
};

// Ids 0 .. kIdLimit - 1 may have a row; every id above has none.
inline constexpr std::size_t kIdLimit = std::size(kBuiltins) == 0 ? 0 : kBuiltins[std::size(kBuiltins) - 1].id + 1u;

// Every name the registry knows: one per row, and the aliases.
inline constexpr std::size_t kNameCount = std::size(kBuiltins) + std::size(kAliases);

namespace detail {
inline constexpr std::array<std::int16_t, kIdLimit> kRowOf = [] {
  std::array<std::int16_t, kIdLimit> t{};
  t.fill(-1);
  for (std::size_t i = 0; i < std::size(kBuiltins); ++i) t[kBuiltins[i].id] = static_cast<std::int16_t>(i);
  return t;
}();
}  // namespace detail

// The row of an id; null for an id no name reaches.
constexpr const Builtin* builtin(std::uint16_t id) {
  if (id >= kIdLimit) return nullptr;
  const std::int16_t at = detail::kRowOf[id];
  return at < 0 ? nullptr : &kBuiltins[static_cast<std::size_t>(at)];
}

// The arity of an id: its row's, an unnamed id's, 0 for any other.
constexpr std::uint8_t arity(std::uint16_t id) {
  if (const Builtin* b = builtin(id)) return b->arity;
  for (const Unnamed& u : kUnnamed)
    if (u.id == id) return u.arity;
  return 0;
}

// The id of a name at compile time (the table's own checks and the tables
// keyed by name elsewhere); kNoBuiltin for a name no row has. At run time
// the registry (ir/builtins.h) answers by hash.
inline constexpr std::uint16_t kNoBuiltin = 0xFFFF;
constexpr std::uint16_t id_named(std::string_view name) {
  for (const Builtin& b : kBuiltins)
    if (b.name == name) return b.id;
  for (const Alias& a : kAliases)
    if (a.name == name) return a.id;
  return kNoBuiltin;
}

}  // namespace qorv::facts
