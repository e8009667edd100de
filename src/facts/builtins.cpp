#include "facts/builtins.h"

namespace qorv::facts {
namespace {

// The table's own rules, checked once when it is built.
constexpr bool ids_ascend() {
  for (std::size_t i = 1; i < std::size(kBuiltins); ++i)
    if (kBuiltins[i - 1].id >= kBuiltins[i].id) return false;
  return true;
}
static_assert(ids_ascend(), "builtin rows out of id order, or an id twice");

// A builtin is folded exactly when it is pure (a pure one with no case is
// nothing to fold); what it changes names its paths.
constexpr bool columns_agree() {
  for (const Builtin& b : kBuiltins) {
    if ((b.effect == Effect::Pure && b.has_case) != (b.growth != Growth::None)) return false;
    if (b.path_args != 0 && !changes_files(b.effect)) return false;
    if (changes_files(b.effect) && b.effect != Effect::TempFile && b.path_args == 0) return false;
  }
  return true;
}
static_assert(columns_agree(), "a builtin's growth, effect and path arguments disagree");

constexpr bool others_name_rows() {
  for (const Alias& a : kAliases)
    if (builtin(a.id) == nullptr) return false;
  for (const Unnamed& u : kUnnamed)
    if (builtin(u.id) != nullptr) return false;
  return true;
}
static_assert(others_name_rows(), "an alias names an id without a row, or an unnamed id has one");

}  // namespace

}  // namespace qorv::facts
