#pragma once
// Owning box with value semantics: copies are deep, == compares the pointees,
// moves hand over the pointer. Used where a tree type contains itself.
#include <memory>
#include <new>
#include <utility>

#include "ast/node_pool.h"

namespace qorv::ast {

namespace detail {

template <class T>
struct NodeDelete {
  void operator()(T* p) const noexcept {
    p->~T();
    node_free(p, sizeof(T));
  }
};

template <class T, class... Args>
std::unique_ptr<T, NodeDelete<T>> make_node(Args&&... args) {
  static_assert(alignof(T) <= kNodeAlign);
  void* mem = node_alloc(sizeof(T));
  try {
    return std::unique_ptr<T, NodeDelete<T>>(new (mem) T(std::forward<Args>(args)...));
  } catch (...) {
    node_free(mem, sizeof(T));
    throw;
  }
}

}  // namespace detail

template <class T>
class Box {
 public:
  Box() : p_(detail::make_node<T>()) {}
  Box(const T& v) : p_(detail::make_node<T>(v)) {}             // NOLINT: implicit on purpose
  Box(T&& v) : p_(detail::make_node<T>(std::move(v))) {}       // NOLINT: implicit on purpose
  Box(const Box& o) : p_(o.p_ ? detail::make_node<T>(*o.p_) : nullptr) {}
  // A moved-from box is empty: it may only be assigned to or destroyed.
  Box(Box&& o) noexcept = default;
  // The pointee built from `args` in its place, not moved there.
  template <class... A>
  explicit Box(std::in_place_t, A&&... args) : p_(detail::make_node<T>(std::forward<A>(args)...)) {}
  // Copy first, then swap: the source may live inside our own pointee
  // (replacing a node by one of its children).
  Box& operator=(const Box& o) {
    Box copy(o);
    p_.swap(copy.p_);
    return *this;
  }
  // Takes the pointer, then frees the old pointee; swapping instead would
  // hand our old pointee to a source that lives inside it (a cycle).
  Box& operator=(Box&& o) noexcept {
    p_ = std::move(o.p_);
    return *this;
  }
  Box& operator=(const T& v) { return *this = Box(v); }
  Box& operator=(T&& v) { return *this = Box(std::move(v)); }
  ~Box() = default;

  T& operator*() { return *p_; }
  const T& operator*() const { return *p_; }
  T* operator->() { return p_.get(); }
  const T* operator->() const { return p_.get(); }
  T& get() { return *p_; }
  const T& get() const { return *p_; }

  friend bool operator==(const Box& a, const Box& b) {
    if (a.p_ == b.p_) return true;
    if (!a.p_ || !b.p_) return false;
    return *a.p_ == *b.p_;
  }

 private:
  std::unique_ptr<T, detail::NodeDelete<T>> p_;
};

}  // namespace qorv::ast
