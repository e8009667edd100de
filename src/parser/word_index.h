#pragma once
// A read-only hash map from words to values, built once. Open addressing
// over a power-of-two table: a lookup is one short hash and a probe or two,
// where the general map divides by a prime and follows list nodes. Every
// identifier-led expression and statement asks it, so it is on the hot path.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qorv::parser {

template <class T>
class WordIndex {
 public:
  // A key given twice keeps its first value.
  explicit WordIndex(std::vector<std::pair<std::string, T>> entries) {
    std::size_t cap = 16;
    while (cap < entries.size() * 2) cap *= 2;
    slots_.resize(cap);
    mask_ = cap - 1;
    for (auto& [key, value] : entries) {
      std::size_t i = hash(key) & mask_;
      while (slots_[i].used && slots_[i].key != key) i = (i + 1) & mask_;
      if (slots_[i].used) continue;
      slots_[i].used = true;
      slots_[i].key = std::move(key);
      slots_[i].value = std::move(value);
    }
  }

  const T* find(std::string_view key) const {
    for (std::size_t i = hash(key) & mask_;; i = (i + 1) & mask_) {
      const Slot& s = slots_[i];
      if (!s.used) return nullptr;
      if (s.key == key) return &s.value;
    }
  }

 private:
  static std::size_t hash(std::string_view s) {
    std::uint64_t h = 14695981039346656037ull;  // FNV-1a
    for (unsigned char c : s) {
      h ^= c;
      h *= 1099511628211ull;
    }
    return static_cast<std::size_t>(h ^ (h >> 29));
  }

  struct Slot {
    bool used = false;
    std::string key;
    T value{};
  };
  std::vector<Slot> slots_;  // at most half full, so every probe ends
  std::size_t mask_ = 0;
};

}  // namespace qorv::parser
