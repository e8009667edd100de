#pragma once
// Scoped name -> type bindings of the type pass.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "ast/types.h"
#include "sema/name_map.h"
#include "support/name_hash.h"

namespace qorv::sema {

// Types are borrowed: every type the pass binds is either an annotation in
// the tree being checked or one of the checker's own constants, both of
// which outlive the environment. Copying types per use would make a long
// program with a large annotation quadratic.
struct Binding {
  const ast::QorvType* type = nullptr;
  bool constant = false;
};

// The open bindings, innermost last, in one flat list: a program binds a
// name at nearly every statement but looks one up only as an operand, so a
// binding is one append (no hash, no copy of its name) and a scope's end is
// one truncation. A look-up reads back over the few newest bindings; past
// kScan of them the older ones are filed by name, each name with its own
// stack, so a scope of thousands of names stays linear.
//
// Names are borrowed like types: each lives in the tree whose scopes bind it.
class TypeEnv {
 public:
  void push_scope() { scope_starts_.push_back(live_.size()); }
  void pop_scope() {
    if (scope_starts_.empty()) return;
    const std::size_t start = scope_starts_.back();
    scope_starts_.pop_back();
    if (start < filed_) unfile(start);
    live_.erase(live_.begin() + static_cast<std::ptrdiff_t>(start), live_.end());
  }
  std::size_t depth() const { return scope_starts_.size(); }

  // Enters the binding in the innermost scope, over one of the same name
  // there; without any scope the binding is dropped.
  void define(std::string_view name, const ast::QorvType& type, bool constant) {
    if (scope_starts_.empty()) return;
    if (live_.size() - filed_ >= kScan) file_newest();
    live_.push_back(Live{name, Binding{&type, constant}});
  }
  // Innermost binding of the name; null when none. Valid until the next
  // define() or pop_scope().
  const Binding* lookup(std::string_view name) const {
    const std::size_t n = name.size();
    if (n <= 8) {
      // A short name is one word: compared without a call.
      const std::uint64_t word = support::detail::short_word(name);
      for (std::size_t i = live_.size(); i > filed_; --i) {
        const Live& l = live_[i - 1];
        if (l.name.size() == n && support::detail::short_word(l.name) == word) return &l.binding;
      }
    } else {
      for (std::size_t i = live_.size(); i > filed_; --i)
        if (live_[i - 1].name == name) return &live_[i - 1].binding;
    }
    return filed_ == 0 ? nullptr : filed(name);
  }

 private:
  struct Live {
    std::string_view name;
    Binding binding;
  };
  // How many of the newest bindings a look-up reads before the filed ones:
  // a check's or a function's own names, mostly.
  static constexpr std::size_t kScan = 16;
  // Once nothing is filed, a table of more names than this is emptied, so
  // a long program of items with names of their own does not pile up every
  // name it ever filed.
  static constexpr std::size_t kForgetPast = 4096;

  void file_newest();
  void unfile(std::size_t start);
  const Binding* filed(std::string_view name) const;

  std::vector<Live> live_;
  std::vector<std::size_t> scope_starts_;
  std::size_t filed_ = 0;  // live_[0, filed_) are in names_
  NameMap<std::vector<std::uint32_t>> names_;  // per name, its filed places in live_
  std::vector<std::uint32_t> entries_;  // per filed place, its name's entry in names_
};

}  // namespace qorv::sema
