#pragma once
// Scoped name -> type bindings of the type pass.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "ast/types.h"
#include "sema/name_map.h"

namespace qorv::sema {

// Types are borrowed: every type the pass binds is either an annotation in
// the tree being checked or one of the checker's own constants, both of
// which outlive the environment. Copying types per use would make a long
// program with a large annotation quadratic.
struct Binding {
  const ast::QorvType* type = nullptr;
  bool constant = false;
};

// Each name keeps its own stack of shadowing bindings, so a lookup costs the
// same at any nesting depth; each scope remembers which names it entered.
class TypeEnv {
 public:
  void push_scope() { scope_starts_.push_back(pushed_.size()); }
  // Inline for the commonest scope, one that bound nothing (a `when` or
  // `do` body of actions and alerts).
  void pop_scope() {
    if (!scope_starts_.empty() && scope_starts_.back() == pushed_.size() && !pushed_.empty())
      scope_starts_.pop_back();
    else
      pop_bindings();
  }
  std::size_t depth() const { return scope_starts_.size(); }

  // Enters the binding in the innermost scope, replacing one of the same name
  // there; without any scope the binding is dropped.
  void define(std::string_view name, const ast::QorvType& type, bool constant);
  // Innermost binding of the name.
  std::optional<Binding> lookup(std::string_view name) const;

 private:
  void pop_bindings();
  struct Entry {
    std::size_t depth;
    Binding binding;
  };
  // Once no binding is live, a table of more names than this is emptied,
  // so a long program of items with names of their own does not pile up
  // every name it ever bound.
  static constexpr std::size_t kForgetPast = 4096;
  NameMap<std::vector<Entry>> names_;
  // The binding stacks pushed onto, innermost scope last, and where each
  // open scope's part of that list starts: one flat list, so entering a
  // scope allocates nothing.
  std::vector<std::uint32_t> pushed_;
  std::vector<std::size_t> scope_starts_;
};

}  // namespace qorv::sema
