#pragma once
// The safety level of the manifest's [safety] settings.
#include <cstdint>
#include <expected>
#include <string_view>

#include "config/settings_error.h"
#include "config/toml_reader.h"

namespace qorv::config {

enum class EnforcementLevel : std::uint8_t { Strict, Warn, Off };

// "Strict", "Warn" or "Off", as the configuration summary shows them.
std::string_view enforcement_level_name(EnforcementLevel level);

// A string "strict" / "warn" / "off", or a table holding exactly one of
// those keys with an empty value.
std::expected<EnforcementLevel, SettingsReadError> read_enforcement_level(const TomlValue& value);

}  // namespace qorv::config
