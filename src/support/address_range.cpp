#include "support/address_range.h"

#include <array>
#include <algorithm>
#include <cstdint>
#include <optional>
#include <tuple>
#include <utility>

#include "support/text_fold.h"
#include "support/utf8.h"
#include "support/ascii.h"

namespace qorv::support {
namespace {

using U128 = Address128;

// White space, control characters (NUL included: a C reader stops there) and
// the invisible characters that a pasted address may carry.
bool is_blank(char32_t c) {
  return c <= 0x20 || (c >= 0x7F && c <= 0xA0) || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200B) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000 || c == 0xFEFF;
}

// Bytes of ASCII only (most targets) are trimmed without decoding.
std::optional<std::string_view> trim_ascii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
  const auto blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view trim(std::string_view s) {
  if (const auto ascii = trim_ascii(s)) return *ascii;
  std::size_t begin = 0;
  while (begin < s.size()) {
    const auto d = decode_utf8(s, begin);
    if (!d.valid || !is_blank(d.cp)) break;
    begin += d.length;
  }
  std::size_t end = begin, i = begin;
  while (i < s.size()) {
    const auto d = decode_utf8(s, i);
    i += d.length;
    if (!d.valid || !is_blank(d.cp)) end = i;
  }
  return s.substr(begin, end - begin);
}



constexpr std::uint64_t kTooBig = std::uint64_t{1} << 33;

// Digits in `base`; nullopt for another character or a value past 32 bits.
std::optional<std::uint64_t> digits_value(std::string_view s, int base) {
  std::uint64_t v = 0;
  for (char c : s) {
    const int d = hex_value(c);
    if (d < 0 || d >= base) return std::nullopt;
    v = v * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
    if (v >= kTooBig) return std::nullopt;
  }
  return v;
}

// The values one part of an inet_aton address may stand for: 0x… is hex; a
// leading 0 is octal to inet_aton but decimal to many other readers, so both
// count. One leading '+' is tolerated, as strtoul-based readers do. At most
// two: held in place, since every address a target names is read here.
struct PartValues {
  std::uint64_t v[2] = {};
  std::size_t n = 0;
};
PartValues part_values(std::string_view s) {
  PartValues out;
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return out;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    if (auto v = digits_value(s.substr(2), 16)) out.v[out.n++] = *v;
    return out;
  }
  // Each reading on its own: a long run of digits may be too large in
  // decimal and still an address in octal.
  const auto dec = digits_value(s, 10);
  if (dec) out.v[out.n++] = *dec;
  if (s.size() > 1 && s[0] == '0')
    if (auto oct = digits_value(s, 8); oct && oct != dec) out.v[out.n++] = *oct;
  return out;
}

// Every value of an IPv4 address in one to four parts, the last part
// filling the bytes left (inet_aton); `quad_only` asks for four parts.
std::vector<std::uint32_t> ipv4_values(std::string_view s, bool quad_only = false) {
  PartValues parts[4];
  std::size_t n = 0;
  for (;;) {
    const auto dot = s.find('.');
    const PartValues vals = part_values(s.substr(0, dot));
    if (vals.n == 0 || n == 4) return {};
    parts[n++] = vals;
    if (dot == std::string_view::npos) break;
    s.remove_prefix(dot + 1);
  }
  if (quad_only && n != 4) return {};
  const std::uint64_t last_max = n == 1 ? 0xFFFFFFFFu : n == 2 ? 0xFFFFFFu : n == 3 ? 0xFFFFu : 0xFFu;
  std::vector<std::uint32_t> out;
  std::size_t pick[4] = {};
  for (;;) {
    bool fits = true;
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint64_t p = parts[i].v[pick[i]];
      if (i + 1 < n) {
        if (p > 0xFF) fits = false;
        v |= p << (24 - 8 * i);
      } else {
        if (p > last_max) fits = false;
        v |= p;
      }
    }
    if (fits && std::find(out.begin(), out.end(), static_cast<std::uint32_t>(v)) == out.end())
      out.push_back(static_cast<std::uint32_t>(v));
    std::size_t i = 0;
    while (i < n && ++pick[i] == parts[i].n) pick[i++] = 0;
    if (i == n) break;
  }
  return out;
}

// Groups of an IPv6 text (no "::" inside); an IPv4 tail adds two groups per
// reading. Nullopt when a group is malformed.
struct Groups {
  std::vector<std::uint16_t> words;
  std::vector<std::uint32_t> ipv4_tail;  // readings of a dotted tail, if any
};
std::optional<Groups> ipv6_groups(std::string_view s, bool tail_allowed) {
  Groups g;
  if (s.empty()) return g;
  for (;;) {
    const auto colon = s.find(':');
    const std::string_view w = s.substr(0, colon);
    if (colon == std::string_view::npos && tail_allowed && w.find('.') != std::string_view::npos) {
      g.ipv4_tail = ipv4_values(w, true);
      if (g.ipv4_tail.empty()) return std::nullopt;
      return g;
    }
    if (w.empty() || w.size() > 4) return std::nullopt;
    auto v = digits_value(w, 16);
    if (!v) return std::nullopt;
    g.words.push_back(static_cast<std::uint16_t>(*v));
    if (colon == std::string_view::npos) return g;
    s.remove_prefix(colon + 1);
  }
}

// Every value of an IPv6 address ("%zone" ignored).
std::vector<U128> ipv6_values(std::string_view s) {
  if (const auto pct = s.find('%'); pct != std::string_view::npos) s = s.substr(0, pct);
  const auto gap = s.find("::");
  std::optional<Groups> head, tail;
  if (gap == std::string_view::npos) {
    head = ipv6_groups(s, true);
    tail = Groups{};
  } else {
    if (s.find("::", gap + 1) != std::string_view::npos) return {};
    head = ipv6_groups(s.substr(0, gap), false);
    tail = ipv6_groups(s.substr(gap + 2), true);
  }
  if (!head || !tail) return {};
  Groups& last = gap == std::string_view::npos ? *head : *tail;
  const std::size_t count = head->words.size() + tail->words.size() + (last.ipv4_tail.empty() ? 0 : 2);
  if (gap == std::string_view::npos ? count != 8 : count > 8) return {};
  auto build = [&](std::optional<std::uint32_t> v4) {
    U128 v = 0;
    std::size_t pos = 0;
    for (auto w : head->words) v |= U128{w} << (16 * (7 - pos++));
    pos = 8 - tail->words.size() - (v4 ? 2 : 0);
    for (auto w : tail->words) v |= U128{w} << (16 * (7 - pos++));
    if (v4) v |= *v4;
    return v;
  };
  std::vector<U128> out;
  if (last.ipv4_tail.empty()) out.push_back(build(std::nullopt));
  for (auto v4 : last.ipv4_tail) out.push_back(build(v4));
  return out;
}

struct Values {
  std::vector<U128> addresses;
  bool ipv6 = false;
};

// An address alone: IPv4 (mapped), IPv6, or [IPv6].
Values address_values(std::string_view s) {
  Values v;
  if (s.size() >= 2 && s.front() == '[' && s.back() == ']') {
    return address_values(s.substr(1, s.size() - 2));
  } else if (s.find(':') != std::string_view::npos) {
    v.addresses = ipv6_values(s);
    v.ipv6 = true;
  } else {
    // A zone index after an IPv4 address is dropped by the readers that take it.
    if (const auto pct = s.find('%'); pct != std::string_view::npos) s = s.substr(0, pct);
    for (auto a : ipv4_values(s)) v.addresses.push_back(mapped_ipv4(a));
  }
  return v;
}

// Bits of a prefix length or an IPv4 netmask; nullopt when neither.
std::optional<unsigned> prefix_bits(std::string_view s, bool ipv6) {
  if (!ipv6 && s.find('.') != std::string_view::npos) {
    // A netmask: its leading one bits (a mask with holes covers no more).
    auto masks = ipv4_values(s, true);
    if (masks.empty()) return std::nullopt;
    unsigned bits = 0;
    for (std::uint32_t m = masks.front(); bits < 32 && (m & 0x80000000u); m <<= 1) ++bits;
    for (auto m : masks) {
      unsigned b = 0;
      for (; b < 32 && (m & 0x80000000u); m <<= 1) ++b;
      bits = std::min(bits, b);
    }
    return bits + 96;
  }
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty() || !std::all_of(s.begin(), s.end(), ascii_digit)) return std::nullopt;
  auto len = digits_value(s, 10);
  const unsigned max = ipv6 ? 128 : 32;
  if (!len || *len > max) return std::nullopt;
  return static_cast<unsigned>(*len) + (ipv6 ? 0 : 96);
}

AddressSpan prefix_span(U128 net, unsigned bits) {
  const U128 host = bits >= 128 ? U128{0} : (~U128{0} >> bits);
  return {net & ~host, net | host};
}

// RFC 6761: "localhost", any name below it, with or without the root dot.
bool is_localhost(std::string_view s) {
  if (!s.empty() && s.back() == '.') s.remove_suffix(1);
  constexpr std::string_view kName = "localhost";
  if (s.size() < kName.size()) return false;
  const std::string_view tail = s.substr(s.size() - kName.size());
  if (!ascii_iequal(tail, kName)) return false;
  return s.size() == kName.size() || s[s.size() - kName.size() - 1] == '.';
}

constexpr U128 kIpv6Loopback = 1;

// IPv6 blocks that carry an IPv4 address in a fixed place: a tool or a
// translator on the path delivers to that IPv4 host.
struct Embedding {
  U128 block;      // first address of the block
  unsigned bits;   // prefix length of the block
  unsigned shift;  // bit position of the IPv4 address
  bool inverted;   // Teredo stores its client address complemented
};
constexpr Embedding kEmbeddings[] = {
    {0, 96, 0, false},                                // IPv4-compatible ::a.b.c.d
    {U128{0xffff} << 48, 96, 0, false},               // SIIT ::ffff:0:a.b.c.d
    {U128{0x0064ff9b} << 96, 96, 0, false},           // NAT64 well-known prefix 64:ff9b::/96
    {U128{0x0064ff9b0001} << 80, 48, 0, false},       // NAT64 local use 64:ff9b:1::/48, as a /96
    {U128{0x2002} << 112, 16, 80, false},             // 6to4 2002:aabb:ccdd::/48
    {U128{0x20010000} << 96, 32, 64, false},          // Teredo server
    {U128{0x20010000} << 96, 32, 0, true},            // Teredo client
};

// The IPv4 addresses an embedding block gives the part of `s` inside it.
std::optional<AddressSpan> embedded_ipv4(const AddressSpan& s, const Embedding& e) {
  const U128 host = ~U128{0} >> e.bits;
  const U128 lo = e.block, hi = e.block | host;
  if (s.last < lo || s.first > hi) return std::nullopt;
  const U128 a = std::max(s.first, lo), b = std::min(s.last, hi);
  std::uint32_t first = 0, last = 0xFFFFFFFFu;
  // Above the IPv4 field the span varies: every IPv4 value occurs in it.
  if ((a >> (e.shift + 32)) == (b >> (e.shift + 32))) {
    first = static_cast<std::uint32_t>(a >> e.shift);
    last = static_cast<std::uint32_t>(b >> e.shift);
    if (e.inverted) std::tie(first, last) = std::pair{~last, ~first};
  }
  return AddressSpan{mapped_ipv4(first), mapped_ipv4(last)};
}

// Whether a trimmed text, not a loopback name, may have a reading at all:
// without a zone ('%') or a colon (IPv6, a port, which may be anything),
// every reading is made of hex digits, the hex marker and . + / - [ ].
// Most names a playbook acts on ("ws-0", "/var/tmp/x") fail here at once.
// Each byte's part in that: a zone or a colon, a byte of such readings, or
// another (unmarked, or kBlankOrOther where it is no printable ASCII, for
// plainly_no_address).
enum AddressByte : std::uint8_t { kZoneOrColon = 1, kReadingByte = 2, kBlankOrOther = 4 };
constexpr std::array<std::uint8_t, 256> kAddressBytes = [] {
  std::array<std::uint8_t, 256> bytes{};
  for (unsigned c = 0; c < 256; ++c) {
    if (hex_value(static_cast<char>(c)) >= 0) bytes[c] = kReadingByte;
    if (c <= 0x20 || c >= 0x7F) bytes[c] = kBlankOrOther;
  }
  for (const char c : {'x', 'X', '.', '+', '/', '-', '[', ']'}) bytes[static_cast<unsigned char>(c)] = kReadingByte;
  bytes['%'] = bytes[':'] = kZoneOrColon;
  return bytes;
}();

// The marks of kAddressBytes some byte of `t` has, and those every byte has.
struct Marks {
  unsigned any = 0, every = kReadingByte;
};
Marks marks_of(std::string_view t) {
  Marks m;
  for (char c : t) {
    const unsigned b = kAddressBytes[static_cast<unsigned char>(c)];
    m.any |= b;
    m.every &= b;
  }
  return m;
}

bool may_be_address(std::string_view t) {
  // One pass: a zone or a colon may stand after any other byte.
  const auto [any, every] = marks_of(t);
  return (any & kZoneOrColon) || (every & kReadingByte);
}

// The readings of the text as written: no embedded IPv4 added.
std::vector<AddressSpan> direct_readings(std::string_view text) {
  std::string_view t = trim(text);
  // The root label's dot: "10.1.2.3." resolves as 10.1.2.3.
  if (t.size() > 1 && t.back() == '.' && t[t.size() - 2] != '.') t.remove_suffix(1);
  std::vector<AddressSpan> out;
  if (t.empty()) return out;
  auto add = [&](AddressSpan s) {
    if (std::find(out.begin(), out.end(), s) == out.end()) out.push_back(s);
  };
  auto add_localhost = [&] {
    add({mapped_ipv4(0x7F000001u), mapped_ipv4(0x7F000001u)});
    add({kIpv6Loopback, kIpv6Loopback});
  };
  if (is_localhost(t)) {
    add_localhost();
    return out;
  }
  if (!may_be_address(t)) return out;

  // [v6]:port
  if (t.front() == '[') {
    const auto close = t.find(']');
    if (close == std::string_view::npos) return out;
    const std::string_view rest = t.substr(close + 1);
    if (!rest.empty() && !(rest.size() > 1 && rest.front() == ':')) {
      if (rest.front() != '/') return out;
    } else {
      // [v6]:port, and [a.b.c.d]:port as URL parsers read it.
      for (auto a : address_values(t.substr(1, close - 1)).addresses) add({a, a});
      return out;
    }
  }
  // address/prefix or address/netmask
  if (const auto slash = t.find('/'); slash != std::string_view::npos) {
    const Values net = address_values(t.substr(0, slash));
    if (net.addresses.empty()) return out;
    const auto bits = prefix_bits(t.substr(slash + 1), net.ipv6);
    if (!bits) return out;
    for (auto a : net.addresses) add(prefix_span(a, *bits));
    return out;
  }
  // first-last
  if (const auto dash = t.find('-'); dash != std::string_view::npos) {
    const Values lo = address_values(t.substr(0, dash)), hi = address_values(t.substr(dash + 1));
    if (lo.ipv6 != hi.ipv6) return out;
    for (auto a : lo.addresses)
      for (auto b : hi.addresses) add({std::min(a, b), std::max(a, b)});
    return out;
  }
  // host:port, IPv4 or a loopback name only: IPv6 has several colons.
  if (const auto colon = t.find(':'); colon != std::string_view::npos && t.find(':', colon + 1) == std::string_view::npos) {
    if (colon + 1 == t.size()) return out;
    const std::string_view host = t.substr(0, colon);
    if (is_localhost(host)) {
      add_localhost();
      return out;
    }
    for (auto a : ipv4_values(host)) add({mapped_ipv4(a), mapped_ipv4(a)});
    return out;
  }
  for (auto a : address_values(t).addresses) add({a, a});
  return out;
}

bool is_separator(std::string_view t, std::size_t i, unsigned& len) {
  const auto d = decode_utf8(t, i);
  len = d.length;
  return (d.valid && is_blank(d.cp)) || t[i] == ',' || t[i] == ';';
}

// The IPv4 addresses that one address carries where the place of the IPv4
// field is not fixed by a prefix: ISATAP interface identifiers
// (…:0:5efe:a.b.c.d and …:200:5efe:a.b.c.d under any /64), and the local-use
// NAT64 block 64:ff9b:1::/48 with its operator's prefix of /48, /56 or /64
// (RFC 6052 layouts: the IPv4 bits skip bits 64 to 71).
std::vector<std::uint32_t> placed_ipv4(U128 a) {
  std::vector<std::uint32_t> out;
  const auto iid_top = static_cast<std::uint32_t>(a >> 32);
  if (iid_top == 0x00005efeu || iid_top == 0x02005efeu) out.push_back(static_cast<std::uint32_t>(a));
  if ((a >> 80) == U128{0x0064ff9b0001}) {
    auto bits = [&](unsigned from, unsigned count) {  // `count` bits from bit `from` (0 the highest)
      return static_cast<std::uint32_t>((a >> (128 - from - count)) & ((U128{1} << count) - 1));
    };
    out.push_back((bits(48, 16) << 16) | bits(72, 16));  // /48
    out.push_back((bits(56, 8) << 24) | bits(72, 24));   // /56
    out.push_back(bits(72, 32));                         // /64
  }
  return out;
}

// The IPv4 addresses placed_ipv4 reads in any address of a range: the
// range is widened to the aligned block of the bits its ends share (every
// bit below them free), which each layout maps onto an interval, since a
// layout keeps the order of the bits it takes. Wider, never narrower.
}  // namespace

std::vector<AddressSpan> placed_ranges(const AddressSpan& s) {
  if (s.single() || (s.first >> 32) == 0xffff) return {};
  std::vector<AddressSpan> out;
  const U128 diff = s.first ^ s.last;
  int shared = 128;  // leading bits the ends share
  if (diff != 0) {
    shared = 0;
    for (U128 bit = U128{1} << 127; (diff & bit) == 0; bit >>= 1) ++shared;
  }
  const U128 free = shared >= 128 ? U128{0} : (~U128{0} >> shared);
  const U128 lo = s.first & ~free, hi = s.first | free;
  const AddressSpan every{mapped_ipv4(0), mapped_ipv4(0xFFFFFFFFu)};
  // Whether the block holds an address whose top `bits` bits are `prefix`.
  auto meets = [&](U128 prefix, int bits) {
    const int n = std::min(bits, shared);
    return n == 0 || (lo >> (128 - n)) == (prefix >> (bits - n));
  };
  for (const std::uint32_t tag : {0x00005efeu, 0x02005efeu}) {  // ISATAP, under any /64
    if (shared >= 96) {
      if (static_cast<std::uint32_t>(lo >> 32) == tag)
        out.push_back({mapped_ipv4(static_cast<std::uint32_t>(lo)), mapped_ipv4(static_cast<std::uint32_t>(hi))});
    } else if (shared <= 64 || (static_cast<std::uint32_t>(lo >> 32) >> (96 - shared)) == (tag >> (96 - shared))) {
      out.push_back(every);
    }
  }
  const U128 nat64 = 0x0064ff9b0001;  // 64:ff9b:1::/48, local use
  if (shared < 48) {
    if (meets(nat64, 48)) out.push_back(every);
  } else if ((lo >> 80) == nat64) {
    auto bits = [](U128 a, unsigned from, unsigned count) {
      return static_cast<std::uint32_t>((a >> (128 - from - count)) & ((U128{1} << count) - 1));
    };
    const auto layouts = [&](U128 a) {
      return std::array<std::uint32_t, 3>{(bits(a, 48, 16) << 16) | bits(a, 72, 16),
                                          (bits(a, 56, 8) << 24) | bits(a, 72, 24), bits(a, 72, 32)};
    };
    const auto first = layouts(lo), last = layouts(hi);
    for (std::size_t k = 0; k < first.size(); ++k) out.push_back({mapped_ipv4(first[k]), mapped_ipv4(last[k])});
  }
  return out;
}

namespace {

// Normalised once: NFKC and the full stops a resolver reads as "." (a text
// of ASCII only is read where it lies).
struct Normal {
  std::string storage;
  std::string_view text;
  explicit Normal(std::string_view t) : text(t) {
    for (char c : t)
      if (static_cast<unsigned char>(c) >= 0x80) {
        storage = nfkc_dots(t);
        text = storage;
        break;
      }
  }
};

}  // namespace

bool plainly_no_address(std::string_view text) {
  // Printable ASCII is its own normal form with nothing to trim: the text
  // direct_readings weighs first, and most names fail there at once. One
  // pass: may_be_address's marks, and whether every byte is such ASCII.
  const auto [any, every] = marks_of(text);
  if (any & kBlankOrOther) return false;
  // The root dot direct_readings drops first is a byte of readings: its
  // marks are the same without it.
  if (text.size() > 1 && text.back() == '.' && text[text.size() - 2] != '.') text.remove_suffix(1);
  return text.empty() || (!is_localhost(text) && !(any & kZoneOrColon) && !(every & kReadingByte));
}

std::vector<AddressSpan> address_readings(std::string_view text) {
  if (plainly_no_address(text)) return {};
  const Normal n(text);
  return direct_readings(n.text);
}

std::vector<AddressSpan> with_embedded(std::vector<AddressSpan> spans) {
  const std::size_t direct = spans.size();
  auto add = [&](AddressSpan v4) {
    if (std::find(spans.begin(), spans.end(), v4) == spans.end()) spans.push_back(v4);
  };
  for (std::size_t i = 0; i < direct; ++i) {
    for (const auto& e : kEmbeddings)
      if (auto v4 = embedded_ipv4(spans[i], e)) add(*v4);
    if (spans[i].single())
      for (auto v4 : placed_ipv4(spans[i].first)) add({mapped_ipv4(v4), mapped_ipv4(v4)});
  }
  return spans;
}

std::string_view next_target_word(std::string_view text, std::size_t& i) {
  // An ASCII byte is a character of its own: its blanks are the controls,
  // the space and DEL, so it is told without decoding (most words are such).
  const auto ascii_separator = [](unsigned char c) { return c <= 0x20 || c == 0x7F || c == ',' || c == ';'; };
  unsigned len = 0;
  while (i < text.size()) {
    if (const auto c = static_cast<unsigned char>(text[i]); c < 0x80) {
      if (!ascii_separator(c)) break;
      ++i;
    } else if (is_separator(text, i, len)) {
      i += len;
    } else {
      break;
    }
  }
  const std::size_t begin = i;
  while (i < text.size()) {
    if (const auto c = static_cast<unsigned char>(text[i]); c < 0x80) {
      if (ascii_separator(c)) break;
      ++i;
    } else if (!is_separator(text, i, len)) {
      i += len;
    } else {
      break;
    }
  }
  return text.substr(begin, i - begin);
}

std::vector<std::string_view> target_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  for (auto w = next_target_word(text, i); !w.empty(); w = next_target_word(text, i)) words.push_back(w);
  return words;
}

std::uint64_t span_size(const AddressSpan& s) {
  const U128 n = s.last - s.first;
  return n >= U128{UINT64_MAX} ? UINT64_MAX : static_cast<std::uint64_t>(n) + 1;
}

}  // namespace qorv::support

#include <arpa/inet.h>

namespace qorv::support {

std::optional<Address128> single_address(std::string_view text) {
  const auto spans = address_readings(text);
  if (spans.empty()) return std::nullopt;
  for (const auto& s : spans)
    if (!s.single() || s.first != spans.front().first) return std::nullopt;
  // A port or a root dot is no part of an address to bind or record.
  const std::string_view t = trim(text);
  if (t.empty() || t.back() == '.' || (t.front() == '[' && t.back() != ']')) return std::nullopt;
  if (t.find(':') != std::string_view::npos && t.find(':') == t.rfind(':') && t.front() != '[') return std::nullopt;
  return spans.front().first;
}

std::string address_text(Address128 a) {
  char out[INET6_ADDRSTRLEN] = {};
  if ((a >> 32) == 0xffff) {
    const auto v = static_cast<std::uint32_t>(a);
    const unsigned char b[4] = {static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16),
                                static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
    ::inet_ntop(AF_INET, b, out, sizeof out);
  } else {
    unsigned char b[16];
    for (int i = 0; i < 16; ++i) b[i] = static_cast<unsigned char>(a >> (8 * (15 - i)));
    ::inet_ntop(AF_INET6, b, out, sizeof out);
  }
  return out;
}

bool is_loopback(std::string_view text) {
  const auto spans = address_readings(text);
  if (spans.empty()) return false;
  const AddressSpan v4{mapped_ipv4(0x7F000000u), mapped_ipv4(0x7FFFFFFFu)};
  for (const auto& s : spans)
    if (!(s.first >= v4.first && s.last <= v4.last) && !(s.first == kIpv6Loopback && s.last == kIpv6Loopback))
      return false;
  return true;
}

// Four decimal parts 0-255, no leading zero but "0" itself, no sign.
std::optional<std::uint32_t> strict_ipv4(std::string_view s) {
  std::uint32_t v = 0;
  int parts = 0;
  std::size_t i = 0;
  for (;;) {
    const std::size_t start = i;
    unsigned part = 0;
    while (i < s.size() && support::ascii_digit(s[i]) && i - start < 3) part = part * 10 + unsigned(s[i++] - '0');
    const std::size_t len = i - start;
    if (len == 0 || part > 255 || (len > 1 && s[start] == '0')) return std::nullopt;
    v = (v << 8) | part;
    if (++parts == 4) break;
    if (i >= s.size() || s[i] != '.') return std::nullopt;
    ++i;
  }
  if (i != s.size()) return std::nullopt;
  return v;
}

// RFC 4291 text: groups of one to four hex digits, at most one "::" for
// one or more zero groups, a dotted IPv4 address in place of the last two.
std::optional<Address128> strict_ipv6(std::string_view s) {
  std::uint16_t head[8], tail[8];
  int nh = 0, nt = 0;
  bool gap = false;
  std::size_t i = 0;
  if (s.starts_with("::")) {
    gap = true;
    i = 2;
    if (i == s.size()) return Address128{0};
  } else if (s.starts_with(":")) {
    return std::nullopt;
  }
  auto push = [&](std::uint16_t w) {
    if (nh + nt >= 8) return false;
    (gap ? tail[nt++] : head[nh++]) = w;
    return true;
  };
  for (;;) {
    std::size_t j = i;
    while (j < s.size() && s[j] != ':' && s[j] != '.') ++j;
    if (j < s.size() && s[j] == '.') {
      // The dotted tail ends the text.
      const auto v4 = strict_ipv4(s.substr(i));
      if (!v4 || !push(static_cast<std::uint16_t>(*v4 >> 16)) || !push(static_cast<std::uint16_t>(*v4)))
        return std::nullopt;
      break;
    }
    const std::string_view g = s.substr(i, j - i);
    if (g.empty() || g.size() > 4) return std::nullopt;
    unsigned w = 0;
    for (char c : g) {
      const int d = support::hex_value(c);
      if (d < 0) return std::nullopt;
      w = w * 16 + unsigned(d);
    }
    if (!push(static_cast<std::uint16_t>(w))) return std::nullopt;
    if (j == s.size()) break;
    // s[j] == ':'
    if (j + 1 < s.size() && s[j + 1] == ':') {
      if (gap) return std::nullopt;
      gap = true;
      i = j + 2;
      if (i == s.size()) break;
      continue;
    }
    if (j + 1 == s.size()) return std::nullopt;  // a lone trailing colon
    i = j + 1;
  }
  if (gap ? nh + nt > 7 : nh != 8) return std::nullopt;
  Address128 v = 0;
  for (int k = 0; k < nh; ++k) v |= Address128{head[k]} << (16 * (7 - k));
  for (int k = 0; k < nt; ++k) v |= Address128{tail[k]} << (16 * (nt - 1 - k));
  return v;
}

}  // namespace qorv::support
