#pragma once
// The locals of every running frame, one block. Like the operand stack it
// skips the variant's generic construction and destruction for values that
// own nothing, which is most of what a call moves: a call and its return cost
// a few stores, not a vector's resize and a destructor per slot.
#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>
#include <utility>

#include "vm/operand_stack.h"
#include "values/value.h"

namespace qorv::vm {

class LocalStack {
 public:
  LocalStack() = default;
  LocalStack(LocalStack&& o) noexcept
      : data_(std::exchange(o.data_, nullptr)),
        size_(std::exchange(o.size_, 0)),
        capacity_(std::exchange(o.capacity_, 0)) {}
  LocalStack& operator=(LocalStack&& o) noexcept {
    if (this != &o) {
      this->~LocalStack();
      data_ = std::exchange(o.data_, nullptr);
      size_ = std::exchange(o.size_, 0);
      capacity_ = std::exchange(o.capacity_, 0);
    }
    return *this;
  }
  LocalStack(const LocalStack&) = delete;
  LocalStack& operator=(const LocalStack&) = delete;
  ~LocalStack() {
    truncate(0);
    if (data_) std::allocator<Value>().deallocate(data_, capacity_);
  }

  std::size_t size() const noexcept { return size_; }
  Value* data() noexcept { return data_; }
  Value& operator[](std::size_t i) noexcept { return data_[i]; }

  // Room for `extra` more values; pointers into the block are void after it.
  void reserve_more(std::size_t extra) {
    if (capacity_ - size_ < extra) grow(size_ + extra);
  }
  // Callers reserve first.
  void push_number(double d) noexcept { ::new (data_ + size_++) Value(d); }
  void push(Value&& v) noexcept { construct_move(data_ + size_++, std::move(v)); }
  // The caller built values in the reserved slots up to `n` itself.
  void adopt(std::size_t n) noexcept { size_ = n; }
  // New slots hold null.
  void resize(std::size_t n) {
    if (n <= size_) {
      truncate(n);
      return;
    }
    reserve_more(n - size_);
    while (size_ < n) ::new (data_ + size_++) Value();
  }
  [[gnu::always_inline]] void truncate(std::size_t n) noexcept {
    while (size_ > n) destroy_value(data_[--size_]);
  }

 private:
  void grow(std::size_t need) {
    const std::size_t cap = std::max({need, capacity_ * 2, std::size_t{64}});
    Value* fresh = std::allocator<Value>().allocate(cap);
    for (std::size_t i = 0; i < size_; ++i) {
      ::new (fresh + i) Value(std::move(data_[i]));
      std::destroy_at(data_ + i);
    }
    if (data_) std::allocator<Value>().deallocate(data_, capacity_);
    data_ = fresh;
    capacity_ = cap;
  }

  Value* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace qorv::vm
