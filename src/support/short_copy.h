#pragma once
// Text copied into a string that holds none yet: a token's word, a name or
// a short literal on its way into a node. Most are a few bytes, copied as
// two words that may overlap, where the library's assign and append go
// through a call, an overlap check and a general copy.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace qorv::support {

namespace detail {
// n bytes, sizeof(Word) <= n <= 2 * sizeof(Word), as a first and a last word.
template <class Word>
inline void copy_two_words(char* to, const char* from, std::size_t n) {
  Word a, b;
  std::memcpy(&a, from, sizeof a);
  std::memcpy(&b, from + n - sizeof b, sizeof b);
  std::memcpy(to, &a, sizeof a);
  std::memcpy(to + n - sizeof b, &b, sizeof b);
}
}  // namespace detail

// `s` becomes from[0..len); `from` must not lie inside `s`.
// Room is made first: growing inside resize_and_overwrite, libstdc++ 12
// hands the callback the new capacity instead of the length asked for.
inline void set_text(std::string& s, const char* from, std::size_t len) {
  if (len > s.capacity()) s.reserve(len);
  s.resize_and_overwrite(len, [from, len](char* to, std::size_t) {
    const std::size_t n = len;
    if (n > 16) {
      std::memcpy(to, from, n);
    } else if (n >= 8) {
      detail::copy_two_words<std::uint64_t>(to, from, n);
    } else if (n >= 4) {
      detail::copy_two_words<std::uint32_t>(to, from, n);
    } else {
      for (std::size_t i = 0; i < n; ++i) to[i] = from[i];
    }
    return n;
  });
}
inline void set_text(std::string& s, std::string_view from) { set_text(s, from.data(), from.size()); }

}  // namespace qorv::support
