#include "ir/builtins.h"

#include "ir/builtin_names.h"
#include "support/name_hash.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>

namespace qorv::ir {

namespace {

struct Entry {
  std::string_view name;
  std::uint16_t id;
};


constexpr std::size_t count_names() {
  std::size_t n = 0;
  for (const auto& r : kBuiltinRows) n += r.names.size();
  return n;
}
static_assert(count_names() == kBuiltinNameCount);

using Table = std::array<Entry, kBuiltinNameCount>;

// In the order of the rows: the first name of an id is its canonical name.
constexpr Table kById = [] {
  Table t{};
  std::size_t k = 0;
  for (const auto& r : kBuiltinRows) {
    std::uint16_t id = r.first;
    for (auto name : r.names) t[k++] = Entry{name, id++};
  }
  return t;
}();

constexpr Table kByName = [] {
  Table t = kById;
  std::ranges::sort(t, {}, &Entry::name);
  return t;
}();

constexpr bool names_distinct() {
  for (std::size_t i = 1; i < kByName.size(); ++i)
    if (kByName[i - 1].name == kByName[i].name) return false;
  return true;
}
static_assert(names_distinct());

constexpr std::size_t kArityIds = 305;

// Ids of arity 0, 2 and 3 as inclusive ranges; every other id up to 259 has
// arity 1, and every id from 260 reads nothing unless listed.
struct Span {
  std::uint16_t lo, hi;
};
constexpr Span kArity0[] = {{25, 26},   {39, 39},   {57, 57},   {62, 66},   {94, 96},
                            {100, 102}, {155, 155}, {170, 172}, {182, 186}, {197, 197},
                            {227, 227}, {260, 303}};
constexpr Span kArity2[] = {
    {4, 4},     {6, 9},     {11, 12},   {17, 18},   {23, 24},   {27, 28},   {42, 42},
    {47, 51},   {54, 56},   {59, 61},   {67, 67},   {72, 73},   {84, 84},   {88, 88},
    {97, 97},   {111, 111}, {127, 133}, {135, 135}, {152, 153}, {156, 157}, {165, 165},
    {176, 178}, {181, 181}, {189, 189}, {191, 192}, {194, 194}, {196, 196}, {219, 219},
    {223, 223}, {231, 231}, {235, 236}, {240, 240}, {248, 248}, {251, 251}, {253, 254},
    {304, 304}};
constexpr Span kArity3[] = {{5, 5}, {52, 53}, {58, 58}, {92, 93}, {252, 252}};

constexpr std::array<std::uint8_t, kArityIds> kArity = [] {
  std::array<std::uint8_t, kArityIds> a{};
  for (std::size_t i = 0; i <= 259; ++i) a[i] = 1;
  auto fill = [&](const auto& spans, std::uint8_t v) {
    for (const auto& s : spans)
      for (std::size_t i = s.lo; i <= s.hi; ++i) a[i] = v;
  };
  fill(kArity0, 0);
  fill(kArity2, 2);
  fill(kArity3, 3);
  return a;
}();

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
  for (const auto& e : kById)
    if (e.id == id) return e.name;
  return {};
}

std::uint8_t builtin_arity(std::uint16_t id) { return id < kArityIds ? kArity[id] : 0; }

}  // namespace qorv::ir
