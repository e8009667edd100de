#include "lsp/text.h"

#include <algorithm>
#include <stdexcept>

#include "support/utf8.h"

namespace qorv::lsp {

namespace {

// UTF-16 units of the character starting at s[i]; its UTF-8 length in `len`.
unsigned units_at(std::string_view s, std::size_t i, unsigned& len) {
  const auto d = support::decode_utf8(s, i);
  len = d.length;
  return d.valid && d.cp >= 0x10000 ? 2 : 1;
}

}  // namespace

namespace {

std::size_t line_count(std::string_view text) {
  if (text.empty()) return 0;
  // A line per break, and one more when the text does not end with one.
  const auto breaks = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  return breaks + (text.back() == '\n' ? 0 : 1);
}

}  // namespace

std::size_t Lines::table_bytes(std::string_view text) { return line_count(text) * sizeof(std::uint32_t); }

Lines::Lines(std::string_view text) : text_(text) {
  if (text.size() > UINT32_MAX) throw std::length_error("a text of 4 GiB or more has no line table");
  starts_.reserve(line_count(text));
  std::size_t begin = 0;
  while (begin < text.size()) {
    starts_.push_back(static_cast<std::uint32_t>(begin));
    const auto nl = text.find('\n', begin);
    if (nl == std::string_view::npos) break;
    begin = nl + 1;
  }
}

std::string_view Lines::line(std::size_t i) const {
  if (i >= starts_.size()) return {};
  const std::size_t begin = starts_[i];
  // Up to the next line's "\n", or the text's end (less a final "\n").
  std::size_t end = i + 1 < starts_.size() ? starts_[i + 1] - 1 : text_.size();
  if (i + 1 == starts_.size() && end > begin && text_[end - 1] == '\n') --end;
  if (end > begin && text_[end - 1] == '\r' && end < text_.size() && text_[end] == '\n') --end;
  return text_.substr(begin, end - begin);
}

Position Lines::position_of(std::size_t offset) const {
  if (starts_.empty()) return {};
  offset = std::min(offset, text_.size());
  // The last line starting at or before the offset.
  auto it = std::upper_bound(starts_.begin(), starts_.end(), offset);
  const std::size_t li = it == starts_.begin() ? 0 : static_cast<std::size_t>(it - starts_.begin()) - 1;
  const std::string_view l = line(li);
  const std::size_t within = std::min(offset - starts_[li], l.size());
  std::size_t units = 0;
  for (std::size_t i = 0; i < within;) {
    unsigned len = 1;
    const unsigned u = units_at(l, i, len);
    if (i + len > within) break;  // inside this character: its start
    units += u;
    i += len;
  }
  return {static_cast<std::uint32_t>(li), static_cast<std::uint32_t>(units)};
}

ColumnCursor::Spot ColumnCursor::at(std::size_t li, std::size_t column) {
  if (li != line_ || column < chars_) {
    line_ = li;
    chars_ = byte_ = units_ = 0;
  }
  const std::string_view l = lines_.line(li);
  for (; chars_ < column && byte_ < l.size(); ++chars_) {
    unsigned len = 1;
    units_ += units_at(l, byte_, len);
    byte_ += len;
  }
  // A column past the line's end (the lexer's position at the end of the
  // input) counts the missing characters as one unit each.
  const std::size_t units = units_ + (column - chars_);
  return {{static_cast<std::uint32_t>(li), static_cast<std::uint32_t>(units)}, byte_};
}

std::optional<std::size_t> Lines::byte_in_line(std::size_t li, std::size_t character) const {
  if (li >= starts_.size()) return std::nullopt;
  const std::string_view l = line(li);
  std::size_t units = 0;
  std::size_t i = 0;
  while (i < l.size()) {
    if (units == character) return i;
    unsigned len = 1;
    const unsigned u = units_at(l, i, len);
    if (units + u > character) return i;  // between the halves of a pair
    units += u;
    i += len;
  }
  if (units == character) return l.size();
  return std::nullopt;
}

Position PositionCursor::advance_to(std::size_t offset) {
  if (lines_.count() == 0) return {};
  while (line_ + 1 < lines_.count() && lines_.start(line_ + 1) <= offset) {
    ++line_;
    byte_ = units_ = 0;
  }
  const std::string_view l = lines_.line(line_);
  const std::size_t within = std::min(offset - lines_.start(line_), l.size());
  while (byte_ < within) {
    unsigned len = 1;
    const unsigned u = units_at(l, byte_, len);
    if (byte_ + len > within) break;
    units_ += u;
    byte_ += len;
  }
  return {static_cast<std::uint32_t>(line_), static_cast<std::uint32_t>(units_)};
}

std::size_t utf16_length(std::string_view s) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      ++units;
      ++i;
      continue;
    }
    unsigned len = 1;
    units += units_at(s, i, len);
    i += len;
  }
  return units;
}

std::string_view word_at(std::string_view line, std::size_t at) {
  at = std::min(at, line.size());
  std::size_t b = at;
  while (b > 0 && is_word_byte(line[b - 1])) --b;
  std::size_t e = at;
  while (e < line.size() && is_word_byte(line[e])) ++e;
  return line.substr(b, e - b);
}

}  // namespace qorv::lsp
