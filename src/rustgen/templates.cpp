#include "rustgen/templates.h"

#include <algorithm>
#include <array>
#include <string>
#include <unordered_map>
#include <unordered_set>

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

// Every call of a playbook asks, often twice: a hash of the names, read
// once, answers without a search of the table.
std::span<const TemplateRow> rows_of(std::string_view name) {
  static const auto by_name = [] {
    std::unordered_map<std::string_view, std::span<const TemplateRow>> out;
    for (std::size_t i = 0; i < kRows.size();) {
      std::size_t j = i;
      while (j < kRows.size() && kRows[j].name == kRows[i].name) ++j;
      out.emplace(kRows[i].name, std::span<const TemplateRow>(kRows.data() + i, j - i));
      i = j;
    }
    return out;
  }();
  const auto it = by_name.find(name);
  return it == by_name.end() ? std::span<const TemplateRow>() : it->second;
}

}  // namespace

const PreludeFn* find_prelude_fn(std::string_view name) {
  static const auto by_name = [] {
    std::unordered_map<std::string_view, const PreludeFn*> out;
    for (const auto& f : kFunctions) out.emplace(f.name, &f);
    return out;
  }();
  const auto it = by_name.find(name);
  return it == by_name.end() ? nullptr : it->second;
}

namespace {

// The names the prelude and the gate define at the top level (functions,
// constants, statics, unit structs), and the standard constructors, read
// once: every variable and function name of a playbook is checked against
// them, since a binding of such a name would read as a pattern or hide it.
const std::unordered_set<std::string_view>& prelude_fn_names() {
  static const std::unordered_set<std::string_view> names = [] {
    std::unordered_set<std::string_view> out{"Some", "None", "Ok", "Err"};
    for (const std::string_view text : {prelude_text(), gate_text()}) {
      for (const std::string_view kw : {"\nfn ", "\npub fn ", "\nconst ", "\nstatic ", "\nstruct ", "\npub struct "}) {
        for (std::size_t at = text.find(kw); at != std::string_view::npos; at = text.find(kw, at + 1)) {
          const std::size_t start = at + kw.size();
          const std::size_t end = text.find_first_of("(<:;{ \n", start);
          if (end == std::string_view::npos || end == start) continue;
          out.insert(text.substr(start, end - start));
        }
      }
    }
    return out;
  }();
  return names;
}

}  // namespace

bool prelude_defines(std::string_view name) {
  return find_prelude_fn(name) != nullptr || has_template(name) || prelude_fn_names().contains(name);
}

bool has_template(std::string_view name) { return !rows_of(name).empty(); }

bool call_has_template(std::string_view name) { return has_template(sanitize_ident(name)); }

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
