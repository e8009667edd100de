#pragma once
// The refusal texts, one function per row of gate/refusals.def: each takes
// its parameters in the row's order and formats the row's text (the count of
// arguments is checked when the caller compiles).
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace qorv::gate::refusals {

#define QORV_REFUSAL(name, params, text)                        \
  inline constexpr std::string_view name##_text = text;         \
  template <class... A>                                         \
  std::string name(const A&... a) {                             \
    return fmt::format(name##_text, a...);                      \
  }
#include "gate/refusals.def"
#undef QORV_REFUSAL

}  // namespace qorv::gate::refusals
