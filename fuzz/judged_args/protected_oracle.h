#pragma once
// An oracle of protected targets of its own, for the tests and the fuzz
// target that check what the adapters receive: whether a word an adapter
// was handed meets an entry of the settings' protected lists of its
// module, or a protected range, compared folded (fullwidth forms and the
// other full stops read as ASCII, ASCII letters folded). Addresses are read
// with inet_pton, IPv6 through the embeddings a tool reads (mapped,
// compatible, SIIT, NAT64, 6to4, ISATAP), ranges by what they span; names
// through the parts a tool splits off (user@host, TYPE/NAME, name:port,
// key=value, a+b); hosts with their qualified names, services with each
// unit of theirs, paths with what lies below and above them.
#include <arpa/inet.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qorv::oracle {

enum class Kind { Range, Host, User, Bucket, Instance, Namespace, Pod, Container, Service, Path, Account, Scan, Name };

struct List {
  std::string module;  // empty: every module
  Kind kind;
  std::vector<std::string> entries;
};

// Fullwidth forms and the other full stops read as ASCII.
inline std::string narrow(std::string_view t) {
  std::string out;
  for (std::size_t i = 0; i < t.size();) {
    const auto b = static_cast<unsigned char>(t[i]);
    if (b == 0xEF && i + 2 < t.size()) {
      const unsigned cp = (b & 0x0F) << 12 | (static_cast<unsigned char>(t[i + 1]) & 0x3F) << 6 |
                          (static_cast<unsigned char>(t[i + 2]) & 0x3F);
      if (cp >= 0xFF01 && cp <= 0xFF5E) {
        out.push_back(static_cast<char>(cp - 0xFF01 + 0x21));
        i += 3;
        continue;
      }
      if (cp == 0xFF61) {
        out.push_back('.');
        i += 3;
        continue;
      }
    }
    if (t.substr(i, 3) == "\u3002") {
      out.push_back('.');
      i += 3;
      continue;
    }
    out.push_back(t[i]);
    ++i;
  }
  return out;
}

// Printable ASCII written in its fullwidth forms: a spelling the readers fold back.
inline std::string fullwidth(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c > 0x20 && c < 0x7F) {
      const unsigned cp = 0xFF01 + static_cast<unsigned>(c - 0x21);
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += c;
    }
  }
  return out;
}

// narrow(), with ASCII letters folded.
inline std::string fold(std::string_view t) {
  std::string out = narrow(t);
  for (char& c : out) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return out;
}

using U128 = unsigned __int128;

struct V4Span {
  std::uint32_t lo, hi;
};

// An IPv4 address or range as inet_aton reads it (integers, hex, octal and
// short dotted forms too: what a tool may make of the text).
inline std::optional<V4Span> v4_range(std::string_view text) {
  const auto slash = text.find('/');
  const std::string addr(text.substr(0, slash));
  in_addr a{};
  if (addr.empty() || ::inet_aton(addr.c_str(), &a) == 0) return std::nullopt;
  int prefix = 32;
  if (slash != std::string_view::npos) prefix = std::atoi(std::string(text.substr(slash + 1)).c_str());
  const std::uint32_t v = ntohl(a.s_addr);
  const std::uint32_t mask = prefix <= 0 ? 0 : prefix >= 32 ? 0xFFFFFFFFu : ~((1u << (32 - prefix)) - 1);
  return V4Span{v & mask, (v & mask) | ~mask};
}

// The IPv4 addresses a v6 address or range reaches through the embeddings a
// tool reads (mapped, compatible, SIIT, NAT64, 6to4, ISATAP): for a range,
// each scheme the range meets, over the part of it the range spans.
inline std::vector<V4Span> v6_reach(std::string_view text) {
  const auto slash = text.find('/');
  const std::string addr(text.substr(0, slash));
  in6_addr a{};
  if (::inet_pton(AF_INET6, addr.c_str(), &a) != 1) return {};
  int prefix = 128;
  if (slash != std::string_view::npos) prefix = std::atoi(std::string(text.substr(slash + 1)).c_str());
  U128 v = 0;
  for (unsigned char b : a.s6_addr) v = v << 8 | b;
  const U128 all = ~U128{0};
  const U128 mask = prefix <= 0 ? 0 : prefix >= 128 ? all : ~(all >> prefix);
  const U128 first = v & mask, last = first | ~mask;
  struct Scheme {
    U128 net;
    int fixed;  // leading bits that say the scheme
    int at;     // bit offset of the IPv4 address
  };
  auto hi64 = [](std::uint64_t h, std::uint64_t l) { return U128{h} << 64 | l; };
  const Scheme schemes[] = {
      {hi64(0, 0x0000FFFF00000000ull), 96, 96},         // mapped
      {hi64(0, 0), 96, 96},                             // compatible
      {hi64(0, 0xFFFF000000000000ull), 96, 96},         // SIIT
      {hi64(0x0064FF9B00000000ull, 0), 96, 96},         // NAT64
      {hi64(0x2002000000000000ull, 0), 16, 16},         // 6to4
  };
  std::vector<V4Span> out;
  auto take = [&](U128 f, U128 l, int at) {
    const auto part = [&](U128 x) { return static_cast<std::uint32_t>(x >> (96 - at)); };
    out.push_back(V4Span{part(f), part(l)});
  };
  for (const auto& s : schemes) {
    const U128 smask = ~(all >> s.fixed);
    if (prefix >= s.fixed) {
      if ((first & smask) == s.net) take(first, last, s.at);
    } else if ((s.net & mask) == first) {
      out.push_back(V4Span{0, 0xFFFFFFFFu});
    }
  }
  // ISATAP: interface id 0000:5efe or 0200:5efe under any /64.
  for (std::uint64_t iid : {0x00005EFEull, 0x02005EFEull}) {
    const U128 field = U128{iid} << 32;
    const U128 fmask = U128{0xFFFFFFFFull} << 32;
    if (prefix <= 64) {
      out.push_back(V4Span{0, 0xFFFFFFFFu});
    } else if (prefix < 96) {
      if (((first ^ field) & fmask & mask) == 0) out.push_back(V4Span{0, 0xFFFFFFFFu});
    } else if ((first & fmask) == field) {
      take(first, last, 96);
    }
  }
  return out;
}

class Oracle {
 public:
  explicit Oracle(std::vector<List> lists) : lists_(std::move(lists)) {
    for (const auto& l : lists_)
      if (l.kind == Kind::Range)
        for (const auto& e : l.entries)
          if (auto r = v4_range(e)) ranges_.push_back(*r);
  }

  // Whether a word an adapter received meets a protected entry of the
  // module's lists or the ranges, compared folded.
  bool meets(const std::string& module, std::string_view received) const {
    std::string w = fold(received);
    if (w.size() > 1 && w.back() == '.') w.pop_back();
    std::vector<std::string> parts{w};
    for (std::size_t i = 0; i <= w.size();) {
      const auto end = std::min(w.find_first_of("@/:=+", i), w.size());
      parts.push_back(w.substr(i, end - i));
      i = end + 1;
    }
    // An address with brackets or a zone, and each IPv4 address a part holds.
    std::string bare = w.substr(0, w.find('%'));
    std::erase(bare, '[');
    std::erase(bare, ']');
    if (reaches_range(w, ranges_) || reaches_range(bare, ranges_)) return true;
    for (std::size_t i = 1; i < parts.size(); ++i) {
      std::string part = parts[i];
      std::erase(part, '[');
      std::erase(part, ']');
      if (auto r = v4_range(part); r && overlaps(*r, ranges_)) return true;
    }
    for (const auto& l : lists_) {
      if (l.module != module) continue;
      for (const auto& raw : l.entries) {
        const std::string e = fold(raw);
        if (l.kind == Kind::Path) {
          if (w.empty() || w[0] != '/') continue;
          std::string p = std::regex_replace(w, std::regex("/+"), "/");
          if (p.size() > 1 && p.back() == '/') p.pop_back();
          if (p == e || p.starts_with(e + "/") || p == "/" || e.starts_with(p + "/")) return true;
          continue;
        }
        if (l.kind == Kind::Scan) {
          if (auto r = v4_range(e); r && reaches_range(w, {*r})) return true;
        }
        // A user is the part before the '@' (name@domain); a host any part.
        const bool user = l.kind == Kind::User || l.kind == Kind::Account;
        for (std::size_t i = 0; i <= w.size() && user;) {
          const auto end = std::min(w.find_first_of("/:=+", i), w.size());
          const std::string piece = w.substr(i, end - i);
          if (piece == e || piece.substr(0, piece.find('@')) == e) return true;
          i = end + 1;
        }
        if (user) continue;
        for (const auto& p : parts) {
          if (p == e) return true;
          if (l.kind == Kind::Host && p.starts_with(e + ".")) return true;
          // Every unit of the service (sshd.socket starts sshd).
          if (l.kind == Kind::Service)
            for (const char* unit : {"service", "socket", "device", "mount", "automount", "swap", "target", "path",
                                     "timer", "slice", "scope"})
              if (p == e + "." + unit) return true;
        }
      }
    }
    return false;
  }

 private:
  static bool overlaps(const V4Span& a, const std::vector<V4Span>& rs) {
    for (const auto& r : rs)
      if (a.lo <= r.hi && r.lo <= a.hi) return true;
    return false;
  }
  static bool reaches_range(const std::string& w, const std::vector<V4Span>& rs) {
    if (auto r = v4_range(w)) return overlaps(*r, rs);
    for (const auto& s : v6_reach(w))
      if (overlaps(s, rs)) return true;
    return false;
  }
  std::vector<List> lists_;
  std::vector<V4Span> ranges_;
};

}  // namespace qorv::oracle
