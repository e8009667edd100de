#include "nerith/ioc.h"

#include <re2/re2.h>

#include <array>
#include <memory>
#include <string>

#include <unicode/uchar.h>

#include "stdlib/regex.h"
#include "support/ascii.h"
#include "support/utf8.h"

namespace qorv::nerith {
namespace {

struct Span {
  std::size_t start, end;
};

// RE2 has only an ASCII \b. A pattern bounded by word characters at both
// ends is wrapped instead: the character before and after it must be a
// Unicode non-word character (or the text's edge). Those characters are cut
// from the match afterwards, so no search needs RE2's slower submatch
// engines.
struct Pattern {
  IocType type;
  bool bounded;
  std::string_view body;  // the language's regex syntax
};

// Applied in this order; the order is part of the result.
constexpr std::array<Pattern, 7> kPatterns{{
    {IocType::Cve, false, R"(CVE-\d{4}-\d{4,7})"},
    {IocType::Url, false, R"(https?://[^\s<>"']+)"},
    {IocType::Sha256, true, R"([0-9a-fA-F]{64})"},
    {IocType::Md5, true, R"([0-9a-fA-F]{32})"},
    {IocType::Ipv4, true,
     R"((?:25[0-5]|2[0-4]\d|1\d{2}|[1-9]\d|\d)\.(?:25[0-5]|2[0-4]\d|1\d{2}|[1-9]\d|\d)\.(?:25[0-5]|2[0-4]\d|1\d{2}|[1-9]\d|\d)\.(?:25[0-5]|2[0-4]\d|1\d{2}|[1-9]\d|\d))"},
    {IocType::Email, false, R"([a-zA-Z0-9._%+\-]+@[a-zA-Z0-9.\-]+\.[a-zA-Z]{2,})"},
    {IocType::Domain, true, R"((?:[a-zA-Z0-9][-a-zA-Z0-9]{0,62}\.)+[a-zA-Z]{2,})"},
}};

std::unique_ptr<RE2> compile(const Pattern& p) {
  std::string text = p.bounded ? "(?:^|\\W)" + std::string(p.body) + "(?:\\W|$)" : std::string(p.body);
  RE2::Options options;
  options.set_log_errors(false);
  options.set_max_mem(64 << 20);  // room for the DFA of the bounded repeats
  return std::make_unique<RE2>(*stdlib::regex_to_re2(text), options);
}

// Compiled on first use and only read afterwards (RE2 matching is thread-safe).
const std::array<std::unique_ptr<RE2>, 7>& compiled() {
  static const auto all = [] {
    std::array<std::unique_ptr<RE2>, 7> out;
    for (std::size_t i = 0; i < kPatterns.size(); ++i) out[i] = compile(kPatterns[i]);
    return out;
  }();
  return all;
}

// Start of the code point before `pos` (the wrapped patterns read it).
std::size_t previous_char(std::string_view text, std::size_t pos) {
  return pos == 0 ? 0 : support::utf8_char_start(text, pos - 1);
}

// The language's \w: letters, marks, decimal digits, connector punctuation
// and the joiners.
bool is_word(UChar32 c) {
  if (c < 0x80) return support::ascii_word(static_cast<char>(c));
  const auto cat = U_GET_GC_MASK(c);
  return u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || (cat & (U_GC_M_MASK | U_GC_ND_MASK | U_GC_PC_MASK)) != 0 ||
         u_hasBinaryProperty(c, UCHAR_JOIN_CONTROL);
}

// A wrapped match without the boundary characters it consumed: the
// indicator itself starts and ends with a word character.
Span strip_boundaries(std::string_view text, Span s) {
  const auto first = support::decode_utf8(text, s.start);
  if (!(s.start == 0 && first.valid && is_word(static_cast<UChar32>(first.cp)))) s.start += first.length;
  const std::size_t last_at = previous_char(text, s.end);
  const auto last = support::decode_utf8(text, last_at);
  if (!(last.valid && is_word(static_cast<UChar32>(last.cp)))) s.end = last_at;
  return s;
}

// Successive non-overlapping matches, left to right.
template <class Fn>
void for_each_match(const RE2& re, bool bounded, std::string_view text, Fn&& fn) {
  const re2::StringPiece subject(text.data(), text.size());
  re2::StringPiece g;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t from = bounded ? previous_char(text, pos) : pos;
    if (!re.Match(subject, from, text.size(), RE2::UNANCHORED, &g, 1)) return;
    const auto start = static_cast<std::size_t>(g.data() - text.data());
    Span s{start, start + g.size()};
    if (bounded) s = strip_boundaries(text, s);
    fn(s);
    pos = s.end > pos ? s.end : pos + 1;  // every pattern matches at least one byte
  }
}

// Whether `s` lies inside one of `spans` (sorted, non-overlapping); `at`
// moves forward as the probes, which come in text order, do.
bool inside(const std::vector<Span>& spans, std::size_t& at, Span s) {
  while (at + 1 < spans.size() && spans[at + 1].start <= s.start) ++at;
  return at < spans.size() && spans[at].start <= s.start && s.end <= spans[at].end;
}

}  // namespace

std::vector<Ioc> extract_iocs(std::string_view text) {
  std::vector<Ioc> out;
  if (text.empty()) return out;
  const auto& res = compiled();
  std::vector<Span> urls, shas, ipv4s, emails;
  for (std::size_t i = 0; i < kPatterns.size(); ++i) {
    const Pattern& p = kPatterns[i];
    std::size_t a = 0, b = 0, c = 0;
    for_each_match(*res[i], p.bounded, text, [&](Span s) {
      switch (p.type) {
        case IocType::Url: urls.push_back(s); break;
        case IocType::Sha256: shas.push_back(s); break;
        case IocType::Ipv4: ipv4s.push_back(s); break;
        case IocType::Email: emails.push_back(s); break;
        case IocType::Md5:
          if (inside(shas, a, s)) return;
          break;
        case IocType::Domain:
          if (inside(urls, a, s) || inside(emails, b, s) || inside(ipv4s, c, s)) return;
          break;
        default: break;
      }
      out.push_back({p.type, std::string(text.substr(s.start, s.end - s.start))});
    });
  }
  return out;
}

}  // namespace qorv::nerith
