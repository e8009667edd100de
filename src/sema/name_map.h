#pragma once
// Names of a program with a value each, for the passes that look up every
// name they meet: open addressing over a flat array of keys, so a lookup is
// one hash of the name and, mostly, one compare.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/name_hash.h"

namespace qorv::sema {

template <class V>
class NameMap {
 public:
  // The index of the name's entry, which stays valid while the map lives.
  std::optional<std::uint32_t> find(std::string_view name) const {
    if (slots_.empty()) return std::nullopt;
    const Slot& slot = slots_[slot_of(name, support::name_key(name))];
    if (slot.index == 0) return std::nullopt;
    return slot.index - 1;
  }
  // The index of the name's entry, made with a value-initialised V when new.
  std::uint32_t intern(std::string_view name) {
    if (2 * (entries_.size() + 1) > slots_.size()) grow();
    const support::NameKey key = support::name_key(name);
    Slot& slot = slots_[slot_of(name, key)];
    if (slot.index == 0) {
      entries_.push_back(Entry{std::string(name), V{}});
      slot = Slot{key, static_cast<std::uint32_t>(entries_.size())};
    }
    return slot.index - 1;
  }
  V& at(std::uint32_t index) { return entries_[index].value; }
  const V& at(std::uint32_t index) const { return entries_[index].value; }
  V* get(std::string_view name) {
    auto i = find(name);
    return i ? &entries_[*i].value : nullptr;
  }
  const V* get(std::string_view name) const {
    auto i = find(name);
    return i ? &entries_[*i].value : nullptr;
  }
  std::size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    std::string name;
    V value;
  };
  // The key is kept beside the index: a short name is found, or passed
  // over, without reading its entry.
  struct Slot {
    support::NameKey key;
    std::uint32_t index = 0;  // entry index + 1; 0: empty
  };
  std::size_t mask() const { return slots_.size() - 1; }
  // The slot holding the name, or the empty one where it would go. Inlined:
  // saving registers for a call cost as much as the probe.
  [[gnu::always_inline]] std::size_t slot_of(std::string_view name, const support::NameKey& key) const {
    std::size_t s = key.hash() & mask();
    for (; slots_[s].index != 0; s = (s + 1) & mask())
      if (slots_[s].key == key && (key.exact() || entries_[slots_[s].index - 1].name == name)) break;
    return s;
  }
  // Doubles the slots (a power of two, at most half full) and places every
  // entry again, by the key it keeps.
  void grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.empty() ? 16 : 2 * old.size(), Slot{});
    for (const Slot& o : old) {
      if (o.index == 0) continue;
      std::size_t s = o.key.hash() & mask();
      while (slots_[s].index != 0) s = (s + 1) & mask();
      slots_[s] = o;
    }
  }

  std::vector<Entry> entries_;
  std::vector<Slot> slots_;
};

}  // namespace qorv::sema
