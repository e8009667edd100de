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

}  // namespace qorv::config
