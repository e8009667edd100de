#pragma once
// The settings read TOML with the reader in support/ (the machine's
// toml_read builtin shares it); its names as the settings code spells them.
#include "support/toml_reader.h"

namespace qorv::config {

using support::ByteRange;
using support::kMaxTomlDepth;
using support::parse_toml;
using support::TomlEntry;
using support::TomlDocument;
using support::TomlError;
using support::TomlKind;
using support::TomlValue;

}  // namespace qorv::config
