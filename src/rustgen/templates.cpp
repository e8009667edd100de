#include "rustgen/templates.h"

#include <algorithm>
#include <array>

namespace qorv::rustgen {
namespace {
#include "rustgen/templates.inc"

constexpr bool sorted_by_name() {
  for (std::size_t i = 1; i < kRows.size(); ++i)
    if (kRows[i - 1].name > kRows[i].name) return false;
  return true;
}
static_assert(sorted_by_name());

std::span<const TemplateRow> rows_of(std::string_view name) {
  auto [lo, hi] = std::equal_range(kRows.begin(), kRows.end(), TemplateRow{name, ArgRule::Any, 0, 0, {}},
                                   [](const TemplateRow& a, const TemplateRow& b) { return a.name < b.name; });
  return {lo, hi};
}

}  // namespace

std::span<const TemplateRow> template_rows() { return kRows; }
std::span<const std::string_view> template_families() { return kFamilies; }

bool has_template(std::string_view name) { return !rows_of(name).empty(); }

const TemplateRow* find_template(std::string_view name, std::size_t count) {
  const TemplateRow* other = nullptr;
  for (const auto& row : rows_of(name)) {
    switch (row.rule) {
      case ArgRule::Exact:
        if (count == row.count) return &row;
        break;
      case ArgRule::AtLeast:
        if (count >= row.count) return &row;
        break;
      case ArgRule::Any:
        return &row;
      case ArgRule::Other:
        other = &row;
        break;
    }
  }
  return other;
}

}  // namespace qorv::rustgen
