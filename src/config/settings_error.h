#pragma once
// The error of reading a settings record, and its rendering with the
// quoted source line and carets.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/toml_reader.h"

namespace qorv::config {

struct SettingsReadError {
  std::string message;
  std::optional<ByteRange> position;
  std::vector<std::string> key_path;  // outermost first
  std::optional<std::string> source;  // the whole text that was parsed

  // One-line display text.
  const std::string& display() const { return message; }
  // The text users see: positioned form when both a position and the source
  // are known, otherwise the message and the key path.
  std::string render() const;

  friend bool operator==(const SettingsReadError&, const SettingsReadError&) = default;
};

// "TOML parse error at line L, column C", the quoted line with carets under
// the range, then the message; every line ends with a line break.
std::string render_positioned(std::string_view message, ByteRange pos, std::string_view source);

}  // namespace qorv::config
