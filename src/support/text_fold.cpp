/*
 * Turns texts into forms that can be compared byte by byte, with an early return for pure ASCII.
 * normalise() replaces characters one at a time through the compiled table, then hands the result
 * to ICU to compose; fold_name() runs that pass on both sides of the case folding. No state is
 * kept between calls.
 */
#include "support/text_fold.h"

#include <algorithm>
#include <cstdint>

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "support/ascii.h"
#include "support/utf8.h"

namespace qorv::support {
namespace {

struct CompatRow {
  std::uint32_t cp;
  std::uint16_t offset;
  std::uint8_t length;
};

// Compiled in rather than asked of ICU: the static release reads no ICU data
// archive, and its built-in tables hold the canonical forms only.
#include "support/compat_table.inc"

bool ascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Binary search, so kCompatRows must be sorted by cp; an empty result means the character has no
// mapping.
std::string_view compat_of(char32_t cp) {
  const auto* end = std::end(kCompatRows);
  const auto* it = std::lower_bound(std::begin(kCompatRows), end, cp,
                                    [](const CompatRow& r, char32_t c) { return r.cp < c; });
  // lower_bound stops at the first row not below cp, which may belong to a later character.
  if (it == end || it->cp != cp) return {};
  return std::string_view(kCompatPool + it->offset, it->length);
}

// The canonical composition (ICU's built-in tables) of a valid UTF-8 text.
std::string compose(const std::string& s) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  // On failure the text is returned uncomposed.
  if (U_FAILURE(status) || !nfc) return s;
  const auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<std::int32_t>(s.size())));
  icu::UnicodeString out = nfc->normalize(u, status);
  if (U_FAILURE(status)) return s;
  std::string r;
  out.toUTF8String(r);
  return r;
}

std::string normalise(std::string_view text, bool dots) {
  if (ascii(text)) return std::string(text);
  std::string out;
  out.reserve(text.size());
  bool valid = true;
  for (std::size_t i = 0; i < text.size();) {
    const Decoded d = decode_utf8(text, i);
    if (!d.valid) {
      out.push_back(text[i]);
      valid = false;
    } else if (dots && (d.cp == 0x3002 || d.cp == 0xFF0E || d.cp == 0xFF61)) {
      out.push_back('.');
    } else if (d.cp >= 0x80) {
      // With dots, a character mapped to U+3002 becomes "." too, though the test above does not
      // name it.
      const auto mapped = compat_of(d.cp);
      if (mapped.empty())
        out.append(text.substr(i, d.length));
      else if (dots && mapped == "\u3002")
        out.push_back('.');
      else
        out.append(mapped);
    } else {
      out.push_back(text[i]);
    }
    i += d.length;
  }
  // One bad byte leaves the whole text uncomposed, since the trip through UnicodeString would turn
  // it into U+FFFD. An ASCII result has nothing to compose.
  return valid && !ascii(out) ? compose(out) : out;
}

}  // namespace

std::string nfkc(std::string_view text) { return normalise(text, false); }

std::string nfkc_dots(std::string_view text) { return normalise(text, true); }

std::string fold_case(std::string_view text) {
  if (ascii(text)) return ascii_lowered(text);
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())))
      .foldCase(U_FOLD_CASE_DEFAULT)
      .toUTF8String(out);
  return out;
}

std::string fold_name(std::string_view text) {
  // ASCII is its own normal form, folded or not: one pass lowers it.
  if (ascii(text)) return ascii_lowered(text);
  return nfkc_dots(fold_case(nfkc_dots(text)));
}

}  // namespace qorv::support
