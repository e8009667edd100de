#pragma once
// Lines of a document and the one mapping between the protocol's positions
// (0-based line, UTF-16 code units) and byte offsets. Every feature reads
// and writes positions through here, so non-ASCII text before a word (the
// language's emoji markers) never shifts what the editor sees.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace qorv::lsp {

struct Position {
  std::uint32_t line = 0;
  std::uint32_t character = 0;  // UTF-16 code units
  friend bool operator==(const Position&, const Position&) = default;
};

struct Range {
  Position start;
  Position end;
  friend bool operator==(const Range&, const Range&) = default;
};

// The text cut at each "\n"; a "\r" just before it belongs to the break; a
// break at the very end starts no further line; an empty text has no lines.
// Built once per version of a document (a count, then one memchr pass into
// a table of its exact size, four bytes a line) and kept beside it, so a
// request on a large document costs the line it looks at, not a pass over
// the whole text. Texts of 4 GiB and more are refused (std::length_error).
class Lines {
 public:
  explicit Lines(std::string_view text);
  // What the table of a text takes, before building it.
  static std::size_t table_bytes(std::string_view text);

  std::size_t count() const { return starts_.size(); }
  // Line i without its break; empty past the last line.
  std::string_view line(std::size_t i) const;
  // Byte offset of line i's first byte in the text (i < count()).
  std::size_t start(std::size_t i) const { return starts_[i]; }
  std::string_view text() const { return text_; }

  // Protocol position of a byte offset of the text (clamped to the text).
  // An offset inside a character or a line break maps to its start.
  Position position_of(std::size_t offset) const;

  // Byte offset within line `line` of UTF-16 position `character`. A
  // position inside a character (between the halves of a surrogate pair)
  // maps to that character's start; a position exactly at the line's end
  // maps to its byte length; nullopt beyond it or past the last line.
  std::optional<std::size_t> byte_in_line(std::size_t line, std::size_t character) const;

 private:
  std::string_view text_;
  std::vector<std::uint32_t> starts_;
};

// Positions of ascending byte offsets in one pass over the text, for
// callers that walk a document front to back (a token list).
class PositionCursor {
 public:
  explicit PositionCursor(const Lines& lines) : lines_(lines) {}
  // `offset` must not be below the previous call's.
  Position advance_to(std::size_t offset);

 private:
  const Lines& lines_;
  std::size_t line_ = 0;
  std::size_t byte_ = 0;   // within the line
  std::size_t units_ = 0;  // UTF-16 units before byte_
};

// Protocol positions of (line, character column) places, as the front end
// reports them. Places asked for in ascending order walk each line once, so
// a thousand findings on one long line cost one pass over it; going back
// restarts at the line's start.
class ColumnCursor {
 public:
  explicit ColumnCursor(const Lines& lines) : lines_(lines) {}
  struct Spot {
    Position position;
    std::size_t byte = 0;  // within the line, at most its length
  };
  Spot at(std::size_t line, std::size_t column);

 private:
  const Lines& lines_;
  std::size_t line_ = SIZE_MAX;
  std::size_t chars_ = 0, byte_ = 0, units_ = 0;
};

// UTF-16 code units of a UTF-8 text (an invalid byte counts as one unit,
// as its replacement character would).
std::size_t utf16_length(std::string_view s);

// ASCII letter, digit or underscore: what a word is made of for hover and
// go-to-definition.
constexpr bool is_word_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The word around byte `at` of a line: extends backwards and forwards over
// word bytes. Empty when there is none.
std::string_view word_at(std::string_view line, std::size_t at);

}  // namespace qorv::lsp
