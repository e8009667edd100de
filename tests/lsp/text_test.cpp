// Byte offsets to protocol positions and back, on lines with emoji and
// other non-ASCII text: the one place every position goes through.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lsp/text.h"

namespace qorv::lsp {
namespace {

struct OffsetCase {
  const char* text;
  std::size_t offset;
  Position want;
};

TEST(Utf16Positions, ByteOffsetToPosition) {
  const OffsetCase cases[] = {
      {"abc", 2, {0, 2}},
      {"a\xF0\x9F\x98\x80" "b", 5, {0, 3}},          // a, U+1F600 (two units), b
      {"a\xF0\x9F\x98\x80" "b", 2, {0, 1}},          // inside the emoji: its start
      {"\xC3\xA9 x", 3, {0, 2}},                     // é is one unit
      {"\xE4\xB8\xAD\xE6\x96\x87x", 6, {0, 2}},      // two CJK characters
      {"\xF0\x9F\x9B\xA1\xEF\xB8\x8F alert", 8, {0, 4}},  // shield + U+FE0F, space
      {"ab\r\ncd", 4, {1, 0}},
      {"ab\r\ncd", 2, {0, 2}},                       // the \r belongs to the break
      {"x\n\xF0\x9F\x98\x80y", 6, {1, 2}},
      {"abc", 99, {0, 3}},                           // clamped to the end
  };
  for (const auto& c : cases) {
    const Lines lines(c.text);
    EXPECT_EQ(lines.position_of(c.offset), c.want) << c.text << " @" << c.offset;
  }
}

struct CharCase {
  const char* line;
  std::size_t character;
  std::optional<std::size_t> want;
};

TEST(Utf16Positions, PositionToByteOffset) {
  const CharCase cases[] = {
      {"abc", 0, 0},
      {"abc", 3, 3},                                      // just after the last character
      {"abc", 4, std::nullopt},                           // beyond the line
      {"a\xF0\x9F\x98\x80" "b", 1, 1},
      {"a\xF0\x9F\x98\x80" "b", 2, 1},                    // between the surrogate halves
      {"a\xF0\x9F\x98\x80" "b", 3, 5},
      {"a\xF0\x9F\x98\x80" "b", 4, 6},
      {"\xC3\xA9t\xC3\xA9", 2, 3},
      {"\xF0\x9F\x9B\xA1\xEF\xB8\x8F alert", 4, 8},
      {"bad\xFF" "x", 4, 4},                              // an invalid byte is one unit
  };
  for (const auto& c : cases) {
    const Lines lines(c.line);
    EXPECT_EQ(lines.byte_in_line(0, c.character), c.want) << c.line << " @" << c.character;
  }
}

TEST(Utf16Positions, LexerColumnsBecomeUnits) {
  const Lines lines("\xF0\x9F\x98\x80" "ab\n\xC3\xA9z");
  const auto position_of_column = [&](std::size_t line, std::size_t column) {
    return ColumnCursor(lines).at(line, column).position;
  };
  EXPECT_EQ(position_of_column(0, 2), (Position{0, 3}));  // emoji, a
  EXPECT_EQ(position_of_column(1, 1), (Position{1, 1}));
  EXPECT_EQ(position_of_column(1, 4), (Position{1, 4}));  // past the end
  EXPECT_EQ(position_of_column(5, 0), (Position{5, 0}));  // past the last line
}

TEST(Utf16Positions, LinesOfAText) {
  EXPECT_EQ(Lines("").count(), 0u);
  EXPECT_EQ(Lines("a\n").count(), 1u);
  EXPECT_EQ(Lines("a\n\n").count(), 2u);
  const Lines l("one\r\ntwo\nthree");
  ASSERT_EQ(l.count(), 3u);
  EXPECT_EQ(l.line(0), "one");
  EXPECT_EQ(l.line(2), "three");
  EXPECT_EQ(l.line(3), "");
  EXPECT_EQ(utf16_length("\xF0\x9F\x9B\xA1\xEF\xB8\x8F"), 3u);
  EXPECT_EQ(utf16_length("h\xC3\xA9"), 2u);
}

// Line ends as the protocol counts them: "\r" belongs to a break only
// right before its "\n".
TEST(Utf16Positions, LineBreaks) {
  struct Case {
    const char* text;
    std::vector<std::string> lines;
  } const cases[] = {
      {"a\r", {"a\r"}},
      {"a\r\n", {"a"}},
      {"a\rb\r\nc", {"a\rb", "c"}},
      {"\r\n\r\n", {"", ""}},
      {"\n", {""}},
      {"x\n\r", {"x", "\r"}},
  };
  for (const auto& c : cases) {
    const Lines l(c.text);
    std::vector<std::string> got;
    for (std::size_t i = 0; i < l.count(); ++i) got.emplace_back(l.line(i));
    EXPECT_EQ(got, c.lines) << c.text;
  }
}

// Columns asked in any order (back on a line, across lines, past an end)
// get the places a fresh walk gives, with the byte where each starts.
TEST(Utf16Positions, ColumnCursorInAnyOrder) {
  const Lines lines("\xF0\x9F\x98\x80" "ab\xC3\xA9\nzz\n\xF0\x9F\x9B\xA1\xEF\xB8\x8F");
  struct Ask {
    std::size_t line, column;
    Position want;
    std::size_t byte;
  } const asks[] = {
      {0, 3, {0, 4}, 6}, {0, 1, {0, 2}, 4}, {0, 4, {0, 5}, 8}, {0, 6, {0, 7}, 8},
      {2, 2, {2, 3}, 7}, {1, 1, {1, 1}, 1}, {0, 0, {0, 0}, 0}, {2, 1, {2, 2}, 4},
  };
  ColumnCursor cursor(lines);
  for (const auto& a : asks) {
    const auto spot = cursor.at(a.line, a.column);
    EXPECT_EQ(spot.position, a.want) << a.line << ":" << a.column;
    EXPECT_EQ(spot.byte, a.byte) << a.line << ":" << a.column;
  }
}

TEST(Utf16Positions, CursorWalkMatchesSingleLookups) {
  const std::string text = "set a = \"\xF0\x9F\x98\x80\" -- \xC3\xA9\n\xF0\x9F\x9B\xA1\xEF\xB8\x8F x\n\nz";
  const Lines lines(text);
  PositionCursor cursor(lines);
  for (std::size_t off = 0; off <= text.size(); ++off)
    EXPECT_EQ(cursor.advance_to(off), lines.position_of(off)) << off;
}

}  // namespace
}  // namespace qorv::lsp
