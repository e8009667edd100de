#pragma once
// One reading engine for every settings record, driven by the record's
// field table: keyed form (a table), positional form (an array), defaults,
// required and optional fields, and the exact errors users see.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/settings_error.h"
#include "config/toml_reader.h"

namespace qorv::config {

enum class FieldKind : std::uint8_t { Text, Boolean, U64, U32, TextList, Level, Record };

// What an absent key (keyed form) or a missing element (positional form)
// gives: an error, the default, or none. Defaults and nones are the values
// a default-constructed record already holds.
enum class Rule : std::uint8_t { Required, Default, None };

struct RecordType;

struct FieldDesc {
  std::string_view key;
  FieldKind kind;
  bool optional;
  Rule absent;
  Rule missing;
  const RecordType* record;  // the nested record's type, for Record fields
  void* (*slot)(void* rec);  // where the value read goes; emplaces an optional
  // Read by its key only: a field added after the record's positional form
  // was fixed, so an element stored in that place keeps meaning what it did.
  bool keyed_only = false;
};

struct RecordType {
  std::string_view name;  // "SafetyConfig": named "struct SafetyConfig" in errors
  std::span<const FieldDesc> fields;
};

using ReadResult = std::expected<void, SettingsReadError>;

// `out` points at a default-constructed record of `type`; on failure its
// contents are unspecified and the caller keeps only the error.
ReadResult read_record_text(std::string_view text, const RecordType& type, void* out);
// A settings file as written, `--` comments and all, read in one pass; an
// error quotes and counts the lines of the text with its comments stripped.
ReadResult read_settings_text(std::string_view text, const RecordType& type, void* out);
ReadResult read_settings_text(support::CheckedUtf8 text, const RecordType& type, void* out);
ReadResult read_record(const TomlValue& value, const RecordType& type, void* out);
ReadResult read_record_keyed(std::span<const TomlEntry> entries, const RecordType& type, void* out);
ReadResult read_record_positional(std::span<const TomlValue> elements, const RecordType& type, void* out);
// The value of an unknown key: accepted whatever it holds, nothing examined.
void skip_value(const TomlValue& value);

// Leaf reads, one per field kind.
std::expected<std::string_view, SettingsReadError> text_of(const TomlValue& value);  // views the document
std::expected<std::string, SettingsReadError> read_text(const TomlValue& value);
std::expected<bool, SettingsReadError> read_boolean(const TomlValue& value);
std::expected<std::uint64_t, SettingsReadError> read_u64(const TomlValue& value);
std::expected<std::uint32_t, SettingsReadError> read_u32(const TomlValue& value);
std::expected<std::vector<std::string>, SettingsReadError> read_text_list(const TomlValue& value);
ReadResult read_text_list(const TomlValue& value, std::vector<std::string>& out);

// "string \"x\"", "integer `5`", "floating point `3.0`", "boolean `true`",
// "map" or "sequence".
std::string unexpected_wording(const TomlValue& value);

// The field table of record type R; specialised next to each record.
template <class R>
const RecordType& record_type();

template <class R>
std::expected<R, SettingsReadError> read_record_text(std::string_view text) {
  R out{};
  if (auto r = read_record_text(text, record_type<R>(), &out); !r) return std::unexpected(std::move(r.error()));
  return out;
}

template <class R, class Text>
std::expected<R, SettingsReadError> read_settings_text(Text text) {
  R out{};
  if (auto r = read_settings_text(text, record_type<R>(), &out); !r) return std::unexpected(std::move(r.error()));
  return out;
}

template <class R>
std::expected<R, SettingsReadError> read_record(const TomlValue& value) {
  R out{};
  if (auto r = read_record(value, record_type<R>(), &out); !r) return std::unexpected(std::move(r.error()));
  return out;
}

}  // namespace qorv::config
