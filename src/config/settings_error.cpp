/*
 * Turns a byte range in a settings text into a quoted line with carets, working from offsets
 * alone, and falls back to the message with its dotted key path when the range or the text is
 * unknown.
 */
#include "config/settings_error.h"

#include <algorithm>

#include "support/utf8.h"

namespace qorv::config {

std::string render_positioned(std::string_view message, ByteRange pos, std::string_view source) {
  const std::size_t start = std::min(pos.start, source.size());
  const std::size_t line_start = start == 0 ? 0 : source.rfind('\n', start - 1) + 1;  // npos + 1 == 0
  std::size_t line_end = source.find('\n', line_start);
  if (line_end == std::string_view::npos) line_end = source.size();
  std::string_view line = source.substr(line_start, line_end - line_start);
  if (line.ends_with('\r')) line.remove_suffix(1);

  const std::size_t line_no = 1 + static_cast<std::size_t>(std::count(source.begin(), source.begin() + start, '\n'));
  const std::size_t column = 1 + support::utf8_length(source.substr(line_start, start - line_start));
  const std::string number = std::to_string(line_no);
  const std::string gutter(number.size() + 1, ' ');

  const std::size_t reach = std::min(pos.end, line_start + line.size());
  // A range over several lines is underlined on its first line only, and an empty one still gets
  // one caret.
  const std::size_t carets = reach > start ? reach - start : 1;

  std::string out = "TOML parse error at line " + number + ", column " + std::to_string(column) + "\n";
  out += gutter + "|\n";
  out += number + " | ";
  out += line;
  out += "\n";
  out += gutter + "|" + std::string(column, ' ') + std::string(carets, '^') + "\n";
  out += message;
  out += "\n";
  return out;
}

std::string SettingsReadError::render() const {
  if (position && source) return render_positioned(message, *position, *source);
  std::string out = message + "\n";
  if (!key_path.empty()) {
    out += "in `";
    for (std::size_t k = 0; k < key_path.size(); ++k) out += (k ? "." : "") + key_path[k];
    out += "`\n";
  }
  return out;
}

}  // namespace qorv::config
