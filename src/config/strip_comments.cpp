#include "config/strip_comments.h"

#include <array>

#include "support/utf8.h"

namespace qorv::config {
namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

bool ascii_white(unsigned char c) { return (c >= 0x09 && c <= 0x0D) || c == 0x20; }

std::string_view trim_end(std::string_view s) {
  // Step back one character at a time from the end: only the trailing white
  // space is looked at. A lead byte always starts a character read forward,
  // so a whole white character found backward is one read forward too.
  std::size_t end = s.size();
  while (end > 0) {
    const auto last = static_cast<unsigned char>(s[end - 1]);
    if (last < 0x80) {
      if (!ascii_white(last)) break;
      --end;
      continue;
    }
    const std::size_t start = support::utf8_char_start(s, end - 1);
    const auto d = support::decode_utf8(s, start);
    if (!d.valid || start + d.length != end || !is_white_space(d.cp)) break;
    end = start;
  }
  return s.substr(0, end);
}

std::string_view trim_start(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      if (!ascii_white(c)) break;
      ++i;
      continue;
    }
    const auto d = support::decode_utf8(s, i);
    if (!d.valid || !is_white_space(d.cp)) break;
    i += d.length;
  }
  return s.substr(i);
}

enum class Open : unsigned char { None, MultiBasic, MultiLiteral };

// The bytes that can start a comment or a string.
constexpr auto kMarks = [] {
  std::array<bool, 256> t{};
  t['#'] = t['-'] = t['"'] = t['\''] = true;
  return t;
}();

// The end of a string that opened just before `i` (delimiter `q`, escapes
// in basic strings), or npos when the line ends first.
std::size_t string_end(std::string_view line, std::size_t i, char q, bool multi) {
  const std::string_view close = multi ? std::string_view(q == '"' ? "\"\"\"" : "'''") : std::string_view(&q, 1);
  while (i < line.size()) {
    // Up to the next quote or backslash; the rest of a string is its text.
    while (i < line.size() && line[i] != q && line[i] != '\\') ++i;
    if (i == line.size()) break;
    if (q == '"' && line[i] == '\\') {
      i += 2;
      continue;
    }
    if (line[i] == q && line.compare(i, close.size(), close) == 0) {
      i += close.size();
      // Up to two quotes just before a multi-line close belong to the string.
      for (int extra = 0; multi && extra < 2 && i < line.size() && line[i] == q; ++extra) ++i;
      return i;
    }
    ++i;
  }
  return std::string_view::npos;
}

// Where the line's "--" comment starts (npos when none) and which string is
// still open at its end. Quoted strings and TOML's own "#" comments are
// stepped over: a "--" inside a string is part of the value.
std::size_t comment_start(std::string_view line, Open& open) {
  std::size_t i = 0;
  if (open != Open::None) {
    const std::size_t end = string_end(line, 0, open == Open::MultiBasic ? '"' : '\'', true);
    if (end == std::string_view::npos) return std::string_view::npos;
    open = Open::None;
    i = end;
  }
  while (i < line.size()) {
    // Most bytes are none of the four that matter: step over them in one go.
    while (i < line.size() && !kMarks[static_cast<unsigned char>(line[i])]) ++i;
    if (i == line.size()) break;
    const char c = line[i];
    if (c == '#') return std::string_view::npos;
    if (c == '-' && i + 1 < line.size() && line[i + 1] == '-') return i;
    if (c == '"' || c == '\'') {
      const bool multi = line.compare(i, 3, c == '"' ? "\"\"\"" : "'''") == 0;
      const std::size_t end = string_end(line, i + (multi ? 3 : 1), c, multi);
      if (end == std::string_view::npos) {
        // An unterminated single-line string is the TOML reader's to report.
        if (multi) open = c == '"' ? Open::MultiBasic : Open::MultiLiteral;
        return std::string_view::npos;
      }
      i = end;
      continue;
    }
    ++i;
  }
  return std::string_view::npos;
}

// Calls `keep(line, kept, dropped, last)` for each line of `text`: the line
// without its line feed, how many of its leading bytes stripping keeps,
// whether stripping drops the whole line, and whether no line feed follows.
template <class F>
void scan_lines(std::string_view text, F&& keep) {
  Open open = Open::None;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    const bool last = nl == std::string_view::npos;
    if (last) nl = text.size();
    const std::string_view full = text.substr(pos, nl - pos);
    pos = nl + 1;
    std::string_view line = full;
    const bool in_string = open != Open::None;
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!in_string && trim_start(line).starts_with("--")) {
      keep(full, std::size_t{0}, true, last);
      continue;
    }
    if (const auto cut = comment_start(line, open); cut != std::string_view::npos) line = line.substr(0, cut);
    // Inside a multi-line string the line is content and stays as written.
    if (open == Open::None) line = trim_end(line);
    keep(full, line.size(), false, last);
  }
}

}  // namespace

std::string strip_qor_comments(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool first = true;
  scan_lines(text, [&](std::string_view line, std::size_t kept, bool dropped, bool) {
    if (dropped) return;
    if (!first) out.push_back('\n');
    out.append(line.substr(0, kept));
    first = false;
  });
  return out;
}

std::string blank_qor_comments(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  scan_lines(text, [&](std::string_view line, std::size_t kept, bool, bool last) {
    out.append(line.substr(0, kept));
    // A carriage return that ends a line before its line feed is kept, so
    // the line break stays one TOML reads.
    const bool crlf = !last && line.ends_with('\r') && kept < line.size();
    out.append(line.size() - kept - (crlf ? 1 : 0), ' ');
    if (crlf) out.push_back('\r');
    if (!last) out.push_back('\n');
  });
  return out;
}

}  // namespace qorv::config
