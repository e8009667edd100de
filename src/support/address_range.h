#pragma once
// Addresses and address ranges as a firewall or host tool may read them: the
// one address reader of every component. A protected range must not be
// stepped around by spelling, so a text is read every way a tool might read
// it, after NFKC (fullwidth digits) with the ideographic, fullwidth and
// halfwidth full stops as ".": IPv4 in the forms inet_aton accepts
// (dotted, short, integer, hex, octal, and leading zeros as decimal too),
// IPv6 with IPv4-mapped and zone forms (a zone after IPv4 too), host:port,
// [v6]:port and [v4]:port, one trailing root dot, CIDR prefixes, dotted
// netmasks, "first-last" ranges and the loopback name "localhost".
// A target is also read as the IPv4 its IPv6 form carries (IPv4-compatible,
// SIIT, NAT64 64:ff9b::/96 and local-use 64:ff9b:1::/48, 6to4, Teredo and
// ISATAP). Control characters, NUL
// included, separate words as white space does. IPv4 lives in the IPv4-mapped
// block ::ffff:0:0/96 of one 128-bit space, so both families compare alike.
#include <cstdint>
#include <optional>
#include <string>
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
// Whether the text is printable ASCII that address_readings() finds empty at
// a glance: no loopback name, and a byte no reading holds with no zone or
// colon to carry it ("ws-0", "/var/tmp/x"). False says nothing.
bool plainly_no_address(std::string_view text);

// The IPv4 addresses that the addresses of an IPv6 range carry where the
// place of the IPv4 field is not fixed by a prefix (ISATAP interface ids
// under any /64, local-use NAT64 64:ff9b:1::/48 with its /48, /56 or /64
// layouts), widened to intervals: what a target range reaches. Empty for a
// single address or an IPv4 range.
std::vector<AddressSpan> placed_ranges(const AddressSpan& s);

// The spans with the IPv4 addresses that the IPv6 ones among them embed.
std::vector<AddressSpan> with_embedded(std::vector<AddressSpan> spans);

// The words of a text: split at white space, control characters, commas
// and semicolons. The text is taken as it is: normalise it first (nfkc_dots).
std::vector<std::string_view> target_words(std::string_view text);
// The same one word at a time, for hot loops that keep no list: the word
// at or after `i` (which moves past it); empty once the text has no more.
std::string_view next_target_word(std::string_view text, std::size_t& i);

// How many addresses a span holds, at most the largest 64-bit value.
std::uint64_t span_size(const AddressSpan& s);

}  // namespace qorv::support

namespace qorv::support {

// The one address a text names, when every reading agrees on a single
// address (no range, no port, no ambiguous leading zero); what a server binds
// and an event's address field holds.
std::optional<Address128> single_address(std::string_view text);
// An address as text: IPv4 (the mapped block) dotted, IPv6 in its RFC 5952 form.
std::string address_text(Address128 a);
// Whether every reading of the text is a loopback address (127.0.0.0/8, ::1).
bool is_loopback(std::string_view text);

// Standard forms only, for what must be written one way (a judged target, a
// validator's answer): IPv4 as four decimal parts 0-255 with no leading zero
// but "0" itself and no sign; IPv6 as RFC 4291 text (one to four hex digits
// a group, at most one "::", a dotted IPv4 in place of the last two groups).
std::optional<std::uint32_t> strict_ipv4(std::string_view s);
std::optional<Address128> strict_ipv6(std::string_view s);

}  // namespace qorv::support
