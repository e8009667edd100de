/*
 * Maps domain module and verb variants to their display words by variant index, and turns a
 * run-time index back into a module variant through a table of makers.
 */
#include "ast/action.h"

#include <utility>

namespace qorv::ast {
namespace {

template <std::size_t... I>
constexpr auto module_makers(std::index_sequence<I...>) {
  // std::in_place_index needs a compile-time constant, so each index gets its own captureless
  // lambda and the run-time index only picks one.
  return std::array<DomainModule (*)(), sizeof...(I)>{
      +[]() -> DomainModule { return DomainModule(std::in_place_index<I>); }...};
}

}  // namespace

std::string_view display(const DomainModule& m) {
  // Other must return here: its index 35 is one past the end of the display table. The view points
  // into `m`.
  if (const auto* other = std::get_if<domain::Other>(&m)) return other->text;
  return kDomainModuleDisplay[m.index()];
}
std::string to_string(const DomainModule& m) { return std::string(display(m)); }

DomainModule domain_module_from_index(std::size_t index) {
  static constexpr auto kMakers = module_makers(std::make_index_sequence<kDomainModuleWords>{});
  if (index < kMakers.size()) return kMakers[index]();
  return domain::Other{};
}

std::string_view display(const NerithVerb& v) {
  if (const auto* custom = std::get_if<nerith::Custom>(&v)) return custom->text;
  return kNerithVerbDisplay[v.index()];
}
std::string to_string(const NerithVerb& v) { return std::string(display(v)); }

}  // namespace qorv::ast
