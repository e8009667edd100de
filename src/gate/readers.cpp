#include "gate/readers.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unicode/uchar.h>

#include "paths/paths.h"
#include "support/name_hash.h"
#include "support/ascii.h"
#include "support/json_text.h"
#include "support/text_fold.h"
#include "support/utf8.h"

namespace qorv::gate {
namespace {

using facts::TargetKind;
using support::Address128;
using support::AddressSpan;
using support::strict_ipv4;
using support::strict_ipv6;
using Result = std::expected<Target, std::string>;

// The kind as the reasons name it. Kept here: the reasons read the same
// whether or not the facts table names kinds for other uses.
std::string_view kind_word(TargetKind k) {
  switch (k) {
    case TargetKind::None: return "target";
    case TargetKind::Address: return "address";
    case TargetKind::Host: return "host";
    case TargetKind::User: return "user";
    case TargetKind::Bucket: return "bucket";
    case TargetKind::Instance: return "instance";
    case TargetKind::Namespace: return "namespace";
    case TargetKind::Pod: return "pod";
    case TargetKind::Service: return "service";
    case TargetKind::Container: return "container";
    case TargetKind::Account: return "account";
    case TargetKind::Path: return "path";
    case TargetKind::ScanTarget: return "scan target";
    case TargetKind::Name: return "name";
  }
  return "target";
}

// "an address", "a user": the kind after "not".
std::string a_kind(TargetKind k) {
  const std::string_view w = kind_word(k);
  return std::string(std::string_view("aeio").find(w[0]) != std::string_view::npos ? "an " : "a ") + std::string(w);
}

std::unexpected<std::string> refuse(std::string reason) { return std::unexpected(std::move(reason)); }

constexpr std::string_view kNotAddress = "is not an IPv4 or IPv6 address or range in standard form";
constexpr std::string_view kNotHost =
    "is not a host name (letters, digits and hyphens in dot-separated labels) or an IPv4 or IPv6 address in "
    "standard form";
constexpr std::string_view kLenientAddress =
    "reads as an address to some tools but is not an IPv4 or IPv6 address in standard form";

bool lower_alpha(char c) { return c >= 'a' && c <= 'z'; }
bool lower_alnum(char c) { return lower_alpha(c) || support::ascii_digit(c); }

// ---------------------------------------------------------------- addresses

// Numbers are written without a format string: a handful of digits is not
// worth one parsed per address, and these are read for every safety list.
void append_hex_group(std::string& out, std::uint16_t g) {
  char buf[4];
  const auto r = std::to_chars(buf, buf + sizeof buf, g, 16);  // lowercase, no leading zeros
  out.append(buf, r.ptr);
}

void append_ipv4(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    support::append_decimal(out, (v >> shift) & 0xff);
    if (shift != 0) out.push_back('.');
  }
}

// RFC 5952: lowercase, no leading zeros, the longest run of two or more zero
// groups (the first of equals) as "::", the IPv4-mapped block in mixed form.
std::string ipv6_text(Address128 a) {
  std::uint16_t g[8];
  for (int k = 0; k < 8; ++k) g[k] = static_cast<std::uint16_t>(a >> (16 * (7 - k)));
  const bool mapped = (a >> 32) == 0xffff;
  const int groups = mapped ? 6 : 8;
  int best = -1, best_len = 0;
  for (int k = 0; k < groups;) {
    if (g[k] != 0) {
      ++k;
      continue;
    }
    int e = k;
    while (e < groups && g[e] == 0) ++e;
    if (e - k > best_len) best = k, best_len = e - k;
    k = e;
  }
  if (best_len < 2) best = -1;
  std::string out;
  for (int k = 0; k < groups;) {
    if (k == best) {
      out += "::";
      k += best_len;
      continue;
    }
    if (!out.empty() && out.back() != ':') out += ':';
    append_hex_group(out, g[k]);
    ++k;
  }
  if (mapped) {
    if (!out.empty() && out.back() != ':') out += ':';
    append_ipv4(out, static_cast<std::uint32_t>(a));
  }
  return out;
}

std::string ipv4_text(std::uint32_t v) {
  std::string out;
  append_ipv4(out, v);
  return out;
}

struct ParsedAddress {
  std::string canonical;
  AddressSpan span;
};

// An address or a range "addr/N" (N decimal, no leading zero), the range
// as its masked network.
std::optional<ParsedAddress> strict_address(std::string_view s) {
  std::string_view addr = s, prefix;
  bool ranged = false;
  if (const auto slash = s.find('/'); slash != std::string_view::npos) {
    addr = s.substr(0, slash);
    prefix = s.substr(slash + 1);
    ranged = true;
  }
  Address128 value = 0;
  bool v6 = false;
  if (addr.find(':') != std::string_view::npos) {
    const auto a = strict_ipv6(addr);
    if (!a) return std::nullopt;
    value = *a;
    v6 = true;
  } else {
    const auto a = strict_ipv4(addr);
    if (!a) return std::nullopt;
    value = support::mapped_ipv4(*a);
    // Four decimal parts in standard form are written one way only: the
    // text is its own standard form.
    if (!ranged) return ParsedAddress{std::string(addr), AddressSpan{value, value}};
  }
  unsigned bits = 128;
  if (ranged) {
    if (prefix.empty() || prefix.size() > 3 || (prefix.size() > 1 && prefix[0] == '0')) return std::nullopt;
    unsigned n = 0;
    for (char c : prefix) {
      if (!support::ascii_digit(c)) return std::nullopt;
      n = n * 10 + unsigned(c - '0');
    }
    if (n > (v6 ? 128u : 32u)) return std::nullopt;
    bits = v6 ? n : n + 96;
  }
  const Address128 host = bits >= 128 ? Address128{0} : (~Address128{0} >> bits);
  const AddressSpan span{value & ~host, value | host};
  std::string text = v6 ? ipv6_text(span.first) : ipv4_text(static_cast<std::uint32_t>(span.first));
  if (ranged) {
    text.push_back('/');
    support::append_decimal(text, v6 ? bits : bits - 96);
  }
  return ParsedAddress{std::move(text), span};
}

// "a::b:443": a tool that splits host and port at the last colon reaches
// a::b. The other reading of such a text, when it has one.
std::optional<AddressSpan> port_reading(std::string_view s) {
  if (s.find("::") == std::string_view::npos || s.find('/') != std::string_view::npos) return std::nullopt;
  const auto colon = s.rfind(':');
  const auto port = s.substr(colon + 1);
  if (port.empty() || port.size() > 5) return std::nullopt;
  unsigned n = 0;
  for (char c : port) {
    if (!support::ascii_digit(c)) return std::nullopt;
    n = n * 10 + unsigned(c - '0');
  }
  if (n > 65535 || colon == 0 || s[colon - 1] == ':') return std::nullopt;
  const auto host = strict_ipv6(s.substr(0, colon));
  if (!host) return std::nullopt;
  return AddressSpan{*host, *host};
}

Target address_target(TargetKind kind, ParsedAddress a, std::string_view text = {}) {
  Target t;
  t.kind = kind;
  t.canonical = std::move(a.canonical);
  t.count = support::span_size(a.span);
  std::vector<AddressSpan> direct{a.span};
  if (auto other = port_reading(text)) direct.push_back(*other);
  // No IPv6 block that carries an IPv4 address meets the IPv4-mapped one.
  const auto mapped = [](Address128 x) { return (x >> 32) == 0xffff; };
  if (direct.size() == 1 && mapped(a.span.first) && mapped(a.span.last)) {
    t.spans = std::move(direct);
    return t;
  }
  t.spans = support::with_embedded(std::move(direct));
  return t;
}

// Words that firewall and scanner tools read as every address.
bool every_address_word(std::string_view s) {
  return s == "any" || s == "any4" || s == "any6" || s == "anywhere" || s == "all";
}
constexpr std::string_view kEveryAddress = "is a word some tools read as every address";
constexpr std::string_view kAddressInside =
    "holds an address inside a name (an address is a target of its own, in standard form)";

// ---------------------------------------------------------------- names

// One LDH label (RFC 1123): 1-63 letters, digits and hyphens, no hyphen at
// either end.
bool ldh_label(std::string_view l) {
  if (l.empty() || l.size() > 63 || l.front() == '-' || l.back() == '-') return false;
  for (char c : l)
    if (!lower_alnum(c) && c != '-') return false;
  return true;
}

// Dot-separated LDH labels, at most 253 in all: each label as ldh_label
// reads it, in one pass over the name.
bool ldh_name(std::string_view s) {
  if (s.empty() || s.size() > 253) return false;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= s.size(); ++i) {
    if (i == s.size() || s[i] == '.') {
      if (i == start || i - start > 63 || s[start] == '-' || s[i - 1] == '-') return false;
      start = i + 1;
    } else if (!lower_alnum(s[i]) && s[i] != '-') {
      return false;
    }
  }
  return true;
}

// A domain of a mail form: two or more LDH labels, the last not all
// digits (no top-level domain is), so an address there is no domain.
bool mail_domain(std::string_view s) {
  if (!ldh_name(s) || s.find('.') == std::string_view::npos) return false;
  for (char c : s.substr(s.rfind('.') + 1))
    if (!support::ascii_digit(c)) return true;
  return false;
}

bool user_name(std::string_view s) {
  if (s.empty() || s.size() > 64) return false;
  if (!lower_alpha(s[0]) && s[0] != '_') return false;
  for (std::size_t i = 1; i < s.size(); ++i) {
    const char c = s[i];
    if (lower_alnum(c) || c == '_' || c == '.' || c == '-') continue;
    if (c == '$' && i + 1 == s.size()) continue;  // a machine account
    return false;
  }
  return s.back() != '.';  // "root." is read as root by some directories
}

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!support::ascii_digit(c)) return false;
  return true;
}

Target name_target(TargetKind kind, std::string canonical) {
  Target t;
  t.kind = kind;
  t.canonical = std::move(canonical);
  return t;
}

// A host name, or an address (a range too) in standard form. A word that
// some tool reads as an address but the strict reader does not is refused:
// the real tool would act on that address.
Result read_host(TargetKind kind, std::string_view s) {
  if (auto a = strict_address(s)) return address_target(kind, std::move(*a), s);
  if (!support::address_readings(s).empty()) return refuse(std::string(kLenientAddress));
  std::string_view name = s;
  if (name.size() > 1 && name.back() == '.') name.remove_suffix(1);
  if (every_address_word(name)) return refuse(std::string(kEveryAddress));
  if (!ldh_name(name)) return refuse(std::string(kNotHost));
  // No top-level domain is all digits: "1.2.3.4.5" is no host name.
  if (all_digits(name.substr(name.rfind('.') == std::string_view::npos ? 0 : name.rfind('.') + 1)))
    return refuse(std::string(kNotHost));
  return name_target(kind, std::string(name));
}

Result read_user(TargetKind kind, std::string_view s) {
  if (all_digits(s)) return refuse("is a number (a user id), not a user name");
  if (const auto at = s.find('@'); at != std::string_view::npos) {
    // name@domain, or user@host as ssh and su write it: either names the user.
    const std::string_view domain = s.substr(at + 1);
    if (user_name(s.substr(0, at)) && s.size() <= 254 &&
        (mail_domain(domain) || ldh_name(domain) || strict_address(domain)))
      return name_target(kind, std::string(s));
    return refuse("is not a user name or name@domain (an e-mail form with a host name as domain)");
  }
  if (support::ascii_digit(s[0])) return refuse("is not a user name (it starts with a digit)");
  if (!user_name(s))
    return refuse("is not a user name (a letter or '_', then letters, digits, '_', '.' or '-', at most 64)");
  return name_target(kind, std::string(s));
}

Result read_account(std::string_view s) {
  if (const auto at = s.find('@'); at != std::string_view::npos) {
    const auto local = s.substr(0, at);
    bool ok = !local.empty() && s.size() <= 254 && mail_domain(s.substr(at + 1));
    for (char c : local) ok = ok && (lower_alnum(c) || c == '.' || c == '_' || c == '+' || c == '-');
    if (!ok) return refuse("is not an account (name@domain with a host name as domain, or a user name)");
    return name_target(TargetKind::Account, std::string(s));
  }
  return read_user(TargetKind::Account, s);
}

Result read_bucket(std::string_view s) {
  bool ok = s.size() >= 3 && s.size() <= 63 && lower_alnum(s.front()) && lower_alnum(s.back()) &&
            s.find("..") == std::string_view::npos;
  for (char c : s) ok = ok && (lower_alnum(c) || c == '.' || c == '-' || c == '_');
  if (!ok)
    return refuse(
        "is not a bucket name (3 to 63 letters, digits, '.', '-' or '_', beginning and ending with a letter or "
        "digit)");
  if (strict_ipv4(s)) return refuse("is an IPv4 address, not a bucket name");
  return name_target(TargetKind::Bucket, std::string(s));
}

Result read_instance(std::string_view s) {
  // An AWS id (i- and 8 or 17 hex digits) is itself such a label.
  if (!ldh_label(s) || !lower_alpha(s[0]))
    return refuse("is not an instance name (a letter, then letters, digits and hyphens, at most 63) or id");
  return name_target(TargetKind::Instance, std::string(s));
}

Result read_namespace(std::string_view s) {
  if (!ldh_label(s))
    return refuse(
        "is not a namespace name (letters, digits and hyphens, at most 63, beginning and ending with a letter or "
        "digit)");
  return name_target(TargetKind::Namespace, std::string(s));
}

Result read_pod(std::string_view s) {
  if (!ldh_name(s))
    return refuse("is not a pod name (dot-separated labels of letters, digits and hyphens, at most 253)");
  return name_target(TargetKind::Pod, std::string(s));
}

Result read_service(std::string_view s) {
  bool ok = s.size() <= 255 && lower_alnum(s[0]);
  for (char c : s) ok = ok && (lower_alnum(c) || c == '_' || c == '.' || c == '@' || c == ':' || c == '-');
  constexpr std::string_view kSuffix = ".service";
  // "sshd" and "sshd.service" are one unit.
  if (ok && s.size() > kSuffix.size() && s.ends_with(kSuffix)) s.remove_suffix(kSuffix.size());
  if (!ok || s.empty() || s.back() == '.')
    return refuse("is not a service unit name (a letter or digit, then letters, digits, '_', '.', '@', ':' or '-')");
  return name_target(TargetKind::Service, std::string(s));
}

Result read_container(std::string_view s) {
  // A hex id of 12 to 64 digits is itself such a name.
  bool ok = s.size() <= 128 && lower_alnum(s[0]);
  for (char c : s) ok = ok && (lower_alnum(c) || c == '_' || c == '.' || c == '-');
  if (!ok) return refuse("is not a container name (a letter or digit, then letters, digits, '_', '.' or '-') or id");
  return name_target(TargetKind::Container, std::string(s));
}

Result read_name(std::string_view s) {
  bool ok = s.size() <= 255 && lower_alnum(s[0]);
  for (char c : s) {
    ok = ok && (lower_alnum(c) || c == '.' || c == '_' || c == ':' || c == '@' || c == '/' || c == '+' || c == '=' ||
                c == '-');
  }
  if (!ok)
    return refuse(
        "is not a resource name (a letter or digit, then letters, digits and '.', '_', ':', '@', '/', '+', '=', '-')");
  if (!support::address_readings(s).empty()) {
    auto a = strict_address(s);
    if (!a) return refuse(std::string(kLenientAddress));
    return address_target(TargetKind::Name, std::move(*a), s);
  }
  if (every_address_word(s)) return refuse(std::string(kEveryAddress));
  // user@host: a tool that takes it reaches the host, so an address there
  // is judged as one.
  const auto at = s.rfind('@');
  if (at != std::string_view::npos && !support::address_readings(s.substr(at + 1)).empty()) {
    auto a = strict_address(s.substr(at + 1));
    if (!a) return refuse(std::string(kLenientAddress));
    Target t = address_target(TargetKind::Name, std::move(*a), s.substr(at + 1));
    t.canonical = fmt::format("{}@{}", s.substr(0, at), t.canonical);
    return t;
  }
  // An address inside a longer name ("x/10.1.2.3:443", "any:443") is
  // where a tool that splits the name may go: a name holds none.
  for (std::size_t i = 0; i <= s.size();) {
    const auto end = std::min(s.find_first_of("/@", i), s.size());
    const std::string_view part = s.substr(i, end - i);
    if (part.find(':') != std::string_view::npos && strict_address(part)) return refuse(std::string(kAddressInside));
    // Split at ':' a word stands for every address ("any:443"); at any
    // separator an IPv4 address is one ("a-10.1.2.3"). Words are not
    // sought between hyphens: "allow-all" is a name.
    for (std::size_t k = 0; k <= part.size();) {
      const auto stop = std::min(part.find_first_of(":-+=", k), part.size());
      std::string_view piece = part.substr(k, stop - k);
      if (!piece.empty() && piece.back() == '.') piece.remove_suffix(1);
      const bool word_place = (k == 0 || part[k - 1] == ':') && (stop == part.size() || part[stop] == ':');
      if ((word_place && every_address_word(piece)) || strict_ipv4(piece))
        return refuse(std::string(kAddressInside));
      k = stop + 1;
    }
    i = end + 1;
  }
  return name_target(TargetKind::Name, std::string(s));
}

// ---------------------------------------------------------------- paths

using paths::kPathMax;

// A path is read in its standard lexical form: where the writer means it to
// lead. A tool on another host resolves it through that host's links, so
// nothing here follows this machine's; a path a tool on this machine acts
// on is judged again by the file rails, on what the kernel reaches
// (judge.h, LocalFiles).
Result read_path(std::string_view s) {
  if (s.front() != '/') return refuse("is not an absolute path");
  if (s.size() > kPathMax) return refuse(fmt::format("is longer than {} bytes", kPathMax));
  // One pass over the components: a ".." is refused; an empty one or "."
  // (past the root itself) means the path is not its own lexical form
  // (paths::lexical). Most paths are written so, and are then kept without
  // being taken apart and joined again.
  bool lexical = true;
  for (std::size_t i = 1, start = 1; i <= s.size(); ++i) {
    if (i < s.size() && s[i] != '/') continue;
    const std::string_view part = s.substr(start, i - start);
    if (part == "..") return refuse("holds a '..' component (a tool resolves it after links)");
    if (part.empty() || part == ".") lexical = false;
    start = i + 1;
  }
  std::string path = lexical || s == "/" ? std::string(s) : paths::lexical(s, "/");
  // The kernel's own aliases hold on every host: a process's view of the
  // root is the root; another process's root, working directory or open
  // files name what this text cannot tell.
  for (bool again = path.starts_with("/proc/"); again;) {  // where both aliases stand
    again = false;
    for (std::string_view alias : {"/proc/self/root", "/proc/thread-self/root"})
      if (paths::within(path, alias)) {
        path = path.size() == alias.size() ? std::string("/") : path.substr(alias.size());
        again = true;
      }
  }
  if (path.starts_with("/proc/")) {
    const std::string_view rest = std::string_view(path).substr(6);
    const std::string_view who = rest.substr(0, rest.find('/'));
    const bool process = who == "self" || who == "thread-self" ||
                         (!who.empty() && who.find_first_not_of("0123456789") == std::string_view::npos);
    if (process && who.size() < rest.size())
      return refuse("names a file through a process's view in /proc (its root, directory or open files)");
  }
  return name_target(TargetKind::Path, std::move(path));
}

// ---------------------------------------------------------------- text

// Code points no target holds: the reason names the first.
std::optional<std::string> bad_code_point(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    // ASCII answers without asking the tables: its controls, and the space
    // as its one white space that is no control; nothing else in it is
    // invisible, unassigned or private.
    if (const auto c = static_cast<unsigned char>(s[i]); c < 0x80) {
      if (c < 0x20 || c == 0x7F) return fmt::format("holds a control character (U+{:04X})", unsigned(c));
      if (c == 0x20) return fmt::format("holds white space (U+{:04X})", unsigned(c));
      ++i;
      continue;
    }
    const auto d = support::decode_utf8(s, i);
    if (!d.valid) return std::string("is not valid UTF-8");
    const auto cp = static_cast<UChar32>(d.cp);
    const auto type = u_charType(cp);
    if (type == U_CONTROL_CHAR) return fmt::format("holds a control character (U+{:04X})", unsigned(cp));
    if (u_isUWhiteSpace(cp) || type == U_SPACE_SEPARATOR)
      return fmt::format("holds white space (U+{:04X})", unsigned(cp));
    if (u_hasBinaryProperty(cp, UCHAR_DEFAULT_IGNORABLE_CODE_POINT) || type == U_FORMAT_CHAR)
      return fmt::format("holds an invisible character (U+{:04X})", unsigned(cp));
    if (type == U_UNASSIGNED || type == U_SURROGATE || type == U_PRIVATE_USE_CHAR)
      return fmt::format("holds a code point that is no character (U+{:04X})", unsigned(cp));
    i += d.length;
  }
  return std::nullopt;
}

bool has_uri_scheme(std::string_view s) {
  const auto sep = s.find("://");
  if (sep == std::string_view::npos || sep == 0) return false;
  for (char c : s.substr(0, sep))
    if (!lower_alnum(c) && c != '+' && c != '-' && c != '.') return false;
  return true;
}

}  // namespace

namespace {

// Whether the system a target names ignores case: only then may the form
// handed on be the folded one.
bool folds_case(TargetKind k) {
  return k == TargetKind::Address || k == TargetKind::Host || k == TargetKind::ScanTarget;
}

// What one pass over a text's bytes finds, each byte's marks from one
// table: whether it is plain ASCII (no control, no space), its capitals,
// and the bytes the refusals below look for.
enum Mark : unsigned {
  kNotPlain = 1,
  kCapital = 2,
  kWildcard = 4,
  kBracket = 8,
  kBackslash = 16,
  kSlash = 32,
  kColon = 64,
};
constexpr std::array<std::uint8_t, 256> kMarks = [] {
  std::array<std::uint8_t, 256> marks{};
  for (unsigned c = 0; c < 256; ++c) {
    if (c <= 0x20 || c >= 0x7F) marks[c] |= kNotPlain;
    if (c >= 'A' && c <= 'Z') marks[c] |= kCapital;
  }
  marks['*'] |= kWildcard;
  marks['?'] |= kWildcard;
  marks['['] |= kBracket;
  marks['\\'] |= kBackslash;
  marks['/'] |= kSlash;
  marks[':'] |= kColon;
  return marks;
}();

// A text that is not plain is normalised and marked again, so its first
// such byte ends the pass (and short texts are not unrolled sixteen wide).
unsigned marks_of(std::string_view s) {
  unsigned marks = 0;
  for (const char c : s) {
    marks |= kMarks[static_cast<unsigned char>(c)];
    if (marks & kNotPlain) break;
  }
  return marks;
}

// Plain ASCII (kNotPlain unmarked) is its own normal form and folds letter
// by letter, so it is read where it lies, never copied into a folded text
// first: most targets are such.
// `explain`: whether the reason of a refusal is spelt out (a list's reader
// trying a text of another kind only needs to know that it does not read).
Result read_folded(TargetKind kind, std::string_view text, unsigned marks, bool explain);

Result read_as(TargetKind kind, std::string_view text, bool explain);

// Of the `common` leading letters the written text shares with the
// standard form, how many keep their letters as written: an address is
// handed on as read; only a user part before it keeps its letters.
std::size_t as_read_after(const Target& t, std::size_t common) {
  if (t.spans.empty()) return common;
  const auto at = t.canonical.rfind('@');
  return at == std::string::npos ? 0 : std::min(common, at);
}

}  // namespace

Result read_target(TargetKind kind, std::string_view text) { return read_as(kind, text, true); }

std::optional<Target> read_target_quietly(TargetKind kind, std::string_view text) {
  auto t = read_as(kind, text, false);
  if (!t) return std::nullopt;
  return std::move(*t);
}

TargetReads::Entry& TargetReads::entry(TargetKind kind, std::string_view text) {
  if (text.size() > kMaxText) {
    spare_ = Entry{read_target(kind, text), {}, nullptr};
    return spare_;
  }
  if (slots_.empty() || (fills_ > 2 * slots_.size() && slots_.size() < kMaxSlots)) {
    slots_ = std::vector<Slot>(slots_.empty() ? kFirstSlots : 4 * slots_.size());
    fills_ = 0;
  }
  // The high bits of the product: texts that differ in a digit or two
  // (addresses, numbered hosts) spread over the pairs.
  const std::uint64_t h = (support::name_hash(text) + static_cast<std::uint64_t>(kind)) * 0x9e3779b97f4a7c15ULL;
  Slot* pair = &slots_[(h >> 40) & (slots_.size() - 2)];
  for (int i = 0; i < 2; ++i)
    if (Slot& s = pair[i]; s.used && s.kind == kind && s.text == text) {
      s.last = true;
      pair[1 - i].last = false;
      return s.entry;
    }
  // The one of the pair not found or filled last is taken over.
  Slot& s = pair[0].last ? pair[1] : pair[0];
  ++fills_;
  s.entry.read = read_target(kind, text);
  s.entry.passed_nets = nullptr;
  s.text.assign(text);
  s.kind = kind;
  s.used = true;
  pair[0].last = &s == &pair[0];
  pair[1].last = &s == &pair[1];
  return s.entry;
}

namespace {

Result read_as(TargetKind kind, std::string_view text, bool explain) {
  const unsigned marks = marks_of(text);
  auto t = read_folded(kind, text, marks, explain);
  if (!t) return t;
  t->key = t->canonical;
  if (kind == TargetKind::Path || folds_case(kind)) return t;
  // Without a capital the letters as written are the folded ones.
  if (!(marks & (kNotPlain | kCapital))) return t;
  // The letters as written: the standard form was read from the folded
  // text, so the part of it that the folded text begins with is taken
  // from the written one; an address within (user@address) stays as read.
  if (std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    // ASCII is its own normal form and folds letter by letter: compared in place.
    std::size_t common = 0;
    const std::size_t limit = std::min(t->canonical.size(), text.size());
    while (common < limit && t->canonical[common] == support::ascii_lower(text[common])) ++common;
    std::copy_n(text.begin(), as_read_after(*t, common), t->canonical.begin());
    return t;
  }
  const std::string written = support::nfkc(text);
  const std::string folded = support::fold_name(text);
  bool same = written.size() == folded.size();
  for (std::size_t i = 0; same && i < written.size(); ++i)
    same = support::ascii_lower(written[i]) == folded[i];
  if (!same) {
    // One object throughout, so that it is returned in place.
    if (written != folded) t = refuse("holds a letter whose case does not read one way");
    return t;
  }
  std::size_t common = 0;
  const std::size_t limit = std::min(t->canonical.size(), folded.size());
  while (common < limit && t->canonical[common] == folded[common]) ++common;
  t->canonical.replace(0, as_read_after(*t, common), written, 0, as_read_after(*t, common));
  return t;
}

Result read_folded(TargetKind kind, std::string_view text, unsigned marks, bool explain) {
  // The kind's words are needed only to refuse, and only when explained.
  const auto word = [kind] { return a_kind(kind); };
  const auto why = [explain](auto&& reason) { return refuse(explain ? std::string(reason()) : std::string()); };
  if (text.empty()) return refuse("is empty");
  if (text.size() > 4 * kPathMax) return refuse(fmt::format("is longer than {} bytes", 4 * kPathMax));
  const bool path = kind == TargetKind::Path;
  std::string norm;
  std::string_view s = text;
  if (marks & kNotPlain) {
    if (auto bad = bad_code_point(text)) return refuse(std::move(*bad));
    // Compatibility forms read as the plain ones; paths keep their case.
    norm = path ? support::nfkc(text) : support::fold_name(text);
    // What came out as it went in was judged just above.
    if (norm != text)
      if (auto bad = bad_code_point(norm)) return refuse(std::move(*bad));
    s = norm;
    marks = marks_of(s);
  } else if ((marks & kCapital) && !path) {
    norm = support::ascii_lowered(text);
    s = norm;
  }
  if (s.empty()) return refuse("is empty");

  // Lowering letters marks no other byte: the pass over the text found
  // what the refusals below look for.
  const bool wildcard = marks & kWildcard, bracket = marks & kBracket, backslash = marks & kBackslash,
             slash = marks & kSlash, colon = marks & kColon;
  if (colon && slash && (has_uri_scheme(s) || (!path && s.find("://") != std::string_view::npos)))
    return why([&] { return fmt::format("is a URL, not {}", word()); });
  if (colon && s.starts_with("arn:")) return why([&] { return fmt::format("is an ARN, not {}", word()); });
  if (wildcard || (path && bracket)) return refuse("holds a wildcard");
  if (backslash) return refuse("holds a backslash (a DOMAIN\\user or escaped form)");
  if (!path && s.front() == '-') return why([&] { return fmt::format("is a command-line flag, not {}", word()); });
  switch (kind) {
    case TargetKind::User:
    case TargetKind::Bucket:
    case TargetKind::Instance:
    case TargetKind::Namespace:
    case TargetKind::Pod:
    case TargetKind::Service:
    case TargetKind::Container:
    case TargetKind::Account:
      if (slash) return why([&] { return fmt::format("is a resource path (TYPE/NAME), not {} name", word()); });
      break;
    default: break;
  }
  if (!path && colon && (s.starts_with("s3:") || s.starts_with("gs:") || s.starts_with("urn:")))
    return why([&] { return fmt::format("is a URI, not {}", word()); });

  switch (kind) {
    case TargetKind::Address: {
      auto a = strict_address(s);
      if (!a) return why([] { return kNotAddress; });
      return address_target(kind, std::move(*a), s);
    }
    case TargetKind::Host:
    case TargetKind::ScanTarget: return read_host(kind, s);
    case TargetKind::User: return read_user(kind, s);
    case TargetKind::Account: return read_account(s);
    case TargetKind::Bucket: return read_bucket(s);
    case TargetKind::Instance: return read_instance(s);
    case TargetKind::Namespace: return read_namespace(s);
    case TargetKind::Pod: return read_pod(s);
    case TargetKind::Service: return read_service(s);
    case TargetKind::Container: return read_container(s);
    case TargetKind::Path: return read_path(s);
    case TargetKind::Name:
    case TargetKind::None: return read_name(s);
  }
  return read_name(s);
}

}  // namespace

std::optional<std::string> refused_wherever(std::string_view piece) {
  // A valid piece begins a character wherever it stands: a text that ends
  // a character's first bytes before it is not valid UTF-8 either.
  for (std::size_t i = 0; i < piece.size();) {
    const auto d = support::decode_utf8(piece, i);
    if (!d.valid) return std::nullopt;
    i += d.length;
  }
  return bad_code_point(piece);
}

namespace {

// The ASCII characters other than letters and digits that a kind's reader
// takes somewhere in a text (after case folding, which leaves the others
// as they are): an address's separators and prefix, a host name's hyphens
// and dots, a user's '_', '$', and a mail or address part after '@'.
std::string_view taken_by(TargetKind kind) {
  switch (kind) {
    case TargetKind::Address: return ".:/";
    case TargetKind::Host:
    case TargetKind::ScanTarget: return "-.:/";
    case TargetKind::User: return "_.-$@:/";
    case TargetKind::Account: return "_.-$@:/+";
    case TargetKind::Bucket: return ".-_";
    case TargetKind::Instance:
    case TargetKind::Namespace: return "-";
    case TargetKind::Pod: return "-.";
    case TargetKind::Service: return "_.@:-";
    case TargetKind::Container: return "_.-";
    case TargetKind::Name:
    case TargetKind::None: return "._:@/+=-";
    case TargetKind::Path: break;
  }
  return {};
}

}  // namespace

std::optional<std::string> refused_wherever_as(TargetKind kind, std::string_view piece) {
  if (auto refused = refused_wherever(piece)) return refused;
  if (kind == TargetKind::Path) return std::nullopt;
  const std::string_view taken = taken_by(kind);
  for (const char c : piece) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x21 || u > 0x7E || lower_alnum(support::ascii_lower(c)) || taken.find(c) != std::string_view::npos)
      continue;
    return fmt::format("holds '{}', which {} never holds", c, a_kind(kind));
  }
  return std::nullopt;
}

bool refused_by_some_kind(char c) {
  const auto u = static_cast<unsigned char>(c);
  // Hyphens and dots, which most names the run completes hold, are judged
  // only by the argument's own kinds (an address takes no hyphen, an
  // instance no dot).
  return u < 0x80 && !lower_alnum(support::ascii_lower(c)) && c != '-' && c != '.';
}

Result read_number_target(TargetKind kind, double n) {
  switch (kind) {
    case TargetKind::Address:
    case TargetKind::Host:
    case TargetKind::ScanTarget: return refuse("is a number, not an IPv4 or IPv6 address in standard form");
    case TargetKind::Name:
    case TargetKind::None: break;
    default: return refuse(fmt::format("is a number, not {} name", a_kind(kind)));
  }
  if (!std::isfinite(n) || n != std::floor(n)) return refuse("is not a whole number");
  // A negative id names a group or every process (kill -1).
  if (n < 0) return refuse("is a negative number");
  if (n > 9007199254740992.0) return refuse("is a number too large to name one resource exactly");
  Target t = name_target(TargetKind::Name, fmt::format("{}", static_cast<std::uint64_t>(n)));
  t.key = t.canonical;
  return t;
}

namespace {

bool has_spans(const Target& t) { return !t.spans.empty(); }

bool host_like(TargetKind k) {
  return k == TargetKind::Host || k == TargetKind::ScanTarget || k == TargetKind::Name || k == TargetKind::Address;
}

std::string_view first_label(std::string_view s) { return s.substr(0, s.find('.')); }

// A unit's service: the name without its instance and unit type.
std::string_view unit_stem(std::string_view s) {
  s = s.substr(0, s.find('@'));
  constexpr std::string_view kTypes[] = {".service", ".socket", ".timer", ".path",  ".mount", ".automount",
                                         ".swap",    ".target", ".slice", ".scope", ".device"};
  for (auto type : kTypes)
    if (s.size() > type.size() && s.ends_with(type)) return s.substr(0, s.size() - type.size());
  return s;
}

// The local part of name@domain, or the whole text.
std::string_view local_part(std::string_view s) { return s.substr(0, s.find('@')); }

}  // namespace

bool covers(const Target& target, const Target& entry) {
  if (has_spans(target) && has_spans(entry)) {
    for (const auto& a : target.spans)
      for (const auto& b : entry.spans)
        if (a.overlaps(b)) return true;
    return false;
  }
  if (has_spans(target) || has_spans(entry)) return false;  // an address against a name
  const std::string_view t = target.key, e = entry.key;
  if (t == e) return true;
  const bool t_path = target.kind == TargetKind::Path, e_path = entry.kind == TargetKind::Path;
  if (t_path || e_path) {
    if (!(t_path && e_path)) return false;
    // Below the entry, or a parent over it: removing or changing a parent
    // reaches what it holds.
    return paths::within(t, e) || paths::within(e, t);
  }
  if (target.kind == TargetKind::Pod && entry.kind == TargetKind::Pod) {
    // A workload's pods are named after it ("coredns-5d78c9869d-x2x7b"):
    // the protected name stands for them.
    return t.size() > e.size() && t.starts_with(e) && t[e.size()] == '-';
  }
  if (target.kind == TargetKind::Service && entry.kind == TargetKind::Service) {
    // sshd.socket starts sshd, sshd@1 is an instance of it: one service.
    return unit_stem(t) == unit_stem(e);
  }
  auto user_like = [](TargetKind k) { return k == TargetKind::User || k == TargetKind::Account; };
  if (user_like(target.kind) && user_like(entry.kind)) {
    // name@domain names the user `name` (and a name its own mail form).
    const bool t_mail = t.find('@') != std::string_view::npos, e_mail = e.find('@') != std::string_view::npos;
    if (t_mail != e_mail) return local_part(t) == local_part(e);
    return false;
  }
  if (host_like(target.kind) && (entry.kind == TargetKind::Host || entry.kind == TargetKind::ScanTarget)) {
    // A qualified name under the protected short name, or the short name of a
    // protected qualified one: a resolver's search list joins them.
    const bool t_short = t.find('.') == std::string_view::npos, e_short = e.find('.') == std::string_view::npos;
    if (e_short && !t_short) return first_label(t) == e;
    if (t_short && !e_short) return first_label(e) == t;
  }
  return false;
}

}  // namespace qorv::gate
