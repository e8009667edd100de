#include "support/utf8.h"

#include <array>
#include <bit>
#include <cstddef>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qorv::support {
namespace {

using Bytes = unsigned char __attribute__((vector_size(16)));

[[gnu::always_inline]] inline Bytes load(const char* p) {
  Bytes v;
  std::memcpy(&v, p, 16);
  return v;
}

// The offset of the first byte of `m` with its high bit set, or 16 when
// none is. Every mask given here is 0x80 or 0xFF where set.
[[gnu::always_inline]] inline std::size_t first_marked(Bytes m) {
#if defined(__SSE2__)
  const unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(reinterpret_cast<__m128i>(m)));
  return static_cast<std::size_t>(std::countr_zero(bits | 0x10000u));
#else
  std::uint64_t w[2];
  std::memcpy(w, &m, 16);
  const auto at = [](std::uint64_t x) {
    return static_cast<std::size_t>(
        (std::endian::native == std::endian::little ? std::countr_zero(x) : std::countl_zero(x)) / 8);
  };
  return w[0] != 0 ? at(w[0]) : w[1] != 0 ? 8 + at(w[1]) : 16;
#endif
}

// Whether any of the 128 bytes at p is not ASCII: the eight blocks are
// folded into one and their high bits tested at once.
[[gnu::always_inline]] inline bool any_high_128(const char* p) {
  const Bytes v = (load(p) | load(p + 16)) | (load(p + 32) | load(p + 48)) |
                  ((load(p + 64) | load(p + 80)) | (load(p + 96) | load(p + 112)));
#if defined(__SSE2__)
  return _mm_movemask_epi8(reinterpret_cast<__m128i>(v)) != 0;
#else
  std::uint64_t w[2];
  std::memcpy(w, &v, 16);
  return ((w[0] | w[1]) & 0x8080808080808080ull) != 0;
#endif
}

// The sixteen lanes as a run of N-byte characters, each laid out as `one`;
// lanes past the last whole character are 0.
template <std::size_t N>
consteval Bytes per_character(std::array<unsigned char, N> one) {
  std::array<unsigned char, 16> lanes{};
  for (std::size_t i = 0; i + N <= lanes.size(); i += N)
    for (std::size_t k = 0; k < N; ++k) lanes[i + k] = one[k];
  return std::bit_cast<Bytes>(lanes);
}

// The bytes at p that break a run of three-byte characters (the last byte
// never does) whose lead is neither E0 nor ED: those two limit their second
// byte, so the exact path takes them. Settings comments are lines of box
// drawing, U+2500 on.
[[gnu::always_inline]] inline Bytes breaks_three(Bytes v) {
  constexpr Bytes kShape = per_character<3>({0xF0, 0xC0, 0xC0});
  constexpr Bytes kForm = per_character<3>({0xE0, 0x80, 0x80});
  constexpr Bytes kLead = per_character<3>({0xFF, 0, 0});
  constexpr Bytes kNibble = per_character<3>({0x0F, 0, 0});
  const Bytes n = v & kNibble;
  return Bytes((v & kShape) != kForm) | (Bytes(n == 0) & kLead) | Bytes(n == 0x0D);
}

// The bytes at p that break a run of two-byte characters whose lead is not
// C0 or C1 (overlong).
[[gnu::always_inline]] inline Bytes breaks_two(Bytes v) {
  constexpr Bytes kShape = per_character<2>({0xE0, 0xC0});
  constexpr Bytes kForm = per_character<2>({0xC0, 0x80});
  constexpr Bytes kLead = per_character<2>({0xFF, 0});
  return Bytes((v & kShape) != kForm) | (Bytes((v & 0x1E) == 0) & kLead);
}

}  // namespace

// Sixteen bytes a step while they are ASCII or a run of box drawing or of
// two-byte letters; any other character (and the last few bytes) by the
// exact rule, one at a time. Settings are checked at every start, and their
// comments are thick with box drawing: this took them from five
// instructions a byte to about one.
bool is_valid_utf8(std::string_view s) {
  const char* p = s.data();
  const std::size_t n = s.size();
  std::size_t i = 0;
  // Sources are almost all ASCII: a sixth of an instruction a byte. The
  // long stride is tried at the start and after a whole ASCII block only:
  // after a run of other characters it would rarely pass.
  bool stride = true;
  while (i < n) {
    if (stride) {
      while (n - i >= 128 && !any_high_128(p + i)) i += 128;
      if (i == n) break;
    }
    stride = false;
    if (n - i >= 16) {
      // Up to the first byte that is not ASCII, then as many whole
      // characters of a run as the block holds.
      const Bytes v = load(p + i);
      const std::size_t ascii = first_marked(v & 0x80);
      if (ascii != 0) {
        i += ascii;
        stride = ascii == 16;
        continue;
      }
      if (std::size_t three = first_marked(breaks_three(v)) / 3; three != 0) {
        i += 3 * three;
        // A line of box drawing: stay in the run while blocks are whole.
        while (three == 5 && n - i >= 16) {
          three = first_marked(breaks_three(load(p + i))) / 3;
          i += 3 * three;
        }
        continue;
      }
      if (const std::size_t two = first_marked(breaks_two(v)) / 2; two != 0) {
        i += 2 * two;
        continue;
      }
    }
    const auto b0 = static_cast<unsigned char>(p[i]);
    if (b0 < 0x80) {
      ++i;
      continue;
    }
    const std::size_t want = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : 2;
    if (utf8_valid_run(s, i) != want) return false;
    i += want;
  }
  return true;
}

}  // namespace qorv::support
