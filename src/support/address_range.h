#pragma once
// Addresses and address ranges as a firewall or host tool may read them. A
// protected range must not be stepped around by spelling, so a text is read
// every way a tool might read it: IPv4 in the forms inet_aton accepts
// (dotted, short, integer, hex, octal, and leading zeros as decimal too),
// IPv6 with IPv4-mapped and zone forms, host:port, [v6]:port, CIDR prefixes,
// dotted netmasks and "first-last" ranges. IPv4 lives in the IPv4-mapped
// block ::ffff:0:0/96 of one 128-bit space, so both families compare alike.
#include <cstdint>
#include <string_view>
#include <vector>

namespace qorv::support {

using Address128 = unsigned __int128;

// Inclusive first and last address.
struct AddressSpan {
  Address128 first = 0;
  Address128 last = 0;
  bool single() const { return first == last; }
  bool overlaps(const AddressSpan& o) const { return first <= o.last && o.first <= last; }
  friend bool operator==(const AddressSpan&, const AddressSpan&) = default;
};

// The IPv4 address in the mapped block.
constexpr Address128 mapped_ipv4(std::uint32_t v) { return (Address128{0xffff} << 32) | v; }

// Every reading of the whole text (white space around it ignored) as one
// address or range; empty when it reads as none.
std::vector<AddressSpan> address_readings(std::string_view text);

// Every reading of a text given to an action: the whole text, or else each
// word of it (split at white space, commas and semicolons).
struct TargetReading {
  std::string_view text;  // the word that reads as an address
  AddressSpan span;
};
std::vector<TargetReading> target_readings(std::string_view text);

}  // namespace qorv::support
