#pragma once
// What the static reading holds of an expression (Abs): the values it may
// have, each shared by count, what they may lack, and what the source fixes
// of the values the run gives in part.
#include <algorithm>
#include <array>
#include <cstdint>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "analysis/reading_bounds.h"
#include "analysis/static_reading.h"

namespace qorv::analysis::reading {

// The values a walk has still to visit: a few in place (a list the source
// writes holds a handful), the rest on the heap.
class Pending {
 public:
  bool empty() const { return size_ == 0; }
  void push_back(const Value* v) {
    if (size_ < kInPlace)
      near_[size_] = v;
    else
      far_.push_back(v);
    ++size_;
  }
  const Value* pop_back() {
    --size_;
    if (size_ < kInPlace) return near_[size_];
    const Value* v = far_.back();
    far_.pop_back();
    return v;
  }

 private:
  static constexpr std::size_t kInPlace = 16;
  std::array<const Value*, kInPlace> near_;
  std::vector<const Value*> far_;
  std::size_t size_ = 0;
};

// Bytes of a value as a tree (texts, and a few per node; shared parts
// counted at each place), or nullopt past the bounds. `nodes` learns how
// many nodes were visited.
std::optional<std::size_t> tree_bytes(const Value& root, std::size_t& nodes);

// Where the values the reading makes are held: blocks of one size (a value
// with its shared count), kept for reuse until the reading that owns the
// pool ends. An allocation and a free of the heap cost about 165
// instructions, more than reading the node that made the value; a block
// from here costs a few.
class ValuePool {
 public:
  ValuePool() = default;
  ValuePool(const ValuePool&) = delete;
  ValuePool& operator=(const ValuePool&) = delete;
  ~ValuePool() {
    for (void* slab : slabs_) ::operator delete(slab);
  }
  void* take(std::size_t bytes) {
    if (bytes > kBlock) return ::operator new(bytes);
    if (!free_) grow();
    Free* f = free_;
    free_ = f->next;
    return f;
  }
  void give(void* p, std::size_t bytes) noexcept {
    if (bytes > kBlock) {
      ::operator delete(p);
      return;
    }
    free_ = new (p) Free{free_};
  }
  // The pool values are made in while a reading runs (see Reader::read()).
  static ValuePool*& current() {
    thread_local ValuePool* pool = nullptr;
    return pool;
  }

 private:
  // A value (40 bytes) with its pool and count; slabs grow from a
  // kilobyte, so a reading that makes few values holds little.
  static constexpr std::size_t kBlock = 64;
  static constexpr std::size_t kMaxPerSlab = 256;
  struct Free {
    Free* next;
  };
  void grow() {
    auto* slab = static_cast<std::byte*>(::operator new(kBlock * per_slab_));
    slabs_.push_back(slab);
    for (std::size_t i = per_slab_; i-- > 0;) free_ = new (slab + i * kBlock) Free{free_};
    per_slab_ = std::min(2 * per_slab_, kMaxPerSlab);
  }
  Free* free_ = nullptr;
  std::size_t per_slab_ = 16;
  std::vector<void*> slabs_;
};

// A value the reading holds, shared by count between the places that hold
// it (an alternative, a name's value, an item of a list held whole). The
// count is a plain integer and letting go is in line: a reading runs on one
// thread, and the library's shared pointer paid a locked count and two
// indirect calls for every value let go.
class Held {
 public:
  Held() = default;
  Held(const Held& o) noexcept : node_(o.node_), value_(o.value_) {
    if (node_) ++node_->count;
  }
  Held(Held&& o) noexcept : node_(std::exchange(o.node_, nullptr)), value_(std::exchange(o.value_, nullptr)) {}
  // A part of what `holder` holds (an item of a list, a field of an
  // object), kept by the holder's count: no copy of it is made.
  Held(const Held& holder, const Value& part) noexcept : node_(holder.node_), value_(&part) {
    if (node_) ++node_->count;
  }
  Held& operator=(const Held& o) noexcept {
    Held(o).swap(*this);
    return *this;
  }
  Held& operator=(Held&& o) noexcept {
    Held(std::move(o)).swap(*this);
    return *this;
  }
  [[gnu::always_inline]] ~Held() {
    if (node_ && --node_->count == 0) drop(node_);
  }
  // A value made where it is held, from the reading's pool when it has one.
  template <class A>
  static Held make(A&& arg) {
    ValuePool* pool = ValuePool::current();
    void* at = pool ? pool->take(sizeof(Node)) : ::operator new(sizeof(Node));
    Node* node = nullptr;
    try {
      node = new (at) Node{Value(std::forward<A>(arg)), pool, 1};
    } catch (...) {
      give(pool, at);
      throw;
    }
    Held h;
    h.node_ = node;
    h.value_ = &node->value;
    return h;
  }
  const Value* get() const { return value_; }
  // The value, moved out when no other place holds it (the holder must not
  // read it again), else copied.
  Value take() {
    if (node_ && node_->count == 1 && value_ == &node_->value) return std::move(node_->value);
    return *value_;
  }
  const Value& operator*() const { return *value_; }
  const Value* operator->() const { return value_; }
  friend bool operator==(const Held& a, const Held& b) { return a.value_ == b.value_; }

 private:
  // The pool it came from goes with it: it may be let go while another
  // reading's pool is the current one.
  struct Node {
    Value value;
    ValuePool* pool;
    std::uint32_t count;
  };
  void swap(Held& o) noexcept {
    std::swap(node_, o.node_);
    std::swap(value_, o.value_);
  }
  static void give(ValuePool* pool, void* at) noexcept {
    if (pool)
      pool->give(at, sizeof(Node));
    else
      ::operator delete(at);
  }
  [[gnu::noinline]] static void drop(Node* node) noexcept {
    ValuePool* pool = node->pool;
    node->~Node();
    give(pool, node);
  }

  Node* node_ = nullptr;
  const Value* value_ = nullptr;
};

// Taken by reference: each move of a value is a walk of its variant.
inline Held hold(Value&& v) { return Held::make(std::move(v)); }

// A value made where it is held, not moved there.
template <class A>
Held hold_made(A&& arg) {
  return Held::make(std::forward<A>(arg));
}

// Value equality, the machine's: two texts or two numbers (most values the
// reading compares) in line, the rest by the machine's own comparison,
// which sets up a walk of the trees for every pair.
inline bool same_value(const Value& a, const Value& b) {
  const auto* ta = a.text();
  const auto* tb = b.text();
  if (ta && tb) return *ta == *tb;
  if (const auto* da = a.get_if<double>())
    if (const auto* db = b.get_if<double>()) return *da == *db;
  return a == b;
}

// One value an expression may have, shared between the places that hold
// it, with its size as a tree.
struct Alt {
  Held value;
  std::size_t bytes = 0;
};

// An expression's alternatives: nearly always one, held without a heap
// block of its own (an Abs is made for every node read). The rest sit in
// one block behind a pointer, so an Abs of one value is let go without a
// call, and one of two takes one block.
class AltList {
 public:
  AltList() = default;
  AltList(const AltList& o) : first_(o.first_) {
    reserve(o.size_ > 1 ? o.size_ - 1 : 0);
    for (std::size_t i = 1; i < o.size_; ++i) new (more_ + (i - 1)) Alt(o.more_[i - 1]);
    size_ = o.size_;
  }
  AltList(AltList&& o) noexcept
      : first_(std::move(o.first_)),
        more_(std::exchange(o.more_, nullptr)),
        size_(std::exchange(o.size_, 0)),
        cap_(std::exchange(o.cap_, 0)) {}
  AltList& operator=(const AltList& o) {
    if (this != &o) *this = AltList(o);
    return *this;
  }
  AltList& operator=(AltList&& o) noexcept {
    if (this == &o) return *this;
    if (more_) release();  // most lists hold one value: no block to let go
    first_ = std::move(o.first_);
    more_ = std::exchange(o.more_, nullptr);
    size_ = std::exchange(o.size_, 0);
    cap_ = std::exchange(o.cap_, 0);
    return *this;
  }
  // In line: an Abs is let go for nearly every node read.
  [[gnu::always_inline]] ~AltList() {
    if (more_) release();
  }

  bool empty() const { return size_ == 0; }
  std::size_t size() const { return size_; }
  const Alt& operator[](std::size_t i) const { return i == 0 ? first_ : more_[i - 1]; }
  const Alt& front() const { return first_; }
  Alt& front() { return first_; }
  void push_back(const Alt& a) {
    if (size_ == 0) {
      first_ = a;
    } else {
      if (size_ - 1 == cap_) reserve(cap_ ? 2 * cap_ : 3);
      new (more_ + (size_ - 1)) Alt(a);
    }
    ++size_;
  }
  void push_back(Alt&& a) {
    if (size_ == 0) {
      first_ = std::move(a);
    } else {
      if (size_ - 1 == cap_) reserve(cap_ ? 2 * cap_ : 3);
      new (more_ + (size_ - 1)) Alt(std::move(a));
    }
    ++size_;
  }
  // As new; the block's room is kept.
  void clear() {
    first_ = Alt{};
    for (std::size_t i = 1; i < size_; ++i) more_[i - 1].~Alt();
    size_ = 0;
  }

  class const_iterator {
   public:
    const_iterator(const AltList* list, std::size_t i) : list_(list), i_(i) {}
    const Alt& operator*() const { return (*list_)[i_]; }
    const Alt* operator->() const { return &(*list_)[i_]; }
    const_iterator& operator++() {
      ++i_;
      return *this;
    }
    bool operator==(const const_iterator& o) const { return i_ == o.i_; }

   private:
    const AltList* list_;
    std::size_t i_;
  };
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size_}; }

 private:
  // Room for `cap` alternatives after the first; those held move over.
  void reserve(std::size_t cap) {
    if (cap <= cap_) return;
    auto* block = static_cast<Alt*>(::operator new(cap * sizeof(Alt)));
    for (std::size_t i = 1; i < size_; ++i) {
      new (block + (i - 1)) Alt(std::move(more_[i - 1]));
      more_[i - 1].~Alt();
    }
    ::operator delete(more_);
    more_ = block;
    cap_ = cap;
  }
  [[gnu::noinline]] void release() noexcept {
    for (std::size_t i = 1; i < size_; ++i) more_[i - 1].~Alt();
    ::operator delete(more_);
    more_ = nullptr;
    cap_ = 0;
    size_ = std::min<std::size_t>(size_, 1);
  }

  Alt first_;
  Alt* more_ = nullptr;  // owned: the alternatives after the first
  std::uint32_t size_ = 0;
  std::uint32_t cap_ = 0;
};

// What the source fixes of the values an expression's run-time ways give
// (PartlyKnown), shared by count between the Abs that hold them: nearly no
// value has any, and one that has none costs a null pointer.
class Partly {
 public:
  Partly() = default;
  Partly(const Partly& o) noexcept : node_(o.node_) {
    if (node_) ++node_->count;
  }
  Partly(Partly&& o) noexcept : node_(std::exchange(o.node_, nullptr)) {}
  Partly& operator=(const Partly& o) noexcept {
    Partly(o).swap(*this);
    return *this;
  }
  Partly& operator=(Partly&& o) noexcept {
    Partly(std::move(o)).swap(*this);
    return *this;
  }
  [[gnu::always_inline]] ~Partly() {
    if (node_) release();
  }

  bool empty() const { return !node_; }
  std::span<const PartlyKnown> items() const {
    return node_ ? std::span<const PartlyKnown>(node_->items) : std::span<const PartlyKnown>();
  }
  // Adds one way's shape; false when the bound is met (it is then not kept).
  bool add(const PartlyKnown& p, std::size_t& work) {
    for (const auto& q : items()) {
      ++work;
      if (q == p) return true;
    }
    if (items().size() >= kMax) return false;
    own().push_back(p);
    return true;
  }
  bool merge(const Partly& o, std::size_t& work) {
    if (o.node_ == node_ || o.empty()) return true;
    if (empty()) {
      *this = o;
      return true;
    }
    bool kept = true;
    for (const auto& p : o.items()) kept &= add(p, work);
    return kept;
  }
  friend bool operator==(const Partly& a, const Partly& b) {
    if (a.node_ == b.node_) return true;
    return std::ranges::equal(a.items(), b.items());
  }

 private:
  // A shape a way of each branch or loop turn may add: past this many the
  // value is not read.
  static constexpr std::size_t kMax = 16;
  struct Node {
    std::vector<PartlyKnown> items;
    std::uint32_t count = 1;
  };
  std::vector<PartlyKnown>& own() {
    if (!node_) {
      node_ = new Node;
    } else if (node_->count > 1) {
      auto* copy = new Node{node_->items, 1};
      --node_->count;
      node_ = copy;
    }
    return node_->items;
  }
  void swap(Partly& o) noexcept { std::swap(node_, o.node_); }
  [[gnu::noinline]] void release() noexcept {
    if (--node_->count == 0) delete node_;
    node_ = nullptr;
  }
  Node* node_ = nullptr;
};

// What an expression may be. `partial`: the values may hold more than the
// expression will (folded alternatives, unknown parts as null), good for
// finding targets but not for computing with. `gap`: what the values may
// lack. No value and no gap: the expression gives no value (it fails, or a
// loop over it runs no turn). `partly`: with `gap.input`, what the source
// fixes of the values the run gives. The methods add the work they did
// (values compared or bytes copied) to `work`.
struct Abs {
  AltList alts;
  bool partial = false;
  Gap gap;
  Partly partly;

  static Abs not_read(const char* why) {
    Abs a;
    a.gap.unread = why;
    return a;
  }
  static Abs input() {
    Abs a;
    a.gap.input = true;
    return a;
  }

  bool known() const { return !alts.empty(); }
  bool exact() const { return known() && !partial && gap.complete(); }
  // One value, known exactly: what a condition must be to choose one way.
  const Value* single() const { return exact() && alts.size() == 1 ? alts.front().value.get() : nullptr; }
  friend bool operator==(const Abs& a, const Abs& b) {
    if (a.partial != b.partial || a.gap != b.gap || a.alts.size() != b.alts.size() || !(a.partly == b.partly))
      return false;
    for (std::size_t i = 0; i < a.alts.size(); ++i)
      if (a.alts[i].value != b.alts[i].value && !same_value(*a.alts[i].value, *b.alts[i].value)) return false;
    return true;
  }

  void lack(const Gap& g) {
    gap.input |= g.input;
    if (!gap.unread) gap.unread = g.unread;
  }
  void add(const Value& v, std::size_t& work) { add(Value(v), work); }
  // A part of a value held already (an item of a list, a field of an
  // object), kept by its holder's count: no copy of it is made.
  void add_part(const Held& holder, const Value& part, std::size_t& work) {
    if (auto bytes = measured(part, work)) add(Alt{Held(holder, part), *bytes}, work);
  }
  void add(Value&& v, std::size_t& work) {
    if (auto bytes = measured(v, work)) add(Alt{hold(std::move(v)), *bytes}, work);
  }
  // The bytes of v's tree, its nodes paid from `work`; none when too large
  // to read, which is noted.
  std::optional<std::size_t> measured(const Value& v, std::size_t& work) {
    std::size_t nodes = 0;
    auto bytes = tree_bytes(v, nodes);
    work += nodes;
    if (!bytes && !gap.unread) gap.unread = kWhyLarge;
    return bytes;
  }
  void add(const Alt& a, std::size_t& work) {
    if (known_already(a, work)) return;
    alts.push_back(a);
    if (alts.size() > kMaxAlternatives) fold(work);
  }
  // The same for a value made for this one: moved in, not shared.
  void add(Alt&& a, std::size_t& work) {
    if (known_already(a, work)) return;
    alts.push_back(std::move(a));
    if (alts.size() > kMaxAlternatives) fold(work);
  }
  bool known_already(const Alt& a, std::size_t& work) const {
    for (const auto& x : alts) {
      ++work;
      if (x.value == a.value) return true;
      if (x.bytes == a.bytes) {
        work += a.bytes / 16;  // a comparison as long as the values
        if (same_value(*x.value, *a.value)) return true;
      }
    }
    return false;
  }
  void merge(const Abs& o, std::size_t& work) {
    partial |= o.partial;
    lack(o.gap);
    for (const auto& a : o.alts) add(a, work);
    if (!partly.merge(o.partly, work) && !gap.unread) gap.unread = kWhyMany;
  }
  // One run-time way's shape, when it fixes something to judge.
  void add_partly(PartlyKnown&& p, std::size_t& work) {
    gap.input = true;
    if (!partly.add(p, work) && !gap.unread) gap.unread = kWhyMany;
  }
  // The alternatives become one list of them, which finds every target any
  // of them names.
  void fold(std::size_t& work) {
    std::vector<Value> all;
    all.reserve(alts.size());
    for (const auto& a : alts) {
      work += a.bytes / 16;
      all.push_back(*a.value);
    }
    alts.clear();
    partial = true;
    add(Value::list(std::move(all)), work);
  }
};

// A key made of the values themselves, in an encoding no two different
// values share (each part tagged and each text length-prefixed).
void append_key(std::string& key, const Value& root);
// A shape a call's key holds (see Reader::result_of), after its arguments' values.
void append_partly_key(std::string& key, const PartlyKnown& p);
// Whether a list or object holds anything that can name a target: a text,
// an address or a number, at any depth.
bool names_something(const Value& root);
// Whether what the source fixes of a value the run gives in part holds a
// list or map (items, keys, values a computation may take out of it).
inline bool holds_fixed_items(const Abs& a) {
  for (const auto& p : a.partly.items())
    if (!p.container.is_null() || !p.replaceable.is_null()) return true;
  return false;
}
// Whether each such list or map marks every run-time part it holds (see
// PartlyKnown::marked), so a computation can be run with marks in them.
inline bool marks_its_parts(const Abs& a) {
  for (const auto& p : a.partly.items())
    if (!p.replaceable.is_null() || (!p.container.is_null() && !p.marked)) return false;
  return true;
}

}  // namespace qorv::analysis::reading
