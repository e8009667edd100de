// Indicator extraction: text in, the exact list of indicators out (kind
// order first, then text order; containment skips; Unicode boundaries).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nerith/ioc.h"

namespace qorv::nerith {
namespace {

using T = IocType;

// `want` is the complete result in order, so a row also states what must not be reported.
struct Case {
  const char* name;
  std::string text;
  std::vector<Ioc> want;
};

// What matters is the length: 64 hex digits read as SHA-256, 32 as MD5, and 40 as nothing. The
// three strings stay above kCases, which uses them while it is being initialised; within one file
// that runs from top to bottom.
const std::string k64 = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
const std::string k32 = "d41d8cd98f00b204e9800998ecf8427e";
const std::string k40 = "da39a3ee5e6b4b0d3255bfef95601890afd80709";

// The result is grouped by kind, not by position: a CVE at the end of a text still comes first.
// Inside a URL, a host or file name is not reported as a domain, but an address, a CVE or a digest
// is reported as well.
const std::vector<Case> kCases = {
    {"empty", "", {}},
    {"nothing", "all quiet on the night shift", {}},
    {"url swallows its host and file",
     "fetched https://evil.example.com/drop/payload.exe?x=1&y=2 then stopped",
     {{T::Url, "https://evil.example.com/drop/payload.exe?x=1&y=2"}}},
    {"url with an address host keeps the address",
     "beacon to http://203.0.113.7:8080/c2 seen",
     {{T::Url, "http://203.0.113.7:8080/c2"}, {T::Ipv4, "203.0.113.7"}}},
    {"cve and digest inside a url are reported twice",
     "see https://x.test/CVE-2023-4567/" + k32,
     {{T::Cve, "CVE-2023-4567"}, {T::Url, "https://x.test/CVE-2023-4567/" + k32}, {T::Md5, k32}}},
    {"email hides its domain and local part",
     "mail from john.doe@mail.corp-example.co.uk today",
     {{T::Email, "john.doe@mail.corp-example.co.uk"}}},
    {"url stops only at white space and <>\"'",
     "(see https://a.example.org/x).",
     {{T::Url, "https://a.example.org/x)."}}},
    {"url stops at quote and angle", "<https://q.example.com/p>'\"",
     {{T::Url, "https://q.example.com/p"}}},
    {"sha256 is not also md5", "hash " + k64, {{T::Sha256, k64}}},
    {"md5", "hash " + k32 + ".", {{T::Md5, k32}}},
    {"forty hex digits are nothing", "sha1 " + k40, {}},
    {"same cve twice", "CVE-2021-44228 and CVE-2021-44228",
     {{T::Cve, "CVE-2021-44228"}, {T::Cve, "CVE-2021-44228"}}},
    {"cve takes at most seven digits", "CVE-2020-123456789", {{T::Cve, "CVE-2020-1234567"}}},
    {"lower-case cve is not one", "cve-2021-44228", {}},
    {"octet 256 and 999", "10.0.0.256 999.1.1.1", {}},
    {"five numbers give the first four", "1.2.3.4.5", {{T::Ipv4, "1.2.3.4"}}},
    {"leading zero is no octet", "10.0.0.01", {}},
    {"file name is a domain", "ran install.sh and read notes.docx",
     {{T::Domain, "install.sh"}, {T::Domain, "notes.docx"}}},
    {"kinds in fixed order", "host bad.example.net at 198.51.100.4 about CVE-2024-3094",
     {{T::Cve, "CVE-2024-3094"}, {T::Ipv4, "198.51.100.4"}, {T::Domain, "bad.example.net"}}},
    {"domain next to a dash", "evil.example.com-suffix", {{T::Domain, "evil.example.com"}}},
    {"unicode letter before an address is no boundary", "é10.1.2.3 x", {}},
    {"unicode letter after a digest is no boundary", k32 + "ß", {}},
    {"unicode space is a boundary", "\u00a010.1.2.3\u3000", {{T::Ipv4, "10.1.2.3"}}},
    {"unicode digits are digits", "CVE-٢٠٢٤-١٢٣٤", {{T::Cve, "CVE-٢٠٢٤-١٢٣٤"}}},
    {"adjacent addresses", "10.0.0.1,10.0.0.2", {{T::Ipv4, "10.0.0.1"}, {T::Ipv4, "10.0.0.2"}}},
    {"digest right after a digest is one run", k32 + k32, {{T::Sha256, k32 + k32}}},
    {"a domain longer than the address it starts with is kept",
     "1.2.3.4.example.com", {{T::Ipv4, "1.2.3.4"}, {T::Domain, "1.2.3.4.example.com"}}},
};

TEST(ExtractIocs, Table) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Whole lists are compared, so an extra, missing or reordered indicator fails the row, and
    // EXPECT lets the other rows run on.
    EXPECT_EQ(extract_iocs(c.text), c.want);
  }
}

TEST(ExtractIocs, NeverIpv6) {
  // The last address ends in a dotted IPv4 form, so other kinds may be found; only the Ipv6 type
  // is ruled out.
  for (const Ioc& i : extract_iocs("fe80::1 2001:db8::1 ::ffff:10.0.0.1"))
    EXPECT_NE(i.ioc_type, T::Ipv6);
}

TEST(ExtractIocs, InvalidUtf8DoesNotStopTheScan) {
  // The bytes ff and fe occur nowhere in UTF-8, and c3 opens a two-byte sequence that the space
  // does not complete. The scan must still take that space as the boundary before the address.
  const auto got = extract_iocs(std::string("\xff\xfe bad ") + "CVE-2024-0001 \xc3 10.9.8.7");
  // The outer parentheses keep the macro from splitting the braced list at its commas.
  EXPECT_EQ(got, (std::vector<Ioc>{{T::Cve, "CVE-2024-0001"}, {T::Ipv4, "10.9.8.7"}}));
}

}  // namespace
}  // namespace qorv::nerith
