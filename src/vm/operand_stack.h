#pragma once
// The guard's operand stack: a fixed block of 4096 values. Numbers, booleans,
// nulls and durations hold no resources, so pushing and popping them skips
// the variant's generic construction and destruction: that keeps the
// dispatch loop tight.
#include <cstddef>
#include <memory>
#include <new>
#include <span>
#include <utility>

#include "values/value.h"

namespace qorv::vm {

inline constexpr std::size_t kStackLimit = 4096;

// Kinds whose payload owns nothing.
inline bool holds_no_resource(const Value& v) {
  const Kind k = v.kind();
  return k == Kind::Null || k == Kind::Bool || k == Kind::Number || k == Kind::Duration;
}

// Constructs a copy of v at `at` (raw storage).
// Numbers first: most copies are of numbers (arguments, counters).
[[gnu::always_inline]] inline void construct_copy(Value* at, const Value& v) {
  if (v.kind() == Kind::Number) [[likely]] {
    ::new (at) Value(*v.get_if<double>());
    return;
  }
  switch (v.kind()) {
    case Kind::Null: ::new (at) Value(); return;
    case Kind::Bool: ::new (at) Value(*v.get_if<bool>()); return;
    default: ::new (at) Value(v); return;
  }
}

// The variant's own move, for the kinds the inline path below leaves to it:
// out of line, so every push site stays a few instructions.
[[gnu::noinline]] inline void construct_moved(Value* at, Value&& v) noexcept { ::new (at) Value(std::move(v)); }

// Moves v into `at` (raw storage). Numbers, most of the pushes, go
// without the variant's visit.
[[gnu::always_inline]] inline void construct_move(Value* at, Value&& v) noexcept {
  if (v.kind() == Kind::Number) [[likely]]
    ::new (at) Value(*v.get_if<double>());
  else
    construct_moved(at, std::move(v));
}

[[gnu::always_inline]] inline void destroy_value(Value& v) {
  if (!holds_no_resource(v)) std::destroy_at(&v);
}

// dst = src. Between values that own nothing (a loop's number into its
// local) the copy is a store, not the variant's visit; nothing here throws.
[[gnu::always_inline]] inline void assign_copy(Value& dst, const Value& src) {
  if (holds_no_resource(dst) && holds_no_resource(src)) [[likely]]
    construct_copy(&dst, src);
  else
    dst = src;
}

class OperandStack {
 public:
  OperandStack() : data_(std::allocator<Value>().allocate(kStackLimit)) {}
  OperandStack(OperandStack&& o) noexcept : data_(std::exchange(o.data_, nullptr)), size_(std::exchange(o.size_, 0)) {}
  OperandStack& operator=(OperandStack&& o) noexcept {
    if (this != &o) {
      release();
      data_ = std::exchange(o.data_, nullptr);
      size_ = std::exchange(o.size_, 0);
    }
    return *this;
  }
  OperandStack(const OperandStack&) = delete;
  OperandStack& operator=(const OperandStack&) = delete;
  ~OperandStack() { release(); }

  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  bool full() const noexcept { return size_ >= kStackLimit; }
  Value* data() noexcept { return data_; }
  Value& back() noexcept { return data_[size_ - 1]; }
  Value& operator[](std::size_t i) noexcept { return data_[i]; }
  std::span<const Value> view() const noexcept { return {data_, size_}; }

  // Callers check full() first. A slot counts once its value is built: a
  // copy that runs out of memory leaves the stack as it was, for the
  // unwinding to clear.
  [[gnu::always_inline]] void push(Value&& v) noexcept {
    construct_move(data_ + size_, std::move(v));
    ++size_;
  }
  [[gnu::always_inline]] void push_copy(const Value& v) {
    construct_copy(data_ + size_, v);
    ++size_;
  }
  // Builds the value in its slot (no temporary to move).
  template <class T>
  void emplace(T&& payload) {
    ::new (data_ + size_) Value(std::forward<T>(payload));
    ++size_;
  }
  void push_number(double d) noexcept { ::new (data_ + size_++) Value(d); }
  void push_bool(bool b) noexcept { ::new (data_ + size_++) Value(b); }
  void push_null() noexcept { ::new (data_ + size_++) Value(); }

  Value pop() {
    Value v = std::move(data_[size_ - 1]);
    drop();
    return v;
  }
  [[gnu::always_inline]] void drop() { destroy_value(data_[--size_]); }
  [[gnu::always_inline]] void drop_to(std::size_t n) {
    while (size_ > n) drop();
  }
  void clear() { drop_to(0); }
  // The values above `n` were moved out and destroyed by the caller.
  void forget_to(std::size_t n) noexcept { size_ = n; }

 private:
  void release() {
    if (!data_) return;
    clear();
    std::allocator<Value>().deallocate(data_, kStackLimit);
    data_ = nullptr;
  }

  Value* data_;
  std::size_t size_ = 0;
};

}  // namespace qorv::vm
