#include "config/strip_comments.h"

#include <algorithm>

#include "support/toml_reader.h"

namespace qorv::config {

std::string strip_qor_comments(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool first = true;
  support::SettingsLines lines(text);
  support::SettingsLine line;
  while (lines.next_kept(line)) {
    if (!first) out.push_back('\n');
    out.append(text.substr(line.start, line.kept - line.start));
    first = false;
  }
  return out;
}

std::string blank_qor_comments(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  support::SettingsLines lines(text);
  support::SettingsLine line;
  while (lines.next(line)) {
    const std::string_view full = text.substr(line.start, line.end - line.start);
    const std::size_t kept = line.kept - line.start;
    out.append(full.substr(0, kept));
    // A carriage return that ends a line before its line feed is kept, so
    // the line break stays one TOML reads.
    const bool crlf = !line.last && full.ends_with('\r') && kept < full.size();
    out.append(full.size() - kept - (crlf ? 1 : 0), ' ');
    if (crlf) out.push_back('\r');
    if (!line.last) out.push_back('\n');
  }
  return out;
}

StrippedSettings::StrippedSettings(std::string_view raw) : raw_size_(raw.size()) {
  text.reserve(raw.size());
  support::SettingsLines lines(raw);
  support::SettingsLine line;
  bool first = true;
  while (lines.next(line)) {
    std::size_t at = 0;
    if (!line.dropped) {
      if (!first) text.push_back('\n');
      first = false;
      at = text.size();
      text.append(raw.substr(line.start, line.kept - line.start));
    }
    lines_.push_back({line.start, line.kept, at, line.dropped});
  }
}

std::size_t StrippedSettings::offset(std::size_t pos) const {
  if (pos >= raw_size_) return text.size();
  // The last line starting at or before pos.
  const auto it = std::ranges::upper_bound(lines_, pos, {}, &Line::start);
  const Line& l = *(it - 1);
  if (l.dropped) {
    // Where the next kept line starts, or the end when none follows.
    for (auto k = it; k != lines_.end(); ++k)
      if (!k->dropped) return k->stripped;
    return text.size();
  }
  // Past the part read is the line feed read after it (up to its end).
  if (pos > l.kept) return std::min(l.stripped + (l.kept - l.start) + 1, text.size());
  return l.stripped + (pos - l.start);
}

}  // namespace qorv::config
