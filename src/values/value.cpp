#include "values/value.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <charconv>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <unordered_set>
#include <utility>

#include <sys/random.h>

#include "stdlib/hashing.h"
#include "support/debug_writer.h"
#include "support/name_hash.h"
#include "support/utf8.h"
#include "vm/guard_memory.h"

namespace qorv::vm {

// ---------------------------------------------------------------------------
// Shared storage.

namespace {

// After seeing ourselves as the only owner, order our writes after the other
// owners' last reads (their release happens in the reference count drop).
template <class T>
bool sole_owner(const std::shared_ptr<T>& p) {
  if (p.use_count() != 1) return false;
  std::atomic_thread_fence(std::memory_order_acquire);
  return true;
}

}  // namespace

// A stack for the reclaimer's work list in memory taken straight from
// malloc: outside the run's memory meter, so letting a value go never meets
// the bound, and never throws. When even malloc fails, push() says so and
// the caller frees the storage at once (recursing natively) instead.
template <class T>
class UncountedStack {
 public:
  UncountedStack() noexcept = default;
  UncountedStack(const UncountedStack&) = delete;
  UncountedStack& operator=(const UncountedStack&) = delete;
  ~UncountedStack() {
    while (size_ > 0) pop();
    std::free(data_);
  }
  bool empty() const noexcept { return size_ == 0; }
  [[nodiscard]] bool push(T&& v) noexcept {
    if (size_ == cap_ && !grow()) return false;
    ::new (data_ + size_) T(std::move(v));
    ++size_;
    return true;
  }
  T pop() noexcept {
    T v = std::move(data_[size_ - 1]);
    std::destroy_at(data_ + --size_);
    return v;
  }

 private:
  bool grow() noexcept {
    const std::size_t cap = cap_ ? cap_ * 2 : 64;
    T* fresh = static_cast<T*>(std::malloc(cap * sizeof(T)));
    if (!fresh) return false;
    for (std::size_t i = 0; i < size_; ++i) {
      ::new (fresh + i) T(std::move(data_[i]));
      std::destroy_at(data_ + i);
    }
    std::free(data_);
    data_ = fresh;
    cap_ = cap;
    return true;
  }
  static_assert(std::is_nothrow_move_constructible_v<T>);
  T* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t cap_ = 0;
};

// Frees nested lists and objects with a work list rather than recursion, so a
// value nested a million deep cannot exhaust the native stack. It allocates
// nothing the run's memory bound counts and throws nothing: it runs in
// destructors, during unwinding and after the bound refused a run.
class ValueReclaimer {
 public:
  template <class Root>
  static void run(Root& root) noexcept {
    Pending pending;
    steal_children(*root, pending);
    // A storage held by other places too is only let go here; the last
    // place to let it go (often in this same loop) takes its children.
    while (!pending.lists.empty() || !pending.maps.empty()) {
      if (!pending.lists.empty()) {
        auto vec = pending.lists.pop();
        if (sole_owner(vec)) steal_children(*vec, pending);
      } else {
        Object::Store* map = pending.maps.pop();
        if (Object::last_ref(map)) {
          steal_children(*map, pending);
          Object::free_store(map);
        }
      }
    }
  }

 private:
  struct Pending {
    UncountedStack<std::shared_ptr<List::Vec>> lists;
    UncountedStack<Object::Store*> maps;  // a reference each
  };
  // Every child storage is taken, shared or not: a list that holds one
  // storage twice ([l, l], doubled a million times) would otherwise free it
  // from inside the destructor of its second element, one native frame per
  // level. A child the work list has no room for is left in place, to go
  // with its parent by plain recursion.
  static void steal(Value& v, Pending& pending) noexcept {
    if (auto* l = v.get_if<List>()) {
      if (l->data_ && pending.lists.push(std::move(l->data_))) l->data_.reset();
    } else if (auto* o = v.get_if<Object>()) {
      if (o->data_ && pending.maps.push(std::move(o->data_))) o->data_ = nullptr;
    }
  }
  static void steal_children(List::Vec& vec, Pending& pending) noexcept {
    if (vec.only_scalars()) return;
    for (auto& v : vec) steal(v, pending);
  }
  static void steal_children(Object::Store& s, Pending& pending) noexcept {
    Object::Entry* flat = s.flat();
    for (std::uint32_t i = 0; i < s.count; ++i) steal(flat[i].value, pending);
    // Taking a child storage leaves the key, which orders the chunks and
    // places it in the index, as it was.
    if (s.big)
      for (Object::Store::Chunk* c : s.big->chunks)
        for (std::uint32_t i = 0; i < c->n; ++i) steal(c->entries[i]->value, pending);
  }

  friend class List;
  friend class Object;
};

// ---------------------------------------------------------------------------
// List items.

ListItems::Holds ListItems::holds(const Value& v) noexcept {
  switch (v.kind()) {
    case Kind::Text:
    case Kind::Ip: return Holds::Any;
    case Kind::List:
    case Kind::Object: return Holds::NoTexts;
    default: return Holds::Scalars;
  }
}

namespace {
Value* new_items(std::size_t n) {
  if (n > std::numeric_limits<std::size_t>::max() / sizeof(Value)) throw std::bad_alloc();
  void* p = allocate_block(n * sizeof(Value));
  if (!p) throw std::bad_alloc();
  return static_cast<Value*>(p);
}
}  // namespace

ListItems::ListItems(std::vector<Value>&& elems) {
  if (elems.empty()) return;
  data_ = new_items(elems.size());
  cap_ = elems.size();
  for (Value& v : elems) {
    holds_ = std::max(holds_, holds(v));
    ::new (data_ + size_) Value(std::move(v));
    ++size_;
  }
}

ListItems::ListItems(const Value* first, const Value* last) {
  const auto n = static_cast<std::size_t>(last - first);
  if (n == 0) return;
  data_ = new_items(n);
  cap_ = n;
  try {
    for (; first != last; ++first) {
      holds_ = std::max(holds_, holds(*first));
      ::new (data_ + size_) Value(*first);
      ++size_;
    }
  } catch (...) {
    std::destroy_n(data_, size_);
    release_block(data_);
    throw;
  }
}

ListItems::~ListItems() {
  if (holds_ != Holds::Scalars) std::destroy_n(data_, size_);
  release_block(data_);
}

// Doubles the room, as std::vector does, so a list holds the memory it did.
void ListItems::grow() {
  const std::size_t cap = cap_ ? cap_ * 2 : 1;
  if (cap > std::numeric_limits<std::size_t>::max() / sizeof(Value)) throw std::bad_alloc();
  if (holds_ != Holds::Any || size_ == 0) {
    const Regrown r = regrow_block(data_, cap * sizeof(Value));
    if (!r.block) throw std::bad_alloc();
    data_ = static_cast<Value*>(r.block);
    cap_ = cap;
    if (r.refused) throw std::bad_alloc();
    return;
  }
  move_to(cap);
}

void ListItems::reserve(std::size_t n) {
  if (n > cap_) move_to(n);
}

void ListItems::move_to(std::size_t cap) {
  Value* fresh = new_items(cap);
  for (std::size_t i = 0; i < size_; ++i) {
    ::new (fresh + i) Value(std::move(data_[i]));
    std::destroy_at(data_ + i);
  }
  release_block(data_);
  data_ = fresh;
  cap_ = cap;
}

void ListItems::push_back(Value&& v) {
  if (size_ == cap_) grow();
  holds_ = std::max(holds_, holds(v));
  ::new (data_ + size_) Value(std::move(v));
  ++size_;
}

void ListItems::emplace_back(double d) {
  if (size_ == cap_) grow();
  ::new (data_ + size_) Value(d);
  ++size_;
}

void ListItems::erase_front(std::size_t n) noexcept {
  std::move(data_ + n, data_ + size_, data_);
  std::destroy(data_ + (size_ - n), data_ + size_);
  size_ -= n;
}

// ---------------------------------------------------------------------------
// Lists.

List::List(std::vector<Value> elems) {
  if (!elems.empty()) data_ = std::make_shared<Vec>(std::move(elems));
}

List::~List() {
  if (data_ && sole_owner(data_)) ValueReclaimer::run(data_);
}

const Value* List::begin() const noexcept { return data_ ? data_->data() + begin_ : nullptr; }
const Value* List::end() const noexcept { return data_ ? data_->data() + data_->size() : nullptr; }
const Value& List::operator[](std::size_t i) const { return (*data_)[begin_ + i]; }
std::span<const Value> List::items() const noexcept {
  if (!data_) return {};
  return {data_->data() + begin_, data_->size() - begin_};
}

List List::rest() const& {
  List r;
  if (size() > 1) {
    r.data_ = data_;
    r.begin_ = begin_ + 1;
  }
  return r;
}

List List::rest() && {
  List r;
  if (size() > 1) {
    r.data_ = std::move(data_);
    r.begin_ = begin_ + 1;
  }
  return r;
}

List::Vec& List::own() {
  if (!data_) {
    data_ = std::make_shared<Vec>();
  } else if (!sole_owner(data_)) {
    data_ = std::make_shared<Vec>(data_->data() + begin_, data_->end());
  } else if (begin_ != 0) {
    data_->erase_front(begin_);
  }
  begin_ = 0;
  return *data_;
}

// The caller may write any kind into the items: they no longer move as bytes.
List::Vec& List::mut() {
  Vec& v = own();
  v.holds_ = ListItems::Holds::Any;
  return v;
}

bool List::unshared() const noexcept { return !data_ || sole_owner(data_); }

// ---------------------------------------------------------------------------
// Objects.

Object::Store* Object::new_store(std::size_t cap) {
  static_assert(sizeof(Store) % alignof(Entry) == 0, "the entries follow the header");
  static_assert(sizeof(Entry) % alignof(std::uint64_t) == 0, "the key words follow the entries");
  void* block = ::operator new(sizeof(Store) + cap * (sizeof(Entry) + sizeof(std::uint64_t)));
  return ::new (block) Store(static_cast<std::uint32_t>(cap));
}

void Object::free_store(Store* s) noexcept {
  std::destroy_n(s->flat(), s->count);
  delete s->big;
  s->~Store();
  ::operator delete(s);
}

bool Object::last_ref(Store* s) noexcept {
  // As the only owner, order our writes after the other owners' last reads
  // (their release happens in the count's decrement).
  if (s->refs.load(std::memory_order_acquire) == 1) return true;
  return s->refs.fetch_sub(1, std::memory_order_acq_rel) == 1;
}

Object::Store* Object::clone(const Store& s) {
  if (s.big) {
    Store* c = new_store(0);
    try {
      c->big = s.big->copy();
    } catch (...) {
      free_store(c);
      throw;
    }
    return c;
  }
  // Room for one more: the copy is made for a change, often an insert.
  Store* c = new_store(std::min<std::size_t>(s.count + 1, kFlatMax));
  try {
    for (const Entry* e = s.flat(); c->count < s.count; ++e) {
      ::new (c->flat() + c->count) Entry(*e);
      ++c->count;
    }
  } catch (...) {
    free_store(c);
    throw;
  }
  std::copy_n(s.words(), s.count, c->words());
  return c;
}

Object::~Object() {
  if (data_ && last_ref(data_)) {
    ValueReclaimer::run(data_);
    free_store(data_);
  }
}

namespace {

bool key_less(std::string_view a, std::string_view b) noexcept { return key_before(a, b); }

bool key_equal(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// A key's first eight bytes as a big-endian word, zeros past its end: a
// word below another's is a key below the other's; equal words leave the
// order to the keys themselves.
template <class T>
T big_endian(T x) noexcept {
  if constexpr (std::endian::native == std::endian::little) return std::byteswap(x);
  return x;
}

std::uint64_t key_word(std::string_view k) noexcept {
  const char* p = k.data();
  const std::size_t n = k.size();
  const auto byte = [p](std::size_t i) { return std::uint64_t{static_cast<unsigned char>(p[i])}; };
  if (n >= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    return big_endian(w);
  }
  if (n >= 4) {
    // Two loads of four that overlap: the second's bytes land at n-4..n-1.
    std::uint32_t a, b;
    std::memcpy(&a, p, 4);
    std::memcpy(&b, p + n - 4, 4);
    return (std::uint64_t{big_endian(a)} << 32) | (std::uint64_t{big_endian(b)} << (64 - 8 * n));
  }
  if (n == 0) return 0;
  return (byte(0) << 56) | (byte(n / 2) << (56 - 8 * (n / 2))) | (byte(n - 1) << (56 - 8 * (n - 1)));
}

// Of two keys of one length past eight whose words are equal: whether the
// bytes past the first eight (which the words hold) are equal too.
inline bool tail_equal(std::string_view a, std::string_view b) noexcept {
  for (std::size_t i = 8; i < a.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// Whether the entry at a lower bound (its word `w`) has the key `key` (word
// `kw`): up to eight bytes, a word holds every byte of its key, so equal
// words of keys of one length settle it without reading the key.
inline bool at_key(const Object::Entry& e, std::uint64_t w, std::string_view key, std::uint64_t kw) noexcept {
  if (w != kw || e.key.size() != key.size()) return false;
  return key.size() <= 8 || tail_equal(e.key, key);
}

// The position of the first flat entry whose key is not below `key` (whose
// word is `kw`). A key past the last (a literal written in key order, a map
// built in order) is checked first.
std::size_t flat_lower_bound(const Object::Entry* flat, const std::uint64_t* words, std::size_t count,
                             std::string_view key, std::uint64_t kw) {
  if (count == 0 || words[count - 1] < kw) return count;
  // Halving without a branch on the compare: the keys a program looks up
  // come in no order a predictor could learn. The step is masked arithmetic,
  // as g++ 12 makes a branch of the plain ?: (one miss about every lookup).
  const std::uint64_t* base = words;
  for (std::size_t len = count; len > 1;) {
    const std::size_t half = len / 2;
    base += half & (std::size_t{0} - static_cast<std::size_t>(base[half - 1] < kw));
    len -= half;
  }
  const auto lo = static_cast<std::size_t>(base - words) + (*base < kw ? 1 : 0);
  if (lo == count || words[lo] != kw) return lo;
  if (lo + 1 == count || words[lo + 1] != kw) {
    // Equal words of keys of one length: equal keys up to eight bytes, and
    // past eight when the rest is equal.
    const std::string& k = flat[lo].key;
    if (k.size() == key.size() && (key.size() <= 8 || tail_equal(k, key))) return lo;
    return key_less(k, key) ? lo + 1 : lo;
  }
  // Keys that share their first eight bytes: the rest orders them.
  const auto hi = static_cast<std::size_t>(std::upper_bound(words + lo, words + count, kw) - words);
  return static_cast<std::size_t>(
      std::lower_bound(flat + lo, flat + hi, key,
                       [](const Object::Entry& e, std::string_view k) { return key_less(e.key, k); }) -
      flat);
}

// The key of the index's hash, drawn once a process from the kernel: keys
// a program reads from outside cannot be chosen to fall on one slot.
struct HashKey {
  std::uint64_t k0 = 0, k1 = 0;
};

HashKey draw_hash_key() noexcept {
  HashKey k;
  if (::getrandom(&k, sizeof k, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof k)) return k;
  try {
    std::random_device rd;
    k.k0 = (std::uint64_t{rd()} << 32) ^ rd();
    k.k1 = (std::uint64_t{rd()} << 32) ^ rd();
  } catch (...) {
    // No source at all: what differs between processes still differs.
    k.k0 = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    k.k1 = reinterpret_cast<std::uintptr_t>(&k) ^ 0x9E3779B97F4A7C15ull;
  }
  return k;
}

// A key of up to sixteen bytes as two words that, with its length, tell it
// from every other such key (loads that may overlap; zeros past a short
// one's end).
struct ShortKey {
  std::uint64_t lo = 0, hi = 0, size = ~std::uint64_t{0};
  bool operator==(const ShortKey&) const = default;
};

inline ShortKey short_key(std::string_view k) noexcept {
  const char* p = k.data();
  const std::size_t n = k.size();
  ShortKey s{0, 0, n};
  if (n >= 8) {
    std::memcpy(&s.lo, p, 8);
    std::memcpy(&s.hi, p + n - 8, 8);
  } else if (n >= 4) {
    std::uint32_t a, b;
    std::memcpy(&a, p, 4);
    std::memcpy(&b, p + n - 4, 4);
    s.lo = std::uint64_t{a} | std::uint64_t{b} << 32;
  } else if (n > 0) {
    s.lo = static_cast<unsigned char>(p[0]) | static_cast<unsigned char>(p[n / 2]) << 8 |
           static_cast<unsigned char>(p[n - 1]) << 16;
  }
  return s;
}

// The last short key this thread hashed, and its hash: a program that
// tests, reads and writes one key of a large map in turn
// (map_contains_key, map_get, map_put) hashes it once.
struct LastHash {
  ShortKey key;
  std::uint64_t hash = 0;
};
thread_local LastHash last_hash;

std::uint64_t key_hash(std::string_view key) noexcept {
  static const HashKey k = draw_hash_key();
  return qorv::stdlib::siphash<1, 3>(key, k.k0, k.k1);
}

// key_hash for a key a program looks up or writes (not for the entries an
// index places anew or moves, which would only push the last key out).
std::uint64_t asked_key_hash(std::string_view key) noexcept {
  if (key.size() > 16) return key_hash(key);
  LastHash& last = last_hash;
  const ShortKey s = short_key(key);
  if (s == last.key) return last.hash;
  last.key = s;
  last.hash = key_hash(key);
  return last.hash;
}

// A slot's tag: seven bits of the hash other than those that pick the
// slot, with the high bit set, so zero marks an empty slot.
inline std::uint8_t hash_tag(std::uint64_t h) noexcept { return static_cast<std::uint8_t>((h >> 57) | 0x80); }

// A value moved into a new place: scalars are copied as they are, without
// the variant's generic move.
Value take(Value& v) noexcept {
  switch (v.kind()) {
    case Kind::Null: return Value();
    case Kind::Bool: return Value(*v.get_if<bool>());
    case Kind::Number: return Value(*v.get_if<double>());
    default: return Value(std::move(v));
  }
}

}  // namespace

// A builder loop's append, to storage this list alone holds from its start,
// skips mut()'s frame, and a number goes in without the variant's move: the
// two were a third of each append.
void List::push_back(Value v) {
  Vec& vec = data_ && begin_ == 0 && sole_owner(data_) ? *data_ : own();
  if (const double* d = v.get_if<double>())
    vec.emplace_back(*d);
  else
    vec.push_back(std::move(v));
}

// ---------------------------------------------------------------------------
// The index of a big object.

Object::Store::Index::Index(std::size_t entries) {
  std::size_t slots = 16;
  while (4 * entries > 3 * slots) slots *= 2;
  void* block = ::operator new(slots * (1 + sizeof(const Entry*)));
  tags_ = static_cast<std::uint8_t*>(block);
  std::memset(tags_, 0, slots);
  // The tags of at least sixteen slots keep the entries' pointers aligned.
  slots_ = reinterpret_cast<const Entry**>(tags_ + slots);
  mask_ = slots - 1;
}

Object::Store::Index::Index(Index&& o) noexcept : tags_(o.tags_), slots_(o.slots_), mask_(o.mask_) {
  o.tags_ = nullptr;
  o.slots_ = nullptr;
  o.mask_ = 0;
}

Object::Store::Index& Object::Store::Index::operator=(Index&& o) noexcept {
  std::swap(tags_, o.tags_);
  std::swap(slots_, o.slots_);
  std::swap(mask_, o.mask_);
  return *this;
}

Object::Store::Index::~Index() { ::operator delete(tags_); }

const Object::Entry* Object::Store::Index::find(std::string_view key, std::uint64_t hash) const noexcept {
  const std::uint8_t tag = hash_tag(hash);
  for (std::size_t i = hash & mask_;; i = (i + 1) & mask_) {
    const std::uint8_t t = tags_[i];
    if (t == 0) return nullptr;
    // A matching tag is most often the key: compared a word at a time.
    if (t == tag && support::same_name(slots_[i]->key, key)) return slots_[i];
  }
}

void Object::Store::Index::add(const Entry* e, std::uint64_t hash) noexcept {
  std::size_t i = hash & mask_;
  while (tags_[i] != 0) i = (i + 1) & mask_;
  tags_[i] = hash_tag(hash);
  slots_[i] = e;
}


void Object::Store::Index::remove(const Entry* e, std::uint64_t hash) noexcept {
  std::size_t hole = hash & mask_;
  while (tags_[hole] == 0 || slots_[hole] != e) hole = (hole + 1) & mask_;
  // The slots after it, up to an empty one, move back into the hole when
  // their own slot does not lie between the hole and where they stand: no
  // probe then meets an empty slot before its entry.
  for (std::size_t j = (hole + 1) & mask_; tags_[j] != 0; j = (j + 1) & mask_) {
    const std::size_t home = key_hash(slots_[j]->key) & mask_;
    if (((j - home) & mask_) >= ((j - hole) & mask_)) {
      tags_[hole] = tags_[j];
      slots_[hole] = slots_[j];
      hole = j;
    }
  }
  tags_[hole] = 0;
}

// ---------------------------------------------------------------------------
// The chunks of a big object.

Object::Store::Big::~Big() {
  for (Chunk* c : chunks) {
    for (std::uint32_t i = 0; i < c->n; ++i) delete c->entries[i];
    delete c;
  }
}

namespace {

// The word of a key's bytes past its first eight (see key_word); zero
// for a key of up to eight. Equal first words leave the order to these.
inline std::uint64_t tail_word(std::string_view k) noexcept { return k.size() > 8 ? key_word(k.substr(8)) : 0; }

// Whether an entry (its key's words `w`, `t`) orders before `key` (words
// `kw`, `kt`): the key is read only when both words are equal.
inline bool entry_before(std::uint64_t w, std::uint64_t t, const Object::Entry& e, std::string_view key,
                         std::uint64_t kw, std::uint64_t kt) noexcept {
  if (w != kw) return w < kw;
  return t != kt ? t < kt : key_less(e.key, key);
}

}  // namespace

// The last chunk whose first key is not above `key`; the first when it is
// below them all. Chunks there must be.
std::size_t Object::Store::Big::chunk_for(std::string_view key, std::uint64_t kw, std::uint64_t kt) const noexcept {
  std::size_t lo = 0, hi = firsts.size();
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    const std::uint64_t w = firsts[mid], t = first_tails[mid];
    const bool above = w != kw ? w > kw : t != kt ? t > kt : key_less(key, chunks[mid]->entries[0]->key);
    if (above)
      hi = mid;
    else
      lo = mid + 1;
  }
  return lo == 0 ? 0 : lo - 1;
}

// The first position in `c` whose entry does not order before `key`.
std::uint32_t Object::Store::Big::place_in(const Chunk& c, std::string_view key, std::uint64_t kw,
                                           std::uint64_t kt) noexcept {
  std::uint32_t lo = 0, hi = c.n;
  while (lo < hi) {
    const std::uint32_t mid = (lo + hi) / 2;
    if (entry_before(c.words[mid], c.tails[mid], *c.entries[mid], key, kw, kt))
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

void Object::Store::Big::fill_index() noexcept {
  for (const Chunk* c : chunks)
    for (std::uint32_t i = 0; i < c->n; ++i) index.add(c->entries[i], key_hash(c->entries[i]->key));
}

Object::Store::Big* Object::Store::Big::copy() const {
  auto b = std::make_unique<Big>();
  b->index = Index(size + 1);
  b->chunks.reserve(chunks.size());
  b->firsts = firsts;
  b->first_tails = first_tails;
  for (const Chunk* src : chunks) {
    b->chunks.push_back(new Chunk);
    Chunk& c = *b->chunks.back();
    std::copy_n(src->words, src->n, c.words);
    std::copy_n(src->tails, src->n, c.tails);
    // The count grows past an entry once it is built: what throws leaves
    // the entries before it, which the copy frees.
    for (; c.n < src->n; ++c.n) c.entries[c.n] = new Entry(*src->entries[c.n]);
  }
  b->size = size;
  b->fill_index();
  return b.release();
}

void Object::Store::Big::insert(std::string&& key, Value&& v, std::uint64_t h) {
  // Room first: what throws leaves the object as it was.
  if (!index.fits_one_more(size)) {
    Index grown(size + 1);
    index = std::move(grown);
    fill_index();
  }
  const std::uint64_t kw = key_word(key), kt = tail_word(key);
  std::size_t ci = 0;
  std::uint32_t pos = 0;
  if (!chunks.empty()) {
    ci = chunk_for(key, kw, kt);
    pos = place_in(*chunks[ci], key, kw, kt);
  }
  std::unique_ptr<Chunk> spare;
  if (chunks.empty() || chunks[ci]->n == kChunk) {
    spare.reset(new Chunk);
    chunks.reserve(chunks.size() + 1);
    firsts.reserve(firsts.size() + 1);
    first_tails.reserve(first_tails.size() + 1);
  }
  auto e = std::make_unique<Entry>(Entry{std::move(key), take(v)});
  // Nothing below throws.
  if (chunks.empty()) {
    chunks.push_back(spare.release());
    firsts.push_back(kw);
    first_tails.push_back(kt);
  } else if (chunks[ci]->n == kChunk) {
    // A full chunk splits in halves; the key goes to the half it orders in.
    constexpr std::uint32_t kHalf = kChunk / 2;
    Chunk& c = *chunks[ci];
    Chunk* d = spare.release();
    std::copy_n(c.words + kHalf, kHalf, d->words);
    std::copy_n(c.tails + kHalf, kHalf, d->tails);
    std::copy_n(c.entries + kHalf, kHalf, d->entries);
    d->n = kHalf;
    c.n = kHalf;
    chunks.insert(chunks.begin() + static_cast<std::ptrdiff_t>(ci + 1), d);
    firsts.insert(firsts.begin() + static_cast<std::ptrdiff_t>(ci + 1), d->words[0]);
    first_tails.insert(first_tails.begin() + static_cast<std::ptrdiff_t>(ci + 1), d->tails[0]);
    if (pos > kHalf) {
      ++ci;
      pos -= kHalf;
    }
  }
  Chunk& c = *chunks[ci];
  std::copy_backward(c.words + pos, c.words + c.n, c.words + c.n + 1);
  std::copy_backward(c.tails + pos, c.tails + c.n, c.tails + c.n + 1);
  std::copy_backward(c.entries + pos, c.entries + c.n, c.entries + c.n + 1);
  c.words[pos] = kw;
  c.tails[pos] = kt;
  c.entries[pos] = e.get();
  ++c.n;
  if (pos == 0) {
    firsts[ci] = kw;
    first_tails[ci] = kt;
  }
  ++size;
  index.add(e.release(), h);
}

bool Object::Store::Big::erase(std::string_view key) {
  const std::uint64_t h = asked_key_hash(key);
  const Entry* e = index.find(key, h);
  if (!e) return false;
  const std::uint64_t kw = key_word(key), kt = tail_word(key);
  const std::size_t ci = chunk_for(key, kw, kt);
  Chunk& c = *chunks[ci];
  const std::uint32_t pos = place_in(c, key, kw, kt);
  index.remove(e, h);
  std::copy(c.words + pos + 1, c.words + c.n, c.words + pos);
  std::copy(c.tails + pos + 1, c.tails + c.n, c.tails + pos);
  std::copy(c.entries + pos + 1, c.entries + c.n, c.entries + pos);
  --c.n;
  if (c.n == 0) {
    delete &c;
    chunks.erase(chunks.begin() + static_cast<std::ptrdiff_t>(ci));
    firsts.erase(firsts.begin() + static_cast<std::ptrdiff_t>(ci));
    first_tails.erase(first_tails.begin() + static_cast<std::ptrdiff_t>(ci));
  } else if (pos == 0) {
    firsts[ci] = c.words[0];
    first_tails[ci] = c.tails[0];
  }
  --size;
  delete e;
  return true;
}

const Value* Object::Store::find(std::string_view key) const noexcept {
  const Entry* f = flat();
  if (count <= 8) {
    for (std::uint32_t i = 0; i < count; ++i)
      if (key_equal(f[i].key, key)) return &f[i].value;
    // A big object holds no flat entries: its index is asked last, out of
    // line, so the search of a small object keeps its short way.
    if (!big) return nullptr;
    const auto in_big = [] [[gnu::noinline]] (const Big& b, std::string_view k) noexcept -> const Value* {
      const Entry* e = b.index.find(k, asked_key_hash(k));
      return e ? &e->value : nullptr;
    };
    return in_big(*big, key);
  }
  const std::uint64_t kw = key_word(key);
  const std::size_t i = flat_lower_bound(f, words(), count, key, kw);
  return i < count && at_key(f[i], words()[i], key, kw) ? &f[i].value : nullptr;
}

bool Object::Store::erase(std::string_view key) {
  if (big) return big->erase(key);
  Entry* f = flat();
  std::uint64_t* w = words();
  const std::size_t i = flat_lower_bound(f, w, count, key, key_word(key));
  if (i == count || !key_equal(f[i].key, key)) return false;
  std::move(f + i + 1, f + count, f + i);
  std::copy(w + i + 1, w + count, w + i);
  std::destroy_at(f + count - 1);
  --count;
  return true;
}

const Value* Object::find(std::string_view key) const { return data_ ? data_->find(key) : nullptr; }

Value* Object::slot_if_held(std::string_view key, std::uint32_t holders) noexcept {
  if (!data_ || data_->refs.load(std::memory_order_acquire) != holders) return nullptr;
  return const_cast<Value*>(data_->find(key));
}

Object::Store& Object::mut() {
  if (!data_) {
    data_ = new_store(4);
  } else if (data_->refs.load(std::memory_order_acquire) != 1) {
    Store* c = clone(*data_);
    Object old;  // lets our reference go
    old.data_ = data_;
    data_ = c;
  }
  return *data_;
}

bool Object::put(std::string&& key, Value&& v, bool replace) {
  Store* s = &mut();
  if (s->big) {
    Store::Big& b = *s->big;
    const std::uint64_t h = asked_key_hash(key);
    if (const Entry* e = b.index.find(key, h)) {
      // The key orders the chunks and places the index; only the value changes.
      if (replace) const_cast<Value&>(e->value) = std::move(v);
      return false;
    }
    b.insert(std::move(key), std::move(v), h);
    return true;
  }
  const std::uint64_t kw = key_word(key);
  const std::size_t i = flat_lower_bound(s->flat(), s->words(), s->count, key, kw);
  if (i < s->count && at_key(s->flat()[i], s->words()[i], key, kw)) {
    if (replace) {
      Value& at = s->flat()[i].value;
      // A count updated in place: one store, not the variant's move.
      if (at.kind() == Kind::Number && v.kind() == Kind::Number)
        *at.get_if<double>() = *v.get_if<double>();
      else
        at = std::move(v);
    }
    return false;
  }
  if (s->count == s->cap && s->cap < kFlatMax) {
    // A bigger block: entries move, which cannot fail.
    Store* g = new_store(std::min<std::size_t>(std::max<std::size_t>(2 * s->cap, 4), kFlatMax));
    std::uninitialized_move_n(s->flat(), s->count, g->flat());
    std::copy_n(s->words(), s->count, g->words());
    g->count = s->count;
    std::destroy_n(s->flat(), s->count);
    s->count = 0;
    free_store(s);
    data_ = s = g;
  }
  if (s->count < s->cap) {
    Entry* f = s->flat();
    std::uint64_t* w = s->words();
    if (i == s->count) {
      ::new (f + i) Entry{std::move(key), take(v)};
    } else {
      ::new (f + s->count) Entry(std::move(f[s->count - 1]));
      std::move_backward(f + i, f + s->count - 1, f + s->count);
      f[i] = Entry{std::move(key), take(v)};
      std::copy_backward(w + i, w + s->count, w + s->count + 1);
    }
    w[i] = kw;
    ++s->count;
    return true;
  }
  // Full at kFlatMax: the entries move to chunks, in order, each half
  // full (room for the inserts of either half before a split); the index
  // is made before any moved.
  auto big = std::make_unique<Store::Big>();
  big->index = Store::Index(s->count + 1);
  constexpr std::size_t kHalf = Store::kChunk / 2;
  const std::size_t chunks = (s->count + kHalf - 1) / kHalf;
  big->chunks.reserve(chunks);
  big->firsts.reserve(chunks);
  big->first_tails.reserve(chunks);
  Entry* f = s->flat();
  const std::uint64_t* w = s->words();
  for (std::size_t i = 0; i < s->count; i += kHalf) {
    big->chunks.push_back(new Store::Chunk);
    big->firsts.push_back(w[i]);
    big->first_tails.push_back(tail_word(f[i].key));
  }
  std::size_t moved = 0;
  try {
    for (; moved < s->count; ++moved) {
      Store::Chunk& c = *big->chunks[moved / kHalf];
      c.entries[c.n] = new Entry{std::move(f[moved])};
      c.words[c.n] = w[moved];
      c.tails[c.n] = tail_word(c.entries[c.n]->key);
      ++c.n;
    }
  } catch (...) {
    // Out of memory: the entries that moved go back, the object stays as it was.
    for (std::size_t j = 0; j < moved; ++j) f[j] = std::move(*big->chunks[j / kHalf]->entries[j % kHalf]);
    throw;
  }
  big->size = s->count;
  std::destroy_n(f, s->count);
  s->count = 0;
  big->fill_index();
  s->big = big.release();
  s->big->insert(std::move(key), std::move(v), asked_key_hash(key));
  return true;
}

Object Object::from_pairs(std::span<Value> kv) {
  Object o;
  const std::size_t pairs = kv.size() / 2;
  if (pairs == 0) return o;
  o.data_ = new_store(std::min(pairs, kFlatMax));
  for (std::size_t i = 0; i < pairs; ++i) {
    Value& k = kv[2 * i];
    if (k.kind() != Kind::Text) k = Value(display(k));
    std::string& key = *k.get_if<std::string>();
    Store& s = *o.data_;
    // Keys written in order (the usual literal) go straight to the end.
    if (!s.big && s.count < s.cap && (s.count == 0 || key_less(s.flat()[s.count - 1].key, key))) {
      s.words()[s.count] = key_word(key);
      ::new (s.flat() + s.count) Entry{std::move(key), take(kv[2 * i + 1])};
      ++s.count;
    } else {
      o.put(std::move(key), std::move(kv[2 * i + 1]), false);
    }
  }
  return o;
}

Object Object::from_members(std::span<Value> kv) {
  Object o;
  const std::size_t pairs = kv.size() / 2;
  if (pairs == 0) return o;
  auto key = [&](std::size_t i) -> std::string& { return *kv[2 * i].get_if<std::string>(); };
  if (pairs > kFlatMax) {
    for (std::size_t i = 0; i < pairs; ++i) o.put(std::move(key(i)), std::move(kv[2 * i + 1]), true);
    return o;
  }
  // The pairs in key order, equal keys in document order: one sort of a
  // few members, where inserting them one by one moved the entries after
  // each and grew the block as it filled.
  std::array<std::uint8_t, kFlatMax> order;
  for (std::size_t i = 0; i < pairs; ++i) {
    std::size_t j = i;
    for (; j > 0 && key_before(key(i), key(order[j - 1])); --j) order[j] = order[j - 1];
    order[j] = static_cast<std::uint8_t>(i);
  }
  o.data_ = new_store(pairs);
  Store& s = *o.data_;
  for (std::size_t k = 0; k < pairs; ++k) {
    const std::size_t i = order[k];
    if (k + 1 < pairs && key(order[k + 1]) == key(i)) continue;  // a later one wins
    s.words()[s.count] = key_word(key(i));
    ::new (s.flat() + s.count) Entry{std::move(key(i)), take(kv[2 * i + 1])};
    ++s.count;
  }
  return o;
}

Object Object::from_sorted(std::span<const std::string* const> keys, std::span<Value* const> values) {
  Object o;
  const std::size_t n = keys.size();
  if (n == 0) return o;
  o.data_ = new_store(n);
  Store& s = *o.data_;
  // The count grows past an entry once it is built: a key that cannot be
  // copied leaves the entries before it, which the object frees.
  for (; s.count < n; ++s.count) {
    s.words()[s.count] = key_word(*keys[s.count]);
    ::new (s.flat() + s.count) Entry{*keys[s.count], take(*values[s.count])};
  }
  return o;
}

void Object::set(std::string key, Value v) { put(std::move(key), std::move(v), true); }

void Object::set_moving(std::string& key, Value& v) { put(std::move(key), std::move(v), true); }

bool Object::insert(std::string key, Value v) { return put(std::move(key), std::move(v), false); }

bool Object::erase(std::string_view key) {
  if (!contains(key)) return false;  // no copy when there is nothing to remove
  return mut().erase(key);
}

// ---------------------------------------------------------------------------
// Texts.

std::string_view type_name(Kind k) {
  static constexpr std::array<std::string_view, 8> kNames = {
      "Null", "Bool", "Number", "Text", "Duration", "List", "Object", "IP"};
  return kNames[static_cast<std::size_t>(k)];
}

void append_number(std::string& out, double x) {
  // Whole numbers first, tested by a round trip through an integer (no call
  // to trunc): most numbers a run shows are counts and indexes.
  if (std::fabs(x) < 1e15) {
    if (const auto whole = static_cast<std::int64_t>(x); static_cast<double>(whole) == x) {
      char digits[24];  // below 1e15: 16 digits and a sign
      const auto r = std::to_chars(digits, digits + sizeof digits, whole);  // -0 shows as 0
      out.append(digits, static_cast<std::size_t>(r.ptr - digits));
      return;
    }
  }
  if (std::isnan(x)) {
    out += "NaN";
  } else if (std::isinf(x)) {
    out += x < 0 ? "-inf" : "inf";
  } else {
    support::append_float_positional(out, x);
  }
}

namespace {

bool append_scalar_display(std::string& out, const Value& v) {
  switch (v.kind()) {
    case Kind::Null: out += "null"; return true;
    case Kind::Bool: out += *v.get_if<bool>() ? "true" : "false"; return true;
    case Kind::Number: append_number(out, *v.get_if<double>()); return true;
    case Kind::Text: out += *v.get_if<std::string>(); return true;
    case Kind::Duration: append_duration(out, *v.get_if<Duration>()); return true;
    case Kind::Object: out += "<object>"; return true;
    case Kind::Ip: out += v.get_if<Ip>()->text; return true;
    case Kind::List: return false;
  }
  return true;
}

bool append_scalar_debug(std::string& out, const Value& v) {
  switch (v.kind()) {
    case Kind::Null: out += "Null"; return true;
    case Kind::Bool: out += *v.get_if<bool>() ? "Bool(true)" : "Bool(false)"; return true;
    case Kind::Number:
      out += "Number(";
      support::append_float(out, *v.get_if<double>());
      out.push_back(')');
      return true;
    case Kind::Text:
      out += "Text(";
      support::append_quoted_text(out, *v.get_if<std::string>());
      out.push_back(')');
      return true;
    case Kind::Duration:
      out += "Duration(";
      append_duration(out, *v.get_if<Duration>());
      out.push_back(')');
      return true;
    case Kind::Ip:
      out += "Ip(";
      support::append_quoted_text(out, v.get_if<Ip>()->text);
      out.push_back(')');
      return true;
    case Kind::List:
    case Kind::Object: return false;
  }
  return true;
}

}  // namespace

void append_duration(std::string& out, Duration d) {
  std::uint64_t whole;
  std::uint32_t frac, unit;  // unit: nanoseconds per first fractional digit
  std::string_view suffix;
  if (d.secs > 0) {
    whole = d.secs, frac = d.nanos, unit = 100'000'000, suffix = "s";
  } else if (d.nanos >= 1'000'000) {
    whole = d.nanos / 1'000'000, frac = d.nanos % 1'000'000, unit = 100'000, suffix = "ms";
  } else if (d.nanos >= 1'000) {
    whole = d.nanos / 1'000, frac = d.nanos % 1'000, unit = 100, suffix = "µs";
  } else {
    whole = d.nanos, frac = 0, unit = 1, suffix = "ns";
  }
  out += std::to_string(whole);
  if (frac > 0) {
    out.push_back('.');
    while (frac > 0 && unit > 0) {
      out.push_back(static_cast<char>('0' + frac / unit));
      frac %= unit;
      unit /= 10;
    }
  }
  out += suffix;
}

namespace {

// The renderers keep their own stack of open lists and objects instead of
// recursing, so nesting depth is bounded by memory, not by the native stack.
struct Frame {
  std::span<const Value> items;  // list elements
  bool map = false;              // or object entries [it, end)
  Object::Iterator it{}, end{};
  std::size_t next = 0;
  bool done() const { return map ? it == end : next == items.size(); }
};

}  // namespace

namespace {

// Display of a list or object, cut at `cap` bytes past `out`'s length with
// "…": a list that holds itself twice, forty times over, would otherwise
// show 2^40 elements. Every element adds a byte or more, so the cap bounds
// the work as well as the text.
// Whether the walk goes on after `written` bytes: the check is asked each
// time another MiB is written.
constexpr std::size_t kCheckEvery = std::size_t{1} << 20;
bool walk_on(const WalkCheck* check, std::size_t written, std::size_t& next_check) {
  if (!check || !check->keep_going || written < next_check) return true;
  next_check = written + kCheckEvery;
  return check->keep_going(check->arg);
}

void append_compound(std::string& out, const Value& root, bool object_entries, std::size_t cap,
                     const WalkCheck* check = nullptr) {
  const std::size_t start = out.size();
  std::size_t next_check = kCheckEvery;
  std::vector<Frame> stack;
  auto open = [&](const Value& v) {
    if (const auto* list = v.get_if<List>()) {
      out.push_back('[');
      stack.push_back(Frame{list->items()});
    } else if (const auto* obj = v.get_if<Object>(); obj && object_entries) {
      const auto entries = obj->entries();
      out.push_back('{');
      stack.push_back(Frame{{}, true, entries.begin(), entries.end()});
    } else {
      append_scalar_display(out, v);
    }
  };
  open(root);
  while (!stack.empty()) {
    const bool stopped = !walk_on(check, out.size() - start, next_check);
    if (stopped) cap = out.size() - start;
    if (stopped || out.size() - start > cap) {
      out.resize(start + cap);
      // Not inside a UTF-8 sequence.
      if (out.size() > start) {
        const std::size_t k = support::utf8_char_start(out, out.size() - 1, start);
        if (static_cast<unsigned char>(out[k]) >= 0xC0) out.resize(k);
      }
      out += "…";
      return;
    }
    Frame& f = stack.back();
    if (f.done()) {
      out.push_back(f.map ? '}' : ']');
      stack.pop_back();
      continue;
    }
    if (f.next++ > 0) out += ", ";
    if (f.map) {
      const auto& entry = *f.it++;
      out += entry.key;
      out += ": ";
      open(entry.value);  // may grow the stack: f is not used after this
    } else {
      open(f.items[f.next - 1]);
    }
  }
}

}  // namespace

void append_display(std::string& out, const Value& root) {
  if (append_scalar_display(out, root)) return;
  append_compound(out, root, false, kMaxDisplayBytes);
}

void append_display(std::string& out, const Value& root, const WalkCheck& check) {
  if (append_scalar_display(out, root)) return;
  append_compound(out, root, false, kMaxDisplayBytes, &check);
}

void append_target_text(std::string& out, const Value& v) {
  if (v.kind() != Kind::List && v.kind() != Kind::Object) {
    append_scalar_display(out, v);
    return;
  }
  append_compound(out, v, true, kTargetTextBytes);
}

std::string display(const Value& v) {
  std::string s;
  append_display(s, v);
  return s;
}

void append_debug(std::string& out, const Value& root) { append_debug(out, root, WalkCheck{}); }

void append_debug(std::string& out, const Value& root, const WalkCheck& check) {
  if (append_scalar_debug(out, root)) return;
  const std::size_t start = out.size();
  std::size_t next_check = kCheckEvery;
  std::vector<Frame> stack;
  auto open = [&](const Value& v) {
    if (append_scalar_debug(out, v)) return;
    if (const auto* list = v.get_if<List>()) {
      out += "List([";
      stack.push_back(Frame{list->items()});
    } else {
      const auto entries = v.get_if<Object>()->entries();
      out += "Object({";
      stack.push_back(Frame{{}, true, entries.begin(), entries.end()});
    }
  };
  open(root);
  while (!stack.empty()) {
    if (out.size() - start > kMaxDisplayBytes ||  // see append_compound
        !walk_on(&check, out.size() - start, next_check)) {
      out += "…";
      return;
    }
    Frame& f = stack.back();
    if (f.done()) {
      out += f.map ? "})" : "])";
      stack.pop_back();
      continue;
    }
    if (f.next++ > 0) out += ", ";
    if (f.map) {
      const auto& entry = *f.it++;
      support::append_quoted_text(out, entry.key);
      out += ": ";
      open(entry.value);
    } else {
      open(f.items[f.next - 1]);
    }
  }
}

std::string debug(const Value& v) {
  std::string s;
  append_debug(s, v);
  return s;
}

// ---------------------------------------------------------------------------
// Equality and truthiness.

namespace {

struct PairHash {
  std::size_t operator()(const std::pair<const void*, const void*>& p) const noexcept {
    const auto a = reinterpret_cast<std::uintptr_t>(p.first), b = reinterpret_cast<std::uintptr_t>(p.second);
    return std::hash<std::uintptr_t>{}(a * 0x9E3779B97F4A7C15ull ^ b);
  }
};

// Lists and objects compared before the pairs met are remembered: small
// values allocate nothing.
constexpr std::size_t kPairsBeforeMemo = 64;

}  // namespace

bool operator==(const Value& a, const Value& b) {
  std::size_t visited = 0;
  return equal_counting(a, b, visited);
}

bool equal_counting(const Value& a, const Value& b, std::size_t& visited) {
  std::vector<std::pair<const Value*, const Value*>> work;
  // Pairs of shared storages already compared, so a value that holds one
  // list twice, forty times over, is compared in forty steps, not 2^40.
  // Every pair met is either equal so far or ends the comparison, so one
  // seen again needs no second look.
  std::unordered_set<std::pair<const void*, const void*>, PairHash> compared;
  std::size_t compounds = 0;
  auto first_time = [&](const void* l, const void* r) {
    if (++compounds <= kPairsBeforeMemo) return true;
    return compared.emplace(l, r).second;
  };
  const Value* x = &a;
  const Value* y = &b;
  for (;;) {
    ++visited;
    if (x->kind() != y->kind()) return false;
    bool same = true;
    switch (x->kind()) {
      case Kind::Null: break;
      case Kind::Bool: same = *x->get_if<bool>() == *y->get_if<bool>(); break;
      case Kind::Number: same = *x->get_if<double>() == *y->get_if<double>(); break;
      case Kind::Text: same = *x->get_if<std::string>() == *y->get_if<std::string>(); break;
      case Kind::Duration: same = *x->get_if<Duration>() == *y->get_if<Duration>(); break;
      case Kind::Ip: same = x->get_if<Ip>()->text == y->get_if<Ip>()->text; break;
      case Kind::List: {
        const auto l = x->get_if<List>()->items();
        const auto r = y->get_if<List>()->items();
        if (l.size() != r.size()) return false;
        if (!first_time(l.data(), r.data())) break;
        for (std::size_t i = 0; i < l.size(); ++i) work.emplace_back(&l[i], &r[i]);
        break;
      }
      case Kind::Object: {
        const Object& lo = *x->get_if<Object>();
        const Object& ro = *y->get_if<Object>();
        if (lo.size() != ro.size()) return false;
        if (!first_time(lo.storage(), ro.storage())) break;
        // Both objects iterate in key order, so equal key sets line up.
        const auto l = lo.entries(), r = ro.entries();
        for (auto i = l.begin(), j = r.begin(); i != l.end(); ++i, ++j) {
          if (i->key != j->key) return false;
          work.emplace_back(&i->value, &j->value);
        }
        break;
      }
    }
    if (!same) return false;
    if (work.empty()) return true;
    std::tie(x, y) = work.back();
    work.pop_back();
  }
}

bool is_truthy(const Value& v) {
  switch (v.kind()) {
    case Kind::Null: return false;
    case Kind::Bool: return *v.get_if<bool>();
    case Kind::Number: return *v.get_if<double>() != 0.0;  // NaN is truthy
    case Kind::Text: return !v.get_if<std::string>()->empty();
    case Kind::Duration: return true;
    case Kind::List: return !v.get_if<List>()->empty();
    case Kind::Object: return !v.get_if<Object>()->empty();
    case Kind::Ip: return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Operators.

std::string ValueError::message() const {
  if (kind == Kind::DivisionByZero) return "division by zero";
  return "type error: expected " + expected + ", got " + got;
}

ValueError type_err(std::string_view op, const Value& left, const Value& right) {
  std::string got(type_name(left));
  got += " vs ";
  got += type_name(right);
  return ValueError{ValueError::Kind::TypeError, std::string(op), std::move(got)};
}

namespace {

std::optional<double> numeric_view(const Value& v) {
  if (const auto* d = v.get_if<double>()) return *d;
  if (const auto* b = v.get_if<bool>()) return *b ? 1.0 : 0.0;
  if (v.is_null()) return 0.0;
  return std::nullopt;
}

enum class Cmp { Gt, Lt, Gte, Lte };

template <class T>
bool holds(Cmp c, const T& l, const T& r) {
  switch (c) {
    case Cmp::Gt: return l > r;
    case Cmp::Lt: return l < r;
    case Cmp::Gte: return l >= r;
    case Cmp::Lte: return l <= r;
  }
  return false;
}

ValueResult compare(Cmp c, std::string_view op, const Value& l, const Value& r) {
  const auto a = numeric_view(l);
  const auto b = numeric_view(r);
  if (a && b) return Value(holds(c, *a, *b));  // false whenever NaN is involved
  const auto* s = l.text();
  const auto* t = r.text();
  if (s && t) return Value(holds(c, std::string_view(*s), std::string_view(*t)));
  return std::unexpected(type_err(op, l, r));
}

}  // namespace

ValueResult value_add(Value left, Value right) {
  const auto* a = left.get_if<double>();
  const auto* b = right.get_if<double>();
  if (a && b) return Value(*a + *b);
  if (auto* s = left.get_if<std::string>()) {
    std::string out = std::move(*s);
    append_display(out, right);
    return Value(std::move(out));
  }
  if (const auto* t = right.text()) {
    std::string out = display(left);
    out += *t;
    return Value(std::move(out));
  }
  return std::unexpected(type_err("add", left, right));
}

ValueResult value_sub(Value left, Value right) {
  const auto* a = left.get_if<double>();
  const auto* b = right.get_if<double>();
  if (a && b) return Value(*a - *b);
  return std::unexpected(type_err("sub", left, right));
}

ValueResult value_mul(Value left, Value right) {
  const auto* a = left.get_if<double>();
  const auto* b = right.get_if<double>();
  if (a && b) return Value(*a * *b);
  return std::unexpected(type_err("mul", left, right));
}

ValueResult value_div(Value left, Value right) {
  const auto* a = left.get_if<double>();
  const auto* b = right.get_if<double>();
  if (!a || !b) return std::unexpected(type_err("div", left, right));
  if (*b == 0.0) return std::unexpected(ValueError{ValueError::Kind::DivisionByZero, {}, {}});
  return Value(*a / *b);
}

ValueResult value_gt(Value left, Value right) { return compare(Cmp::Gt, "gt", left, right); }
ValueResult value_lt(Value left, Value right) { return compare(Cmp::Lt, "lt", left, right); }
ValueResult value_gte(Value left, Value right) { return compare(Cmp::Gte, "gte", left, right); }
ValueResult value_lte(Value left, Value right) { return compare(Cmp::Lte, "lte", left, right); }

ValueResult value_neg(Value v) {
  if (const auto* d = v.get_if<double>()) return Value(-*d);
  return std::unexpected(ValueError{ValueError::Kind::TypeError, "Number", debug(v)});
}

}  // namespace qorv::vm
