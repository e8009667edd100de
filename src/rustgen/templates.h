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

struct TemplateRow {
  std::string_view name;
  ArgRule rule;
  std::uint8_t count;
  std::uint8_t family;  // index into template_families()
  std::string_view text;
};

std::span<const TemplateRow> template_rows();
std::span<const std::string_view> template_families();

// The row of `name` for `count` arguments; null when the name has no row for
// that count (or no rows at all).
const TemplateRow* find_template(std::string_view name, std::size_t count);
// True when `name` has any row.
bool has_template(std::string_view name);

}  // namespace qorv::rustgen
