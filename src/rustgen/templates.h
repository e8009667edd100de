#pragma once
// The call-template table: for a cleaned call name and an argument count,
// the Rust text with numbered slots {0}, {1}, ... for the arguments. The
// rows are compiled in from templates.tsv, sorted by name.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace qorv::rustgen {

enum class ArgRule : std::uint8_t {
  Exact,    // exactly `count` arguments
  AtLeast,  // `count` or more
  Any,      // every count
  Other,    // every count that the name's other rows leave
};

// Conversion codes of a slot, a parameter or a result, from the prelude's
// types: 'T' text (impl Display or AsRef<str>; as a result: String), 'W' an
// owned String parameter, 'R' a &str parameter, 'N' f64, 'B' bool, 'V' any language value (impl QArg),
// 'a'..'h' the integer types i32 i64 u8 u16 u32 u64 usize isize, 'L' a list
// of values, 'S' a list of texts, 'D' a duration, '0' nothing, 'X' a value
// of the prelude's own types.
struct TemplateRow {
  std::string_view name;
  ArgRule rule;
  std::uint8_t count;
  std::string_view text;
  // One code per argument when the row is one call of a prelude function
  // with plain arguments ("_" with no arguments); empty for any other row,
  // which has no form that compiles for the language's values.
  std::string_view slots;
  char ret;
  // Per slot, '|' between them: the prelude type of a handle slot ('H' lent,
  // 'K' lent to a Borrow parameter, 'O' handed over), empty for the others.
  // A slot 'P' is a variable changed in place; a result 'H' is kept as a
  // handle.
  std::string_view handles = {};
};

// A prelude function whose parameters all take language values.
struct PreludeFn {
  std::string_view name;
  std::string_view params;  // one code per parameter
  char ret;
};

// The callable prelude function `name`, or null.
const PreludeFn* find_prelude_fn(std::string_view name);
// True when the prelude defines a top-level function or template name `name`.
bool prelude_defines(std::string_view name);

// The row of `name` for `count` arguments; null when the name has no row for
// that count (or no rows at all).
const TemplateRow* find_template(std::string_view name, std::size_t count);
// True when `name` has any row.
bool has_template(std::string_view name);
// True when a call written `name(...)` in a playbook has a template row.
bool call_has_template(std::string_view name);

}  // namespace qorv::rustgen
