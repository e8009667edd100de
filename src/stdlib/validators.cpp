#include "stdlib/validators.h"

#include <cstdint>
#include <optional>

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
    if (v > 255) return std::nullopt;
  }
  return v;
}

// One IPv4 part: 1 to 3 digits, no leading zero unless it is "0", at most 255.
bool ipv4_part(std::string_view s) {
  if (s.empty() || s.size() > 3) return false;
  for (char c : s)
    if (!support::ascii_digit(c)) return false;
  if (s.size() > 1 && s[0] == '0') return false;
  unsigned v = 0;
  for (char c : s) v = v * 10 + static_cast<unsigned>(c - '0');
  return v <= 255;
}

// Groups of an IPv6 half separated by ":"; returns the number of 16-bit
// groups they stand for, a trailing IPv4 counting two when allowed.
std::optional<int> ipv6_groups(std::string_view s, bool v4_last) {
  if (s.empty()) return 0;
  int groups = 0;
  while (true) {
    std::size_t colon = s.find(':');
    std::string_view g = s.substr(0, colon);
    if (colon == std::string_view::npos && v4_last && g.find('.') != std::string_view::npos) {
      if (!is_valid_ipv4(g)) return std::nullopt;
      return groups + 2;
    }
    if (g.empty() || g.size() > 4) return std::nullopt;
    for (char c : g)
      if (!support::ascii_hex_digit(c)) return std::nullopt;
    ++groups;
    if (groups > 8) return std::nullopt;
    if (colon == std::string_view::npos) return groups;
    s.remove_prefix(colon + 1);
  }
}

}  // namespace

bool is_valid_ipv4(std::string_view text) {
  int parts = 0;
  while (true) {
    std::size_t dot = text.find('.');
    if (!ipv4_part(text.substr(0, dot))) return false;
    ++parts;
    if (dot == std::string_view::npos) return parts == 4;
    if (parts == 4) return false;
    text.remove_prefix(dot + 1);
  }
}

bool is_valid_ipv6(std::string_view text) {
  const std::size_t gap = text.find("::");
  if (gap == std::string_view::npos) {
    auto n = ipv6_groups(text, true);
    return n && *n == 8;
  }
  std::string_view left = text.substr(0, gap), right = text.substr(gap + 2);
  auto l = ipv6_groups(left, false);
  auto r = ipv6_groups(right, true);
  // "::" stands for at least one group of zeros.
  return l && r && *l + *r <= 7;
}

bool is_valid_ip(std::string_view text) {
  if (text.find(':') != std::string_view::npos) return is_valid_ipv6(text);
  return is_valid_ipv4(text);
}

bool is_internal_ip(std::string_view text) {
  unsigned nums[4] = {};
  int count = 0;
  while (true) {
    std::size_t dot = text.find('.');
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
  auto prefix = parse_u8(text.substr(slash + 1));
  if (!prefix) return false;
  return *prefix <= (addr.find(':') != std::string_view::npos ? 128u : 32u);
}

bool is_valid_email(std::string_view text) {
  const std::size_t at = text.find('@');
  if (at == std::string_view::npos || at == 0) return false;
  const std::string_view domain = text.substr(at + 1);
  return domain.find('.') != std::string_view::npos && domain.front() != '.' &&
         domain.size() > 3 && text.back() != '.';
}

}  // namespace qorv::stdlib
