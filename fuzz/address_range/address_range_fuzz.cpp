// The address reader against the C library's own readers: whatever text an
// action is given, every word of it that inet_aton or inet_pton reads as an
// address (and the IPv4 address an IPv6 one embeds, and "localhost") must
// lie in one of the reader's readings of the text, or a tool could act on
// an address the exclusion never saw. Words are split here independently:
// at ASCII blanks and control characters, commas and semicolons.
#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "support/address_range.h"
#include "support/text_fold.h"

using qorv::support::Address128;

namespace {

using qorv::support::AddressSpan;

// The readings of the whole text and of each of its words, embedded IPv4
// included.
std::vector<AddressSpan> readings_of(std::string_view text) {
  const std::string normal = qorv::support::nfkc_dots(text);
  auto out = qorv::support::with_embedded(qorv::support::address_readings(normal));
  for (std::string_view w : qorv::support::target_words(normal))
    for (const auto& s : qorv::support::with_embedded(qorv::support::address_readings(w))) out.push_back(s);
  return out;
}

bool covered(const std::vector<AddressSpan>& readings, Address128 a) {
  for (const auto& s : readings)
    if (s.first <= a && a <= s.last) return true;
  return false;
}

void require(bool ok, const char* what, std::string_view word) {
  if (ok) return;
  std::fprintf(stderr, "%s not read in word '%.*s'\n", what, static_cast<int>(word.size()), word.data());
  std::abort();
}

Address128 from_bytes(const unsigned char* b) {
  Address128 v = 0;
  for (int i = 0; i < 16; ++i) v = (v << 8) | b[i];
  return v;
}

// The IPv4 address a tool or translator delivers an IPv6 one to.
std::vector<std::uint32_t> embedded(Address128 a) {
  std::vector<std::uint32_t> out;
  const auto low = static_cast<std::uint32_t>(a);
  if ((a >> 32) == 0) out.push_back(low);                                    // ::a.b.c.d
  if ((a >> 32) == (Address128{0xffff} << 16)) out.push_back(low);            // ::ffff:0:a.b.c.d
  if ((a >> 32) == (Address128{0x0064ff9b} << 64)) out.push_back(low);       // 64:ff9b::/96
  if ((a >> 112) == 0x2002) out.push_back(static_cast<std::uint32_t>(a >> 80));  // 6to4
  if ((a >> 96) == 0x20010000) {                                             // Teredo
    out.push_back(static_cast<std::uint32_t>(a >> 64));
    out.push_back(~low);
  }
  return out;
}

bool localhost(std::string w) {
  for (char& c : w) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  if (!w.empty() && w.back() == '.') w.pop_back();
  return w == "localhost" || (w.size() > 10 && w.ends_with(".localhost"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto readings = readings_of(text);
  // Every reading is a proper span.
  for (const auto& s : readings)
    if (s.first > s.last) std::abort();

  std::size_t i = 0;
  while (i < text.size()) {
    auto sep = [](char c) {
      const auto u = static_cast<unsigned char>(c);
      return u <= 0x20 || u == 0x7F || c == ',' || c == ';';
    };
    while (i < text.size() && sep(text[i])) ++i;
    std::size_t end = i;
    while (end < text.size() && !sep(text[end])) ++end;
    if (end == i) break;
    const std::string word(text.substr(i, end - i));
    i = end;
    in_addr v4{};
    if (::inet_aton(word.c_str(), &v4) != 0)
      require(covered(readings, qorv::support::mapped_ipv4(ntohl(v4.s_addr))), "inet_aton address", word);
    in6_addr v6{};
    if (::inet_pton(AF_INET6, word.c_str(), &v6) == 1) {
      const Address128 a = from_bytes(v6.s6_addr);
      require(covered(readings, a), "inet_pton address", word);
      for (auto e : embedded(a)) require(covered(readings, qorv::support::mapped_ipv4(e)), "embedded IPv4", word);
    }
    if (localhost(word)) require(covered(readings, qorv::support::mapped_ipv4(0x7F000001u)), "localhost", word);
  }
  return 0;
}
