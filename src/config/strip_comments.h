#pragma once
// Removal of the language's `--` comments from a settings text before it is
// read as TOML.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qorv::config {

// Every line is trimmed at its end; a line whose first non-blank characters
// are "--" is dropped; any other line is cut at its first "--" that stands
// outside a quoted string and outside a "#" comment, and trimmed again. The
// lines of a multi-line string are kept as written. Kept lines are joined by
// line feeds.
std::string strip_qor_comments(std::string_view text);

// The same comments and trailing blanks as strip_qor_comments, each byte
// replaced by a space instead of removed (a line break before which a
// carriage return stands keeps it), so the result reads as the same TOML
// while every key and value keeps its byte offset, line and column in
// `text`: errors can quote the file as the user wrote it, and an edit can
// be made to the original text at the positions read.
std::string blank_qor_comments(std::string_view text);

// A settings text with its comments stripped, and where each offset of the
// text as written lands in it: the one reading's positions (in the text as
// written) compared with those of stripping and reading the rest.
class StrippedSettings {
 public:
  explicit StrippedSettings(std::string_view raw);
  // The stripped offset of `pos`: its place in a kept line (past the part
  // kept, the line feed after it), or for a dropped line the start of the
  // next kept line.
  std::size_t offset(std::size_t pos) const;

  std::string text;  // as strip_qor_comments gives it

 private:
  struct Line {
    std::size_t start, kept, stripped;
    bool dropped;
  };
  std::vector<Line> lines_;
  std::size_t raw_size_;
};

}  // namespace qorv::config
