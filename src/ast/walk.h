#pragma once
// Walking statement lists.
#include <variant>
#include <vector>

#include "ast/stmt.h"

namespace qorv::ast {

// Calls f with each statement list directly inside `s`: a when's body and
// its otherwise part, the bodies of do, each and while, and a try's two parts.
template <class F>
void for_each_nested_body(const Statement& s, F&& f) {
  const auto& k = s.kind;
  if (const auto* w = std::get_if<WhenBlock>(&k)) {
    f(w->body);
    if (w->otherwise) f(*w->otherwise);
  } else if (const auto* d = std::get_if<DoBlock>(&k)) {
    f(d->body);
  } else if (const auto* e = std::get_if<EachLoop>(&k)) {
    f(e->body);
  } else if (const auto* wl = std::get_if<WhileLoop>(&k)) {
    f(wl->body);
  } else if (const auto* t = std::get_if<TryCatch>(&k)) {
    f(t->try_body);
    f(t->catch_body);
  }
}

}  // namespace qorv::ast
