#pragma once
// Storage of the tree's own lists (bodies, arguments, list items, text
// parts, object fields, named arguments) from the node pool. A check holds
// several short lists; from the general allocator each cost about 75
// instructions to make and 100 to free, some 7 M instructions of parsing
// and dropping the act playbook of 1 MB. The lists keep their std::vector
// types, so no user of the tree changes: std::allocator is specialised for
// the tree's own element types (allowed for program-defined types) with
// one that takes from the pool. Lists longer than a pooled node, and every
// list under AddressSanitizer, still come from operator new.
#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>

#include "ast/node_pool.h"

namespace qorv::ast::detail {

template <class T>
class ListStorage {
 public:
  using value_type = T;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using propagate_on_container_move_assignment = std::true_type;
  using is_always_equal = std::true_type;

  [[nodiscard]] T* allocate(std::size_t n) {
    static_assert(alignof(T) <= kNodeAlign);
    if (n > std::size_t(-1) / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(node_alloc(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t n) noexcept { node_free(p, n * sizeof(T)); }
};

}  // namespace qorv::ast::detail

// At namespace scope, right after the element type is declared and before
// any list of it is used.
#define QORV_AST_LIST_STORAGE(T)                                                  \
  template <>                                                                     \
  class std::allocator<T> : public ::qorv::ast::detail::ListStorage<T> {          \
   public:                                                                        \
    allocator() noexcept = default;                                               \
    allocator(const allocator&) noexcept = default;                               \
    template <class U>                                                            \
    allocator(const allocator<U>&) noexcept {}                                    \
    allocator& operator=(const allocator&) noexcept = default;                    \
    friend bool operator==(const allocator&, const allocator&) noexcept { return true; } \
  };
