#include "rustgen/templates.h"

#include <algorithm>
#include <array>
#include <string>

#include "rustgen/rustgen.h"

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
  auto [lo, hi] = std::equal_range(kRows.begin(), kRows.end(), TemplateRow{name, ArgRule::Any, 0, 0, {}, {}, 'X'},
                                   [](const TemplateRow& a, const TemplateRow& b) { return a.name < b.name; });
  return {lo, hi};
}

}  // namespace

std::span<const TemplateRow> template_rows() { return kRows; }
std::span<const std::string_view> template_families() { return kFamilies; }

const PreludeFn* find_prelude_fn(std::string_view name) {
  auto it = std::lower_bound(kFunctions.begin(), kFunctions.end(), name,
                             [](const PreludeFn& f, std::string_view n) { return f.name < n; });
  return it != kFunctions.end() && it->name == name ? &*it : nullptr;
}

bool prelude_defines(std::string_view name) {
  return find_prelude_fn(name) != nullptr || has_template(name) ||
         prelude_text().find("\nfn " + std::string(name) + "(") != std::string_view::npos ||
         prelude_text().find("\nfn " + std::string(name) + "<") != std::string_view::npos;
}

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
