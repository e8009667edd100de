#pragma once
// Whether the one-pass reading of a settings text agrees with stripping its
// comments and reading the rest as plain TOML: the same tree (positions
// taken to the stripped text), the same error, the same record or the same
// rendered record error. Shared by the fuzz target and the unit tests.
#include <bit>
#include <string>
#include <string_view>

#include "config/records.h"
#include "config/settings_reader.h"
#include "config/strip_comments.h"
#include "config/toml_reader.h"

namespace qorv::config::same_reading {

inline std::string where(const ByteRange& r) { return std::to_string(r.start) + ".." + std::to_string(r.end); }

// An empty text when `got` (read from the raw text) matches `want` (read
// from the stripped one); else what differs first.
inline std::string diff(const TomlValue& want, const TomlValue& got, const StrippedSettings& map,
                        const std::string& path) {
  auto moved = [&](ByteRange r) { return ByteRange{map.offset(r.start), map.offset(r.end)}; };
  if (want.kind != got.kind) return path + ": kind";
  if (want.pos.has_value() != got.pos.has_value() || (want.pos && *want.pos != moved(*got.pos)))
    return path + ": position " + (want.pos ? where(*want.pos) : "none") + " vs " +
           (got.pos ? where(moved(*got.pos)) : "none");
  if (want.text != got.text) return path + ": text";
  if (want.integer != got.integer || want.boolean != got.boolean ||
      std::bit_cast<std::uint64_t>(want.floating) != std::bit_cast<std::uint64_t>(got.floating))
    return path + ": scalar";
  if (want.entries.size() != got.entries.size() || want.elements.size() != got.elements.size())
    return path + ": size";
  for (std::size_t k = 0; k < want.entries.size(); ++k) {
    const auto& a = want.entries[k];
    const auto& b = got.entries[k];
    if (a.key != b.key || a.key_pos != moved(b.key_pos)) return path + ": key " + std::string(a.key);
    if (auto d = diff(a.value, b.value, map, path + "." + std::string(a.key)); !d.empty()) return d;
  }
  for (std::size_t k = 0; k < want.elements.size(); ++k)
    if (auto d = diff(want.elements[k], got.elements[k], map, path + "[" + std::to_string(k) + "]"); !d.empty())
      return d;
  return {};
}

template <class R>
std::string diff_record(std::string_view raw, const std::string& stripped) {
  auto want = read_record_text<R>(stripped);
  auto got = read_settings_text<R>(raw);
  if (want.has_value() != got.has_value()) return "record: verdict";
  if (want) return *want == *got ? std::string() : "record: value";
  // The one reading places its error in the text as written.
  const StrippedSettings map(raw);
  SettingsReadError moved = got.error();
  if (moved.position) moved.position = ByteRange{map.offset(moved.position->start), map.offset(moved.position->end)};
  moved.source = stripped;
  const std::string a = want.error().render(), b = moved.render();
  return a == b ? std::string() : "record error:\n" + a + "vs\n" + b;
}

inline std::string diff(std::string_view raw) {
  const std::string stripped = strip_qor_comments(raw);
  const StrippedSettings map(raw);
  if (map.text != stripped) return "stripped text";
  auto want = parse_toml(stripped);
  auto got = parse_toml(raw, support::TomlFlavour::Settings);
  if (want.has_value() != got.has_value())
    return std::string("verdict: ") + (want ? "read" : want.error().message) + " vs " +
           (got ? "read" : got.error().message);
  if (want) {
    if (auto d = diff(*want, *got, map, "root"); !d.empty()) return d;
  } else {
    const ByteRange at{map.offset(got.error().pos.start), map.offset(got.error().pos.end)};
    if (want.error().message != got.error().message || want.error().pos != at)
      return "error: " + want.error().message + " at " + where(want.error().pos) + " vs " + got.error().message +
             " at " + where(at);
  }
  if (auto d = diff_record<ProjectConfig>(raw, stripped); !d.empty()) return d;
  return diff_record<FirewallConfig>(raw, stripped);
}

}  // namespace qorv::config::same_reading
