/*
 * Reads an enforcement level from a TOML value and names a level for display.
 * read_enforcement_level takes the word from a string or from the single key of a table; both go
 * through by_word, so they accept the same words and fail with the same message, placed at the
 * string or at the key.
 */
#include "config/enforcement_level.h"

#include <array>
#include <utility>

namespace qorv::config {
namespace {

// Matched exactly, so "Strict" is refused. The message in by_word spells the words out again and
// must change with this table.
constexpr std::array<std::pair<std::string_view, EnforcementLevel>, 3> kWords{{
    {"strict", EnforcementLevel::Strict},
    {"warn", EnforcementLevel::Warn},
    {"off", EnforcementLevel::Off},
}};

// Only the message and position are known here; the other two fields stay empty.
std::unexpected<SettingsReadError> level_error(std::string message, const std::optional<ByteRange>& pos) {
  return std::unexpected(SettingsReadError{std::move(message), pos, {}, std::nullopt});
}

std::expected<EnforcementLevel, SettingsReadError> by_word(std::string_view word,
                                                          const std::optional<ByteRange>& pos) {
  for (const auto& [w, level] : kWords)
    if (w == word) return level;
  return level_error("unknown variant `" + std::string(word) + "`, expected one of `strict`, `warn`, `off`", pos);
}

// The caller handles tables and arrays first, so the default names what is left after the scalars
// above.
std::string_view kind_found(TomlKind kind) {
  switch (kind) {
    case TomlKind::String: return "string";
    case TomlKind::Integer: return "integer";
    case TomlKind::Float: return "float";
    case TomlKind::Boolean: return "boolean";
    default: return "datetime";
  }
}

}  // namespace

std::string_view enforcement_level_name(EnforcementLevel level) {
  switch (level) {
    case EnforcementLevel::Strict: return "Strict";
    case EnforcementLevel::Warn: return "Warn";
    case EnforcementLevel::Off: return "Off";
  }
  return "Strict";
}

std::expected<EnforcementLevel, SettingsReadError> read_enforcement_level(const TomlValue& value) {
  switch (value.kind) {
    case TomlKind::String:
      return by_word(value.text, value.pos);
    case TomlKind::Table:
    case TomlKind::InlineTable: {
      if (value.entries.empty()) return level_error("wanted exactly 1 element, found 0 elements", value.pos);
      if (value.entries.size() > 1) return level_error("wanted exactly 1 element, more than 1 element", value.pos);
      const TomlEntry& entry = value.entries.front();
      // The key is checked before its value, so an unknown key is reported even when the value is
      // wrong too.
      auto level = by_word(entry.key, entry.key_pos);
      if (!level) return level;
      const TomlValue& unit = entry.value;
      // The value may carry no data: `{ warn = {} }` and `{ warn = [] }` both give Warn, while `{
      // warn = 1 }` fails with "expected table, found integer".
      switch (unit.kind) {
        case TomlKind::Table:
        case TomlKind::InlineTable:
          if (!unit.entries.empty()) return level_error("expected empty table", unit.pos);
          return level;
        case TomlKind::Array:
        case TomlKind::ArrayOfTables:
          if (!unit.elements.empty()) return level_error("expected empty array", unit.pos);
          return level;
        default:
          return level_error("expected table, found " + std::string(kind_found(unit.kind)), unit.pos);
      }
    }
    default:
      return level_error("wanted string or table", value.pos);
  }
}

}  // namespace qorv::config
