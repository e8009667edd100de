#pragma once
// Runtime values of the virtual machine.
//
// Lists and objects share immutable storage and copy on write: copying a
// Value is O(1) (texts aside), a copy still behaves as an independent value,
// and List::rest() drops the first element without copying the others, so an
// `each` loop over n elements costs O(n).
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <iterator>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace qorv::vm {

class Value;

struct Null {
  bool operator==(const Null&) const = default;
};

// A length of time; nanos is always below 1,000,000,000.
struct Duration {
  std::uint64_t secs = 0;
  std::uint32_t nanos = 0;
  bool operator==(const Duration&) const = default;
};

// An address held as its text; never equal to a Text with the same characters.
struct Ip {
  std::string text;
};

// A list's elements: a vector of our own. While it holds no text its
// elements move as bytes, so it grows by realloc: a block of megabytes is
// moved by the kernel (mremap), not copied, and the pages already written
// are not touched again. A list of a million numbers built by append
// touched twice its size in fresh pages when each growth moved it.
class ListItems {
 public:
  ListItems() noexcept = default;
  // The elements moved out of `elems`.
  explicit ListItems(std::vector<Value>&& elems);
  // Copies of [first, last).
  ListItems(const Value* first, const Value* last);
  ListItems(const ListItems&) = delete;
  ListItems& operator=(const ListItems&) = delete;
  ~ListItems();

  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  std::size_t capacity() const noexcept { return cap_; }
  // Whether every element is a Null, Bool, Number or Duration: nothing to
  // destroy or to let go, element by element.
  bool only_scalars() const noexcept { return holds_ == Holds::Scalars; }
  Value* data() noexcept { return data_; }
  const Value* data() const noexcept { return data_; }
  Value* begin() noexcept { return data_; }
  const Value* begin() const noexcept { return data_; }
  Value* end() noexcept;
  const Value* end() const noexcept;
  Value& operator[](std::size_t i) noexcept;
  const Value& operator[](std::size_t i) const noexcept;

  void push_back(Value&& v);
  void emplace_back(double d);
  // Room for n elements in all (never less than there are).
  void reserve(std::size_t n);
  // Drops the first n elements.
  void erase_front(std::size_t n) noexcept;

 private:
  friend class List;
  // What the elements may be, at most: it only rises. Items given out to be
  // written (List::mut()) may hold anything.
  enum class Holds : std::uint8_t {
    Scalars,  // Null, Bool, Number, Duration
    NoTexts,  // those, lists and objects: each moves as bytes
    Any,      // a Text or an Ip too: their std::string may point into itself
  };
  static Holds holds(const Value& v) noexcept;
  void grow();
  // Moves the items to a new block with room for `cap`.
  void move_to(std::size_t cap);
  Value* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t cap_ = 0;
  Holds holds_ = Holds::Scalars;
};

// Ordered sequence of values: a window [begin_, size) of shared items.
class List {
 public:
  using Vec = ListItems;

  List() noexcept = default;
  explicit List(std::vector<Value> elems);
  // The list of the values *first .. made from [first, last), built in its
  // own block (no vector to move them out of).
  template <class It>
  static List of(It first, It last);
  List(const List&) = default;
  List(List&&) noexcept = default;
  List& operator=(const List&) = default;
  List& operator=(List&&) noexcept = default;
  ~List();

  std::size_t size() const noexcept;  // defined below, where Value is complete
  bool empty() const noexcept { return size() == 0; }
  const Value* begin() const noexcept;
  const Value* end() const noexcept;
  const Value& operator[](std::size_t i) const;
  const Value& front() const { return (*this)[0]; }
  std::span<const Value> items() const noexcept;

  // The list without its first element, sharing storage (O(1)); empty stays empty.
  List rest() const&;
  List rest() &&;

  // Copy on write: storage this list alone owns, unshared and starting at 0.
  Vec& mut();
  // Whether mut() would keep the storage rather than copy it.
  bool unshared() const noexcept;
  void push_back(Value v);
  // Whether mut() would copy the items (the work meter charges for it).
  bool copies_on_write() const noexcept;
  // The shared storage, to tell two holders of it; null when empty.
  const void* storage() const noexcept { return data_.get(); }

 private:
  friend class ValueReclaimer;
  Vec& own();
  std::shared_ptr<Vec> data_;
  std::size_t begin_ = 0;
};

// The order of an object's keys: their bytes', as unsigned. Keys are short
// and mostly differ early: a byte loop settles them without a library call.
inline bool key_before(std::string_view a, std::string_view b) noexcept {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
  return a.size() < b.size();
}

// Map from text keys to values. Iterates in byte order of the keys, which
// gives every run the same order.
class Object {
 public:
  struct Entry;  // a key and its value, defined below Value
  class Iterator;
  class Entries;
  // Up to this many entries sit in one sorted vector (one allocation, a
  // binary search finds a key, a copy on write copies one block); past it
  // they move to sorted chunks, so building a map of 100,000 entries by
  // map_put stays cheap, with a hashed index beside them that finds a key
  // without a search.
  static constexpr std::size_t kFlatMax = 64;

  Object() noexcept = default;
  // The object of a literal's pairs k1 v1 … kn vn in source order, moved
  // out of `kv`: a key that is not a text stands for its display text, and
  // of two equal keys the pair that stands first wins.
  static Object from_pairs(std::span<Value> kv);
  // The members k1 v1 … kn vn of a document (every key a text) in any
  // order, moved out of `kv`: of two equal keys the later wins.
  static Object from_members(std::span<Value> kv);
  // The same for keys known distinct and given in key order (at most
  // kFlatMax): keys[i] with the value moved out of *values[i].
  static Object from_sorted(std::span<const std::string* const> keys, std::span<Value* const> values);
  Object(const Object& o) noexcept;
  Object(Object&& o) noexcept : data_(o.data_) { o.data_ = nullptr; }
  // Copy and move alike: the old storage is let go after the new one is held.
  Object& operator=(Object o) noexcept {
    std::swap(data_, o.data_);
    return *this;
  }
  ~Object();

  std::size_t size() const noexcept;
  bool empty() const noexcept { return size() == 0; }
  const Value* find(std::string_view key) const;
  bool contains(std::string_view key) const { return find(key) != nullptr; }
  // Entries in key order.
  Entries entries() const noexcept;
  // The shared storage, for walks that visit a shared object once; null when empty.
  const void* storage() const noexcept { return data_; }

  void set(std::string key, Value v);
  // The same, taking the key and the value from where they stand (left
  // moved from): no temporaries on a hot path.
  void set_moving(std::string& key, Value& v);
  // Inserts only when the key is absent; returns whether it inserted.
  bool insert(std::string key, Value v);
  bool erase(std::string_view key);
  // Whether a change would copy the entries (the work meter charges for it).
  bool copies_on_write() const noexcept;
  // For a caller that knows every holder of this object: the value of `key`,
  // to change in place, when exactly `holders` values share the storage;
  // null when the key is absent or others hold it too.
  Value* slot_if_held(std::string_view key, std::uint32_t holders) noexcept;
  // The same for an entry find() gave (null stays null): no second lookup.
  Value* held_entry(const Value* found, std::uint32_t holders) noexcept {
    return found && this->holders() == holders ? const_cast<Value*>(found) : nullptr;
  }
  // How many values share the storage (0 when empty).
  std::uint32_t holders() const noexcept;

 private:
  friend class ValueReclaimer;
  // One block: a reference count, then the flat entries (or the chunks).
  struct Store;
  static Store* new_store(std::size_t cap);
  static Store* clone(const Store& s);
  static void free_store(Store* s) noexcept;
  // Drops a reference; true when it was the last (the caller frees the store).
  static bool last_ref(Store* s) noexcept;
  Store& mut();
  bool put(std::string&& key, Value&& v, bool replace);
  Store* data_ = nullptr;
};

// Variant order is the language's: Null, Bool, Number, Text, Duration, List,
// Object, Ip.
enum class Kind : std::uint8_t { Null, Bool, Number, Text, Duration, List, Object, Ip };

class Value {
 public:
  using Storage = std::variant<Null, bool, double, std::string, Duration, List, Object, Ip>;

  Value() noexcept = default;
  Value(Null) noexcept {}
  Value(bool b) noexcept : v_(b) {}
  Value(double d) noexcept : v_(d) {}
  template <class I>
    requires(std::is_integral_v<I> && !std::is_same_v<I, bool>)
  Value(I i) noexcept : v_(static_cast<double>(i)) {}
  Value(std::string s) noexcept : v_(std::move(s)) {}
  Value(std::string_view s) : v_(std::in_place_type<std::string>, s) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(Duration d) noexcept : v_(d) {}
  Value(List l) noexcept : v_(std::move(l)) {}
  Value(Object o) noexcept : v_(std::move(o)) {}
  Value(Ip ip) noexcept : v_(std::move(ip)) {}

  static Value ip(std::string text) { return Value(Ip{std::move(text)}); }
  static Value list(std::vector<Value> elems) { return Value(List(std::move(elems))); }

  Kind kind() const noexcept { return static_cast<Kind>(v_.index()); }
  template <class T>
  bool is() const noexcept { return std::holds_alternative<T>(v_); }
  template <class T>
  const T* get_if() const noexcept { return std::get_if<T>(&v_); }
  template <class T>
  T* get_if() noexcept { return std::get_if<T>(&v_); }

  bool is_null() const noexcept { return is<Null>(); }
  // Payload of a Text (not of an Ip), or nullptr.
  const std::string* text() const noexcept { return get_if<std::string>(); }

  const Storage& storage() const noexcept { return v_; }
  Storage& storage() noexcept { return v_; }

 private:
  Storage v_;
};

inline Value* ListItems::end() noexcept { return data_ + size_; }
inline const Value* ListItems::end() const noexcept { return data_ + size_; }
inline Value& ListItems::operator[](std::size_t i) noexcept { return data_[i]; }
inline const Value& ListItems::operator[](std::size_t i) const noexcept { return data_[i]; }

inline std::size_t List::size() const noexcept { return data_ ? data_->size() - begin_ : 0; }

template <class It>
List List::of(It first, It last) {
  List l;
  const auto n = static_cast<std::size_t>(std::distance(first, last));
  if (n == 0) return l;
  Vec& items = l.own();
  items.reserve(n);
  for (; first != last; ++first) items.push_back(Value(*first));
  return l;
}
inline bool List::copies_on_write() const noexcept { return data_ && (begin_ != 0 || data_.use_count() > 1); }

struct Object::Entry {
  std::string key;
  Value value;
};

// Sorted by key: `count` entries right after the header (room for `cap`)
// while the object is small; chunks in key order and an index once it grew
// past kFlatMax. Shared by its copies, as a shared_ptr would be, without a
// second allocation.
struct Object::Store {
  // Where each entry of a big object stands, by a keyed hash of its key: open
  // addressing with linear probing. A slot holds the entry and a tag of
  // seven bits of the hash (high bit set; zero: empty), so a probe reads the
  // tags and an entry's key only on a matching tag. The key of the hash is
  // drawn once a process, so no input can be chosen to collide.
  class Index {
   public:
    Index() noexcept = default;
    // Empty, with room for `entries` (throws std::bad_alloc).
    explicit Index(std::size_t entries);
    Index(Index&& o) noexcept;
    Index& operator=(Index&& o) noexcept;
    ~Index();
    // Whether one more entry fits without passing the table's load bound.
    bool fits_one_more(std::size_t entries) const noexcept { return 4 * (entries + 1) <= 3 * (mask_ + 1); }
    const Entry* find(std::string_view key, std::uint64_t hash) const noexcept;
    // For a key it does not hold, with room (fits_one_more).
    void add(const Entry* e, std::uint64_t hash) noexcept;
    void remove(const Entry* e, std::uint64_t hash) noexcept;

   private:
    std::uint8_t* tags_ = nullptr;  // one block: the tags, then the entries
    const Entry** slots_ = nullptr;
    std::size_t mask_ = 0;  // slots - 1; a power of two less one
  };
  // A run of up to kChunk entries in key order, each entry a block of its
  // own (where the index points), beside its key's first word (see
  // words()) and the word of its next eight bytes: keys of up to sixteen
  // bytes that share their first eight (addresses) are ordered without
  // reading them.
  static constexpr std::uint32_t kChunk = 128;
  struct Chunk {
    std::uint32_t n = 0;
    std::uint64_t words[kChunk];
    std::uint64_t tails[kChunk];
    Entry* entries[kChunk];
  };
  // The entries of a big object: chunks in key order, none empty, and the
  // word of each one's first key, so an insert finds its place in two short
  // searches over words where a tree read a node per step, and a walk goes
  // through the chunks in order.
  struct Big {
    std::vector<Chunk*> chunks;
    std::vector<std::uint64_t> firsts, first_tails;
    std::size_t size = 0;
    Index index;
    Big() noexcept = default;
    Big(const Big&) = delete;
    Big& operator=(const Big&) = delete;
    ~Big();
    // A copy with an index of its own.
    Big* copy() const;
    // Adds every entry to the index, which has room for them.
    void fill_index() noexcept;
    // Adds a key the object does not hold (its hash `h`); what throws
    // leaves the object as it was.
    void insert(std::string&& key, Value&& v, std::uint64_t h);
    bool erase(std::string_view key);
    // The chunk `key` (its words `kw`, `kt`) belongs in, and its place there.
    std::size_t chunk_for(std::string_view key, std::uint64_t kw, std::uint64_t kt) const noexcept;
    static std::uint32_t place_in(const Chunk& c, std::string_view key, std::uint64_t kw, std::uint64_t kt) noexcept;
  };

  std::atomic<std::uint32_t> refs{1};
  std::uint32_t count = 0;
  std::uint32_t cap = 0;
  Big* big = nullptr;  // owned

  explicit Store(std::uint32_t room) noexcept : cap(room) {}
  Entry* flat() noexcept { return std::launder(reinterpret_cast<Entry*>(this + 1)); }
  const Entry* flat() const noexcept { return std::launder(reinterpret_cast<const Entry*>(this + 1)); }
  // Beside the flat entries (room for `cap`), each key's first eight bytes
  // as one big-endian word (zeros past its end): words order as their keys
  // do, so a search compares words and reads a key only on a tie.
  std::uint64_t* words() noexcept { return reinterpret_cast<std::uint64_t*>(flat() + cap); }
  const std::uint64_t* words() const noexcept { return reinterpret_cast<const std::uint64_t*>(flat() + cap); }
  std::size_t size() const noexcept { return big ? big->size : count; }
  const Value* find(std::string_view key) const noexcept;
  bool erase(std::string_view key);
};

class Object::Iterator {
 public:
  using iterator_category = std::bidirectional_iterator_tag;
  using value_type = Entry;
  using difference_type = std::ptrdiff_t;
  using pointer = const Entry*;
  using reference = const Entry&;

  Iterator() noexcept = default;
  explicit Iterator(const Entry* at) noexcept : flat_(at) {}
  // In a big object's chunks: entry `pos` of *chunk.
  Iterator(Store::Chunk* const* chunk, std::uint32_t pos) noexcept : chunk_(chunk), pos_(pos) {}

  reference operator*() const noexcept { return chunk_ ? *(*chunk_)->entries[pos_] : *flat_; }
  pointer operator->() const noexcept { return &**this; }
  Iterator& operator++() noexcept {
    if (!chunk_) {
      ++flat_;
    } else if (++pos_ == (*chunk_)->n) {
      ++chunk_;
      pos_ = 0;
    }
    return *this;
  }
  Iterator operator++(int) noexcept {
    Iterator r = *this;
    ++*this;
    return r;
  }
  Iterator& operator--() noexcept {
    if (!chunk_) {
      --flat_;
    } else if (pos_ == 0) {
      --chunk_;
      pos_ = (*chunk_)->n - 1;
    } else {
      --pos_;
    }
    return *this;
  }
  Iterator operator--(int) noexcept {
    Iterator r = *this;
    --*this;
    return r;
  }
  bool operator==(const Iterator& o) const noexcept {
    return chunk_ ? chunk_ == o.chunk_ && pos_ == o.pos_ : flat_ == o.flat_;
  }

 private:
  const Entry* flat_ = nullptr;
  Store::Chunk* const* chunk_ = nullptr;  // null: flat
  std::uint32_t pos_ = 0;
};

// A view of an object's entries, valid while the object is not changed.
class Object::Entries {
 public:
  explicit Entries(const Store* s) noexcept : s_(s) {}
  Iterator begin() const noexcept {
    if (!s_) return Iterator();
    return s_->big ? Iterator(s_->big->chunks.data(), 0) : Iterator(s_->flat());
  }
  Iterator end() const noexcept {
    if (!s_) return Iterator();
    return s_->big ? Iterator(s_->big->chunks.data() + s_->big->chunks.size(), 0) : Iterator(s_->flat() + s_->count);
  }
  std::reverse_iterator<Iterator> rbegin() const noexcept { return std::reverse_iterator<Iterator>(end()); }
  std::reverse_iterator<Iterator> rend() const noexcept { return std::reverse_iterator<Iterator>(begin()); }
  std::size_t size() const noexcept { return s_ ? s_->size() : 0; }
  bool empty() const noexcept { return size() == 0; }

 private:
  const Store* s_;
};

inline Object::Object(const Object& o) noexcept : data_(o.data_) {
  if (data_) data_->refs.fetch_add(1, std::memory_order_relaxed);
}
inline std::size_t Object::size() const noexcept { return data_ ? data_->size() : 0; }
inline bool Object::copies_on_write() const noexcept {
  return data_ && data_->refs.load(std::memory_order_relaxed) > 1;
}
inline Object::Entries Object::entries() const noexcept { return Entries(data_); }
inline std::uint32_t Object::holders() const noexcept {
  return data_ ? data_->refs.load(std::memory_order_acquire) : 0;
}

// Type name as errors show it ("Null" .. "Object", "IP").
std::string_view type_name(Kind k);
inline std::string_view type_name(const Value& v) { return type_name(v.kind()); }

// Display text: what print, alerts, evidence and text concatenation show.
// The text of a list is cut at kMaxDisplayBytes and ends with "…".
inline constexpr std::size_t kMaxDisplayBytes = std::size_t{64} << 20;
void append_display(std::string& out, const Value& v);
// A number's display text (a whole number below 1e15 without a point).
void append_number(std::string& out, double x);
std::string display(const Value& v);
// For a caller that must be able to stop a long walk (a value whose storage
// is shared at every level shows up to kMaxDisplayBytes): asked after each
// MiB written; false cuts the text there, as the size bound would.
struct WalkCheck {
  bool (*keep_going)(const void* arg) = nullptr;
  const void* arg = nullptr;
};
void append_display(std::string& out, const Value& v, const WalkCheck& check);
// The text of an action's target in evidence and the action log: the display
// text, but an object shows its entries ("{a: ws-1, b: ws-2}"), and a list
// or object is cut at kTargetTextBytes with "…".
inline constexpr std::size_t kTargetTextBytes = std::size_t{64} << 10;
void append_target_text(std::string& out, const Value& v);
// Debug text: Null, Bool(true), Number(1.0), Text("a"), List([..]), ...
void append_debug(std::string& out, const Value& v);
void append_debug(std::string& out, const Value& v, const WalkCheck& check);
std::string debug(const Value& v);
void append_duration(std::string& out, Duration d);

// Content equality: different kinds never equal, NaN equals nothing. A pair
// of shared lists or objects met again is not compared again.
bool operator==(const Value& a, const Value& b);
// The same, adding to `visited` each pair of values it looked at, so the
// guard can charge a comparison by its work.
bool equal_counting(const Value& a, const Value& b, std::size_t& visited);
bool is_truthy(const Value& v);

// Failures of the operators; the guard's error keeps the same kinds and texts.
struct ValueError {
  enum class Kind : std::uint8_t { TypeError, DivisionByZero } kind;
  std::string expected;  // TypeError: the operator name
  std::string got;       // TypeError: "Number vs Bool"
  std::string message() const;
};

using ValueResult = std::expected<Value, ValueError>;

ValueError type_err(std::string_view op, const Value& left, const Value& right);

// Two-operand operators: operands by value, left first.
ValueResult value_add(Value left, Value right);
ValueResult value_sub(Value left, Value right);
ValueResult value_mul(Value left, Value right);
ValueResult value_div(Value left, Value right);
ValueResult value_gt(Value left, Value right);
ValueResult value_lt(Value left, Value right);
ValueResult value_gte(Value left, Value right);
ValueResult value_lte(Value left, Value right);
// Negation: a Number flips its sign; anything else is a TypeError with
// expected "Number" and got the debug text of the operand.
ValueResult value_neg(Value v);

}  // namespace qorv::vm
