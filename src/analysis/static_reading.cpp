/*
 * Wraps the reader in free functions: a whole program is first cut down to pointers to its items,
 * and a single item is sorted by its kind.
 */
#include "analysis/static_reading.h"

#include "analysis/reader.h"

namespace qorv::analysis {

using reading::Reader;

StaticReading read_statically(std::span<const ast::TopLevelItem* const> items, const ast::CheckBlock* input) {
  return Reader(items, input).read();
}

StaticReading read_statically(const ast::Program& program, const ast::CheckBlock* input) {
  std::vector<const ast::TopLevelItem*> items;
  items.reserve(program.items.size());
  // Matched by address, so only that very check is left out, not an equal copy; functions give
  // null here and stay.
  for (const auto& item : program.items)
    if (!input || std::get_if<ast::CheckBlock>(&item) != input) items.push_back(&item);
  return read_statically(items, input);
}

bool may_matter_statically(const ast::TopLevelItem& item) {
  if (std::holds_alternative<ast::FunctionDef>(item)) return true;
  const auto* c = std::get_if<ast::CheckBlock>(&item);
  return c && Reader::may_matter(*c);
}

Bearing bearing_statically(const ast::TopLevelItem& item, CheckShape* shape) {
  // Returns before `shape` is touched: a function leaves it as the caller had it.
  if (std::holds_alternative<ast::FunctionDef>(item)) return Bearing::Whole;
  const auto* c = std::get_if<ast::CheckBlock>(&item);
  return c ? Reader::bearing(*c, shape) : Bearing::None;
}

}  // namespace qorv::analysis
