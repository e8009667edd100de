#include "support/json_text.h"

#include <cstdint>
#include <cstring>

#include "support/ascii.h"
#include "support/utf8.h"

namespace qorv::support {

namespace {

// Bytes a JSON string cannot hold as they are, eight at a time: below 0x20,
// '"' or '\\'. Evidence texts are mostly plain, so their runs are copied whole.
constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

inline bool word_plain(std::uint64_t w) {
  const std::uint64_t quote = w ^ (kOnes * '"');
  const std::uint64_t slash = w ^ (kOnes * '\\');
  // A byte is zero (or below 0x20) exactly where its high bit ends up set;
  // bytes of 0x80 and up are masked off by ~w.
  const std::uint64_t hits = ((w - kOnes * 0x20) | (quote - kOnes) | (slash - kOnes)) & ~w & kHighs;
  return hits == 0;
}

// How many bytes from the start need no escape.
std::size_t plain_prefix(std::string_view text) {
  const std::size_t n = text.size();
  std::size_t i = 0;
  for (; n - i >= 8; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, text.data() + i, 8);
    if (!word_plain(w)) break;
  }
  while (i < n) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == '"' || c == '\\') break;
    ++i;
  }
  return i;
}

void append_escaped(std::string& out, std::string_view text, std::size_t from) {
  std::size_t run = from;  // start of the pending stretch copied as is
  const std::size_t n = text.size();
  std::size_t i = from;
  while (i < n) {
    if (n - i >= 8) {
      std::uint64_t w;
      std::memcpy(&w, text.data() + i, 8);
      if (word_plain(w)) {
        i += 8;
        continue;
      }
    }
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') {
      ++i;
      continue;
    }
    out.append(text.data() + run, i - run);
    run = i + 1;
    out.push_back('\\');
    switch (c) {
      case '"': out.push_back('"'); break;
      case '\\': out.push_back('\\'); break;
      case 8: out.push_back('b'); break;
      case 9: out.push_back('t'); break;
      case 10: out.push_back('n'); break;
      case 12: out.push_back('f'); break;
      case 13: out.push_back('r'); break;
      default:
        out += "u00";
        out.push_back(kHexLower[c >> 4]);
        out.push_back(kHexLower[c & 0xf]);
    }
    ++i;
  }
  out.append(text.data() + run, n - run);
}

bool any_high(std::string_view text) {
  std::size_t i = 0;
  for (; text.size() - i >= 8; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, text.data() + i, 8);
    if (w & kHighs) return true;
  }
  for (; i < text.size(); ++i)
    if (static_cast<unsigned char>(text[i]) >= 0x80) return true;
  return false;
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  // Most texts need no escape at all: one copy with its quotes.
  const std::size_t plain = plain_prefix(text);
  const std::size_t at = out.size();
  out.resize(at + plain + 2);
  char* p = out.data() + at;
  p[0] = '"';
  std::memcpy(p + 1, text.data(), plain);
  if (plain == text.size()) {
    p[plain + 1] = '"';
    return;
  }
  out.pop_back();
  append_escaped(out, text, plain);
  out.push_back('"');
}

void append_json_utf8_string(std::string& out, std::string_view text) {
  // ASCII is UTF-8: the check is needed only where a byte is not.
  if (any_high(text) && !is_valid_utf8(text)) {
    append_json_string(out, lossy_utf8(text));
    return;
  }
  append_json_string(out, text);
}

}  // namespace qorv::support
