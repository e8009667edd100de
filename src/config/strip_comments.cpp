#include "config/strip_comments.h"

#include "support/utf8.h"

namespace qorv::config {
namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trim_end(std::string_view s) {
  // Walk forward so multi-byte white space is recognised; remember where the
  // last non-white character ended.
  std::size_t keep = 0;
  for (std::size_t i = 0; i < s.size();) {
    const auto d = support::decode_utf8(s, i);
    i += d.length;
    if (!d.valid || !is_white_space(d.cp)) keep = i;
  }
  return s.substr(0, keep);
}

std::string_view trim_start(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto d = support::decode_utf8(s, i);
    if (!d.valid || !is_white_space(d.cp)) break;
    i += d.length;
  }
  return s.substr(i);
}

}  // namespace

std::string strip_qor_comments(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool first = true;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    if (nl == std::string_view::npos) nl = text.size();
    std::string_view line = trim_end(text.substr(pos, nl - pos));
    pos = nl + 1;
    if (trim_start(line).starts_with("--")) continue;
    if (const auto cut = line.find("--"); cut != std::string_view::npos) line = trim_end(line.substr(0, cut));
    if (!first) out.push_back('\n');
    out.append(line);
    first = false;
  }
  return out;
}

}  // namespace qorv::config
