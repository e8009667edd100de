#include "ir/builtins.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>

namespace qorv::ir {

namespace {

struct Entry {
  std::string_view name;
  std::uint16_t id;
};

// Each row: the first id, then its names in id order (one id each).
struct Row {
  std::uint16_t first;
  std::span<const std::string_view> names;
};

// clang-format off
constexpr std::string_view kText[] = {"len", "upper", "lower", "trim", "contains", "replace", "split", "join", "starts_with", "ends_with"};
constexpr std::string_view kArith[] = {"abs", "min", "max", "round", "floor", "ceil"};
constexpr std::string_view kAppend[] = {"append"};
constexpr std::string_view kLists[] = {"first", "last", "sort", "unique", "filter", "map"};
constexpr std::string_view kNow[] = {"now"};
constexpr std::string_view kTimestamp[] = {"timestamp"};
constexpr std::string_view kTime[] = {"today", "elapsed", "format_time", "time_parse"};
constexpr std::string_view kChecks[] = {"is_internal_ip", "is_valid_ip", "is_valid_cidr", "is_valid_email", "mask_secret", "entropy", "base64_encode"};
constexpr std::string_view kPrint[] = {"print"};
constexpr std::string_view kBase64Decode[] = {"base64_decode"};
constexpr std::string_view kOptions[] = {"option_some", "option_none", "is_some", "is_none", "unwrap_or", "result_ok", "result_err", "is_ok", "is_err"};
constexpr std::string_view kRegex[] = {"regex_is_match", "regex_find", "regex_find_all", "regex_captures", "regex_captures_all", "regex_replace", "regex_replace_all", "regex_split", "regex_escape", "glob_is_match"};
constexpr std::string_view kMaps[] = {"map_new", "map_put", "map_get", "map_remove", "map_contains_key", "map_keys", "map_values", "map_items", "map_len", "map_clear", "map_extend"};
constexpr std::string_view kMath[] = {"trunc", "fract", "sqrt", "cbrt", "pow", "powi", "exp", "ln", "log2", "log10", "sin", "cos", "tan", "asin", "acos", "atan", "atan2", "sinh", "cosh", "tanh", "hypot", "signum", "is_nan", "is_infinite", "clamp", "lerp"};
constexpr std::string_view kRandom[] = {"int", "float", "bool", "range", "bytes", "seed", "uuid", "uuid_v7", "snowflake", "choose", "shuffle"};
constexpr std::string_view kLog[] = {"log_info", "log_warn", "log_error", "log_trace"};
constexpr std::string_view kTooling[] = {"compiler_hint", "compiler_note", "diagnostic_span", "lint", "fix_lint", "rustfmt", "rustfmt_check", "build", "cargo_check", "emit", "ast", "ir", "tokens"};
constexpr std::string_view kFiles[] = {"fs_open", "fs_create", "fs_read", "fs_read_bytes", "fs_read_lines", "fs_write", "fs_write_bytes", "fs_append", "fs_append_bytes", "fs_copy", "fs_move", "fs_rename", "fs_delete", "fs_truncate", "fs_sync", "fs_touch", "fs_exists", "fs_is_file", "fs_is_dir", "fs_metadata", "fs_permissions", "fs_owner", "fs_group", "fs_created", "fs_modified", "fs_accessed", "fs_hash", "fs_list", "fs_walk", "fs_watch", "fs_hard_link", "fs_symlink", "fs_tempfile"};
constexpr std::string_view kPaths[] = {"path_new", "path_join", "path_push", "path_pop", "path_parent", "path_file_name", "path_file_stem", "path_extension", "path_clean", "path_absolute", "path_relative", "path_full", "path_is_absolute", "path_is_relative", "path_components", "current_dir", "home_dir", "temp_dir"};
constexpr std::string_view kPerms[] = {"perm_can_read", "perm_can_write", "perm_can_run", "chmod", "chown", "chgrp", "umask", "acl_get", "acl_set", "elevate", "drop_priv"};
constexpr std::string_view kStreams[] = {"stdin", "stdout", "stderr", "stream_read", "stream_read_all", "stream_read_exact", "stream_read_line", "stream_write", "stream_write_all", "stream_flush", "stream_seek", "stream_tell", "stream_copy", "stream_pipe", "buf_reader", "buf_writer"};
constexpr std::string_view kCodecs[] = {"hex_encode", "hex_decode", "base32_encode", "base32_decode", "base58_encode", "base58_decode", "url_encode", "url_decode", "html_escape", "html_unescape", "utf8_encode", "utf8_decode", "utf16_encode", "utf16_decode", "ascii_encode", "ascii_decode"};
constexpr std::string_view kFormats[] = {"json_read", "json_write", "json_read_file", "json_write_file", "toml_read", "toml_write", "toml_read_file", "toml_write_file", "yaml_read", "yaml_write", "yaml_read_file", "yaml_write_file", "xml_read", "xml_write", "xml_read_file", "xml_write_file", "csv_read", "csv_write", "csv_read_file", "csv_write_file", "csv_append_file", "ini_read", "ini_write", "ini_read_file", "ini_write_file", "msgpack_encode", "msgpack_decode", "bincode_encode", "bincode_decode", "plist_read", "plist_write", "plist_read_file", "plist_write_file"};
constexpr std::string_view kConfig[] = {"config_load", "config_save", "config_get", "config_set", "config_has", "config_merge", "config_clear", "config_file", "config_env", "config_watch", "config_validate"};
constexpr std::string_view kTextExtras[] = {"slug", "titlecase", "levenshtein", "sha256", "repeat"};
constexpr Row kRows[] = {
    {0, kText},
    {10, kArith},
    {17, kAppend},
    {19, kLists},
    {25, kNow},
    {25, kTimestamp},
    {26, kTime},
    {30, kChecks},
    {kPrintId, kPrint},
    {kBase64DecodeId, kBase64Decode},
    {38, kOptions},
    {47, kRegex},
    {57, kMaps},
    {68, kMath},
    {94, kRandom},
    {105, kLog},
    {109, kTooling},
    {122, kFiles},
    {155, kPaths},
    {173, kPerms},
    {184, kStreams},
    {200, kCodecs},
    {216, kFormats},
    {249, kConfig},
    {300, kTextExtras},
};
// clang-format on

constexpr std::size_t count_names() {
  std::size_t n = 0;
  for (const auto& r : kRows) n += r.names.size();
  return n;
}
static_assert(count_names() == kBuiltinNameCount);

using Table = std::array<Entry, kBuiltinNameCount>;

// In the order of the rows: the first name of an id is its canonical name.
constexpr Table kById = [] {
  Table t{};
  std::size_t k = 0;
  for (const auto& r : kRows) {
    std::uint16_t id = r.first;
    for (auto name : r.names) t[k++] = Entry{name, id++};
  }
  return t;
}();

constexpr Table kByName = [] {
  Table t = kById;
  std::ranges::sort(t, {}, &Entry::name);
  return t;
}();

constexpr bool names_distinct() {
  for (std::size_t i = 1; i < kByName.size(); ++i)
    if (kByName[i - 1].name == kByName[i].name) return false;
  return true;
}
static_assert(names_distinct());

constexpr std::size_t kArityIds = 305;

// Ids of arity 0, 2 and 3 as inclusive ranges; every other id up to 259 has
// arity 1, and every id from 260 reads nothing unless listed.
struct Span {
  std::uint16_t lo, hi;
};
constexpr Span kArity0[] = {{25, 26},   {39, 39},   {57, 57},   {62, 66},   {94, 96},
                            {100, 102}, {155, 155}, {170, 172}, {182, 186}, {197, 197},
                            {227, 227}, {260, 303}};
constexpr Span kArity2[] = {
    {4, 4},     {6, 9},     {11, 12},   {17, 18},   {23, 24},   {27, 28},   {42, 42},
    {47, 51},   {54, 56},   {59, 61},   {67, 67},   {72, 73},   {84, 84},   {88, 88},
    {97, 97},   {111, 111}, {127, 133}, {135, 135}, {152, 153}, {156, 157}, {165, 165},
    {176, 178}, {181, 181}, {189, 189}, {191, 192}, {194, 194}, {196, 196}, {219, 219},
    {223, 223}, {231, 231}, {235, 236}, {240, 240}, {248, 248}, {251, 251}, {253, 254},
    {304, 304}};
constexpr Span kArity3[] = {{5, 5}, {52, 53}, {58, 58}, {92, 93}, {252, 252}};

constexpr std::array<std::uint8_t, kArityIds> kArity = [] {
  std::array<std::uint8_t, kArityIds> a{};
  for (std::size_t i = 0; i <= 259; ++i) a[i] = 1;
  auto fill = [&](const auto& spans, std::uint8_t v) {
    for (const auto& s : spans)
      for (std::size_t i = s.lo; i <= s.hi; ++i) a[i] = v;
  };
  fill(kArity0, 0);
  fill(kArity2, 2);
  fill(kArity3, 3);
  return a;
}();

}  // namespace

std::optional<std::uint16_t> builtin_id(std::string_view name) {
  const auto it = std::ranges::lower_bound(kByName, name, {}, &Entry::name);
  if (it == kByName.end() || it->name != name) return std::nullopt;
  return it->id;
}

std::string_view builtin_name(std::uint16_t id) {
  for (const auto& e : kById)
    if (e.id == id) return e.name;
  return {};
}

std::uint8_t builtin_arity(std::uint16_t id) { return id < kArityIds ? kArity[id] : 0; }

}  // namespace qorv::ir
