#pragma once
// Address and e-mail checks of the builtin library; each is a pure predicate.
#include <string_view>

namespace qorv::stdlib {

// IPv4 dotted quad (no leading zeros) or IPv6 text form, nothing around it.
bool is_valid_ip(std::string_view text);
bool is_valid_ipv4(std::string_view text);
bool is_valid_ipv6(std::string_view text);
// IPv4 private (10/8, 172.16/12, 192.168/16) or loopback (127/8), read leniently.
bool is_internal_ip(std::string_view text);
// Address "/" prefix (at most 32, or 128 for IPv6); host bits are not checked.
bool is_valid_cidr(std::string_view text);
// Something before the first "@", and a dotted domain longer than 3 bytes.
bool is_valid_email(std::string_view text);

}  // namespace qorv::stdlib
