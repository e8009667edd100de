#pragma once
// A run's evidence entries, kept packed: each entry's texts and instant lie
// side by side in large blocks, read back as views. A run of many alerts
// kept them as a vector of three strings each (about 400 bytes touched per
// entry with the vector's growth); on a virtual machine whose first touch of
// a page costs tens of microseconds, that memory was most of an alert's cost.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "evidence/clock.h"

namespace qorv::evidence {

struct EvidenceEntry {
  std::string tag;  // "domain_call", "alert", "notify", "evidence_record", "proof", "veltrix_anchor", "audit"
  std::string detail;
  std::uint64_t timestamp_ms = 0;
  // The statement's details as canonical compact JSON; empty: none.
  std::string details = {};
  friend bool operator==(const EvidenceEntry&, const EvidenceEntry&) = default;
};

// One entry as kept: views into its container, valid while it lives.
struct EntryView {
  std::string_view tag;
  std::string_view detail;
  std::uint64_t timestamp_ms = 0;
  std::string_view details;
  Timestamp instant;  // the record's instant; the entry keeps its milliseconds

  EvidenceEntry owned() const { return {std::string(tag), std::string(detail), timestamp_ms, std::string(details)}; }
  operator EvidenceEntry() const { return owned(); }
  friend bool operator==(const EntryView& a, const EntryView& b) {
    return a.tag == b.tag && a.detail == b.detail && a.timestamp_ms == b.timestamp_ms && a.details == b.details;
  }
};

class EvidenceEntries {
 public:
  EvidenceEntries() = default;
  EvidenceEntries(std::initializer_list<EvidenceEntry> entries);
  EvidenceEntries(const EvidenceEntries& other);
  EvidenceEntries& operator=(const EvidenceEntries& other);
  EvidenceEntries(EvidenceEntries&&) noexcept = default;
  EvidenceEntries& operator=(EvidenceEntries&&) noexcept = default;

  // `instant` is the record's; `timestamp_ms` the entry's own milliseconds.
  void add(std::string_view tag, std::string_view detail, std::uint64_t timestamp_ms, std::string_view details,
           Timestamp instant);
  void push_back(const EvidenceEntry& e);
  void append(const EvidenceEntries& more);
  // Keeps the first `n` entries.
  void resize(std::size_t n);
  void pop_back() { resize(size() - 1); }
  void clear() { resize(0); }

  std::size_t size() const { return heads_.size(); }
  bool empty() const { return heads_.empty(); }
  EntryView operator[](std::size_t i) const;
  EntryView at(std::size_t i) const;
  EntryView back() const { return (*this)[size() - 1]; }

  class iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = EntryView;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = EntryView;
    iterator() = default;
    iterator(const EvidenceEntries* of, std::size_t i) : of_(of), i_(i) {}
    EntryView operator*() const { return (*of_)[i_]; }
    iterator& operator++() {
      ++i_;
      return *this;
    }
    iterator operator++(int) {
      iterator at = *this;
      ++i_;
      return at;
    }
    iterator& operator+=(difference_type n) {
      i_ = static_cast<std::size_t>(static_cast<difference_type>(i_) + n);
      return *this;
    }
    friend iterator operator+(iterator it, difference_type n) { return it += n; }
    friend difference_type operator-(const iterator& a, const iterator& b) {
      return static_cast<difference_type>(a.i_) - static_cast<difference_type>(b.i_);
    }
    friend bool operator==(const iterator& a, const iterator& b) { return a.i_ == b.i_; }

   private:
    const EvidenceEntries* of_ = nullptr;
    std::size_t i_ = 0;
  };
  iterator begin() const { return {this, 0}; }
  iterator end() const { return {this, size()}; }

  friend bool operator==(const EvidenceEntries& a, const EvidenceEntries& b);

 private:
  // Where entry i starts; its head, then tag, detail and details.
  std::vector<const char*> heads_;
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* free_ = nullptr;  // in the last block
  char* end_ = nullptr;
  // Room for `bytes` at free_, a new block when the last one cannot take them.
  char* room(std::size_t bytes);
};

}  // namespace qorv::evidence
