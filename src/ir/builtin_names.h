/*
 * Maps builtin names to their numeric ids with constexpr arrays. Each row of kBuiltinRows pairs a
 * first id with a span over one name array, and a name's id is that first id plus its position in
 * the array. builtin_id_named walks the rows to answer a name and can run at compile time; the
 * data is constant, so no call order matters. builtin_id in ir/builtins.cpp answers from the facts
 * tables instead, so the two lookups agree only while names and ids are changed in both.
 */
#pragma once
// The builtin names by id, as data the compiler can read: the registry
// (ir/builtins.cpp) sorts them for lookups, and the machine's tables keyed
// by name (its cost rows) resolve their ids here at compile time, so a row
// cannot drift from the builtin it names.
#include <cstdint>
#include <span>
#include <string_view>

#include "ir/builtins.h"

namespace qorv::ir {

// Each row: the first id, then its names in id order (one id each).
struct BuiltinRow {
  // Id of the name at position 0; the others count up from it by one.
  std::uint16_t first;
  // A view, not a copy: the array behind it must have static storage, as the ones in `names` do.
  std::span<const std::string_view> names;
};

// clang-format off
namespace names {
// Order carries the ids: inserting or removing a name shifts the id of each name after it. `join`
// has to stay at position 7, counted from 0, to match kJoinId.
inline constexpr std::string_view kText[] = {"len", "upper", "lower", "trim", "contains", "replace", "split", "join", "starts_with", "ends_with"};
inline constexpr std::string_view kArith[] = {"abs", "min", "max", "round", "floor", "ceil"};
// Alone at id 17, because no row uses 16 or 18: kArith ends at 15 and kLists starts at 19.
inline constexpr std::string_view kAppend[] = {"append"};
inline constexpr std::string_view kLists[] = {"first", "last", "sort", "unique", "filter", "map"};
inline constexpr std::string_view kNow[] = {"now"};
// Kept apart from kNow because both names have id 25. As a second entry of kNow it would get 26,
// which is the id of `today`.
inline constexpr std::string_view kTimestamp[] = {"timestamp"};
inline constexpr std::string_view kTime[] = {"today", "elapsed", "format_time", "time_parse"};
// Seven names from 30 fill the ids up to 36. An eighth would land on 37, the id of `print`.
inline constexpr std::string_view kChecks[] = {"is_internal_ip", "is_valid_ip", "is_valid_cidr", "is_valid_email", "mask_secret", "entropy", "base64_encode"};
inline constexpr std::string_view kPrint[] = {"print"};
// Cannot simply follow `base64_encode` (36) in kChecks, since the next position means 37; its row
// starts at kBase64DecodeId.
inline constexpr std::string_view kBase64Decode[] = {"base64_decode"};
inline constexpr std::string_view kOptions[] = {"option_some", "option_none", "is_some", "is_none", "unwrap_or", "result_ok", "result_err", "is_ok", "is_err"};
inline constexpr std::string_view kRegex[] = {"regex_is_match", "regex_find", "regex_find_all", "regex_captures", "regex_captures_all", "regex_replace", "regex_replace_all", "regex_split", "regex_escape", "glob_is_match"};
inline constexpr std::string_view kMaps[] = {"map_new", "map_put", "map_get", "map_remove", "map_contains_key", "map_keys", "map_values", "map_items", "map_len", "map_clear", "map_extend"};
inline constexpr std::string_view kMath[] = {"trunc", "fract", "sqrt", "cbrt", "pow", "powi", "exp", "ln", "log2", "log10", "sin", "cos", "tan", "asin", "acos", "atan", "atan2", "sinh", "cosh", "tanh", "hypot", "signum", "is_nan", "is_infinite", "clamp", "lerp"};
inline constexpr std::string_view kRandom[] = {"int", "float", "bool", "range", "bytes", "seed", "uuid", "uuid_v7", "snowflake", "choose", "shuffle"};
inline constexpr std::string_view kLog[] = {"log_info", "log_warn", "log_error", "log_trace"};
inline constexpr std::string_view kTooling[] = {"compiler_hint", "compiler_note", "diagnostic_span", "lint", "fix_lint", "rustfmt", "rustfmt_check", "build", "cargo_check", "emit", "ast", "ir", "tokens"};
inline constexpr std::string_view kFiles[] = {"fs_open", "fs_create", "fs_read", "fs_read_bytes", "fs_read_lines", "fs_write", "fs_write_bytes", "fs_append", "fs_append_bytes", "fs_copy", "fs_move", "fs_rename", "fs_delete", "fs_truncate", "fs_sync", "fs_touch", "fs_exists", "fs_is_file", "fs_is_dir", "fs_metadata", "fs_permissions", "fs_owner", "fs_group", "fs_created", "fs_modified", "fs_accessed", "fs_hash", "fs_list", "fs_walk", "fs_watch", "fs_hard_link", "fs_symlink", "fs_tempfile"};
inline constexpr std::string_view kPaths[] = {"path_new", "path_join", "path_push", "path_pop", "path_parent", "path_file_name", "path_file_stem", "path_extension", "path_clean", "path_absolute", "path_relative", "path_full", "path_is_absolute", "path_is_relative", "path_components", "current_dir", "home_dir", "temp_dir"};
inline constexpr std::string_view kPerms[] = {"perm_can_read", "perm_can_write", "perm_can_run", "chmod", "chown", "chgrp", "umask", "acl_get", "acl_set", "elevate", "drop_priv"};
inline constexpr std::string_view kStreams[] = {"stdin", "stdout", "stderr", "stream_read", "stream_read_all", "stream_read_exact", "stream_read_line", "stream_write", "stream_write_all", "stream_flush", "stream_seek", "stream_tell", "stream_copy", "stream_pipe", "buf_reader", "buf_writer"};
inline constexpr std::string_view kCodecs[] = {"hex_encode", "hex_decode", "base32_encode", "base32_decode", "base58_encode", "base58_decode", "url_encode", "url_decode", "html_escape", "html_unescape", "utf8_encode", "utf8_decode", "utf16_encode", "utf16_decode", "ascii_encode", "ascii_decode"};
inline constexpr std::string_view kFormats[] = {"json_read", "json_write", "json_read_file", "json_write_file", "toml_read", "toml_write", "toml_read_file", "toml_write_file", "yaml_read", "yaml_write", "yaml_read_file", "yaml_write_file", "xml_read", "xml_write", "xml_read_file", "xml_write_file", "csv_read", "csv_write", "csv_read_file", "csv_write_file", "csv_append_file", "ini_read", "ini_write", "ini_read_file", "ini_write_file", "msgpack_encode", "msgpack_decode", "bincode_encode", "bincode_decode", "plist_read", "plist_write", "plist_read_file", "plist_write_file"};
inline constexpr std::string_view kConfig[] = {"config_load", "config_save", "config_get", "config_set", "config_has", "config_merge", "config_clear", "config_file", "config_env", "config_watch", "config_validate"};
// Five names from 300 end at 304, directly below kBase64DecodeId (305), so this range has no room
// to grow.
inline constexpr std::string_view kTextExtras[] = {"slug", "titlecase", "levenshtein", "sha256", "repeat"};
}  // namespace names
// When an array grows, its row must still end before the next used id. For example, kMath has 26
// names from 68, so it ends at 93 and kRandom starts at 94; one more name would need a different
// range. Only `now` and `timestamp` share an id.
inline constexpr BuiltinRow kBuiltinRows[] = {
    {0, names::kText},
    {10, names::kArith},
    {17, names::kAppend},
    {19, names::kLists},
    {25, names::kNow},
    {25, names::kTimestamp},
    {26, names::kTime},
    {30, names::kChecks},
    {kPrintId, names::kPrint},
    {kBase64DecodeId, names::kBase64Decode},
    {38, names::kOptions},
    {47, names::kRegex},
    {57, names::kMaps},
    {68, names::kMath},
    {94, names::kRandom},
    {105, names::kLog},
    {109, names::kTooling},
    {122, names::kFiles},
    {155, names::kPaths},
    {173, names::kPerms},
    {184, names::kStreams},
    {200, names::kCodecs},
    {216, names::kFormats},
    {249, names::kConfig},
    {300, names::kTextExtras},
};
// clang-format on

// The id of `name`; kNoBuiltin for a name the registry does not know.
inline constexpr std::uint16_t kNoBuiltin = 0xFFFF;
// A linear scan with exact, case-sensitive comparison; the first match wins. For "max" the row
// starting at 10 is reached, `abs` and `min` are passed, and the result is 12.
constexpr std::uint16_t builtin_id_named(std::string_view name) {
  for (const auto& r : kBuiltinRows) {
    std::uint16_t id = r.first;
    for (auto n : r.names) {
      if (n == name) return id;
      ++id;
    }
  }
  // An unknown name does not stop compilation by itself: a caller has to compare the result with
  // kNoBuiltin, which lies above every id in the rows.
  return kNoBuiltin;
}

}  // namespace qorv::ir
