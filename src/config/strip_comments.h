#pragma once
// Removal of the language's `--` comments from a settings text before it is
// read as TOML.
#include <string>
#include <string_view>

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

}  // namespace qorv::config
