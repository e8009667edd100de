#include "sema/pass2_kinetic.h"

#include <array>
#include <cstddef>
#include <type_traits>
#include <variant>

namespace qorv::sema {
namespace {

constexpr std::string_view kKineticVerbs[] = {
#define QORV_KINETIC_VERB(w) w,
#include "support/kinetic_verbs.def"
#undef QORV_KINETIC_VERB
};

template <class T, std::size_t I = 0>
constexpr std::size_t module_index() {
  if constexpr (std::is_same_v<std::variant_alternative_t<I, ast::DomainModule>, T>) return I;
  else return module_index<T, I + 1>();
}

struct ModuleVerb {
  std::size_t module;
  std::string_view verb;
};

constexpr ModuleVerb kModuleVerbs[] = {
#define QORV_MODULE_KINETIC_VERB(m, w) {module_index<ast::domain::m>(), w},
#include "support/module_kinetic_verbs.def"
#undef QORV_MODULE_KINETIC_VERB
};

}  // namespace

bool is_kinetic_verb(std::string_view verb) {
  for (auto v : kKineticVerbs)
    if (v == verb) return true;
  return false;
}

bool is_kinetic_domain_action(const ast::DomainModule& module, std::string_view verb) {
  if (is_kinetic_verb(verb)) return true;
  for (const auto& mv : kModuleVerbs)
    if (mv.module == module.index() && mv.verb == verb) return true;
  return false;
}

std::string action_text(const ast::DomainAction& action) {
  std::string s(ast::display(action.module));
  s += ' ';
  s += action.verb;
  return s;
}

void KineticSafetyChecker::action(const ast::DomainAction& a) {
  // The guard refuses every domain action outside `do`, whatever its verb,
  // so the check flags every one: what it passes, run performs.
  if (!in_do) errors.push_back(SemaError{KineticOutsideDo{action_text(a)}, a.span});
}

}  // namespace qorv::sema
