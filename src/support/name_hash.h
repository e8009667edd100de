#pragma once
// Hashing and comparing the short names of a program (variables, builtins)
// a word at a time: the checks hash every name they meet, most of them
// under eight bytes, where a byte loop, or a call of the library's hash or
// memcmp (and the standard map's modulo by a prime), shows in their time.
// Usable at compile time, for tables built then.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

namespace qorv::support {

namespace detail {
// Bytes [at, at + N) as one little-endian word: one load when run.
template <std::size_t N>
constexpr std::uint64_t load_word(std::string_view s, std::size_t at) {
  static_assert(N == 1 || N == 4 || N == 8);
  if !consteval {
    if constexpr (std::endian::native == std::endian::little) {
      std::conditional_t<N == 8, std::uint64_t, std::conditional_t<N == 4, std::uint32_t, std::uint8_t>> w;
      std::memcpy(&w, s.data() + at, N);
      return w;
    }
  }
  std::uint64_t w = 0;
  for (std::size_t j = 0; j < N; ++j) w |= std::uint64_t{static_cast<unsigned char>(s[at + j])} << (8 * j);
  return w;
}
constexpr std::uint64_t mix_word(std::uint64_t h, std::uint64_t w) {
  h = (h ^ w) * 0x9E3779B97F4A7C15ull;
  return h ^ (h >> 29);
}
// A name of at most eight bytes as one word: two loads that may overlap,
// or three bytes under four; two names of one length have the same word
// only when they are the same.
constexpr std::uint64_t short_word(std::string_view s) {
  const std::size_t n = s.size();
  if (n >= 4) return load_word<4>(s, 0) | load_word<4>(s, n - 4) << 32;
  if (n == 0) return 0;
  return load_word<1>(s, 0) | load_word<1>(s, n / 2) << 8 | load_word<1>(s, n - 1) << 16;
}
}  // namespace detail

// What a table keeps of a name to find it again: its length and one word,
// the bytes themselves for a name of at most eight (so equal keys are the
// same name) or a hash of them for a longer one (whose text must then be
// compared as well).
struct NameKey {
  std::uint64_t word = 0;
  std::uint64_t size = 0;

  constexpr bool exact() const { return size <= 8; }
  // Every bit of the key reaches the low bits a table indexes by (MurmurHash3's
  // finaliser): names that share their first letters do not cluster.
  constexpr std::uint64_t hash() const {
    std::uint64_t h = word ^ (size * 0x9E3779B97F4A7C15ull) ^ 0xD6E8FEB86659FD93ull;
    h = (h ^ (h >> 33)) * 0xFF51AFD7ED558CCDull;
    h = (h ^ (h >> 33)) * 0xC4CEB9FE1A85EC53ull;
    return h ^ (h >> 33);
  }
  friend constexpr bool operator==(const NameKey&, const NameKey&) = default;
};

// Inlined: a call costs as much as the key of a short name.
[[gnu::always_inline]] constexpr NameKey name_key(std::string_view s) {
  const std::size_t n = s.size();
  if (n <= 8) return NameKey{detail::short_word(s), n};
  std::uint64_t h = 0;
  for (std::size_t i = 0; i + 8 < n; i += 8) h = detail::mix_word(h, detail::load_word<8>(s, i));
  return NameKey{detail::mix_word(h, detail::load_word<8>(s, n - 8)), n};  // the last word, overlapping
}

[[gnu::always_inline]] constexpr std::uint64_t name_hash(std::string_view s) { return name_key(s).hash(); }

// a == b, with no call for a name of at most eight bytes.
[[gnu::always_inline]] constexpr bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  return a.size() > 8 ? a == b : detail::short_word(a) == detail::short_word(b);
}

}  // namespace qorv::support
