#include "evidence/entries.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace qorv::evidence {

namespace {

struct Head {
  std::int64_t instant_ns;
  std::uint64_t timestamp_ms;
  std::uint32_t tag, detail, details;  // lengths of the texts that follow
};

// Below the allocator's threshold for a mapping of its own, so blocks come
// from the heap, which the run grows in huge pages.
constexpr std::size_t kBlock = std::size_t{64} << 10;
constexpr std::size_t kAlign = alignof(Head);

std::uint32_t length_of(std::string_view s) {
  if (s.size() > UINT32_MAX) throw std::length_error("evidence text too long");
  return static_cast<std::uint32_t>(s.size());
}

}  // namespace

EvidenceEntries::EvidenceEntries(std::initializer_list<EvidenceEntry> entries) {
  for (const EvidenceEntry& e : entries) push_back(e);
}

EvidenceEntries::EvidenceEntries(const EvidenceEntries& other) { append(other); }

EvidenceEntries& EvidenceEntries::operator=(const EvidenceEntries& other) {
  if (this != &other) {
    EvidenceEntries copy(other);
    *this = std::move(copy);
  }
  return *this;
}

char* EvidenceEntries::room(std::size_t bytes) {
  bytes = (bytes + kAlign - 1) & ~(kAlign - 1);
  if (static_cast<std::size_t>(end_ - free_) < bytes) {
    const std::size_t size = std::max(bytes, kBlock);
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
    free_ = blocks_.back().get();
    end_ = free_ + size;
  }
  return free_;
}

void EvidenceEntries::add(std::string_view tag, std::string_view detail, std::uint64_t timestamp_ms,
                          std::string_view details, Timestamp instant) {
  const Head head{instant.time_since_epoch().count(), timestamp_ms, length_of(tag), length_of(detail),
                  length_of(details)};
  const std::size_t bytes = sizeof(Head) + tag.size() + detail.size() + details.size();
  char* at = room(bytes);
  heads_.push_back(at);  // the one step that may fail after the room is made:
                         // nothing is written yet
  std::memcpy(at, &head, sizeof head);
  char* p = at + sizeof head;
  std::memcpy(p, tag.data(), tag.size());
  p += tag.size();
  std::memcpy(p, detail.data(), detail.size());
  p += detail.size();
  if (!details.empty()) std::memcpy(p, details.data(), details.size());
  free_ = at + ((bytes + kAlign - 1) & ~(kAlign - 1));
}

void EvidenceEntries::push_back(const EvidenceEntry& e) {
  const auto ms = static_cast<std::int64_t>(e.timestamp_ms);
  add(e.tag, e.detail, e.timestamp_ms, e.details, Timestamp(std::chrono::milliseconds(ms)));
}

void EvidenceEntries::append(const EvidenceEntries& more) {
  heads_.reserve(heads_.size() + more.size());
  for (const EntryView e : more) add(e.tag, e.detail, e.timestamp_ms, e.details, e.instant);
}

void EvidenceEntries::resize(std::size_t n) {
  // The dropped entries' bytes stay in their block: a run takes back at
  // most the few pieces its journal could not write.
  if (n < heads_.size()) heads_.resize(n);
}

EntryView EvidenceEntries::operator[](std::size_t i) const {
  const char* at = heads_[i];
  Head head;
  std::memcpy(&head, at, sizeof head);
  const char* p = at + sizeof head;
  EntryView v;
  v.tag = {p, head.tag};
  v.detail = {p + head.tag, head.detail};
  v.details = {p + head.tag + head.detail, head.details};
  v.timestamp_ms = head.timestamp_ms;
  v.instant = Timestamp(std::chrono::nanoseconds(head.instant_ns));
  return v;
}

EntryView EvidenceEntries::at(std::size_t i) const {
  if (i >= size()) throw std::out_of_range("evidence entry");
  return (*this)[i];
}

bool operator==(const EvidenceEntries& a, const EvidenceEntries& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!(a[i] == b[i])) return false;
  return true;
}

}  // namespace qorv::evidence
