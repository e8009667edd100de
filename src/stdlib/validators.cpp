/*
 * Address validity goes to the strict parsers in support, while the internal-range test and CIDR
 * prefixes use the looser local number reader. A colon in the address selects IPv6 over IPv4, for
 * the grammar and for the prefix limit alike. E-mail text is checked by shape alone.
 */
#include "stdlib/validators.h"

#include <cstdint>
#include <optional>

#include "support/address_range.h"
#include "support/ascii.h"

namespace qorv::stdlib {
namespace {

// Unsigned 8-bit number: digits, optionally one leading "+", at most 255,
// leading zeros allowed.
std::optional<unsigned> parse_u8(std::string_view s) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  unsigned v = 0;
  for (char c : s) {
    if (!support::ascii_digit(c)) return std::nullopt;
    v = v * 10 + static_cast<unsigned>(c - '0');
    // Checked after each digit, so v stays at or below 2559 and a long run of digits cannot wrap.
    if (v > 255) return std::nullopt;
  }
  return v;
}

}  // namespace

bool is_valid_ipv4(std::string_view text) { return support::strict_ipv4(text).has_value(); }

bool is_valid_ipv6(std::string_view text) { return support::strict_ipv6(text).has_value(); }

bool is_valid_ip(std::string_view text) {
  if (text.find(':') != std::string_view::npos) return is_valid_ipv6(text);
  return is_valid_ipv4(text);
}

bool is_internal_ip(std::string_view text) {
  unsigned nums[4] = {};
  int count = 0;
  while (true) {
    std::size_t dot = text.find('.');
    // A piece that is no 8-bit number is skipped: "10.x.0.0.1" yields 10, 0, 0, 1 and counts as
    // internal.
    if (auto v = parse_u8(text.substr(0, dot))) {
      if (count == 4) return false;
      nums[count++] = *v;
    }
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  if (count != 4) return false;
  return nums[0] == 10 || nums[0] == 127 || (nums[0] == 172 && nums[1] >= 16 && nums[1] <= 31) ||
         (nums[0] == 192 && nums[1] == 168);
}

bool is_valid_cidr(std::string_view text) {
  const std::size_t slash = text.find('/');
  if (slash == std::string_view::npos) return false;
  const std::string_view addr = text.substr(0, slash);
  if (!is_valid_ip(addr)) return false;
  // A second "/" fails here as a non-digit; "+8" and "024" are accepted.
  auto prefix = parse_u8(text.substr(slash + 1));
  if (!prefix) return false;
  return *prefix <= (addr.find(':') != std::string_view::npos ? 128u : 32u);
}

bool is_valid_email(std::string_view text) {
  const std::size_t at = text.find('@');
  if (at == std::string_view::npos || at == 0) return false;
  const std::string_view domain = text.substr(at + 1);
  // The dot search comes first because front() needs a non-empty domain. "a.b" is too short,
  // "a.bc" passes.
  return domain.find('.') != std::string_view::npos && domain.front() != '.' &&
         domain.size() > 3 && text.back() != '.';
}

}  // namespace qorv::stdlib
