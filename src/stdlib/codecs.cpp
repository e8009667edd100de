/*
 * Converts texts to and from hex, base 32, base 58, base 64, percent-encoding and HTML entities,
 * with strings as plain byte carriers. The hex, base 32, base 58 and percent decoders that return
 * text collect raw bytes first and finish in valid_or_empty, so bytes that are not UTF-8 end as an
 * empty text. The ASCII and UTF-16 variants change the character encoding and leave the base 64
 * step to the shared functions. Nothing is kept between calls. Only the base 58 pair consults a
 * pace, because its work grows with the square of the length.
 */
#include "stdlib/codecs.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "support/utf8.h"
#include "support/ascii.h"

namespace qorv::stdlib {
namespace {

constexpr std::string_view kBase32 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
constexpr std::string_view kBase58 = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
constexpr std::string_view kBase64 =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Reverse table for an alphabet: -1 for bytes outside it.
constexpr std::array<std::int8_t, 256> reverse_table(std::string_view alphabet) {
  std::array<std::int8_t, 256> t{};
  // Zero is the value of an alphabet's first character, so unused slots need a negative mark
  // instead of the default.
  t.fill(-1);
  for (std::size_t i = 0; i < alphabet.size(); ++i)
    t[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
  return t;
}
constexpr auto kBase58Rev = reverse_table(kBase58);
constexpr auto kBase64Rev = reverse_table(kBase64);

using support::hex_value;

bool is_white_space_listed(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// Trims Unicode White_Space from both ends, in one forward pass.
std::string_view trim_white(std::string_view s) {
  // start at s.size() means no content seen yet, and end follows the last content character. For "
  // ab " they become 1 and 3. A text of blanks only leaves start above end and gives an empty
  // view. Invalid bytes count as content.
  std::size_t start = s.size(), end = 0;
  for (std::size_t i = 0; i < s.size();) {
    auto d = support::decode_utf8(s, i);
    if (!d.valid || !is_white_space_listed(d.cp)) {
      if (start == s.size()) start = i;
      end = i + d.length;
    }
    i += d.length;
  }
  return start < end ? s.substr(start, end - start) : std::string_view();
}

// Failure, invalid UTF-8 and a truly empty result all look the same to the caller.
std::string valid_or_empty(std::optional<std::string> bytes) {
  if (!bytes || !is_valid_utf8(*bytes)) return {};
  return std::move(*bytes);
}

// The search resumes behind each match in the source, so inserted text is not scanned again in the
// same pass. from must not be empty: an empty match would never advance pos.
std::string replace_all(std::string_view s, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(s.size());
  std::size_t pos = 0;
  for (std::size_t hit; (hit = s.find(from, pos)) != std::string_view::npos; pos = hit + from.size()) {
    out.append(s, pos, hit - pos);
    out.append(to);
  }
  out.append(s, pos);
  return out;
}

}  // namespace

bool is_valid_utf8(std::string_view s) { return support::is_valid_utf8(s); }

std::string lossy_utf8(std::string_view s) { return support::lossy_utf8(s); }

std::string hex_encode(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (unsigned char b : text) {
    out.push_back(support::kHexLower[b >> 4]);
    out.push_back(support::kHexLower[b & 0xF]);
  }
  return out;
}

std::optional<std::string> hex_decode_to_bytes(std::string_view text) {
  // Blanks are dropped at the ends only; one between digits makes the decoding fail. Blank input
  // is not a failure and gives an empty string.
  std::string_view s = trim_white(text);
  if (s.size() % 2 != 0) return std::nullopt;
  std::string out;
  out.reserve(s.size() / 2);
  for (std::size_t i = 0; i < s.size(); i += 2) {
    int hi = hex_value(s[i]), lo = hex_value(s[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<char>((hi << 4) | lo));
  }
  return out;
}

std::string hex_decode(std::string_view text) { return valid_or_empty(hex_decode_to_bytes(text)); }

std::string base32_encode(std::string_view text) {
  std::string out;
  out.reserve((text.size() * 8 + 4) / 5);
  std::uint32_t bits = 0;
  int pending = 0;
  for (unsigned char b : text) {
    // Old bits fall off the top of the 32-bit word harmlessly: at most 4 unread bits wait when 8
    // more arrive.
    bits = (bits << 8) | b;
    pending += 8;
    while (pending >= 5) {
      pending -= 5;
      out.push_back(kBase32[(bits >> pending) & 0x1F]);
    }
  }
  // The last 1 to 4 bits are filled with zeros on the right, and no "=" padding is written: "f"
  // (0x66) splits into 01100 and 11000 and becomes "MY".
  if (pending > 0) out.push_back(kBase32[(bits << (5 - pending)) & 0x1F]);
  return out;
}

std::string base32_decode(std::string_view text) {
  std::string out;
  std::uint32_t bits = 0;
  int pending = 0;
  for (char c : text) {
    int v;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    else if (c >= 'a' && c <= 'z') v = c - 'a';
    else if (c >= '2' && c <= '7') v = c - '2' + 26;
    else continue;  // padding, blanks and foreign characters are skipped
    bits = (bits << 5) | static_cast<std::uint32_t>(v);
    pending += 5;
    // Bits left over at the end are dropped: the two characters of "MY" carry 10 bits, giving one
    // byte and 2 unused bits.
    if (pending >= 8) {
      pending -= 8;
      out.push_back(static_cast<char>((bits >> pending) & 0xFF));
    }
  }
  return valid_or_empty(std::move(out));
}

// Base 58 is a change of base of one big number: quadratic in its length.
// The number is held in limbs of several digits each, so a step does the
// work of many, and the pace is asked between groups of steps.
namespace {
constexpr std::uint64_t k58To5 = 58ull * 58 * 58 * 58 * 58;  // below 2^30
// The pace is asked at every 64th group, so a shorter input finishes without asking.
constexpr std::size_t kGroupsPerLook = 64;
}  // namespace

std::optional<std::string> base58_encode(std::string_view text, const Pace& pace) {
  // Leading zero bytes do not change the number's value, so they are counted here and written as
  // one "1" each: a zero byte followed by "a" gives "12g", where 97 = 1 * 58 + 39 supplies "2g".
  std::size_t zeros = 0;
  while (zeros < text.size() && text[zeros] == '\0') ++zeros;
  // Limbs of five base-58 digits, least significant first; the bytes go in
  // three at a time.
  std::vector<std::uint32_t> limbs;
  // A byte needs about 1.37 base-58 digits; 138/100 rounds that up, and five digits share a limb.
  limbs.reserve((text.size() - zeros) * 138 / 500 + 2);
  std::size_t groups = 0;
  for (std::size_t i = zeros; i < text.size(); i += 3) {
    if (++groups % kGroupsPerLook == 0 && !pace()) return std::nullopt;
    const std::size_t k = std::min<std::size_t>(3, text.size() - i);
    std::uint64_t carry = 0;
    for (std::size_t j = 0; j < k; ++j) carry = (carry << 8) | static_cast<unsigned char>(text[i + j]);
    // A last group of one or two bytes must multiply the number by 2^8 or 2^16 only; a fixed shift
    // of 24 would append zero bytes.
    const unsigned shift = static_cast<unsigned>(8 * k);
    for (auto& limb : limbs) {
      // Limbs stay below 2^30, so shifted by at most 24 bits plus the carry they fit easily in 64
      // bits.
      carry += static_cast<std::uint64_t>(limb) << shift;
      limb = static_cast<std::uint32_t>(carry % k58To5);
      carry /= k58To5;
    }
    while (carry > 0) {
      limbs.push_back(static_cast<std::uint32_t>(carry % k58To5));
      carry /= k58To5;
    }
  }
  std::vector<std::uint8_t> digits;  // least significant first
  digits.reserve(limbs.size() * 5);
  // Each limb yields exactly five digits, inner zeros included. Only the top limb can add surplus
  // zeros, which the next loop removes.
  for (std::uint32_t limb : limbs)
    for (int d = 0; d < 5; ++d, limb /= 58) digits.push_back(static_cast<std::uint8_t>(limb % 58));
  while (!digits.empty() && digits.back() == 0) digits.pop_back();
  std::string out(zeros, '1');
  out.reserve(zeros + digits.size());
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) out.push_back(kBase58[*it]);
  return out;
}

std::optional<std::string> base58_decode(std::string_view text, const Pace& pace) {
  // The value in 32-bit limbs, least significant first; the digits go in
  // five at a time. Characters outside the alphabet are skipped.
  std::vector<std::uint32_t> limbs;
  // scale is 58 to the number of digits waiting in group, so a short last group still multiplies
  // the limbs by the right power.
  std::uint64_t group = 0, scale = 1;
  std::size_t groups = 0;
  auto add_group = [&] {
    std::uint64_t carry = group;
    for (auto& limb : limbs) {
      carry += static_cast<std::uint64_t>(limb) * scale;
      limb = static_cast<std::uint32_t>(carry);
      carry >>= 32;
    }
    // One push is enough: scale does not exceed k58To5, so the final carry fits in 32 bits.
    if (carry > 0) limbs.push_back(static_cast<std::uint32_t>(carry));
    group = 0;
    scale = 1;
  };
  for (char c : text) {
    const int v = kBase58Rev[static_cast<unsigned char>(c)];
    if (v < 0) continue;
    group = group * 58 + static_cast<std::uint64_t>(v);
    scale *= 58;
    if (scale == k58To5) {
      if (++groups % kGroupsPerLook == 0 && !pace()) return std::nullopt;
      add_group();
    }
  }
  if (scale > 1) add_group();
  // The value's bytes, most significant first; zero is one zero byte.
  std::string out;
  out.reserve(limbs.size() * 4 + 1);
  for (auto it = limbs.rbegin(); it != limbs.rend(); ++it)
    for (int shift = 24; shift >= 0; shift -= 8) {
      const auto byte = static_cast<char>((*it >> shift) & 0xFF);
      // Skips zero bytes only until the first other byte is written; zeros inside the value are
      // kept.
      if (out.empty() && byte == 0) continue;
      out.push_back(byte);
    }
  if (out.empty()) out.push_back('\0');
  return valid_or_empty(std::move(out));
}

// The dereference relies on a default-made Pace letting the work run to its end, since a stop is
// the only way to get nothing.
std::string base58_encode(std::string_view text) { return *base58_encode(text, Pace{}); }
std::string base58_decode(std::string_view text) { return *base58_decode(text, Pace{}); }

std::string base64_encode_bytes(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  auto at = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[k])); };
  for (; i + 3 <= bytes.size(); i += 3) {
    std::uint32_t n = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
    out.push_back(kBase64[(n >> 18) & 63]);
    out.push_back(kBase64[(n >> 12) & 63]);
    out.push_back(kBase64[(n >> 6) & 63]);
    out.push_back(kBase64[n & 63]);
  }
  std::size_t rest = bytes.size() - i;
  // One byte left fills two characters, "f" giving "Zg=="; two bytes fill three, "Ma" giving
  // "TWE=". The unused low bits are zero.
  if (rest == 1) {
    std::uint32_t n = at(i) << 16;
    out.push_back(kBase64[(n >> 18) & 63]);
    out.push_back(kBase64[(n >> 12) & 63]);
    out.append("==");
  } else if (rest == 2) {
    std::uint32_t n = (at(i) << 16) | (at(i + 1) << 8);
    out.push_back(kBase64[(n >> 18) & 63]);
    out.push_back(kBase64[(n >> 12) & 63]);
    out.push_back(kBase64[(n >> 6) & 63]);
    out.push_back('=');
  }
  return out;
}

std::string base64_encode(std::string_view text) { return base64_encode_bytes(text); }

std::optional<std::string> base64_decode_to_string(std::string_view text) {
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  // Padding is already stripped, so it is optional. An "=" further inside is outside the alphabet
  // and makes the decoding fail.
  std::size_t usable = text.size();
  if (usable % 4 == 1) --usable;  // a lone final character carries no whole byte
  std::string out;
  out.reserve(usable / 4 * 3 + 2);
  std::uint32_t acc = 0;
  int pending = 0;
  for (std::size_t i = 0; i < usable; ++i) {
    int v = kBase64Rev[static_cast<unsigned char>(text[i])];
    if (v < 0) return std::nullopt;
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    pending += 6;
    if (pending >= 8) {
      pending -= 8;
      out.push_back(static_cast<char>((acc >> pending) & 0xFF));
    }
  }
  // Nothing here means undecodable, while an empty input gives an empty string; base64_decode
  // merges the two.
  if (!is_valid_utf8(out)) return std::nullopt;
  return out;
}

std::optional<std::string> base64_decode_to_bytes(std::string_view text) {
  return base64_decode_to_string(text);
}

std::string base64_decode(std::string_view text) {
  return base64_decode_to_string(text).value_or(std::string());
}

std::string utf8_decode_b64(std::string_view text) { return base64_decode(text); }

std::string ascii_encode_b64(std::string_view text) {
  std::string ascii;
  ascii.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    auto d = support::decode_utf8(text, i);
    // One question mark stands for each decoded character, however many bytes it had.
    ascii.push_back(d.cp < 0x80 ? static_cast<char>(d.cp) : '?');
    i += d.length;
  }
  return base64_encode_bytes(ascii);
}

std::string ascii_decode_b64(std::string_view text) {
  std::string s = base64_decode(text);
  // Works on bytes, so a decoded two-byte character becomes two question marks.
  for (char& c : s)
    if (static_cast<unsigned char>(c) >= 0x80) c = '?';
  return s;
}

std::string utf16_encode_b64(std::string_view text) {
  std::string units;
  units.reserve(text.size() * 2);
  // Units are written low byte first, with no byte order mark.
  auto put = [&](std::uint32_t u) {
    units.push_back(static_cast<char>(u & 0xFF));
    units.push_back(static_cast<char>(u >> 8));
  };
  for (std::size_t i = 0; i < text.size();) {
    auto d = support::decode_utf8(text, i);
    std::uint32_t cp = d.cp;
    if (cp >= 0x10000) {
      // Above U+FFFF the value less 0x10000 is split into two 10-bit halves: U+1F600 leaves
      // 0xF600, which gives 0xD83D and 0xDE00.
      cp -= 0x10000;
      put(0xD800 + (cp >> 10));
      put(0xDC00 + (cp & 0x3FF));
    } else {
      put(cp);
    }
    i += d.length;
  }
  return base64_encode_bytes(units);
}

std::string utf16_decode_b64(std::string_view text) {
  auto bytes = base64_decode_to_string(text);
  if (!bytes) return {};
  std::string out;
  const std::string& b = *bytes;
  // An odd last byte is ignored by the division.
  std::size_t n = b.size() / 2;
  auto unit = [&](std::size_t k) -> std::uint32_t {
    return static_cast<unsigned char>(b[2 * k]) | (static_cast<std::uint32_t>(static_cast<unsigned char>(b[2 * k + 1])) << 8);
  };
  for (std::size_t k = 0; k < n; ++k) {
    std::uint32_t u = unit(k);
    if (u >= 0xD800 && u <= 0xDBFF) {
      // A surrogate without its partner voids the whole result, including what was decoded before
      // it.
      if (k + 1 >= n) return {};
      std::uint32_t lo = unit(k + 1);
      if (lo < 0xDC00 || lo > 0xDFFF) return {};
      support::append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
      // The low half was consumed with the high one; read again, it would count as unpaired.
      ++k;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      return {};
    } else {
      support::append_utf8(out, u);
    }
  }
  return out;
}

std::string url_encode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Works byte by byte, so a character of several bytes becomes several escapes; a blank becomes
  // %20, not "+".
  for (unsigned char b : text) {
    bool plain = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
                 b == '-' || b == '.' || b == '_' || b == '~';
    if (plain) {
      out.push_back(static_cast<char>(b));
    } else {
      out.push_back('%');
      out.push_back(support::kHexUpper[b >> 4]);
      out.push_back(support::kHexUpper[b & 0xF]);
    }
  }
  return out;
}

std::string url_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both hex digits must lie inside the text: for "%41" at i = 0, 2 < 3 holds. A cut-off or
    // malformed escape is copied as it stands, and so is "+".
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>((hi << 4) | lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return valid_or_empty(std::move(out));
}

std::string html_escape_simple(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // A single pass over the input, so the ampersands of the entities it writes are not escaped
  // again.
  for (char c : text) {
    switch (c) {
      case '&': out.append("&amp;"); break;
      case '<': out.append("&lt;"); break;
      case '>': out.append("&gt;"); break;
      case '"': out.append("&quot;"); break;
      case '\'': out.append("&apos;"); break;
      default: out.push_back(c);
    }
  }
  return out;
}

std::string html_unescape_simple(std::string_view text) {
  // Applied in this order on purpose: "&amp;lt;" ends as "&lt;", "&amp;quot;" as a quote.
  std::string s = replace_all(text, "&lt;", "<");
  s = replace_all(s, "&gt;", ">");
  s = replace_all(s, "&amp;", "&");
  s = replace_all(s, "&quot;", "\"");
  return replace_all(s, "&apos;", "'");
}

}  // namespace qorv::stdlib
