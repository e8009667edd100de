#pragma once
// The tables the static reading keeps its names, texts and readings in:
// small ones scanned flat, an index past a few dozen, and tables lent out
// per reading under way and kept with their room.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "gate/readers.h"
#include "support/name_hash.h"
#include "support/short_copy.h"

namespace qorv::analysis::reading {

// Names, texts and call keys hashed a word at a time: the library's hash
// of a short key cost more than the rest of its lookup.
struct NameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return support::name_hash(s); }
};
template <class K, class T>
using NameMap = std::unordered_map<K, T, NameHash, std::equal_to<>>;

// A table of names held flat: the entries side by side in chunks, and an
// index of eight bytes a slot (the entry's place and its hash's low half)
// probed linearly. The function names of a large playbook cost a heap node
// each and a miss of the processor's cache at each look-up in a hashed map;
// in one growing array, a copy of them all each time it grew. The names are
// views whose text must outlive the entry. Erasing moves the last entry
// into the erased one's place; no entry moves otherwise.
template <class V>
class FlatNames {
 public:
  using value_type = std::pair<std::string_view, V>;

  value_type* find(std::string_view name) {
    const std::size_t s = slot_of(name, hash32(name));
    return s == npos ? nullptr : &entry(slots_[s].place - 1);
  }
  const value_type* find(std::string_view name) const { return const_cast<FlatNames*>(this)->find(name); }
  // What find() gives for a name not there.
  value_type* end() { return nullptr; }
  const value_type* end() const { return nullptr; }
  V& at(std::string_view name) {
    value_type* e = find(name);
    if (!e) throw std::out_of_range("FlatNames::at");
    return e->second;
  }
  const V& at(std::string_view name) const { return const_cast<FlatNames*>(this)->at(name); }
  bool contains(std::string_view name) const { return find(name) != nullptr; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  std::pair<value_type*, bool> insert_or_assign(std::string_view name, V value) {
    auto [e, added] = try_emplace(name);
    e->second = std::move(value);
    return {e, added};
  }
  // The name's entry, made (its value value-initialised) when it is new; whether it was.
  std::pair<value_type*, bool> try_emplace(std::string_view name) {
    const std::uint32_t h = hash32(name);
    if (const std::size_t s = slot_of(name, h); s != npos) return {&entry(slots_[s].place - 1), false};
    if ((size_ + 1) * 4 > slots_.size() * 3) grow();  // at most three in four used
    if ((size_ >> kChunkBits) == chunks_.size()) chunks_.push_back(std::make_unique<value_type[]>(kChunk));
    value_type& e = entry(size_++);
    e.first = name;
    place(h, static_cast<std::uint32_t>(size_));
    return {&e, true};
  }
  bool erase(std::string_view name) {
    std::size_t s = slot_of(name, hash32(name));
    if (s == npos) return false;
    const std::uint32_t place = slots_[s].place;
    value_type& last = entry(size_ - 1);
    if (place != size_) {
      // The last entry's slot, found by its place: no name compared.
      const std::size_t mask = slots_.size() - 1;
      std::size_t at = hash32(last.first) & mask;
      while (slots_[at].place != size_) at = (at + 1) & mask;
      slots_[at].place = place;
      entry(place - 1) = std::move(last);
    }
    last = value_type{};
    --size_;
    // The slots after it that probed past it move back (no tombstones).
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t next = (s + 1) & mask; slots_[next].place != 0; next = (next + 1) & mask) {
      const std::size_t home = slots_[next].hash & mask;
      // Whether `home` lies cyclically in (s, next]: the slot stays.
      if (s <= next ? (s < home && home <= next) : (s < home || home <= next)) continue;
      slots_[s] = slots_[next];
      s = next;
    }
    slots_[s] = Slot{};
    return true;
  }

 private:
  struct Slot {
    std::uint32_t place = 0;  // the entry's index + 1; 0: empty
    std::uint32_t hash = 0;   // the low half of the name's hash
  };
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);
  static constexpr std::size_t kChunkBits = 5;
  static constexpr std::size_t kChunk = std::size_t{1} << kChunkBits;
  value_type& entry(std::size_t i) { return chunks_[i >> kChunkBits][i & (kChunk - 1)]; }
  [[gnu::always_inline]] static std::uint32_t hash32(std::string_view name) {
    return static_cast<std::uint32_t>(support::name_hash(name));
  }
  [[gnu::always_inline]] std::size_t slot_of(std::string_view name, std::uint32_t h) {
    if (slots_.empty()) return npos;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t s = h & mask;; s = (s + 1) & mask) {
      const Slot& slot = slots_[s];
      if (slot.place == 0) return npos;
      if (slot.hash == h && support::same_name(entry(slot.place - 1).first, name)) return s;
    }
  }
  void place(std::uint32_t h, std::uint32_t place) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t s = h & mask;
    while (slots_[s].place != 0) s = (s + 1) & mask;
    slots_[s] = Slot{place, h};
  }
  void grow() {
    std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(slots_.empty() ? 16 : slots_.size() * 2));
    for (const Slot& slot : old)
      if (slot.place != 0) place(slot.hash, slot.place);
  }

  std::vector<std::unique_ptr<value_type[]>> chunks_;  // kChunk entries each
  std::size_t size_ = 0;
  std::vector<Slot> slots_;  // a power of two of them, a quarter or more empty
};

// The target words of short texts (see WordCache), a slot per hash: a text
// read again finds its words in its slot, another text of the slot takes it
// over. Slots keep their room: a hashed map of every text read cost a miss
// of the processor's cache and two blocks of the heap for each new one, and
// most texts (a target written once) are never read again.
struct WordTable {
  struct Slot {
    std::string key;  // the kind, then the text; empty: unused
    std::vector<std::pair<std::string, std::uint64_t>> words;
  };
  std::vector<Slot> slots;  // a power of two of them, made on first use
  std::size_t fills = 0;    // texts read into a slot since the table grew
  // Each word's reading as its kind, handed on to the gate's judgement.
  gate::TargetReads reads;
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
    bool fresh = false;
    const std::size_t i = emplace_index(name, &fresh);
    return {&slots_[i].value, fresh};
  }
  // try_emplace(), giving the slot's index, which stays as the table grows.
  std::size_t emplace_index(std::string_view name, bool* fresh = nullptr) {
    const support::NameKey key = support::name_key(name);  // once, for the scan and the slot
    if (const std::size_t i = index_of(name, key); i != npos) return i;
    if (fresh) *fresh = true;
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
    return slots_.size() - 1;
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

}  // namespace qorv::analysis::reading
