#include "stdlib/text_algorithms.h"

#include <cstdint>

#include <optional>

#include <unordered_map>

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <cstring>
#include <numeric>

#include "support/utf8.h"

namespace qorv::stdlib {
namespace {

using support::decode_utf8;

bool is_white_space(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE); }

bool is_alphanumeric(char32_t c) {
  const auto cp = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(cp, UCHAR_ALPHABETIC)) return true;
  const auto type = u_charType(cp);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

enum class CaseKind { Upper, Lower };

void append_case_mapped(std::string& out, std::string_view text, CaseKind kind) {
  // ICU takes 32-bit lengths: map a giant text in pieces cut between characters.
  constexpr std::size_t kPiece = std::size_t{1} << 30;
  while (text.size() > kPiece) {
    const std::size_t cut = support::utf8_char_start(text, kPiece);
    append_case_mapped(out, text.substr(0, cut), kind);
    text.remove_prefix(cut);
  }
  icu::StringByteSink<std::string> sink(&out);
  UErrorCode status = U_ZERO_ERROR;
  const icu::StringPiece src(text.data(), static_cast<int32_t>(text.size()));
  if (kind == CaseKind::Upper)
    icu::CaseMap::utf8ToUpper("", 0, src, sink, nullptr, status);
  else
    icu::CaseMap::utf8ToLower("", 0, src, sink, nullptr, status);
  if (U_FAILURE(status)) out.append(text);  // mapping cannot fail on UTF-8 input; keep the text if it does
}

std::string case_mapped(std::string_view text, CaseKind kind) {
  std::string out;
  out.reserve(text.size());
  append_case_mapped(out, text, kind);
  return out;
}

// Scalar values of a text; an invalid byte gets a value of its own above
// U+10FFFF so two different bad bytes never compare equal.
std::vector<char32_t> code_points(std::string_view s) {
  std::vector<char32_t> out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    auto d = decode_utf8(s, i);
    out.push_back(d.valid ? d.cp : 0x110000 + static_cast<unsigned char>(s[i]));
    i += d.length;
  }
  return out;
}

}  // namespace

std::size_t str_len(std::string_view text) { return support::utf8_length(text); }

std::string str_upper(std::string_view text) { return case_mapped(text, CaseKind::Upper); }
std::string str_lower(std::string_view text) { return case_mapped(text, CaseKind::Lower); }

std::string_view str_trim(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    auto d = decode_utf8(text, begin);
    if (!d.valid || !is_white_space(d.cp)) break;
    begin += d.length;
  }
  // Scan forward once, remembering where the last non-white character ends.
  std::size_t end = begin;
  for (std::size_t i = begin; i < text.size();) {
    auto d = decode_utf8(text, i);
    i += d.length;
    if (!d.valid || !is_white_space(d.cp)) end = i;
  }
  return text.substr(begin, end - begin);
}

// The first place at or after `pos` where `needle` (not empty) starts, or
// npos. The C library's memmem is linear in the text whatever the needle
// (the two-way search); a plain find compares the needle again at each
// place where its first byte occurs, which is O(n·m) for a long needle that
// almost matches everywhere.
static std::size_t find_from(std::string_view text, std::string_view needle, std::size_t pos) {
  if (pos > text.size() || needle.size() > text.size() - pos) return std::string_view::npos;
  const void* hit = ::memmem(text.data() + pos, text.size() - pos, needle.data(), needle.size());
  return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - text.data()) : std::string_view::npos;
}

bool str_contains(std::string_view text, std::string_view needle) {
  return needle.empty() || find_from(text, needle, 0) != std::string_view::npos;
}
bool str_starts_with(std::string_view text, std::string_view prefix) { return text.starts_with(prefix); }
bool str_ends_with(std::string_view text, std::string_view suffix) { return text.ends_with(suffix); }

namespace {
// How much a paced builder writes between two looks at its pace.
constexpr std::size_t kPaceBytes = std::size_t{4} << 20;

// Appends `piece` a step at a time, asking `pace` at each step.
bool append_paced(std::string& out, std::string_view piece, std::size_t& check_at, const Pace& pace) {
  while (out.size() + piece.size() >= check_at) {
    const std::size_t part = check_at > out.size() ? check_at - out.size() : 0;
    out.append(piece.substr(0, part));
    piece.remove_prefix(part);
    check_at = out.size() + kPaceBytes;
    if (!pace()) return false;
  }
  out.append(piece);
  return true;
}
}  // namespace

std::optional<std::string> str_replace(std::string_view text, std::string_view from, std::string_view to,
                                       const Pace& pace) {
  std::string out;
  std::size_t check_at = kPaceBytes;
  const auto put = [&](std::string_view a, std::string_view b) {
    return append_paced(out, a, check_at, pace) && append_paced(out, b, check_at, pace);
  };
  if (from.empty()) {
    out.reserve(text.size() + (text.size() + 1) * to.size());
    for (std::size_t i = 0; i < text.size();) {
      const unsigned n = decode_utf8(text, i).length;
      if (!put(to, text.substr(i, n))) return std::nullopt;
      i += n;
    }
    out.append(to);
    return out;
  }
  out.reserve(text.size());
  std::size_t pos = 0;
  for (std::size_t hit; (hit = find_from(text, from, pos)) != std::string_view::npos; pos = hit + from.size())
    if (!put(text.substr(pos, hit - pos), to)) return std::nullopt;
  if (!append_paced(out, text.substr(pos), check_at, pace)) return std::nullopt;
  return out;
}

std::string str_replace(std::string_view text, std::string_view from, std::string_view to) {
  return *str_replace(text, from, to, Pace{});
}

std::optional<std::vector<std::string>> str_split(std::string_view text, std::string_view sep, const Pace& pace) {
  std::vector<std::string> out;
  // Each piece is a block of its own (past the short ones held inline):
  // the text read so far stands for the memory built.
  std::size_t check_at = kPaceBytes;
  const auto put = [&](std::string_view piece, std::size_t read) {
    out.emplace_back(piece);
    if (read < check_at) return true;
    check_at = read + kPaceBytes;
    return pace();
  };
  if (sep.empty()) {
    for (std::size_t i = 0; i < text.size();) {
      const unsigned n = decode_utf8(text, i).length;
      // A piece per character: some 40 bytes each.
      if (!put(text.substr(i, n), i * 40)) return std::nullopt;
      i += n;
    }
    return out;
  }
  std::size_t pos = 0;
  for (std::size_t hit; (hit = find_from(text, sep, pos)) != std::string_view::npos; pos = hit + sep.size())
    if (!put(text.substr(pos, hit - pos), hit + out.size() * 40)) return std::nullopt;
  out.emplace_back(text.substr(pos));
  return out;
}

std::vector<std::string> str_split(std::string_view text, std::string_view sep) {
  return *str_split(text, sep, Pace{});
}

std::string mask_secret(std::string_view text) { return text.empty() ? std::string() : std::string("****"); }

std::string text_slug(std::string_view text) {
  const std::string lower = str_lower(text);
  std::string out;
  out.reserve(lower.size());
  bool hyphen = false;
  for (std::size_t i = 0; i < lower.size();) {
    auto d = decode_utf8(lower, i);
    i += d.length;
    const char32_t c = d.cp;
    if (d.valid && ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) {
      out.push_back(static_cast<char>(c));
      hyphen = false;
    } else if (d.valid && (c == '-' || c == '_' || is_white_space(c))) {
      if (!hyphen) out.push_back('-');
      hyphen = true;
    }
  }
  const auto first = out.find_first_not_of('-');
  if (first == std::string::npos) return {};
  const auto last = out.find_last_not_of('-');
  return out.substr(first, last - first + 1);
}

std::string text_titlecase(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool word_start = true;
  for (std::size_t i = 0; i < text.size();) {
    auto d = decode_utf8(text, i);
    const std::string_view ch = text.substr(i, d.length);
    i += d.length;
    if (d.valid && is_alphanumeric(d.cp)) {
      if (word_start)
        append_case_mapped(out, ch, CaseKind::Upper);
      else
        out.append(ch);
      word_start = false;
    } else {
      out.append(ch);
      word_start = true;
    }
  }
  return out;
}

std::optional<std::size_t> text_levenshtein(std::string_view a, std::string_view b, const Pace& pace) {
  auto x = code_points(a), y = code_points(b);
  if (x.size() < y.size()) std::swap(x, y);  // x: the rows, in bands of 64
  if (y.empty()) return x.size();
  // Characters as small numbers, so each band's match masks sit in a table.
  std::unordered_map<char32_t, std::uint32_t> ids;
  std::vector<std::uint32_t> xs(x.size()), ys(y.size());
  auto id_of = [&](char32_t c) { return ids.try_emplace(c, static_cast<std::uint32_t>(ids.size())).first->second; };
  for (std::size_t i = 0; i < x.size(); ++i) xs[i] = id_of(x[i]);
  for (std::size_t j = 0; j < y.size(); ++j) ys[j] = id_of(y[j]);
  std::vector<std::uint64_t> peq(ids.size(), 0);
  // The table's bit-parallel form (Myers, in bands of 64 rows): each band
  // walks every column with its vertical differences in two words, and
  // hands the horizontal difference under its last row to the next band.
  // hin[j]: that difference for column j, +1 above the first band.
  std::vector<std::int8_t> h(y.size(), 1);
  std::size_t score = 0;
  for (std::size_t top = 0; top < x.size(); top += 64) {
    if (!pace()) return std::nullopt;
    const std::size_t rows = std::min<std::size_t>(64, x.size() - top);
    for (std::size_t r = 0; r < rows; ++r) peq[xs[top + r]] |= std::uint64_t{1} << r;
    const std::uint64_t high = std::uint64_t{1} << (rows - 1);
    std::uint64_t pv = ~std::uint64_t{0}, mv = 0;
    score = top + rows;  // the band's last row in column 0
    for (std::size_t j = 0; j < y.size(); ++j) {
      std::uint64_t eq = peq[ys[j]];
      const int hin = h[j];
      const std::uint64_t xv = eq | mv;
      if (hin < 0) eq |= 1;
      const std::uint64_t xh = (((eq & pv) + pv) ^ pv) | eq;
      std::uint64_t ph = mv | ~(xh | pv);
      std::uint64_t mh = pv & xh;
      int hout = 0;
      if (ph & high) hout = 1;
      else if (mh & high) hout = -1;
      ph <<= 1;
      mh <<= 1;
      if (hin < 0) mh |= 1;
      else if (hin > 0) ph |= 1;
      pv = mh | ~(xv | ph);
      mv = ph & xv;
      h[j] = static_cast<std::int8_t>(hout);
      score = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(score) + hout);
    }
    for (std::size_t r = 0; r < rows; ++r) peq[xs[top + r]] = 0;
  }
  return score;
}

std::size_t text_levenshtein(std::string_view a, std::string_view b) { return *text_levenshtein(a, b, Pace{}); }

}  // namespace qorv::stdlib
