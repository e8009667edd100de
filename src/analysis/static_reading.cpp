#include "analysis/static_reading.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "ast/item.h"
#include "ast/action_words.h"
#include "ast/walk.h"
#include "facts/builtins.h"
#include "facts/facts.h"
#include "gate/judge.h"
#include "intent/targets.h"
#include "ir/builtins.h"
#include "ir/instr.h"
#include "sema/pass3_taint.h"
#include "support/name_hash.h"
#include "support/short_copy.h"
#include "vm/values/exclusion.h"
#include "vm/values/fold.h"
#include "vm/values/stdlib.h"

namespace qorv::analysis {
namespace {

using vm::Ip;
using vm::List;
using vm::ListItems;
using vm::Object;
using vm::ValueResult;

// More alternatives than this are folded into one list of them.
constexpr std::size_t kMaxAlternatives = 64;
// A value the reading keeps: at most this many nodes and text bytes.
constexpr std::size_t kMaxNodes = std::size_t{1} << 20;
constexpr std::size_t kMaxBytes = std::size_t{16} << 20;
// A builtin runs only when its result stays below this (see output_bound).
constexpr std::size_t kMaxBuiltinOutput = std::size_t{16} << 20;
// Calls the reading follows one within another: each takes a few frames of
// the process's own stack, so a recursion deeper than this is "not read"
// (the machine itself runs calls up to ir::kMaxCallDepth).
constexpr std::size_t kMaxReadCalls = std::min<std::size_t>(ir::kMaxCallDepth, 256);
// Expression and block nesting, calls included: room for as many calls as
// the reading follows, each within a branch or two.
constexpr int kMaxDepth = 2 * static_cast<int>(kMaxReadCalls);
// Work: each item (check or function) may spend a base, more for each node
// of its body and of the functions it may call, and each byte of its
// source; past that it draws on one pool shared by the whole program. So a
// large item cannot starve a later one, and the reading of any program is
// bounded by its size. A unit is about one value compared or node visited,
// or 16 bytes copied; a builtin is charged every byte it may read and make.
constexpr std::size_t kItemBase = 20'000;
constexpr std::size_t kWorkPerNode = 64;
constexpr std::size_t kPool = 4'000'000;
// Rounds that carry parameters, results and `keep`s from one body to
// another; a reading that has not settled by then is not read.
constexpr int kRounds = 8;
// Turns of a loop followed before what it changes is given up (not read),
// and turns of a loop whose condition the source fixes followed one by one.
constexpr int kMaxTurns = 8;
constexpr std::size_t kMaxUnrolled = 4096;

// Why a value was not read.
constexpr const char* kWhyBudget = "the reading's work allowance ran out before it";
constexpr const char* kWhyDepth = "it is nested or called deeper than the reading follows";
constexpr const char* kWhyLarge = "it holds a value larger than the reading keeps";
constexpr const char* kWhyLoop = "it changes on every turn of a loop the reading cannot count";
constexpr const char* kWhyConstruct = "it is computed in a way the reading does not follow";
constexpr const char* kWhySettle = "it passes between checks and functions in more steps than the reading follows";
constexpr const char* kWhyMany = "it may be one of more combinations than the reading computes";
constexpr const char* kWhyRecursion = "it comes from a call that calls itself with the same arguments";

using facts::Growth;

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
std::optional<std::size_t> tree_bytes(const Value& root, std::size_t& nodes) {
  // Most values are one text or number: no walk.
  if (const auto* t = root.text()) {
    ++nodes;
    if (t->size() + 8 > kMaxBytes) return std::nullopt;
    return t->size() + 8;
  }
  if (!root.get_if<List>() && !root.get_if<Object>() && !root.get_if<Ip>()) {
    ++nodes;
    return std::size_t{8};
  }
  std::size_t bytes = 0;
  Pending todo;
  todo.push_back(&root);
  while (!todo.empty()) {
    const Value* v = todo.pop_back();
    if (++nodes > kMaxNodes) return std::nullopt;
    if (const auto* t = v->text()) {
      bytes += t->size();
    } else if (const auto* ip = v->get_if<Ip>()) {
      bytes += ip->text.size();
    } else if (const auto* l = v->get_if<List>()) {
      for (const auto& item : l->items()) todo.push_back(&item);
    } else if (const auto* o = v->get_if<Object>()) {
      for (const auto& [key, item] : o->entries()) {
        bytes += key.size();
        todo.push_back(&item);
      }
    }
    bytes += 8;
    if (bytes > kMaxBytes) return std::nullopt;
  }
  return bytes;
}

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
Held hold(Value&& v) { return Held::make(std::move(v)); }

// A value made where it is held, not moved there.
template <class A>
Held hold_made(A&& arg) {
  return Held::make(std::forward<A>(arg));
}

// Value equality, the machine's: two texts or two numbers (most values the
// reading compares) in line, the rest by the machine's own comparison,
// which sets up a walk of the trees for every pair.
bool same_value(const Value& a, const Value& b) {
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
void append_tree_key(std::string& key, const Value& root);
// A text alone, the commonest argument, in one append and with no walk to
// set up; the rest as append_tree_key() writes them.
void append_key(std::string& key, const Value& root) {
  const std::string* t = root.text();
  if (!t) return append_tree_key(key, root);
  std::array<char, 1 + sizeof(std::uint64_t)> head{static_cast<char>(root.kind())};
  const std::uint64_t n = t->size();
  std::memcpy(head.data() + 1, &n, sizeof n);
  key.reserve(key.size() + head.size() + t->size());
  key.append(head.data(), head.size());
  key.append(*t);
}
[[gnu::noinline]] void append_tree_key(std::string& key, const Value& root) {
  Pending todo;
  todo.push_back(&root);
  const auto number = [&](std::uint64_t n) { key.append(reinterpret_cast<const char*>(&n), sizeof n); };
  const auto text = [&](std::string_view t) {
    number(t.size());
    key += t;
  };
  while (!todo.empty()) {
    const Value* v = todo.pop_back();
    key += static_cast<char>(v->kind());
    if (const auto* t = v->text()) {
      text(*t);
    } else if (const auto* ip = v->get_if<Ip>()) {
      text(ip->text);
    } else if (const auto* d = v->get_if<double>()) {
      key.append(reinterpret_cast<const char*>(d), sizeof *d);
    } else if (const auto* b = v->get_if<bool>()) {
      key += *b ? '1' : '0';
    } else if (const auto* l = v->get_if<List>()) {
      number(l->size());
      const auto items = l->items();
      for (auto it = items.rbegin(); it != items.rend(); ++it) todo.push_back(&*it);
    } else if (const auto* o = v->get_if<Object>()) {
      number(o->entries().size());
      const auto entries = o->entries();
      for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        todo.push_back(&it->value);
      }
      for (const auto& e : entries) text(e.key);
    } else if (!v->is_null()) {
      std::string shown;  // any other kind: its display
      vm::append_display(shown, *v);
      text(shown);
    }
  }
}

// A shape a call's key holds (see result_of), after its arguments' values.
void append_partly_key(std::string& key, const PartlyKnown& p) {
  key += '\x1e';
  if (!p.container.is_null()) {
    key += 'c';
    append_key(key, p.container);
    return;
  }
  key += 't';
  const std::uint64_t n = p.pieces.size();
  key.append(reinterpret_cast<const char*>(&n), sizeof n);
  for (const auto& piece : p.pieces) {
    const std::uint64_t size = piece.size();
    key.append(reinterpret_cast<const char*>(&size), sizeof size);
    key += piece;
  }
}

// Whether a list or object holds anything that can name a target: a text,
// an address or a number, at any depth.
bool names_something(const Value& root) {
  if (!root.get_if<List>() && !root.get_if<Object>()) return false;
  Pending todo;
  todo.push_back(&root);
  while (!todo.empty()) {
    const Value* v = todo.pop_back();
    if (v->text() || v->get_if<Ip>() || v->get_if<double>()) return true;
    if (const auto* l = v->get_if<List>()) {
      for (const auto& item : l->items()) todo.push_back(&item);
    } else if (const auto* o = v->get_if<Object>()) {
      if (!o->entries().empty()) return true;  // a key is a target
    }
  }
  return false;
}

// The arguments a builtin puts into its result as they are (bit i:
// argument i), so what the others fix stays in the result whatever the run
// gives for these: `append` puts its item after the list's items (what is
// no list reads as an empty one); `map_put` its value under its key (what
// is no map reads as an empty one), the key being read, so fixed.
constexpr std::uint16_t kAppend = facts::id_named("append");
constexpr std::uint16_t kMapPut = facts::id_named("map_put");
static_assert(kAppend != facts::kNoBuiltin && kMapPut != facts::kNoBuiltin);
constexpr std::uint32_t placed_arguments(std::uint16_t id) {
  if (id == kAppend) return 0b11;
  if (id == kMapPut) return 0b101;
  return 0;
}

// Names, texts and call keys hashed a word at a time: the library's hash
// of a short key cost more than the rest of its lookup.
struct NameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return support::name_hash(s); }
};
template <class K, class T>
using NameMap = std::unordered_map<K, T, NameHash, std::equal_to<>>;

using WordTable = NameMap<std::string, std::vector<std::pair<std::string, std::uint64_t>>>;

}  // namespace

struct AloneCache::Words {
  // The values the cache's readings hold (in `functions_`, which goes
  // first) come from here.
  ValuePool pool;
  WordTable texts;
};

namespace {

// The target words of a text, as the guard reads them. The same hosts and
// addresses come back check after check: each short text is read once.
class WordCache {
 public:
  using Words = WordTable::mapped_type;

  WordCache() = default;
  // Shared with other readings.
  explicit WordCache(WordTable& shared) : words_(&shared) {}
  WordCache(const WordCache&) = delete;
  WordCache& operator=(const WordCache&) = delete;

  // Each target word of `text` with its count, in the standard form of
  // `kind` where it reads as one (the form the gate hands the count), else
  // as written (the gate refuses it: the run counts nothing of it).
  template <class F>
  void for_each(const std::string& text, facts::TargetKind kind, F&& f) {
    const auto words_of = [&](auto&& out) {
      intent::for_each_target_word(text, [&](std::string_view w, std::uint64_t c) {
        if (kind != facts::TargetKind::None)
          if (auto t = gate::read_target(kind, w)) return out(std::string_view(t->canonical), t->count);
        out(w, c);
      });
    };
    if (text.size() > kMaxText) {
      words_of(f);
      return;
    }
    key_.assign(1, static_cast<char>(kind));
    key_ += text;
    auto it = words_->find(key_);
    if (it == words_->end()) {
      Words words;
      words_of([&](std::string_view w, std::uint64_t c) { words.emplace_back(w, c); });
      if (words_->size() >= kMaxTexts) {
        for (const auto& [w, c] : words) f(w, c);
        return;
      }
      it = words_->emplace(key_, std::move(words)).first;
    }
    for (const auto& [w, c] : it->second) f(std::string_view(w), c);
  }

 private:
  static constexpr std::size_t kMaxText = 256;
  static constexpr std::size_t kMaxTexts = 1 << 16;
  WordTable own_;
  WordTable* words_ = &own_;
  std::string key_;  // the kind, then the text
};
// A table of names, held flat: a body names a few, so a scan of their keys
// beats a hash table's nodes; past a few dozen an index takes over, so a
// body of many names is never read quadratically.
// `Key`: how a name is kept: a copy, or a view of a text that outlives the
// table's use of it (a name in the tree being read).
template <class T, class Key = std::string>
class Names {
 public:
  struct Slot {
    support::NameKey key;
    Key name;
    T value{};
  };

  T* find(std::string_view name) {
    const std::size_t i = index_of(name);
    return i == npos ? nullptr : &slots_[i].value;
  }
  const T* find(std::string_view name) const { return const_cast<Names*>(this)->find(name); }
  // The name's slot, made (value-initialised) when it is new; whether it was.
  std::pair<T*, bool> try_emplace(std::string_view name) {
    const support::NameKey key = support::name_key(name);  // once, for the scan and the slot
    if (const std::size_t i = index_of(name, key); i != npos) return {&slots_[i].value, false};
    if (slots_.empty()) slots_.reserve(kFirst);
    // Made in place: a slot built aside and moved in cost as much again.
    Slot& slot = slots_.emplace_back();
    slot.key = key;
    // Copied into the slot's own text, not built aside and moved in.
    if constexpr (std::is_same_v<Key, std::string>)
      support::set_text(slot.name, name.data(), name.size());
    else
      slot.name = Key(name);
    if (!index_.empty()) {
      index_.emplace(slots_.back().name, slots_.size() - 1);
    } else if (slots_.size() > kScan) {
      for (std::size_t i = 0; i < slots_.size(); ++i) index_.emplace(slots_[i].name, i);
    }
    return {&slots_.back().value, true};
  }
  void erase(std::string_view name) {
    const std::size_t i = index_of(name);
    if (i == npos) return;
    if (!index_.empty()) index_.erase(index_.find(name));
    const std::size_t last = slots_.size() - 1;
    if (i != last) {
      slots_[i] = std::move(slots_[last]);
      if (!index_.empty()) index_.find(std::string_view(slots_[i].name))->second = i;
    }
    slots_.pop_back();
  }
  bool contains(std::string_view name) const { return index_of(name) != npos; }
  // As new; the room of a few dozen names is kept.
  void clear() {
    if (!index_.empty()) {
      index_ = {};
      slots_ = {};
    }
    slots_.clear();
  }
  std::vector<Slot>& slots() { return slots_; }
  const std::vector<Slot>& slots() const { return slots_; }

 private:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);
  static constexpr std::size_t kFirst = 4;
  static constexpr std::size_t kScan = 24;
  std::size_t index_of(std::string_view name) const {
    if (!index_.empty()) {
      auto it = index_.find(name);
      return it == index_.end() ? npos : it->second;
    }
    return index_of(name, support::name_key(name));
  }
  std::size_t index_of(std::string_view name, const support::NameKey& key) const {
    if (!index_.empty()) {
      auto it = index_.find(name);
      return it == index_.end() ? npos : it->second;
    }
    for (std::size_t i = 0; i < slots_.size(); ++i)
      if (slots_[i].key == key && (key.exact() || slots_[i].name == name)) return i;
    return npos;
  }

  std::vector<Slot> slots_;
  NameMap<Key, std::size_t> index_;
};

// The distinct targets of a check's actions, as the guard counts them: by
// their standard forms. A value from run-time input counts one more target
// each time an action is reached with it (`runtime`); where the turns that
// reach it are not counted, the count is not bounded by the source
// (gap.input).
struct Targets {
  Names<std::uint64_t> words;  // a check names a few
  std::uint64_t count = 0;
  std::uint64_t runtime = 0;
  Gap gap;
  bool acts = false;

  // `kind`: what the gate reads the argument as (None: taken as written);
  // `turns_counted`: each reach of the action is read on its own.
  void add(const Abs& arg, std::size_t& work, WordCache& cache, facts::TargetKind kind, bool turns_counted) {
    if (arg.gap.unread && !gap.unread) gap.unread = arg.gap.unread;
    if (arg.gap.input) add_runtime(1, turns_counted);
    const auto one = [&](std::string_view w, std::uint64_t c) { note(w, c); };
    for (const auto& a : arg.alts) {
      work += a.bytes / 16 + 1;
      if (const auto* t = a.value->text())
        cache.for_each(*t, kind, one);  // a text is its words (vm::for_each_value_target)
      else
        tree_words(*a.value, kind);
    }
    // What the source fixes of a list or object the run gives is acted on
    // beside the run's part (a text given in part is one run-time target).
    for (const auto& p : arg.partly.items())
      if (!p.container.is_null()) {
        work += 1;
        tree_words(p.container, kind);
      }
  }
  void tree_words(const Value& v, facts::TargetKind kind) {
    vm::for_each_value_target(std::span<const Value>(&v, 1), [&](std::string_view w, std::uint64_t c) {
      if (kind != facts::TargetKind::None && c != 0)
        if (auto t = gate::read_target(kind, w)) return note(t->canonical, t->count);
      note(w, c);
    });
  }
  void add_runtime(std::uint64_t n, bool turns_counted) {
    if (!turns_counted) gap.input = true;
    runtime = intent::add_targets(runtime, n);
    count = intent::add_targets(count, n);
  }
  void lack(const Gap& g) {
    gap.input |= g.input;
    if (!gap.unread) gap.unread = g.unread;
  }
  void clear() {
    words.clear();
    count = 0;
    runtime = 0;
    gap = Gap{};
    acts = false;
  }
  // The targets of one more call whose own are `o`.
  void merge(const Targets& o, std::size_t& work, bool turns_counted) {
    acts |= o.acts;
    lack(o.gap);
    if (o.runtime) add_runtime(o.runtime, turns_counted);
    for (const auto& [key, w, c] : o.words.slots()) {
      ++work;
      note(w, c);
    }
  }

 private:
  void note(std::string_view w, std::uint64_t c) {
    auto [it, fresh] = words.try_emplace(w);
    if (!fresh) return;
    *it = c;
    count = intent::add_targets(count, c);
  }
};

// Tables lent out one per reading under way (a call's arguments, a literal's
// parts), in nesting order, and kept with their room between uses: a heap
// block per call cost about as much as reading the call whose result was
// read before. A deque, so a lent table stays put while more are lent.
template <class T>
class Kept {
 public:
  template <class... Fresh>
  T& lend(Fresh&&... fresh) {
    if (used_ == items_.size()) items_.emplace_back(std::forward<Fresh>(fresh)...);
    return items_[used_++];
  }
  void give_back(T& t) {
    t.clear();
    --used_;
  }

 private:
  std::deque<T> items_;
  std::size_t used_ = 0;
};

// One table of a Kept, held for a scope.
template <class T>
class Lent {
 public:
  template <class... Fresh>
  explicit Lent(Kept<T>& from, Fresh&&... fresh) : from_(from), item(from.lend(std::forward<Fresh>(fresh)...)) {}
  Lent(const Lent&) = delete;
  Lent& operator=(const Lent&) = delete;
  ~Lent() { from_.give_back(item); }

 private:
  Kept<T>& from_;

 public:
  T& item;
};

// Names and their values along one way through a body. Each block that may
// be run or skipped (a branch, a loop turn, a try) runs under a log of the
// values it replaced, so its changes can be taken back and merged with the
// other way in time proportional to the changes, not to every name known.
class Env {
 public:
  // Names are views of the tree being read, which outlives every Env.
  using Changes = std::vector<std::pair<std::string_view, Abs>>;

  explicit Env(std::size_t& work) : work_(work) {}
  // As new, with the room its tables have grown kept.
  void clear() {
    vars_.clear();
    logs_.clear();
  }

  const Abs* find(std::string_view name) const {
    const Var* v = vars_.find(name);
    return v && v->set ? &v->value : nullptr;
  }
  bool local(std::string_view name) const {
    const Var* v = vars_.find(name);
    return v && v->local;
  }
  void declare(std::string_view name) { vars_.try_emplace(name).first->local = true; }
  // declare() and assign() in one look-up.
  void declare_assign(std::string_view name, Abs&& v) {
    Var& var = *vars_.try_emplace(name).first;
    var.local = true;
    assign(var, name, std::move(v));
  }
  void assign(std::string_view name, Abs&& v) { assign(*vars_.try_emplace(name).first, name, std::move(v)); }

  // Runs `f`; gives what it changed, with the values before it restored.
  template <class F>
  Changes scoped(F&& f) {
    logs_.emplace_back();
    f();
    auto log = std::move(logs_.back());
    logs_.pop_back();
    Changes changes;
    changes.reserve(log.slots().size());
    for (auto& [key, name, old] : log.slots()) {
      Var& var = *vars_.try_emplace(name).first;
      changes.emplace_back(name, var.set ? std::move(var.value) : Abs{});
      if (old) {
        var.value = std::move(*old);
        var.set = true;
      } else {
        var.value = Abs{};
        var.set = false;
      }
    }
    std::sort(changes.begin(), changes.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return changes;
  }

  // After a block that may or may not have run: each name it changed may
  // hold its old value or its new one. Whether any name now holds more.
  bool either(const Changes& changes) {
    bool grew = false;
    for (const auto& [name, v] : changes) {
      Abs now = before(name);
      Abs merged = now;
      merged.merge(v, work_);
      grew |= !(merged == now);
      assign(name, std::move(merged));
    }
    return grew;
  }
  // After one of two blocks ran: each name may hold what either left, and
  // one that only one block changed may also hold its old value.
  void one_of(const Changes& a, const Changes& b) {
    std::map<std::string_view, Abs> merged;
    auto in = [](const Changes& c, std::string_view name) {
      return std::ranges::binary_search(c, name, {}, [](const auto& x) { return x.first; });
    };
    for (const auto* side : {&a, &b})
      for (const auto& [name, v] : *side) {
        auto [it, fresh] = merged.try_emplace(name);
        if (fresh && !(in(a, name) && in(b, name))) it->second = before(name);
        it->second.merge(v, work_);
      }
    for (auto& [name, v] : merged) assign(name, std::move(v));
  }
  // After a block whose changes hold on the one way that goes on.
  void apply(Changes& changes) {
    for (auto& [name, v] : changes) assign(name, std::move(v));
  }
  // How many blocks are under way (see changed_since()).
  std::size_t open_blocks() const { return logs_.size(); }
  // Each name changed since the `open`th block began (open_blocks()), with
  // what it holds now, once.
  template <class F>
  void changed_since(std::size_t open, F&& f) const {
    for (std::size_t i = open; i < logs_.size(); ++i)
      for (const auto& [key, name, old] : logs_[i].slots()) {
        bool seen = false;
        for (std::size_t j = open; j < i && !seen; ++j) seen = logs_[j].find(name) != nullptr;
        if (seen) continue;
        const Abs* v = find(name);
        f(name, v ? *v : Abs{});
      }
  }
  // What a name holds now, null for a local nothing set yet.
  Abs now(std::string_view name) const { return before(name); }
  // The names a loop changes on every turn: what they hold is not read.
  void give_up(const Changes& changes, const char* why) {
    for (const auto& [name, v] : changes) {
      Abs now = before(name);
      now.merge(v, work_);
      if (!now.gap.unread) now.gap.unread = why;
      assign(name, std::move(now));
    }
  }

 private:
  // A name's slot: its value, once set on this way, and whether the body
  // declares it (a local's slot is null until a `set` runs). One table for
  // both: a `set` is one look-up.
  struct Var {
    Abs value;
    bool set = false;
    bool local = false;
  };

  void assign(Var& var, std::string_view name, Abs&& v) {
    if (!logs_.empty()) {
      auto [old, fresh] = logs_.back().try_emplace(name);
      if (fresh && var.set) *old = var.value;
    }
    var.value = std::move(v);
    var.set = true;
  }
  std::optional<Abs> from(std::string_view name) const {
    if (const Abs* v = find(name)) return *v;
    return std::nullopt;
  }
  // What a name held before a block that set it: a local's slot is null
  // until a `set` runs.
  Abs before(std::string_view name) const {
    if (auto v = from(name)) return std::move(*v);
    Abs null;
    if (local(name)) null.add(Value(), work_);
    return null;
  }

  std::size_t& work_;
  Names<Var, std::string_view> vars_;
  std::vector<Names<std::optional<Abs>, std::string_view>> logs_;
};

// What has been noted of each argument of an action, in the order first
// noted. The values sit in blocks (a program's reading notes many, and a
// list of them would hold half as much again while it grows); an argument
// is found by a scan of the few a check notes, by an index past them.
class NotedArguments {
 public:
  struct Place {
    const ast::DomainAction* action;
    const ast::Expr* arg;
    std::size_t at;  // in seen()
  };
  Abs& at(const ast::DomainAction& action, const ast::Expr& arg) {
    if (!index_.empty()) {
      auto [it, fresh] = index_.try_emplace(&arg, order_.size());
      if (!fresh) return seen_[it->second];
    } else {
      for (const auto& p : order_)
        if (p.arg == &arg) return seen_[p.at];
      if (order_.size() >= kScan)
        for (const auto& p : order_) index_.emplace(p.arg, p.at);
      if (!index_.empty()) index_.emplace(&arg, order_.size());
    }
    order_.push_back({&action, &arg, seen_.size()});
    return seen_.emplace_back();
  }
  std::vector<Place>& order() { return order_; }
  const Abs& seen(std::size_t at) const { return seen_[at]; }
  // As new; a large table's room is let go.
  void clear() {
    if (!index_.empty()) {
      index_ = {};
      order_ = {};
    }
    order_.clear();
    seen_.clear();
  }

 private:
  static constexpr std::size_t kScan = 16;
  std::vector<Place> order_;
  std::deque<Abs> seen_;
  std::unordered_map<const ast::Expr*, std::size_t> index_;
};

// A reading of a call by its arguments, done or under way: its result and
// the targets its actions name.
struct Summary {
  Abs result;
  Targets targets;
  bool done = false;
};
using Summaries = NameMap<std::string, Summary>;

using Defs = NameMap<std::string_view, const ast::FunctionDef*>;

// What one round learns for the next: the values reaching each parameter
// and leaving each function, and the values given to each global.
struct Facts {
  std::unordered_map<std::string, Abs> globals;
  friend bool operator==(const Facts&, const Facts&) = default;
};

class Reader {
 public:
  Reader(std::span<const ast::TopLevelItem* const> items, const ast::CheckBlock* input, WordTable* words = nullptr,
         Summaries* results = nullptr)
      : items_(items), words_(words ? WordCache(*words) : WordCache()) {
    if (results) {
      results_ = results;
      shared_ = true;
    }
    for (const auto* item : items)
      if (const auto* f = std::get_if<ast::FunctionDef>(item)) own_defs_.insert_or_assign(f->name, f);
    if (input) {
      ShapeWalk walk{nullptr, false, {}, {}, {}, nullptr};
      walk.body(input->body);
      for (const auto& [name, at] : walk.shape.keeps) input_names_.insert(std::string(name));
    }
    choose_bodies();
  }

  // Whether the reading of a check can find anything in it or through it.
  static bool may_matter(const ast::CheckBlock& check) {
    const Shape shape = body_shape(check.body, nullptr, nullptr, true);
    return shape.acts || shape.writes_global || shape.calls_any;
  }
  static Bearing bearing(const ast::CheckBlock& check, CheckShape* out) {
    if (out) out->calls.clear();  // a shape kept from check to check keeps its room
    const Shape shape = body_shape(check.body, nullptr, nullptr, false, out ? &out->calls : nullptr);
    if (out) {
      out->nodes = shape.nodes;
      out->acts = shape.acts;
      out->writes_global = shape.writes_global;
    }
    if (shape.writes_global) return Bearing::Whole;
    if (shape.calls_any) return Bearing::Calls;
    return shape.acts ? Bearing::Alone : Bearing::None;
  }
  // What a body does without knowing the functions, and the names it calls
  // that are not builtins.
  struct Calls {
    bool acts = false;
    bool writes_global = false;
    std::size_t nodes = 0;
    std::vector<std::string_view> names;
  };
  static Calls calls_of(const std::vector<ast::Statement>& body, const std::vector<ast::Param>* params) {
    Calls out;
    const Shape shape = body_shape(body, params, nullptr, false, &out.names);
    out.acts = shape.acts;
    out.writes_global = shape.writes_global;
    out.nodes = shape.nodes;
    return out;
  }
  // An item's allowance (see kItemBase): its own nodes and those of the
  // functions it may reach, and its bytes.
  static std::size_t allowance(std::size_t nodes, ast::Span span) {
    return kItemBase + kWorkPerNode * nodes + (span.end - span.start) / 8;
  }
  // One check read by itself, after functions that do not act and write
  // no global (every one it may reach is in `defs`), with its allowance,
  // the target words and the readings of calls shared with other checks.
  Reader(const ast::TopLevelItem& check, const Defs& defs, std::size_t allowance, WordTable& words,
         Summaries& results, ValuePool& pool)
      : values_(&pool), defs_(&defs), results_(&results), shared_(true), words_(words) {
    one_item_[0] = &check;
    items_ = std::span<const ast::TopLevelItem* const>(one_item_, 1);
    allowance_.assign(1, allowance);  // it calls nothing it is not given (calls_of_ stays empty)
  }

  // Ready to read another check by itself (the constructor above), with
  // the room its tables and lists have grown kept: a check sets up no
  // tables of its own. One grown large starts again, so emptying it stays
  // as cheap as the check that filled it and a large check's room is not
  // held to the end of the file.
  void again(const ast::TopLevelItem& check, std::size_t allowance) {
    const auto empty = [](auto& table) {
      std::size_t room = 0;
      if constexpr (requires { table.bucket_count(); })
        room = table.bucket_count();
      else
        room = table.capacity();
      if (room > kKeptRoom)
        table = {};
      else if (!table.empty())  // a hashed table's clear() zeroes every bucket, empty or not
        table.clear();
    };
    one_item_[0] = &check;
    allowance_.assign(1, allowance);
    empty(facts_.globals);
    empty(next_.globals);
    report_ = false;
    result_ = nullptr;
    empty(added_);
    work_ = 0;
    budget_ = kItemBase;
    pool_ = kPool;
    cut_ = false;
    drew_ = false;
    empty(cut_items_);
    empty(followed_);
    targets_ = nullptr;
    empty(checks_);
    readings_.clear();
    empty(bare_);
    empty(bare_seen_);
    empty(calls_);
    empty(call_order_);
    empty(action_kinds_);  // held by node: the check before may be gone
  }

  // Whether an item drew on the shared pool or was cut short.
  bool drew() const { return drew_; }
  // The call readings this reading added to the shared ones, taken back.
  void take_back() {
    for (const std::string* key : added_) results_->erase(std::string(*key));  // not by the key it erases
    added_.clear();
  }

  // Rounds until what one round learns for the next settles, then one more
  // that notes the arguments. Unsettled, what rounds carry is not read.
  // `out`: a reading given back (AloneCache::recycle), whose room is reused.
  StaticReading read() {
    StaticReading out;
    read_into(out);
    return out;
  }
  // The same into `out`, a reading given back (AloneCache::recycle) whose
  // room is reused: filled where it is held, not moved from step to step.
  void read_into(StaticReading& out) {
    // The values this reading makes come from its pool.
    struct Current {
      ValuePool* before;
      explicit Current(ValuePool* pool) : before(std::exchange(ValuePool::current(), pool)) {}
      ~Current() { ValuePool::current() = before; }
    } current(values_);
    // Without a function or a global write there is nothing one round could
    // learn for the next.
    bool settled = !learns_;
    for (int round = 1; learns_ && round < kRounds && !settled; ++round) {
      pass(false);
      settled = next_ == facts_;
      facts_ = std::move(next_);
      next_ = Facts{};
    }
    if (!settled)
      for (auto& [name, g] : facts_.globals) g.lack(Gap{false, kWhySettle});
    pass(true);
    mark_cut_actions();
    // Source order (the actions a cut reading missed came last).
    auto& order = readings_.order();
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
      return std::pair(a.arg->span.start, a.arg->span.end) < std::pair(b.arg->span.start, b.arg->span.end);
    });
    std::sort(bare_.begin(), bare_.end(),
              [](const ast::DomainAction* a, const ast::DomainAction* b) { return a->span.start < b->span.start; });
    // Copied, not moved: this reader's tables keep their room as well.
    out.bare_actions.assign(bare_.begin(), bare_.end());
    out.arguments.resize(order.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
      const auto& [action, arg, at] = order[i];
      const Abs& seen = readings_.seen(at);
      StaticArgument& o = out.arguments[i];
      o.action = action;
      o.arg = arg;
      o.values.clear();
      o.values.reserve(seen.alts.size());
      for (const auto& alt : seen.alts) o.values.push_back(*alt.value);
      o.exact = seen.exact();
      o.gap = seen.gap;
      o.partly.assign(seen.partly.items().begin(), seen.partly.items().end());
    }
    out.file_calls.clear();
    for (const auto* call : call_order_) {
      const auto& seen = calls_[call];
      StaticFileCall fc{call, seen.first, {}};
      for (const auto& a : seen.second) fc.args.push_back(values_of(a));
      out.file_calls.push_back(std::move(fc));
    }
    out.checks.assign(checks_.begin(), checks_.end());
  }

 private:
  // What a body does that matters here, found by a walk without values.
  struct Shape {
    bool acts = false;           // holds a domain action or changes files
    bool writes_global = false;  // `keep`, or `change` of a name it never declares
    std::vector<const ast::FunctionDef*> calls;
    bool calls_any = false;  // calls a name that is not a builtin
    std::size_t nodes = 0;  // statements and expressions
    std::vector<std::pair<std::string_view, std::uint32_t>> keeps;  // name, where
  };

  Shape shape_of(const std::vector<ast::Statement>& body, const std::vector<ast::Param>* params) const {
    return body_shape(body, params, defs_);
  }

  // `defs` null: any call of a name that is not a builtin counts as a call
  // (`calls_any`), as the functions are not known yet. `first_sign`: stop
  // at the first thing that makes the body matter (acts, writes a global,
  // calls), for a yes-or-no answer; `nodes` and `calls` are then partial.
  static Shape body_shape(const std::vector<ast::Statement>& body, const std::vector<ast::Param>* params,
                          const Defs* defs,
                          bool first_sign = false, std::vector<std::string_view>* names = nullptr) {
    ShapeWalk walk{defs, first_sign, {}, {}, {}, names};
    walk.body(body);
    Shape& shape = walk.shape;
    if (walk.stopped() || walk.changed.empty()) return std::move(shape);  // moved out, not copied
    // Names a `change` writes that the body never declares are global,
    // wherever in the body the declaration stands. Few bodies change a
    // name, so the declarations are gathered only then.
    std::unordered_set<std::string_view> declared;
    if (params)
      for (const auto& p : *params) declared.insert(p.name);
    declarations(body, declared);
    for (auto name : walk.changed)
      if (!declared.contains(name)) shape.writes_global = true;
    return std::move(shape);
  }

  static void declarations(const std::vector<ast::Statement>& body, std::unordered_set<std::string_view>& out) {
    for (const auto& stmt : body) {
      const auto& k = stmt.kind;
      if (const auto* sv = std::get_if<ast::SetVar>(&k))
        out.insert(sv->name);
      else if (const auto* e = std::get_if<ast::EachLoop>(&k))
        out.insert(e->item);
      else if (const auto* t = std::get_if<ast::TryCatch>(&k); t && t->error_binding)
        out.insert(*t->error_binding);
      ast::for_each_nested_body(stmt, [&](const std::vector<ast::Statement>& nested) { declarations(nested, out); });
    }
  }

  // The walk behind body_shape: statements, then their expressions, with no
  // allocation for a body that declares or changes few names.
  struct ShapeWalk {
    const Defs* defs;
    bool first_sign;
    Shape shape{};
    std::vector<std::string_view> changed;
    // The last builtin called that changes no file: a body calls the same
    // few again and again (print after print), each looked up once in a row.
    std::string_view plain_builtin;
    // Where the names of the functions called go (every call, in order), if anywhere.
    std::vector<std::string_view>* names;

    bool stopped() const { return first_sign && (shape.acts || shape.writes_global || shape.calls_any); }

    void body(const std::vector<ast::Statement>& b) {
      for (const auto& stmt : b) {
        if (stopped()) return;
        statement(stmt);
      }
    }

    void statement(const ast::Statement& stmt) {
      ++shape.nodes;
      const auto& k = stmt.kind;
      // A call alone, the commonest statement, is tested first.
      if (const auto* es = std::get_if<ast::ExprStmt>(&k)) {
        expr(es->expr);
        return;
      }
      if (const auto* sv = std::get_if<ast::SetVar>(&k)) {
        expr(sv->value);
      } else if (const auto* c = std::get_if<ast::ChangeVar>(&k)) {
        changed.push_back(c->name);
        expr(c->value);
      } else if (const auto* kc = std::get_if<ast::KeepConst>(&k)) {
        shape.writes_global = true;
        shape.keeps.emplace_back(kc->name, stmt.span.start);
        expr(kc->value);
      } else if (const auto* w = std::get_if<ast::WhenBlock>(&k)) {
        expr(w->condition);
      } else if (const auto* e = std::get_if<ast::EachLoop>(&k)) {
        expr(e->collection);
      } else if (const auto* wl = std::get_if<ast::WhileLoop>(&k)) {
        expr(wl->condition);
      } else if (std::holds_alternative<ast::TryCatch>(k)) {
        // no expression of its own
      } else if (const auto* r = std::get_if<ast::ReturnStmt>(&k)) {
        if (r->value) expr(*r->value);
      } else if (const auto* a = std::get_if<ast::DomainAction>(&k)) {
        shape.acts = true;
        for (const auto& arg : a->positional_args) expr(arg);
        for (const auto& named : a->named_args) expr(named.value);
      } else {
        for_each_expr(stmt, [&](const ast::Expr& e) { expr(e); });
      }
      ast::for_each_nested_body(stmt, [&](const std::vector<ast::Statement>& nested) { body(nested); });
    }

    // Names and literals, most of the nodes, hold nothing to find: they are
    // counted without a call.
    void expr(const ast::Expr& e) {
      ++shape.nodes;
      const auto& k = e.kind;
      if (!std::holds_alternative<ast::Literal>(k) && !std::holds_alternative<ast::Identifier>(k)) inner(e);
    }
    // The parser bounds expression nesting, so the walk may recurse.
    void inner(const ast::Expr& e) {
      const auto& k = e.kind;
      if (const auto* c = std::get_if<ast::FunctionCall>(&k)) {
        if (!plain_builtin.empty() && support::same_name(c->name, plain_builtin)) {
          for (const auto& a : c->args) expr(a);
          return;
        }
        const auto id = ir::builtin_id(c->name);
        if (id && vm::changes_files(*id))
          shape.acts = true;  // changes files: judged like an action
        else if (id)
          plain_builtin = c->name;
        if (!id) {
          shape.calls_any = true;
          if (names) names->push_back(c->name);
          if (defs)
            if (auto it = defs->find(c->name); it != defs->end()) shape.calls.push_back(it->second);
        }
        for (const auto& a : c->args) expr(a);
      } else if (const auto* b = std::get_if<ast::BinaryOp>(&k)) {
        expr(*b->lhs);
        expr(*b->rhs);
      } else if (const auto* u = std::get_if<ast::UnaryOp>(&k)) {
        expr(*u->operand);
      } else if (const auto* o = std::get_if<ast::ObjectLiteral>(&k)) {
        for (const auto& f : o->fields) expr(f.value);
      } else if (const auto* l = std::get_if<ast::ListLiteral>(&k)) {
        for (const auto& item : l->items) expr(item);
      } else if (const auto* si = std::get_if<ast::StringInterpolation>(&k)) {
        for (const auto& p : si->parts)
          if (const auto* in = std::get_if<ast::part::Interpolated>(&p)) expr(*in->expr);
      }
    }
  };

  // Only bodies that can matter are read: those with an action or a global
  // write, the functions they call (for their results) and the bodies that
  // call a function read (for its parameters). A playbook without actions
  // costs one walk.
  void choose_bodies() {
    // Indexed as items_; an item that is neither check nor function has no shape.
    std::vector<Shape> shapes(items_.size());
    std::vector<char> chosen(items_.size(), 0);
    std::unordered_map<const ast::FunctionDef*, std::size_t> index_of_def;
    for (std::size_t i = 0; i < items_.size(); ++i) {
      const auto* item = items_[i];
      if (const auto* c = std::get_if<ast::CheckBlock>(item)) {
        shapes[i] = shape_of(c->body, nullptr);
      } else if (const auto* f = std::get_if<ast::FunctionDef>(item)) {
        shapes[i] = shape_of(f->body, &f->params);
        index_of_def[f] = i;
      }
    }
    // The bodies read: those that act or write a global, the functions they
    // call, and whatever calls a function read. A worklist over who calls
    // whom, so a long chain declared in any order costs one step a link.
    std::unordered_set<const ast::FunctionDef*> read_defs;
    std::unordered_map<const ast::FunctionDef*, std::vector<std::size_t>> callers;
    for (std::size_t i = 0; i < items_.size(); ++i)
      for (const auto* callee : shapes[i].calls) callers[callee].push_back(i);
    std::vector<std::size_t> newly_chosen;
    std::vector<const ast::FunctionDef*> newly_read;
    const auto read_def = [&](const ast::FunctionDef* f) {
      if (read_defs.insert(f).second) newly_read.push_back(f);
    };
    const auto choose = [&](std::size_t i) {
      if (chosen[i]) return;
      chosen[i] = 1;
      newly_chosen.push_back(i);
      if (const auto* f = std::get_if<ast::FunctionDef>(items_[i])) read_def(f);
    };
    for (std::size_t i = 0; i < items_.size(); ++i)
      if (shapes[i].acts || shapes[i].writes_global) {
        learns_ |= shapes[i].writes_global;
        choose(i);
      }
    while (!newly_chosen.empty() || !newly_read.empty()) {
      if (!newly_chosen.empty()) {
        const std::size_t i = newly_chosen.back();
        newly_chosen.pop_back();
        for (const auto* callee : shapes[i].calls) read_def(callee);
      } else {
        const auto* f = newly_read.back();
        newly_read.pop_back();
        if (auto it = callers.find(f); it != callers.end())
          for (const std::size_t caller : it->second) choose(caller);
      }
    }
    for (std::size_t i = 0; i < items_.size(); ++i)
      if (const auto* f = std::get_if<ast::FunctionDef>(items_[i]); f && read_defs.contains(f)) chosen[i] = 1;
    // Where each global is first kept: a name read before it is no global
    // of the compiled program.
    for (const auto& shape : shapes)
      for (const auto& [name, at] : shape.keeps) {
        auto [it, fresh] = first_keep_.try_emplace(std::string(name), at);
        if (!fresh) it->second = std::min(it->second, at);
      }
    // Each body's allowance: its own nodes and those of every function it
    // may call (a call chain is read at each call with its own arguments).
    // Each callee once per body; never more than every function together
    // (a chain that fans out is no larger than the program).
    std::size_t all_functions = 0;
    for (const auto& [f, i] : index_of_def) all_functions += shapes[i].nodes;
    std::unordered_map<const ast::FunctionDef*, std::size_t> reach;
    const auto shape_of_def = [&](const ast::FunctionDef* f) -> const Shape* {
      auto at = index_of_def.find(f);
      return at == index_of_def.end() ? nullptr : &shapes[at->second];
    };
    // Callees before callers, on a stack of its own: a chain of helpers as
    // long as the program must not take the reader's stack.
    std::vector<std::pair<const ast::FunctionDef*, bool>> pending;  // function, callees pushed
    const auto reach_of = [&](const ast::FunctionDef* root) -> std::size_t {
      if (auto it = reach.find(root); it != reach.end()) return it->second;
      pending.assign(1, {root, false});
      while (!pending.empty()) {
        auto& [f, expanded] = pending.back();
        const Shape* sh = shape_of_def(f);
        if (!expanded) {
          // Known, or being summed (a cycle adds nothing more).
          if (!reach.try_emplace(f, 0).second) {
            pending.pop_back();
            continue;
          }
          expanded = true;
          if (sh)
            for (const auto* callee : sh->calls)
              if (!reach.contains(callee)) pending.emplace_back(callee, false);
          continue;
        }
        const ast::FunctionDef* done = f;
        pending.pop_back();
        std::size_t n = sh ? sh->nodes : 0;
        if (sh)
          for_each_distinct(sh->calls, [&](const ast::FunctionDef* callee) {
            n = std::min(all_functions, n + reach[callee]);
          });
        reach[done] = n;
      }
      return reach[root];
    };
    allowance_.assign(items_.size(), 0);
    for (std::size_t i = 0; i < items_.size(); ++i) {
      if (!chosen[i]) continue;
      std::size_t nodes = 0;
      for_each_distinct(shapes[i].calls, [&](const ast::FunctionDef* callee) {
        nodes = std::min(all_functions, nodes + reach_of(callee));
      });
      nodes += shapes[i].nodes;
      const ast::Span span = std::visit(
          [](const auto& i) -> ast::Span {
            if constexpr (requires { i.span; })
              return i.span;
            else
              return {};
          },
          *items_[i]);
      allowance_[i] = allowance(nodes, span);
    }
    // Kept for a reading cut short, which marks what the calls reach.
    calls_of_.resize(items_.size());
    for (std::size_t i = 0; i < items_.size(); ++i) calls_of_[i] = std::move(shapes[i].calls);
    index_of_def_ = std::move(index_of_def);
  }

  // Each function of `calls` once, in the order first called.
  template <class F>
  static void for_each_distinct(const std::vector<const ast::FunctionDef*>& calls, F&& f) {
    if (calls.size() <= 8) {
      for (std::size_t i = 0; i < calls.size(); ++i)
        if (std::find(calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(i), calls[i]) ==
            calls.begin() + static_cast<std::ptrdiff_t>(i))
          f(calls[i]);
      return;
    }
    std::unordered_set<const ast::FunctionDef*> seen;
    for (const auto* c : calls)
      if (seen.insert(c).second) f(c);
  }

  void pass(bool report) {
    report_ = report;
    work_ = 0;
    pool_ = kPool;
    if (!shared_) results_->clear();  // what the last round learnt may change them
    for (std::size_t i = 0; i < items_.size(); ++i) {
      const std::size_t own = allowance_[i];
      if (own == 0) continue;  // not chosen
      const auto* item = items_[i];
      const std::size_t start = work_;
      budget_ = start + own + pool_;
      cut_ = false;
      if (const auto* c = std::get_if<ast::CheckBlock>(item)) {
        // A check's names and targets start empty; their room is kept.
        Env& env = check_env_;
        env.clear();
        Targets& targets = check_targets_;
        targets.clear();
        targets_ = report ? &targets : nullptr;
        exec(c->body, env, 0, 0);
        ended_ = false;
        targets_ = nullptr;
        if (report) {
          if (cut_) targets.lack(Gap{false, kWhyBudget});
          checks_.push_back(CheckTargets{c, targets.count, targets.gap, targets.acts});
        }
      }
      if (cut_ && report) cut_items_.push_back(i);
      const std::size_t used = work_ - start;
      drew_ |= cut_ || used > own;
      if (used > own) pool_ -= std::min(pool_, used - own);
    }
    // Read one at a time, a check reaches only functions that do not act.
    if (report && !shared_) read_uncalled();
  }

  // A function no check calls runs nothing now, but a caller elsewhere may
  // give it anything: its actions are read with its parameters as input,
  // so what its own source fixes is still judged.
  void read_uncalled() {
    for (std::size_t i = 0; i < items_.size(); ++i) {
      const auto* f = std::get_if<ast::FunctionDef>(items_[i]);
      if (!f || allowance_[i] == 0 || followed_.contains(f) || defs_->at(f->name) != f) continue;
      budget_ = work_ + allowance_[i] + pool_;
      cut_ = false;
      Env env(work_);
      for (const auto& p : f->params) {
        env.declare_assign(p.name, Abs::input());
      }
      Abs result;
      result_ = &result;
      exec(f->body, env, 0, 0);
      ended_ = false;
      result_ = nullptr;
      if (cut_) cut_items_.push_back(i);
    }
  }

  bool spent() {
    if (++work_ <= budget_) return false;
    cut_ = true;
    return true;
  }

  // Every action of a body whose reading was cut short and that the reading
  // did not reach: its arguments are not read.
  void mark_cut_actions() {
    if (cut_items_.empty()) return;  // nearly every reading
    const std::function<void(const std::vector<ast::Statement>&)> walk = [&](const std::vector<ast::Statement>& body) {
      for (const auto& stmt : body) {
        if (const auto* a = std::get_if<ast::DomainAction>(&stmt.kind)) {
          note_bare(*a, true);
          for (const auto& arg : a->positional_args) note_unread(*a, arg);
          for (const auto& named : a->named_args) note_unread(*a, named.value);
        }
        ast::for_each_nested_body(stmt, walk);
      }
    };
    // The cut check's own body and every function it may call.
    std::unordered_set<const ast::FunctionDef*> seen;
    std::vector<const ast::FunctionDef*> todo;
    for (const std::size_t i : cut_items_) {
      const auto* item = items_[i];
      if (const auto* c = std::get_if<ast::CheckBlock>(item)) walk(c->body);
      if (const auto* f = std::get_if<ast::FunctionDef>(item))
        todo.push_back(f);
      else if (i < calls_of_.size())
        for (const auto* f : calls_of_[i]) todo.push_back(f);
    }
    while (!todo.empty()) {
      const auto* f = todo.back();
      todo.pop_back();
      if (!seen.insert(f).second) continue;
      walk(f->body);
      if (auto at = index_of_def_.find(f); at != index_of_def_.end())
        for (const auto* g : calls_of_[at->second]) todo.push_back(g);
    }
  }
  void note_bare(const ast::DomainAction& action, bool cut = false) {
    if ((report_ || cut) && action.positional_args.empty() && bare_seen_.insert(&action).second)
      bare_.push_back(&action);
  }

  void note_unread(const ast::DomainAction& action, const ast::Expr& arg) {
    Abs seen = written(arg);
    noted(action, arg).merge(seen, work_);
  }

  static std::vector<Value> values_of(const Abs& a) {
    std::vector<Value> out;
    out.reserve(a.alts.size());
    for (const auto& alt : a.alts) out.push_back(*alt.value);
    return out;
  }

  Abs one(Value&& v) {
    Abs a;
    a.add(std::move(v), work_);
    return a;
  }

  // ---- statements --------------------------------------------------------

  void exec(const std::vector<ast::Statement>& body, Env& env, int depth, int loops) {
    if (depth > kMaxDepth) {
      cut_ = true;  // its actions are marked not read
      return;
    }
    for (std::size_t i = 0; i < body.size(); ++i) {
      if (ended_) return;  // what follows a `return`, `stop` or `break` is not run
      if (spent()) {
        skim(std::span(body).subspan(i));
        return;
      }
      exec(body[i], env, depth, loops);
    }
  }

  // The rest of a body the allowance could not pay for: each action's
  // arguments noted as what the source writes out (literals, lists and
  // objects of them) or not read, in one walk as long as the source.
  void skim(std::span<const ast::Statement> rest) {
    for (const auto& stmt : rest) {
      if (const auto* a = std::get_if<ast::DomainAction>(&stmt.kind)) {
        if (targets_) targets_->acts = true;
        note_bare(*a);
        for (const auto& arg : a->positional_args) note(*a, arg, written(arg));
        for (const auto& named : a->named_args) note(*a, named.value, written(named.value));
      }
      ast::for_each_nested_body(stmt, [&](const std::vector<ast::Statement>& nested) { skim(nested); });
    }
  }
  // What an expression is without reading names or calls.
  Abs written(const ast::Expr& e) {
    const auto& k = e.kind;
    if (const auto* lit = std::get_if<ast::Literal>(&k)) return literal(*lit);
    std::vector<std::pair<std::string, Abs>> parts;
    if (const auto* l = std::get_if<ast::ListLiteral>(&k)) {
      parts.reserve(l->items.size());
      for (const auto& item : l->items) parts.emplace_back(std::string(), written(item));
      return build(parts, false);
    }
    if (const auto* o = std::get_if<ast::ObjectLiteral>(&k)) {
      parts.reserve(o->fields.size());
      for (const auto& f : o->fields) parts.emplace_back(f.key, written(f.value));
      return build(parts, true);
    }
    return Abs::not_read(kWhyBudget);
  }

  // A dispatch of its own: each kind is read in a function with only its
  // own locals, so a statement pays the frame of what it is, not of the
  // largest kind.
  void exec(const ast::Statement& stmt, Env& env, int depth, int loops) {
    const auto& k = stmt.kind;
    if (const auto* s = std::get_if<ast::SetVar>(&k)) {
      env.declare_assign(s->name, eval(s->value, env, depth));
    } else if (const auto* c = std::get_if<ast::ChangeVar>(&k)) {
      exec_change(*c, stmt, env, depth);
    } else if (const auto* kc = std::get_if<ast::KeepConst>(&k)) {
      exec_keep(*kc, env, depth);
    } else if (const auto* w = std::get_if<ast::WhenBlock>(&k)) {
      exec_when(*w, env, depth, loops);
    } else if (const auto* d = std::get_if<ast::DoBlock>(&k)) {
      exec(d->body, env, depth + 1, loops);
    } else if (const auto* e = std::get_if<ast::EachLoop>(&k)) {
      exec_each(*e, env, depth, loops);
    } else if (const auto* wl = std::get_if<ast::WhileLoop>(&k)) {
      exec_while(*wl, env, depth, loops);
    } else if (const auto* t = std::get_if<ast::TryCatch>(&k)) {
      exec_try(*t, env, depth, loops);
    } else if (const auto* r = std::get_if<ast::ReturnStmt>(&k)) {
      exec_return(*r, env, depth);
    } else if (std::holds_alternative<ast::StopStmt>(k)) {
      ended_ = true;  // the run halts
    } else if (std::holds_alternative<ast::BreakStmt>(k)) {
      if (loops > 0) exec_break(env);  // outside a loop it does nothing
    } else if (const auto* a = std::get_if<ast::DomainAction>(&k)) {
      exec_action(*a, env, depth);
    } else {
      // Every other statement: its expressions, for the functions they call.
      for_each_expr(stmt, [&](const ast::Expr& e) { (void)eval(e, env, depth, true); });
    }
  }

  [[gnu::noinline]] void exec_change(const ast::ChangeVar& c, const ast::Statement& stmt, Env& env, int depth) {
    Abs v = eval(c.value, env, depth);
    const bool local = env.local(c.name);
    if (local) {
      env.assign(c.name, std::move(v));
    } else if (is_global(c.name, stmt.span.start)) {
      next_.globals[c.name].merge(v, work_);
      env.assign(c.name, std::move(v));
    }
  }

  [[gnu::noinline]] void exec_keep(const ast::KeepConst& kc, Env& env, int depth) {
    Abs v = eval(kc.value, env, depth);
    next_.globals[kc.name].merge(v, work_);
    env.assign(kc.name, std::move(v));
  }

  [[gnu::noinline]] void exec_when(const ast::WhenBlock& w, Env& env, int depth, int loops) {
    Abs room;
    const Abs& cond = view(w.condition, env, depth, room);  // looked at before either way runs
    // A condition the source fixes goes one way.
    if (const Value* one = cond.single()) {
      if (vm::is_truthy(*one))
        exec(w.body, env, depth + 1, loops);
      else if (w.otherwise)
        exec(*w.otherwise, env, depth + 1, loops);
      return;
    }
    if (!cond.known() && cond.gap.complete()) return;  // the condition fails: neither way runs
    auto taken = env.scoped([&] { exec(w.body, env, depth + 1, loops); });
    const bool taken_left = std::exchange(ended_, false);
    Env::Changes other;
    bool other_left = false;
    if (w.otherwise) {
      other = env.scoped([&] { exec(*w.otherwise, env, depth + 1, loops); });
      other_left = std::exchange(ended_, false);
    }
    // A way that left (return, stop, break) does not go on past the branch.
    if (taken_left && other_left) {
      ended_ = true;
    } else if (taken_left) {
      env.apply(other);
    } else if (other_left) {
      env.apply(taken);
    } else if (w.otherwise) {
      env.one_of(taken, other);
    } else {
      env.either(taken);
    }
  }

  [[gnu::noinline]] void exec_each(const ast::EachLoop& e, Env& env, int depth, int loops) {
    const Abs collection = eval(e.collection, env, depth);
    const Value* one = collection.single();
    const List* l = one ? one->get_if<List>() : nullptr;
    // A list the source fixes: turn by turn, as the machine runs it, the
    // first turn declaring the item and setting it in one look-up.
    if (l && l->size() <= kMaxUnrolled) {
      bool declared = false;
      bool through = true;
      if (l->empty()) env.declare(e.item);  // declared with the first turn's value otherwise
      exits(env, through, [&] {
        for (const auto& item : l->items()) {
          if (spent()) break;
          Abs v;
          v.add_part(collection.alts.front().value, item, work_);
          if (declared)
            env.assign(e.item, std::move(v));
          else
            env.declare_assign(e.item, std::move(v));
          declared = true;
          exec(e.body, env, depth + 1, loops + 1);
          if (ended_) {
            through = false;
            return;
          }
        }
      });
      return;
    }
    env.declare(e.item);
    if (one && !l) return;  // a loop over anything else runs no turn
    const Abs items = elements(collection);
    bool through = true;
    exits(env, through, [&] {
      loop(env, [&] {
        env.assign(e.item, Abs(items));
        exec(e.body, env, depth + 1, loops + 1);
      });
    });
  }

  [[gnu::noinline]] void exec_while(const ast::WhileLoop& wl, Env& env, int depth, int loops) {
    bool through = true;
    exits(env, through, [&] {
      // While the condition is fixed by the source, turn by turn.
      for (std::size_t turn = 0; turn < kMaxUnrolled; ++turn) {
        if (spent()) return;
        Abs room;
        const Abs& cond = view(wl.condition, env, depth, room);  // looked at before the turn runs
        const Value* one = cond.single();
        if (!one) {
          if (!cond.known() && cond.gap.complete()) return;  // the condition fails
          break;
        }
        if (!vm::is_truthy(*one)) return;
        exec(wl.body, env, depth + 1, loops + 1);
        if (ended_) {
          through = false;
          return;
        }
      }
      loop(env, [&] {
        (void)eval(wl.condition, env, depth);
        exec(wl.body, env, depth + 1, loops + 1);
      });
    });
  }

  [[gnu::noinline]] void exec_try(const ast::TryCatch& t, Env& env, int depth, int loops) {
    // The catch part may start anywhere in the try part: both are read as
    // ways that may or may not run, and the path goes on unless both left.
    env.either(env.scoped([&] { exec(t.try_body, env, depth + 1, loops); }));
    const bool try_left = std::exchange(ended_, false);
    env.either(env.scoped([&] {
      if (t.error_binding) {
        env.declare(*t.error_binding);
        env.assign(*t.error_binding, Abs::input());  // the error's text is the run's
      }
      exec(t.catch_body, env, depth + 1, loops);
    }));
    const bool catch_left = std::exchange(ended_, false);
    ended_ = try_left && catch_left;
  }

  [[gnu::noinline]] void exec_return(const ast::ReturnStmt& r, Env& env, int depth) {
    if (r.value) {
      Abs v = eval(*r.value, env, depth);
      if (result_) result_->merge(v, work_);
    } else if (result_) {
      result_->add(Value(), work_);
    }
    ended_ = true;
  }

  // What the names hold where a `break` leaves the innermost loop.
  void exec_break(Env& env) {
    Exits& out = *exits_.back();
    ++out.breaks;
    env.changed_since(out.open, [&](std::string_view name, const Abs& v) {
      auto it = std::ranges::find(out.names, name, &Exits::Name::name);
      if (it == out.names.end()) {
        out.names.push_back(Exits::Name{name, v, 1});
      } else {
        it->value.merge(v, work_);
        ++it->breaks;
      }
    });
    ended_ = true;
  }

  // A loop run by `run`, left at its end (unless `through` is false then:
  // every turn's way left) or by a `break`: after it, the names hold what
  // either exit left. A loop every way of which returned leaves the way ended.
  template <class F>
  void exits(Env& env, bool& through, F&& run) {
    Exits out;
    out.open = env.open_blocks();
    exits_.push_back(&out);
    Env::Changes changes = env.scoped(run);  // the loop's start restored
    exits_.pop_back();
    ended_ = false;
    if (!through && out.breaks == 0) {
      ended_ = true;
      return;
    }
    if (through && out.breaks == 0) {
      env.apply(changes);
      return;
    }
    // Each name either exit changed: what it held at its end (its value at
    // the loop's start where a break left before changing it).
    for (auto& [name, v] : changes) {
      Abs all = through ? std::move(v) : Abs{};
      if (auto it = std::ranges::find(out.names, name, &Exits::Name::name); it != out.names.end()) {
        all.merge(it->value, work_);
        if (it->breaks < out.breaks) all.merge(env.now(name), work_);
        it->breaks = ~std::size_t{0};  // done
      } else {
        all.merge(env.now(name), work_);
      }
      env.assign(name, std::move(all));
    }
    for (auto& n : out.names) {
      if (n.breaks == ~std::size_t{0}) continue;
      Abs all = std::move(n.value);
      if (through || n.breaks < out.breaks) all.merge(env.now(n.name), work_);
      env.assign(n.name, std::move(all));
    }
  }

  [[gnu::noinline]] void exec_action(const ast::DomainAction& a, Env& env, int depth) {
    if (targets_) targets_->acts = true;
    note_bare(a);
    Abs room;
    for (const auto& arg : a.positional_args) note(a, arg, view(arg, env, depth, room));
    for (const auto& named : a.named_args) note(a, named.value, view(named.value, env, depth, room));
  }

  // A loop body may run any number of times: followed until what it changes
  // settles, each turn merged with what came before it; a name still
  // changing after that many turns is not read, and the body is followed
  // once more with that.
  template <class F>
  void loop(Env& env, F&& turn) {
    ++open_loops_;
    struct Close {
      int& n;
      ~Close() { --n; }
    } close{open_loops_};
    for (int i = 0; i < kMaxTurns; ++i) {
      Env::Changes changes = env.scoped(turn);
      // A turn every way of which left: no turn comes after it.
      if (std::exchange(ended_, false)) return;
      if (!env.either(changes)) return;
      if (cut_) return;
    }
    env.give_up(env.scoped(turn), kWhyLoop);
    ended_ = false;
    env.either(env.scoped(turn));
    ended_ = false;
  }

  template <class F>
  static void for_each_expr(const ast::Statement& stmt, F&& f) {
    const auto& k = stmt.kind;
    if (const auto* a = std::get_if<ast::AlertAction>(&k)) {
      f(a->message);
    } else if (const auto* n = std::get_if<ast::NotifyAction>(&k)) {
      f(n->target);
      f(n->message);
    } else if (const auto* p = std::get_if<ast::PagerAction>(&k)) {
      f(p->message);
    } else if (const auto* ev = std::get_if<ast::EvidenceRecord>(&k)) {
      f(ev->title);
      if (ev->details) for (const auto& d : *ev->details) f(d.second);
    } else if (const auto* pr = std::get_if<ast::ProofMake>(&k)) {
      f(pr->proof_type);
      if (pr->details) for (const auto& d : *pr->details) f(d.second);
    } else if (const auto* au = std::get_if<ast::AuditLog>(&k)) {
      f(au->event);
      if (au->details) for (const auto& d : *au->details) f(d.second);
    } else if (const auto* ex = std::get_if<ast::ExportReport>(&k)) {
      f(ex->format);
      f(ex->path);
    } else if (const auto* va = std::get_if<ast::VeltrixAnchor>(&k)) {
      f(va->evidence_pack_id);
    } else if (const auto* na = std::get_if<ast::NerithAction>(&k)) {
      for (const auto& arg : na->args) f(arg);
    } else if (const auto* es = std::get_if<ast::ExprStmt>(&k)) {
      f(es->expr);
    }
  }

  void note(const ast::DomainAction& action, const ast::Expr& arg, const Abs& v) {
    if (!report_) return;
    // A text literal too long to be kept as a value is still what it is.
    if (!v.known())
      if (const auto* lit = std::get_if<ast::Literal>(&arg.kind))
        if (const auto* str = std::get_if<ast::lit::Str>(lit)) {
          Abs text;
          text.alts.push_back(Alt{hold(Value(str->value)), str->value.size()});
          if (targets_) targets_->add(text, work_, words_, kind_of(action, arg), open_loops_ == 0);
          noted(action, arg).merge(text, work_);
          return;
        }
    if (targets_) targets_->add(v, work_, words_, kind_of(action, arg), open_loops_ == 0);
    noted(action, arg).merge(v, work_);
  }

  // The kind the gate reads an argument of the action as, where it judges
  // it (a target before the options of a restricting verb); None otherwise.
  facts::TargetKind kind_of(const ast::DomainAction& action, const ast::Expr& arg) {
    const auto& args = action.positional_args;
    if (args.empty() || &arg < args.data() || &arg >= args.data() + args.size()) return facts::TargetKind::None;
    auto [it, fresh] = action_kinds_.try_emplace(&action);
    if (fresh) {
      // The gate's one classification: a duration is an option, anything
      // else may hold a value; a target's kind is its reader's.
      const std::string module = facts::canonical_module(ast::display(action.module));
      const std::string forms = ast::action_forms(action);
      std::vector<facts::Shape> shapes(args.size(), facts::Shape::Other);
      for (std::size_t i = 0; i < args.size(); ++i)
        if (ast::is_duration_literal(args[i])) shapes[i] = facts::Shape::Duration;
      const facts::Classified c = facts::classify(
          module, action.verb,
          std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(forms.data()), forms.size()), shapes);
      std::vector<facts::TargetKind>& kinds = it->second;
      kinds.assign(args.size(), facts::TargetKind::None);
      if (c.judged && c.roles.size() == args.size())
        for (std::size_t i = 0; i < args.size(); ++i)
          if (c.roles[i] == facts::Role::Target) kinds[i] = c.kinds[i];
    }
    const auto index = static_cast<std::size_t>(&arg - args.data());
    return index < it->second.size() ? it->second[index] : facts::TargetKind::None;
  }

  // What has been noted of an argument, in the order first noted.
  Abs& noted(const ast::DomainAction& action, const ast::Expr& arg) { return readings_.at(action, arg); }

  void note_file_call(const ast::FunctionCall& c, std::uint16_t id, const std::vector<Abs>& args) {
    auto [it, fresh] = calls_.try_emplace(&c);
    if (fresh) {
      call_order_.push_back(&c);
      it->second.first = id;
      it->second.second.resize(args.size());
    }
    for (std::size_t i = 0; i < args.size(); ++i) it->second.second[i].merge(args[i], work_);
  }

  // The items of the lists a collection may be; a loop over anything else
  // runs no turn.
  Abs elements(const Abs& collection) {
    Abs items;
    items.partial = collection.partial;
    items.lack(collection.gap);  // the items of a list the run gives are the run's
    for (const auto& a : collection.alts)
      if (const auto* l = a.value->get_if<List>())
        for (const auto& item : l->items()) {
          if (spent()) return items;
          items.add_part(a.value, item, work_);
        }
    // A list the run gives in part: each item it fixes is an item on some
    // turn (its run-time items and nested lists stay the run's).
    for (const auto& p : collection.partly.items())
      if (const auto* l = p.container.get_if<List>())
        for (const auto& item : l->items()) {
          if (spent()) return items;
          if (item.text() || item.get_if<double>() || item.get_if<Ip>()) items.add(item, work_);
        }
    return items;
  }

  // ---- expressions -------------------------------------------------------

  // `unused`: nothing reads the value (a statement's own expression, what
  // a builtin that only acts is given); it is read for what it calls and
  // charged as it would be, and may be left unmade.
  Abs eval(const ast::Expr& e, Env& env, int depth, bool unused = false) {
    if (depth > kMaxDepth) return Abs::not_read(kWhyDepth);
    if (spent()) return Abs::not_read(kWhyBudget);
    const auto& k = e.kind;
    if (const auto* lit = std::get_if<ast::Literal>(&k)) return literal(*lit);
    if (const auto* id = std::get_if<ast::Identifier>(&k)) return lookup(id->name, e.span.start, env);
    if (const auto* d = std::get_if<ast::DottedAccess>(&k)) return dotted(*d, e.span.start, env);
    if (const auto* b = std::get_if<ast::BinaryOp>(&k)) return binary(*b, env, depth);
    if (const auto* u = std::get_if<ast::UnaryOp>(&k)) return unary(*u, env, depth);
    if (const auto* c = std::get_if<ast::FunctionCall>(&k)) return call(*c, env, depth);
    if (unused)
      if (const auto* s = std::get_if<ast::StringInterpolation>(&k)) return interpolate(*s, env, depth, true);
    if (const auto* o = std::get_if<ast::ObjectLiteral>(&k)) return object_literal(*o, env, depth);
    if (const auto* l = std::get_if<ast::ListLiteral>(&k)) return list_literal(*l, env, depth);
    if (const auto* s = std::get_if<ast::StringInterpolation>(&k)) return interpolate(*s, env, depth);
    return Abs::not_read(kWhyConstruct);
  }

  [[gnu::noinline]] Abs unary(const ast::UnaryOp& u, Env& env, int depth) {
    Abs operand = eval(*u.operand, env, depth + 1);
    Abs out;
    out.lack(operand.gap);
    if (operand.partial) out.lack(Gap{false, kWhyConstruct});
    for (const auto& a : operand.alts) {
      if (u.op == ast::UnOp::Not) {
        out.add(Value(!vm::is_truthy(*a.value)), work_);
      } else if (auto r = vm::value_neg(*a.value)) {
        out.add(std::move(*r), work_);
      }
    }
    return out;
  }
  [[gnu::noinline]] Abs object_literal(const ast::ObjectLiteral& o, Env& env, int depth) {
    Lent<Parts> held(part_lists_);
    trim_parts(held.item);
    auto& fields = held.item;
    fields.reserve(o.fields.size());
    for (const auto& f : o.fields) fields.emplace_back(f.key, eval(f.value, env, depth + 1));
    return build(fields, true);
  }
  [[gnu::noinline]] Abs list_literal(const ast::ListLiteral& l, Env& env, int depth) {
    Lent<Parts> held(part_lists_);
    trim_parts(held.item);
    auto& items = held.item;
    items.reserve(l.items.size());
    for (const auto& item : l.items) items.emplace_back(std::string(), eval(item, env, depth + 1));
    return build(items, false);
  }

  // eval(), the value given by reference where a name of `env` holds it
  // (the same work charged), else made in `room`: a value only looked at
  // is not copied. Good until `env` changes.
  const Abs& view(const ast::Expr& e, Env& env, int depth, Abs& room) {
    if (const auto* id = std::get_if<ast::Identifier>(&e.kind); id && depth <= kMaxDepth)
      if (const Abs* v = env.find(id->name)) {
        if (!spent()) return *v;
        room = Abs::not_read(kWhyBudget);
        return room;
      }
    room = eval(e, env, depth);
    return room;
  }

  // one() of a number or a truth value: a node of 8 bytes.
  template <class T>
  Abs scalar(T v) {
    ++work_;
    Abs a;
    a.alts.push_back(Alt{hold_made(v), 8});
    return a;
  }

  Abs literal(const ast::Literal& lit) {
    if (const auto* s = std::get_if<ast::lit::Str>(&lit)) {
      work_ += s->value.size() / 16;
      // A text of one node, made in place: as one() measures and charges it.
      const std::size_t bytes = s->value.size() + 8;
      ++work_;
      Abs a;
      if (bytes > kMaxBytes)
        a.gap.unread = kWhyLarge;
      else
        a.alts.push_back(Alt{hold_made(std::string_view(s->value)), bytes});
      return a;
    }
    if (const auto* n = std::get_if<ast::lit::Number>(&lit)) return scalar(n->value);
    if (const auto* b = std::get_if<ast::lit::Bool>(&lit)) return scalar(b->value);
    if (const auto* d = std::get_if<ast::lit::Duration>(&lit)) {
      constexpr std::uint64_t kSeconds[] = {1, 60, 3'600, 86'400};
      const auto unit = static_cast<std::size_t>(d->value.unit);
      const std::uint64_t secs = d->value.value * kSeconds[unit < 4 ? unit : 0];  // wraps as the compiler's
      return one(Value(static_cast<double>(static_cast<std::int64_t>(secs))));
    }
    return one(Value());
  }

  // A global of the compiled program: a `keep` of the name stands before.
  bool is_global(const std::string& name, std::uint32_t at) const {
    if (input_names_.contains(name)) return true;
    auto it = first_keep_.find(name);
    return it != first_keep_.end() && it->second < at;
  }

  // A name: this way's value; a global's from every body that writes it;
  // the run's own input; or null, as the machine reads a name nothing set.
  Abs lookup(const std::string& name, std::uint32_t at, const Env& env) {
    if (const Abs* v = env.find(name)) return *v;
    if (env.local(name)) return one(Value());
    if (input_names_.contains(name) || name == "args") return Abs::input();
    if (!is_global(name, at)) {
      // The daemon's event context, unless the program sets the name itself:
      // the event's values come at run time, on every road.
      if (name == "event" || sema::is_event_flat_name(name)) return Abs::input();
      return one(Value());
    }
    Abs out;
    bool any = false;
    for (const auto* facts : {&facts_, &next_})
      if (auto it = facts->globals.find(name); it != facts->globals.end()) {
        out.merge(it->second, work_);
        any = true;
      }
    if (!any) return one(Value());
    return out;
  }

  Abs dotted(const ast::DottedAccess& d, std::uint32_t at, const Env& env) {
    if (d.parts.empty()) return one(Value());
    Abs cur = lookup(d.parts.front(), at, env);
    for (std::size_t i = 1; i < d.parts.size() && cur.known(); ++i) {
      Abs next;
      next.partial = cur.partial;
      next.gap = cur.gap;
      for (const auto& a : cur.alts) {
        const auto* o = a.value->get_if<Object>();
        const Value* field = o ? o->find(d.parts[i]) : nullptr;
        if (field)
          next.add_part(a.value, *field, work_);
        else if (!cur.partial)
          next.add(Value(), work_);  // the machine answers null
      }
      cur = std::move(next);
    }
    return cur;
  }

  Abs binary(const ast::BinaryOp& b, Env& env, int depth) {
    Abs lhs_room, rhs_room;
    const Abs& lhs = view(*b.lhs, env, depth + 1, lhs_room);
    const Abs& rhs = view(*b.rhs, env, depth + 1, rhs_room);
    Abs out;
    out.lack(lhs.gap);
    out.lack(rhs.gap);
    if (lhs.partial || rhs.partial) out.lack(Gap{false, kWhyConstruct});
    std::size_t made = 0;
    for (const auto& l : lhs.alts)
      for (const auto& r : rhs.alts) {
        if (++made > kMaxAlternatives) {
          out.lack(Gap{false, kWhyMany});
          return out;
        }
        if (l.bytes + r.bytes > kMaxBytes) {
          out.lack(Gap{false, kWhyLarge});
          continue;
        }
        work_ += (l.bytes + r.bytes) / 16;
        // Two numbers compared, the commonest condition: the truth value
        // made in place, charged as add() measures a value of one node.
        if (const auto truth = compared(b.op, *l.value, *r.value)) {
          ++work_;
          out.add(Alt{hold_made(*truth), 8}, work_);
          continue;
        }
        if (auto v = apply(b.op, *l.value, *r.value)) out.add(std::move(*v), work_);
      }
    return out;
  }

  // What the machine's ordering gives two numbers; none for other values
  // and operators (apply() reads those).
  static std::optional<bool> compared(ast::BinOp op, const Value& l, const Value& r) {
    const auto* a = l.get_if<double>();
    const auto* b = a ? r.get_if<double>() : nullptr;
    if (!b) return std::nullopt;
    switch (op) {
      case ast::BinOp::Gt: return *a > *b;
      case ast::BinOp::Lt: return *a < *b;
      case ast::BinOp::GtEq: return *a >= *b;
      case ast::BinOp::LtEq: return *a <= *b;
      default: return std::nullopt;
    }
  }

  // The machine's operator on two values; nullopt when it fails.
  static std::optional<Value> apply(ast::BinOp op, const Value& l, const Value& r) {
    ValueResult (*f)(Value, Value) = nullptr;
    switch (op) {
      case ast::BinOp::Add: f = vm::value_add; break;
      case ast::BinOp::Sub: f = vm::value_sub; break;
      case ast::BinOp::Mul: f = vm::value_mul; break;
      case ast::BinOp::Div: f = vm::value_div; break;
      case ast::BinOp::Gt: f = vm::value_gt; break;
      case ast::BinOp::Lt: f = vm::value_lt; break;
      case ast::BinOp::GtEq: f = vm::value_gte; break;
      case ast::BinOp::LtEq: f = vm::value_lte; break;
      case ast::BinOp::Eq: return Value(l == r);
      case ast::BinOp::NotEq: return Value(!(l == r));
      case ast::BinOp::And: return Value(vm::is_truthy(l) && vm::is_truthy(r));
      case ast::BinOp::Or: return Value(vm::is_truthy(l) || vm::is_truthy(r));
    }
    if (!f) return std::nullopt;
    auto v = f(l, r);
    if (!v) return std::nullopt;
    return std::move(*v);
  }


  // What a call names: a builtin (`id`) or the function `def` (null: none
  // of that name).
  struct Callee {
    std::optional<std::uint16_t> id;
    const ast::FunctionDef* def;
  };
  Callee resolve(const ast::FunctionCall& c) const {
    Callee out{ir::builtin_id(c.name), nullptr};
    if (!out.id)
      if (auto it = defs_->find(c.name); it != defs_->end()) out.def = it->second;
    return out;
  }
  // The names called last, resolved: a playbook calls the same few names
  // again and again (a helper from every check, a builtin in a row), and a
  // builtin's table and the functions' each cost a hash of the name. Names
  // are copied (a check's tree goes with it); good while the functions
  // known stay the same (forget_callees()).
  Callee callee(const ast::FunctionCall& c) {
    const support::NameKey key = support::name_key(c.name);
    for (const auto& slot : callees_)
      if (slot.key == key && (key.exact() || slot.name == c.name)) return slot.callee;
    const Callee out = resolve(c);
    auto& slot = callees_[next_callee_];
    next_callee_ = (next_callee_ + 1) % callees_.size();
    slot.key = key;
    slot.name.assign(c.name);
    slot.callee = out;
    return out;
  }

 public:
  void forget_callees() { callees_.fill(CalleeSlot{}); }

 private:
  Abs call(const ast::FunctionCall& c, Env& env, int depth) {
    const Callee named = callee(c);
    const auto id = named.id;
    const facts::Builtin* b = id ? facts::builtin(*id) : nullptr;
    const bool files = id && vm::changes_files(*id);
    // A builtin that neither computes nor changes files (print, log, ...)
    // leaves its arguments' values unused.
    const bool unused = id && !files && !(b && facts::is_pure(*b));
    Lent<std::vector<Abs>> held(arg_lists_);
    std::vector<Abs>& args = held.item;
    args.reserve(c.args.size());
    for (const auto& a : c.args) args.push_back(eval(a, env, depth + 1, unused));
    if (id) {
      if (report_ && files) note_file_call(c, *id, args);
      // The clock, randomness, files, the environment: the run's own input.
      return b && facts::is_pure(*b) ? builtin(*b, args) : Abs::input();
    }
    if (!named.def) return Abs::not_read(kWhyConstruct);
    return result_of(*named.def, args, depth);
  }

  // The result of one call, from the body read with this call's own
  // arguments: another call of the function, with other arguments, cannot
  // change it. Calls with the same arguments (the values themselves) share
  // one reading per round, and the targets its actions name.
  // `args` are left moved from.
  Abs result_of(const ast::FunctionDef& f, std::vector<Abs>& args, int depth) {
    const ast::FunctionDef* const fn = &f;  // the function itself, by address
    // Built in a buffer kept between calls: a call read before (most of
    // them) needs no key of its own.
    if (key_.capacity() > kKeptKey) key_ = std::string();
    std::string& key = key_;
    key.assign(reinterpret_cast<const char*>(&fn), sizeof fn);
    for (std::size_t i = 0; i < f.params.size(); ++i) {
      if (i >= args.size()) {
        key += '\x1f';
        continue;
      }
      const Abs& a = args[i];
      // One append of the marks and the count.
      std::array<char, 4 + sizeof(std::uint64_t)> head{'\x1f', a.partial ? 'p' : 'e', a.gap.input ? 'i' : '-',
                                                       a.gap.unread ? 'u' : '-'};
      const std::uint64_t n = a.alts.size();
      std::memcpy(head.data() + 4, &n, sizeof n);
      key.append(head.data(), head.size());
      for (const auto& alt : a.alts) {
        work_ += alt.bytes / 16;
        append_key(key, *alt.value);
      }
      for (const auto& p : a.partly.items()) append_partly_key(key, p);
    }
    // The entry made for a new call stays put while the calls within add
    // theirs (a node of the table), and is kept (or taken back whole, see
    // take_back()); they build their keys in the buffer.
    // Deeper than the machine calls, the run fails there.
    if (frames_ >= kMaxReadCalls) return Abs::not_read(kWhyDepth);
    auto [entry, fresh] = results_->try_emplace(key);
    if (!fresh) {
      if (!entry->second.done) return Abs::not_read(kWhyRecursion);  // the same call within itself
      if (targets_) targets_->merge(entry->second.targets, work_, open_loops_ == 0);
      return entry->second.result;
    }
    const std::string& own = entry->first;
    if (shared_) added_.push_back(&own);
    if (report_ && !shared_) followed_.insert(&f);  // for read_uncalled(), which a shared reading skips
    Lent<Env> held(call_envs_, work_);
    Env& env = held.item;
    for (std::size_t i = 0; i < f.params.size(); ++i) {
      if (i < args.size())
        env.declare_assign(f.params[i].name, std::move(args[i]));
      else
        env.declare_assign(f.params[i].name, one(Value()));
    }
    Summary& summary = entry->second;  // read into where it is kept
    Abs* const outer = result_;
    Targets* const outer_targets = targets_;
    const bool outer_cut = cut_;
    cut_ = false;
    result_ = &summary.result;
    targets_ = &summary.targets;
    ++frames_;
    const int outer_loops = std::exchange(open_loops_, 0);  // a summary holds for any caller
    exec(f.body, env, depth + 1, 0);
    open_loops_ = outer_loops;
    --frames_;
    // A way that runs off the end gives null.
    if (!std::exchange(ended_, false) && !cut_) summary.result.add(Value(), work_);
    result_ = outer;
    targets_ = outer_targets;
    // A body cut short may give more than it was seen to.
    if (cut_) {
      summary.result.lack(Gap{false, spent_now() ? kWhyBudget : kWhyDepth});
      summary.targets.lack(Gap{false, spent_now() ? kWhyBudget : kWhyDepth});
    }
    cut_ |= outer_cut;
    summary.done = true;
    if (targets_) targets_->merge(summary.targets, work_, open_loops_ == 0);
    return summary.result;
  }

  // The parts of a list or object being read, a list per literal under way.
  using Parts = std::vector<std::pair<std::string, Abs>>;
  // A large literal's room is not kept.
  static void trim_parts(Parts& parts) {
    if (parts.capacity() > kKeptParts) parts = Parts();
  }
  bool spent_now() const { return work_ > budget_; }

  // A pure builtin (the facts table says which) on every combination of its
  // arguments' known values, run by the machine's own implementation.
  Abs builtin(const facts::Builtin& b, const std::vector<Abs>& args) {
    Abs out;
    for (const auto& a : args) {
      out.lack(a.gap);
      if (a.partial) out.lack(Gap{false, kWhyConstruct});
      if (!a.known()) return placed(b, args, std::move(out));
    }
    if (!out.gap.complete()) return placed(b, args, std::move(out));
    combinations(b, args, out, [&](Value&& v) { out.add(std::move(v), work_); });
    return out;
  }

  // A builtin that puts arguments the run gives into its result as they
  // are (placed_arguments()): what the others fix is in the result on
  // every way, found by running it with null in place of each run-time
  // argument (`out`: what the arguments lack).
  Abs placed(const facts::Builtin& b, const std::vector<Abs>& args, Abs&& out) {
    const std::uint32_t placed = placed_arguments(b.id);
    if (placed == 0 || out.gap.unread || !out.gap.input) return std::move(out);
    bool any = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
      const Abs& a = args[i];
      if (a.partial || a.gap.unread) return std::move(out);
      if (a.gap.complete()) continue;
      if (i >= 32 || !(placed >> i & 1)) return std::move(out);
      any = true;
    }
    if (!any) return std::move(out);
    Lent<std::vector<Abs>> held(arg_lists_);
    std::vector<Abs>& holes = held.item;
    holes.assign(args.begin(), args.end());
    for (auto& a : holes)
      if (a.gap.input) a.add(Value(), work_);
    Abs unmade;  // a shape not made is the run's to judge, as before
    combinations(b, holes, unmade, [&](Value&& v) {
      if (names_something(v)) out.add_partly(PartlyKnown{std::move(v), {}}, work_);
    });
    return std::move(out);
  }

  // `take` is given the builtin's result on each combination of the
  // arguments' alternatives, up to a bound; `out` learns what was not made.
  template <class Take>
  void combinations(const facts::Builtin& b, const std::vector<Abs>& args, Abs& out, Take&& take) {
    std::vector<std::size_t> at(args.size(), 0);
    std::vector<Value> call_args(args.size());
    std::vector<std::size_t> sizes(args.size());
    for (std::size_t made = 0;; ++made) {
      if (made >= kMaxAlternatives) {
        out.lack(Gap{false, kWhyMany});
        break;
      }
      if (spent()) {
        out.lack(Gap{false, kWhyBudget});
        break;
      }
      for (std::size_t i = 0; i < args.size(); ++i) {
        call_args[i] = *args[i].alts[at[i]].value;
        sizes[i] = args[i].alts[at[i]].bytes;
      }
      const std::size_t bound = output_bound(b.growth, call_args, sizes);
      if (bound > kMaxBuiltinOutput) {
        out.lack(Gap{false, kWhyLarge});
      } else {
        // Bytes cost as a comparison of them does (see add()).
        if (bound / 16 >= budget_ - work_) {
          out.lack(Gap{false, kWhyBudget});  // not made, so not paid for
        } else {
          work_ += bound / 16;
          // It pays what the machine charges it, out of half of what the
          // item has left: a call too costly to fold leaves its own result
          // not read, not the rest of the item.
          const std::size_t left = (budget_ - work_) / 2;
          std::uint64_t paid = 0;
          if (auto v = vm::fold_builtin(b.id, call_args, left, paid))
            take(std::move(*v));
          else
            out.lack(Gap{false, kWhyBudget});
          work_ += static_cast<std::size_t>(std::min<std::uint64_t>(paid, left));
        }
      }
      std::size_t i = 0;
      while (i < at.size() && ++at[i] == args[i].alts.size()) at[i++] = 0;
      if (i == at.size()) break;
    }
  }

  // An upper bound of the bytes a builtin call may make from these inputs.
  static std::size_t output_bound(Growth growth, const std::vector<Value>& args, const std::vector<std::size_t>& size) {
    std::size_t in = 0;
    for (auto s : size) in += s;
    const auto arg = [&](std::size_t i) { return i < size.size() ? size[i] : 0; };
    switch (growth) {
      case Growth::None: break;
      case Growth::Linear: return 4 * in;
      case Growth::Escape: return 8 * in;
      case Growth::Join: {
        const List* l = args.empty() ? nullptr : args[0].get_if<List>();
        return 4 * in + (l ? l->size() : 0) * arg(1);
      }
      case Growth::Replace: return in + (arg(0) + 1) * (arg(2) + 1);
      case Growth::RegexReplace: return in + 2 * (arg(0) + 1) * (arg(2) + 1);
      case Growth::Captures: return 4 * in + 4 * (arg(0) + 1) * (arg(1) + 1);
      case Growth::Repeat: {
        // The count read by the machine's own number rule.
        double n = vm::stdlib::number_arg(args, 1);
        if (!(n >= 0)) n = 0;
        if (n > static_cast<double>(kMaxBuiltinOutput)) return SIZE_MAX;
        return in + arg(0) * static_cast<std::size_t>(n);
      }
    }
    return SIZE_MAX;
  }

  // A list (keys empty) or an object of the parts. An unknown part is null
  // in it; a part with several alternatives is the list of them. Either way
  // the result only serves to find targets. The parts' values are taken:
  // one no other place holds is moved into the result, not copied.
  Abs build(std::vector<std::pair<std::string, Abs>>& parts, bool object) {
    if (!object) return build_list(parts);
    bool partial = false;
    Gap gap;
    Object fields;
    for (auto& [key, part] : parts) {
      gap.input |= part.gap.input;
      if (!gap.unread) gap.unread = part.gap.unread;
      for (const auto& a : part.alts) work_ += a.bytes / 16;
      partial |= part.partial || part.alts.size() != 1;
      fields.insert(key, part_value(part));  // the first of a repeated key, as the machine keeps it
    }
    Abs out = one(Value(std::move(fields)));
    out.partial = partial;
    out.lack(gap);
    return out;
  }
  // What a part of a literal holds in it: its one value (taken), the list
  // of its alternatives, or null.
  static Value part_value(Abs& part) {
    if (part.alts.size() == 1) return part.alts.front().value.take();
    if (part.alts.empty()) return Value();
    std::vector<Value> all;
    for (const auto& a : part.alts) all.push_back(*a.value);
    return Value::list(std::move(all));
  }
  // The list's size as a tree is its parts' sizes: when each part is a
  // value of one node (a text, a number, ...), it is summed here rather
  // than walked again (the same nodes and bytes tree_bytes() finds).
  Abs build_list(std::vector<std::pair<std::string, Abs>>& parts) {
    bool partial = false;
    Gap gap;
    bool flat = true;
    std::size_t nodes = 1, bytes = 8;
    const auto leaf = [&](const Value& v) {
      if (const auto* t = v.text()) {
        ++nodes;
        bytes += t->size() + 8;
      } else if (v.get_if<List>() || v.get_if<Object>() || v.get_if<Ip>()) {
        flat = false;
      } else {
        ++nodes;
        bytes += 8;
      }
    };
    List list;
    // Built in the list's own block, not in a vector moved there.
    ListItems* items = parts.empty() ? nullptr : &list.mut();
    if (items) items->reserve(parts.size());
    for (auto& [key, part] : parts) {
      gap.input |= part.gap.input;
      if (!gap.unread) gap.unread = part.gap.unread;
      for (const auto& a : part.alts) {
        work_ += a.bytes / 16;
        leaf(*a.value);
      }
      if (part.alts.size() != 1) {
        ++nodes;  // null, or the list of the alternatives
        bytes += 8;
      }
      partial |= part.partial || part.alts.size() != 1;
      items->push_back(part_value(part));
    }
    Abs out;
    if (flat && nodes <= kMaxNodes && bytes <= kMaxBytes) {
      work_ += nodes;  // as measured() charges the walk
      out.alts.push_back(Alt{hold(Value(std::move(list))), bytes});
    } else {
      out = one(Value(std::move(list)));
    }
    out.partial = partial;
    out.lack(gap);
    return out;
  }

  Abs interpolate(const ast::StringInterpolation& s, Env& env, int depth, bool unused = false) {
    // A literal part is its own text, taken as it stands (a value of one
    // node, as a literal is counted); only the other parts are read, into a
    // list kept between uses (see Kept), or looked at where a name holds
    // them (see view()).
    Lent<std::vector<Abs>> held(arg_lists_);
    std::vector<Abs>& rooms = held.item;
    rooms.resize(s.parts.size());  // never grows past: the views below stay put
    constexpr std::size_t kInPlace = 8;
    std::array<const Abs*, kInPlace> near{};
    std::vector<const Abs*> far;
    if (s.parts.size() > kInPlace) far.resize(s.parts.size());
    const Abs** views = far.empty() ? near.data() : far.data();
    for (std::size_t i = 0; i < s.parts.size(); ++i) {
      if (const auto* lit = std::get_if<ast::part::Literal>(&s.parts[i])) {
        ++work_;
        if (lit->text.size() + 8 > kMaxBytes) rooms[i].gap.unread = kWhyLarge;
        views[i] = &rooms[i];
      } else {
        views[i] = &view(*std::get<ast::part::Interpolated>(s.parts[i]).expr, env, depth + 1, rooms[i]);
      }
    }
    const auto values = [&](std::size_t i) -> const Abs& { return *views[i]; };
    const auto text_of = [&](std::size_t i) -> const std::string* {
      const auto* lit = std::get_if<ast::part::Literal>(&s.parts[i]);
      return lit ? &lit->text : nullptr;
    };
    const auto size_of = [&](std::size_t i) { return text_of(i) ? 1 : values(i).alts.size(); };
    Abs out;
    const std::size_t n = s.parts.size();
    // A text the run gives in part: its fixed pieces, a run-time part
    // between each two (another run-time text's own pieces are not taken
    // in: a text built onto itself turn by turn keeps one shape). Kept only
    // where the gate's reader refuses a piece wherever it stands: nothing
    // else of such a text is judged before the run, and most texts built
    // from input are fine ones.
    const auto partly = [&](Abs&& lacking) {
      if (unused || lacking.gap.unread || !lacking.gap.input) return std::move(lacking);
      std::vector<std::string> pieces(1);
      std::size_t bytes = 0;
      for (std::size_t i = 0; i < n; ++i) {
        const Abs& part = values(i);
        if (part.partial || part.gap.unread) return std::move(lacking);
        if (const auto* text = text_of(i)) {
          pieces.back() += *text;
        } else if (part.alts.size() == 1 && part.gap.complete()) {
          vm::append_display(pieces.back(), *part.alts.front().value);
        } else {
          bytes += pieces.back().size();
          pieces.emplace_back();
        }
        if (bytes + pieces.back().size() > kMaxBytes) return std::move(lacking);
      }
      work_ += (bytes + pieces.back().size()) / 16 + pieces.size();
      if (std::ranges::any_of(pieces, [](const std::string& p) { return gate::refused_wherever(p).has_value(); }))
        lacking.add_partly(PartlyKnown{Value(), std::move(pieces)}, work_);
      return std::move(lacking);
    };
    for (std::size_t i = 0; i < n; ++i) {
      const Abs& part = values(i);
      out.lack(part.gap);
      if (part.partial) out.lack(Gap{false, kWhyConstruct});
      if (text_of(i) ? !part.gap.complete() : !part.known()) return partly(std::move(out));
    }
    if (!out.gap.complete()) return partly(std::move(out));
    // Unused and of one way only: its length is all that is charged (as
    // below: the bytes made, and one node for the value kept).
    bool one_way = true;
    for (std::size_t i = 0; i < n && one_way; ++i) one_way = size_of(i) == 1;
    if (unused && one_way) {
      if (spent()) return out;
      scratch_.clear();
      bool fits = true;
      for (std::size_t i = 0; i < n && fits; ++i) {
        if (const auto* text = text_of(i))
          scratch_ += *text;
        else
          vm::append_display(scratch_, *values(i).alts.front().value);
        fits = scratch_.size() <= kMaxBytes;
      }
      work_ += scratch_.size() / 16;
      if (fits) ++work_;
      return out;
    }
    std::vector<std::size_t> at(n, 0);
    for (std::size_t made = 0;; ++made) {
      if (made >= kMaxAlternatives || spent()) {
        out.lack(Gap{false, made >= kMaxAlternatives ? kWhyMany : kWhyBudget});
        break;
      }
      std::string text;
      bool fits = true;
      for (std::size_t i = 0; i < n && fits; ++i) {
        if (const auto* t = text_of(i))
          text += *t;
        else
          vm::append_display(text, *values(i).alts[at[i]].value);
        fits = text.size() <= kMaxBytes;
      }
      work_ += text.size() / 16;
      if (fits)
        out.add(Value(std::move(text)), work_);
      else
        out.lack(Gap{false, kWhyLarge});
      std::size_t i = 0;
      while (i < at.size() && ++at[i] == size_of(i)) at[i++] = 0;
      if (i == at.size()) break;
    }
    return out;
  }

  // The pool of the checks read by themselves (the cache's); the program's
  // reading, read once, takes its values from the heap and holds no more
  // than it uses.
  ValuePool* values_ = nullptr;
  std::span<const ast::TopLevelItem* const> items_;
  std::string scratch_;  // an unused text, measured
  Kept<std::vector<Abs>> arg_lists_;  // a call's arguments, one list per call under way
  Kept<Parts> part_lists_;
  static constexpr std::size_t kKeptParts = 256;
  Kept<Env> call_envs_;  // a call's names, one table per call under way
  std::size_t work_ = 0;  // the work of this round so far (see budget_)
  Env check_env_{work_};
  Targets check_targets_;
  Defs own_defs_;
  const Defs* defs_ = &own_defs_;
  const ast::TopLevelItem* one_item_[1] = {nullptr};
  Facts facts_, next_;
  bool report_ = false;
  // While a call is followed for its result: where its returns go.
  Abs* result_ = nullptr;
  // The way being read has left (`return`, `stop`, `break`): the rest of
  // each body it stands in is not run.
  bool ended_ = false;
  // The loops under way in the body being read, innermost last, each with
  // what its `break`s left (see exits()); a call's body starts none.
  struct Exits {
    struct Name {
      std::string_view name;
      Abs value;
      std::size_t breaks = 0;  // how many breaks had changed it
    };
    std::size_t open = 0;  // Env::open_blocks() at the loop's start
    std::size_t breaks = 0;
    std::vector<Name> names;
  };
  std::vector<Exits*> exits_;
  std::unordered_map<const ast::DomainAction*, std::vector<facts::TargetKind>> action_kinds_;
  int open_loops_ = 0;  // loops whose turns the reading does not count
  std::size_t frames_ = 0;  // calls of defined functions under way
  // The readings of calls by their arguments: this reading's own, or kept
  // across the checks of one file read one at a time (`shared_`), where the
  // keys this reading added are noted so a reading that is given up takes
  // its own back.
  Summaries own_results_;
  Summaries* results_ = &own_results_;
  bool shared_ = false;
  std::string key_;  // result_of's key, built in place
  static constexpr std::size_t kKeptKey = 4096;
  std::vector<const std::string*> added_;  // keys in *results_
  // Where the item being read must stop.
  std::size_t budget_ = kItemBase;
  std::size_t pool_ = kPool;
  bool cut_ = false;  // the item's reading stopped short somewhere
  bool drew_ = false;  // some item drew on the pool or was cut short
  // Indexed as items_: each body's allowance (0: not read), and the
  // functions it calls.
  std::vector<std::size_t> allowance_;
  std::vector<std::vector<const ast::FunctionDef*>> calls_of_;
  std::unordered_map<const ast::FunctionDef*, std::size_t> index_of_def_;
  std::vector<std::size_t> cut_items_;
  std::unordered_set<const ast::FunctionDef*> followed_;  // read from a check this round
  // The targets of the check being read (the report round only), and of
  // every check read.
  Targets* targets_ = nullptr;
  WordCache words_;
  std::vector<CheckTargets> checks_;
  std::unordered_map<std::string, std::uint32_t> first_keep_;
  std::unordered_set<std::string> input_names_;
  bool learns_ = false;  // a chosen body is a function or writes a global
  static constexpr std::size_t kKeptRoom = 64;
  NotedArguments readings_;
  std::vector<const ast::DomainAction*> bare_;
  std::unordered_set<const ast::DomainAction*> bare_seen_;
  std::unordered_map<const ast::FunctionCall*, std::pair<std::uint16_t, std::vector<Abs>>> calls_;
  std::vector<const ast::FunctionCall*> call_order_;
  // See callee(). A slot never filled holds the key of no name: an empty
  // one, which no call has.
  struct CalleeSlot {
    support::NameKey key;
    std::string name;
    Callee callee;
  };
  std::array<CalleeSlot, 8> callees_{};
  std::size_t next_callee_ = 0;
};

}  // namespace

StaticReading read_statically(std::span<const ast::TopLevelItem* const> items, const ast::CheckBlock* input) {
  return Reader(items, input).read();
}

StaticReading read_statically(const ast::Program& program, const ast::CheckBlock* input) {
  std::vector<const ast::TopLevelItem*> items;
  items.reserve(program.items.size());
  for (const auto& item : program.items)
    if (!input || std::get_if<ast::CheckBlock>(&item) != input) items.push_back(&item);
  return read_statically(items, input);
}

bool may_matter_statically(const ast::TopLevelItem& item) {
  if (std::holds_alternative<ast::FunctionDef>(item)) return true;
  const auto* c = std::get_if<ast::CheckBlock>(&item);
  return c && Reader::may_matter(*c);
}

Bearing bearing_statically(const ast::TopLevelItem& item, CheckShape* shape) {
  if (std::holds_alternative<ast::FunctionDef>(item)) return Bearing::Whole;
  const auto* c = std::get_if<ast::CheckBlock>(&item);
  return c ? Reader::bearing(*c, shape) : Bearing::None;
}

// The functions defined so far, for the checks that call them, and the
// readings of their calls by argument, kept from check to check.
struct AloneCache::Functions {
  // What the reading needs of a function, kept for every one defined: a
  // playbook may define hundreds of thousands.
  struct Fn {
    const ast::FunctionDef* def = nullptr;  // null while let go (park())
    ast::Span span;
    std::uint64_t seen = 0;  // the last reach that met it
    std::size_t nodes = 0;
    std::uint32_t calls_at = 0;  // the names it calls: call_names[calls_at, + calls)
    std::uint32_t calls = 0;
    bool acts = false;
    bool writes_global = false;
    bool leaned = false;  // a check read by itself reached it
  };
  using Entry = std::pair<const std::string_view, Fn>;
  // Copies of the names the cache holds, which outlive the trees they came
  // from: in blocks, never moved.
  struct Names {
    static constexpr std::size_t kBlock = 4096;
    std::vector<std::unique_ptr<char[]>> blocks, large;
    std::size_t used = 0;
    std::string_view copy(std::string_view s) {
      char* at = nullptr;
      if (s.size() > kBlock / 4) {
        at = large.emplace_back(std::make_unique_for_overwrite<char[]>(s.size())).get();
      } else {
        if (blocks.empty() || kBlock - used < s.size()) {
          blocks.push_back(std::make_unique_for_overwrite<char[]>(kBlock));
          used = 0;
        }
        at = blocks.back().get() + used;
        used += s.size();
      }
      std::ranges::copy(s, at);
      return {at, s.size()};
    }
  };
  Names names;
  std::vector<std::string_view> call_names;  // in `names`
  NameMap<std::string_view, Fn> defs;  // the names in `names`
  Defs functions;  // the same, those with a tree, as the reading looks them up
  Summaries results;
  // The reader of the checks read by themselves, kept from one to the next.
  std::unique_ptr<Reader> reader;
  Reader& reader_for(const ast::TopLevelItem& check, std::size_t allowance, Words& words) {
    if (reader)
      reader->again(check, allowance);
    else
      reader = std::make_unique<Reader>(check, functions, allowance, words.texts, results, words.pool);
    return *reader;
  }
  std::uint64_t reaches = 0;
  std::uint64_t defines = 0;  // define() calls so far
  // The last check's names called and the functions they reach (or that
  // they reach one to be read with the program), good until a define().
  struct Reach {
    std::uint64_t defines = ~std::uint64_t{0};
    std::string roots;  // as read_calls() writes them
    std::vector<Entry*> reached;
    bool whole = false;
    // Every function reached has its tree and is leaned on, and their
    // nodes together: set once a reading was made from them.
    bool ready = false;
    std::size_t nodes = 0;
  } last_reach;
  std::string roots;  // the text of a check's names, reused
  std::vector<std::string_view> todo;  // the names read_calls() is yet to reach, reused
  Reparse reparse;
  bool reparse_failed = false;
  // `functions` changed: what the reader resolved against them is stale.
  void changed() {
    if (reader) reader->forget_callees();
    last_reach.ready = false;  // a tree let go or parsed again: fetched anew
  }

  // The tree of a function reached, parsed again if it was let go.
  const ast::FunctionDef* tree(Entry& entry) {
    auto& [name, fn] = entry;
    if (fn.def) return fn.def;
    const ast::FunctionDef* def = reparse ? reparse(fn.span) : nullptr;
    // What the place gives must be the function defined there.
    if (!def || def->name != name || def->span != fn.span ||
        Reader::calls_of(def->body, &def->params).nodes != fn.nodes) {
      reparse_failed = true;
      return nullptr;
    }
    fn.def = def;
    functions.insert_or_assign(name, def);
    changed();
    return def;
  }
};

AloneCache::AloneCache() : words_(std::make_unique<Words>()), functions_(std::make_unique<Functions>()) {}
AloneCache::~AloneCache() = default;

AloneCache::Defined AloneCache::define(const ast::TopLevelItem& item) {
  const auto& f = std::get<ast::FunctionDef>(item);
  auto calls = Reader::calls_of(f.body, &f.params);
  auto& fns = *functions_;
  ++fns.defines;
  Functions::Fn fn{.def = &f, .span = f.span, .nodes = calls.nodes, .acts = calls.acts,
                   .writes_global = calls.writes_global};
  fn.calls_at = static_cast<std::uint32_t>(fns.call_names.size());
  fn.calls = static_cast<std::uint32_t>(calls.names.size());
  for (auto name : calls.names) fns.call_names.push_back(fns.names.copy(name));
  auto& defs = fns.defs;
  Defined defined = fn.writes_global ? Defined::Global : fn.acts ? Defined::Acts : Defined::Computes;
  std::string_view name;
  if (auto it = defs.find(f.name); it != defs.end()) {
    // The last `define` of a name is the one every call runs.
    if (it->second.leaned) defined = Defined::Void;
    name = it->first;
    defs.erase(it);
  } else {
    name = fns.names.copy(f.name);
  }
  defs.emplace(name, fn);
  fns.functions.insert_or_assign(name, &f);
  fns.changed();
  return defined;
}

void AloneCache::park(const ast::FunctionDef& function) {
  auto& fns = *functions_;
  auto it = fns.defs.find(function.name);
  if (it == fns.defs.end() || it->second.def != &function) return;
  it->second.def = nullptr;
  fns.functions.erase(it->first);
  fns.changed();
}

void AloneCache::set_reparse(Reparse reparse) { functions_->reparse = std::move(reparse); }
bool AloneCache::reparse_failed() const { return functions_->reparse_failed; }

namespace {
// The cache's reading, to be filled again: a large check's room is not held
// to the end of the file.
StaticReading& next_reading(AloneCache& cache) {
  constexpr std::size_t kKept = 64;
  StaticReading& r = cache.reading();
  if (r.arguments.capacity() > kKept || r.bare_actions.capacity() > kKept || r.checks.capacity() > kKept ||
      r.file_calls.capacity() > kKept)
    r = StaticReading{};
  return r;
}
}  // namespace

CallsReading read_calls(const ast::TopLevelItem& item, AloneCache& cache, CheckShape* shape) {
  const auto& check = std::get<ast::CheckBlock>(item);
  auto& fns = cache.functions();
  CheckShape computed;
  if (!shape) {
    auto calls = Reader::calls_of(check.body, nullptr);
    computed = CheckShape{calls.nodes, calls.acts, calls.writes_global, std::move(calls.names)};
    shape = &computed;
  }
  const CheckShape& own = *shape;
  if (own.writes_global) return {Bearing::Whole, nullptr};
  // Every function the check may reach: each defined already, none acting
  // or writing a global, and not so many that reaching them costs more
  // than reading the check with the program.
  constexpr std::size_t kMaxReached = 256;
  // Checks tend to call what the one before called: the functions reached
  // from the same names, while no `define` came between, are the same.
  auto& memo = fns.last_reach;
  // The names as one text, each after its length (the check's tree, which
  // holds them, goes before the next check comes).
  std::string& roots = fns.roots;
  roots.clear();
  for (const auto name : own.calls) {
    const auto n = static_cast<std::uint32_t>(name.size());
    roots.append(reinterpret_cast<const char*>(&n), sizeof n);
    roots += name;
  }
  const bool again = memo.defines == fns.defines && memo.roots == roots;
  if (!again) {
    memo.defines = fns.defines;
    memo.roots = roots;
    memo.reached.clear();
    memo.whole = false;
    memo.ready = false;
  }
  if (again && memo.whole) return {Bearing::Whole, nullptr};
  const std::uint64_t reach = ++fns.reaches;
  std::vector<AloneCache::Functions::Entry*>& reached = memo.reached;
  std::vector<std::string_view>& todo = fns.todo;
  todo.clear();
  if (!again) todo.assign(own.calls.begin(), own.calls.end());
  while (!todo.empty()) {
    const std::string_view name = todo.back();
    todo.pop_back();
    auto it = fns.defs.find(name);
    // Defined later or never, acting, writing a global, or too many.
    const auto whole = [&] {
      memo.whole = true;
      return CallsReading{Bearing::Whole, nullptr};
    };
    if (it == fns.defs.end()) return whole();
    auto& fn = it->second;
    if (fn.seen == reach) continue;
    fn.seen = reach;
    if (fn.acts || fn.writes_global || reached.size() >= kMaxReached) return whole();
    reached.push_back(&*it);
    const auto calls = std::span(fns.call_names).subspan(fn.calls_at, fn.calls);
    todo.insert(todo.end(), calls.begin(), calls.end());
  }
  const auto lean = [&] {
    for (auto* entry : reached) entry->second.leaned = true;
  };
  // Nothing to find: no action of its own, none in what it calls.
  if (!own.acts) {
    lean();
    return {Bearing::None, nullptr};
  }
  // Between readings, a cache grown past its bound starts again: a call
  // not found is only read again.
  constexpr std::size_t kMaxSummaries = std::size_t{1} << 16;
  if (fns.results.size() > kMaxSummaries) fns.results = Summaries{};
  // The allowance the program's reading would give it, or less: its nodes
  // and each function's it may reach once.
  std::size_t nodes = own.nodes;
  if (memo.ready) {
    nodes += memo.nodes;  // the same functions as the last check's reading
  } else {
    std::size_t reached_nodes = 0;
    for (auto* entry : reached) {
      if (!fns.tree(*entry)) return {Bearing::Whole, nullptr};
      reached_nodes += entry->second.nodes;
    }
    nodes += reached_nodes;
    memo.nodes = reached_nodes;
  }
  Reader& reader = fns.reader_for(item, Reader::allowance(nodes, check.span), cache.words());
  reader.read_into(next_reading(cache));
  if (reader.drew()) {
    reader.take_back();  // what a reading cut short learnt may lack
    return {Bearing::Whole, nullptr};
  }
  if (!memo.ready) {
    lean();
    memo.ready = true;
  }
  return {Bearing::Alone, &cache.reading()};
}

StaticReading* read_alone(const ast::TopLevelItem& check, AloneCache& cache, const CheckShape* shape) {
  const auto& c = std::get<ast::CheckBlock>(check);
  // It calls no function: none to look up, no reading of a call to share.
  const std::size_t nodes = shape ? shape->nodes : Reader::calls_of(c.body, nullptr).nodes;
  auto& fns = cache.functions();
  Reader& reader = fns.reader_for(check, Reader::allowance(nodes, c.span), cache.words());
  reader.read_into(next_reading(cache));
  if (reader.drew()) return nullptr;
  return &cache.reading();
}

}  // namespace qorv::analysis
