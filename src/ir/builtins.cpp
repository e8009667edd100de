#include "ir/builtins.h"

#include "facts/builtins.h"
#include "support/name_hash.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace qorv::ir {

namespace {

struct Entry {
  std::string_view name;
  std::uint16_t id;
};

static_assert(facts::kNameCount == kBuiltinNameCount);

using Table = std::array<Entry, kBuiltinNameCount>;

constexpr Table kByName = [] {
  Table t{};
  std::size_t k = 0;
  for (const auto& b : facts::kBuiltins) t[k++] = Entry{b.name, b.id};
  for (const auto& a : facts::kAliases) t[k++] = Entry{a.name, a.id};
  std::ranges::sort(t, {}, &Entry::name);
  return t;
}();

constexpr bool names_distinct() {
  for (std::size_t i = 1; i < kByName.size(); ++i)
    if (kByName[i - 1].name == kByName[i].name) return false;
  return true;
}
static_assert(names_distinct());

// The ids the compiler and the machine treat on their own are the table's.
static_assert(facts::id_named("print") == kPrintId);
static_assert(facts::id_named("join") == kJoinId);
static_assert(facts::id_named("base64_decode") == kBase64DecodeId);

// Every call in a program is looked up here by the compiler and the static
// checks alike: an open-addressed table, one hash and (mostly) one compare.
constexpr std::size_t kSlots = 1024;  // a power of two, under a third full
static_assert(kSlots > 3 * kBuiltinNameCount);

// No builtin name is longer: a longer name (most names of a program's own
// functions) is answered without a look.
constexpr std::size_t kLongestName =
    std::ranges::max(kByName, {}, [](const Entry& e) { return e.name.size(); }).name.size();

// Each name's key, beside it in kByName's order: a short name is matched
// by its key alone.
constexpr std::array<support::NameKey, kBuiltinNameCount> kKeyByName = [] {
  std::array<support::NameKey, kBuiltinNameCount> t{};
  for (std::size_t i = 0; i < kByName.size(); ++i) t[i] = support::name_key(kByName[i].name);
  return t;
}();

constexpr std::array<std::int16_t, kSlots> kSlotOf = [] {
  std::array<std::int16_t, kSlots> t{};
  t.fill(-1);
  for (std::size_t i = 0; i < kByName.size(); ++i) {
    std::size_t s = kKeyByName[i].hash() & (kSlots - 1);
    while (t[s] >= 0) s = (s + 1) & (kSlots - 1);
    t[s] = static_cast<std::int16_t>(i);
  }
  return t;
}();

}  // namespace

std::optional<std::uint16_t> builtin_id(std::string_view name) {
  if (name.size() > kLongestName) return std::nullopt;
  const support::NameKey key = support::name_key(name);
  for (std::size_t s = key.hash() & (kSlots - 1);; s = (s + 1) & (kSlots - 1)) {
    const std::int16_t i = kSlotOf[s];
    if (i < 0) return std::nullopt;
    const auto at = static_cast<std::size_t>(i);
    if (kKeyByName[at] == key && (key.exact() || kByName[at].name == name)) return kByName[at].id;
  }
}

std::string_view builtin_name(std::uint16_t id) {
  const facts::Builtin* b = facts::builtin(id);
  return b ? b->name : std::string_view();
}

}  // namespace qorv::ir
