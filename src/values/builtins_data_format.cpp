// Data-format and configuration builtins (ids 216-259): JSON, TOML reading,
// comma-separated lines, configuration objects held as values, and the
// formats that only say they are not implemented.
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "stdlib/codecs.h"
#include "stdlib/data_formats.h"
#include "stdlib/text_algorithms.h"
#include "values/builtins_data_format_convert.h"
#include "values/builtins_fs_io.h"
#include "values/stdlib.h"

// POSIX leaves this declaration to the program. It must stay at global scope: inside the namespace
// it would name a different variable.
extern char** environ;

namespace qorv::vm::stdlib {
namespace {

namespace lib = qorv::stdlib;
using Args = std::span<const Value>;

const Value* arg_ptr(Args a, std::size_t i) { return i < a.size() ? &a[i] : nullptr; }

// An empty optional and a null value look the same to the calling program.
Value or_null(std::optional<Value> v) { return v ? std::move(*v) : Value(); }

// ---------------------------------------------------------------------------
// JSON and TOML.

Value json_read(Args a, const Context&) { return or_null(value_from_json_text(text_view_arg(a, 0))); }

Value json_write(Args a, const Context& ctx) { return or_null(json_text_of(arg_ptr(a, 0), &ctx)); }

Value json_read_file(Args a, const Context& ctx) {
  auto s = read_file_text(text_view_arg(a, 0), "json_read_file", ctx);
  return s ? or_null(value_from_json_text(*s)) : Value();
}

Value json_write_file(Args a, const Context& ctx) {
  // The text is made before write_file is called, so a value that cannot be written as JSON leaves
  // the file alone. That case answers null, which differs from any result of the write itself.
  auto text = json_text_of(arg_ptr(a, 1), &ctx);
  return text ? Value(write_file(text_view_arg(a, 0), *text, ctx)) : Value();
}

Value toml_read(Args a, const Context&) { return or_null(value_from_toml_text(text_view_arg(a, 0))); }

Value toml_read_file(Args a, const Context& ctx) {
  auto s = read_file_text(text_view_arg(a, 0), "toml_read_file", ctx);
  return s ? or_null(value_from_toml_text(*s)) : Value();
}

// Answers false, where the formats served by not_implemented answer null.
Value toml_write(Args, const Context& ctx) {
  ctx.print_line("[toml write] not implemented");
  return Value(false);
}

// ---------------------------------------------------------------------------
// Comma-separated lines.

Value csv_rows(std::string_view text) {
  auto rows = lib::csv_read(text);
  std::vector<Value> out;
  out.reserve(rows.size());
  for (const auto& row : rows) out.push_back(wrap_texts(row));
  return Value::list(std::move(out));
}

// The rows may share one storage many times over: each row pays for its
// cells and the bytes it adds as it is written. Null when the run cannot pay
// or must stop.
std::optional<std::string> csv_text(const Value* rows, const Context& ctx) {
  std::string out;
  const List* list = rows ? rows->get_if<List>() : nullptr;
  // Anything but a list gives empty text, not nullopt, so the callers carry on with it; nullopt is
  // kept for a run that cannot pay.
  if (!list) return out;
  const std::size_t n = list->size();
  for (std::size_t i = 0; i < n; ++i) {
    const List* row = (*list)[i].get_if<List>();
    // An item that is not a list adds neither text nor newline: the rows [a,b], 5, [c] come out as
    // two lines, "a,b" and "c".
    if (!row) continue;
    const std::size_t before = out.size();
    bool first = true;
    for (const Value& cell : *row) {
      if (!first) out.push_back(',');
      first = false;
      append_display(out, cell, ctx.walk_check());
    }
    if (i + 1 < n) out.push_back('\n');
    // The divisions round down, and the 1 makes even an empty row cost something. A row of 16
    // cells that adds 80 bytes, commas and newline included, costs 1 + 2 + 10 = 13. As the charge
    // follows each row, shared rows are paid for again at every repeat.
    if (!ctx.pay(1 + row->size() / 8 + (out.size() - before) / 8)) return std::nullopt;
  }
  return out;
}

Value csv_read(Args a, const Context&) { return csv_rows(text_view_arg(a, 0)); }
Value csv_write(Args a, const Context& ctx) {
  auto text = csv_text(arg_ptr(a, 0), ctx);
  return text ? Value(std::move(*text)) : Value();
}

Value csv_read_file(Args a, const Context& ctx) {
  auto s = read_file_text(text_view_arg(a, 0), "csv_read_file", ctx);
  // An unreadable file gives an empty list, so a loop over the rows simply does nothing; the JSON
  // and TOML readers answer null here.
  return s ? csv_rows(*s) : Value::list({});
}

Value csv_write_file(Args a, const Context& ctx) {
  auto text = csv_text(arg_ptr(a, 1), ctx);
  return text ? Value(write_file(text_view_arg(a, 0), *text, ctx)) : Value();
}

Value csv_append_file(Args a, const Context& ctx) {
  auto text = csv_text(arg_ptr(a, 1), ctx);
  return text ? Value(append_file(text_view_arg(a, 0), *text, ctx)) : Value();
}

// ---------------------------------------------------------------------------
// Formats that are names only.

template <const char* Line>
Value not_implemented(Args, const Context& ctx) {
  ctx.print_line(Line);
  return Value();
}

// Named arrays, because a string literal cannot be a template argument. Each one makes its own
// instance of not_implemented, with the same signature as the other handlers in the table.
constexpr char kYaml[] = "[yaml] not implemented";
constexpr char kXml[] = "[xml] not implemented";
constexpr char kIni[] = "[ini] not implemented";
constexpr char kBinary[] = "[binary codec] not implemented";
constexpr char kPlist[] = "[plist] not implemented";

// ---------------------------------------------------------------------------
// Configuration objects.

// The key of the configuration builtins: display text, "" when missing.
// False when a list key's display was cut at the run's bounds.
bool config_key(Args a, const Context& ctx, std::string& key) {
  // Without a second argument the key stays as the caller made it, empty. On false the callers
  // answer null, so a shortened key is not looked up or stored.
  return a.size() <= 1 || paid_display_key(a, 1, ctx, key);
}

Value config_load(Args a, const Context&) {
  std::string_view s = text_view_arg(a, 0);
  // JSON goes first and wins where a text is valid in both: [1] is a list in JSON but a table
  // header in TOML, and is read as the list.
  if (auto v = value_from_json_text(s)) return std::move(*v);
  return or_null(value_from_toml_text(s));
}

Value config_get(Args a, const Context& ctx) {
  if (a.empty()) return Value();
  const Object* o = a[0].get_if<Object>();
  std::string key;
  if (!o || !config_key(a, ctx, key)) return Value();
  // A missing key and a key that holds null both answer null; config_has tells them apart.
  const Value* v = o->find(key);
  return v ? *v : Value();
}

Value config_set(Args a, const Context& ctx) {
  std::string key;
  if (!config_key(a, ctx, key)) return Value();
  // The arguments are const, so the change shows only in the returned object.
  Object o = object_arg(a, 0);
  o.set(std::move(key), value_arg(a, 2));
  return Value(std::move(o));
}

Value config_has(Args a, const Context& ctx) {
  const Object* o = a.empty() ? nullptr : a[0].get_if<Object>();
  std::string key;
  // The key is worked out only when there is an object to search. A first argument that is no
  // object answers false, a cut key null.
  if (o && !config_key(a, ctx, key)) return Value();
  return Value(o && o->contains(key));
}

Value config_merge(Args a, const Context&) {
  Object o = object_arg(a, 0);
  // The second object wins key by key, at the top level only: {a:1, b:{x:1}} merged with {b:{y:2}}
  // gives {a:1, b:{y:2}}. If the second argument is no object, the first comes back as it was.
  if (a.size() > 1)
    if (const Object* other = a[1].get_if<Object>())
      for (const auto& [k, v] : other->entries()) o.set(k, v);
  return Value(std::move(o));
}

Value config_clear(Args, const Context&) { return Value(Object()); }

Value config_file(Args a, const Context& ctx) {
  std::string_view p = text_view_arg(a, 0);
  // The ending is matched case-sensitively, so a.JSON answers null without being read.
  if (p.ends_with(".json")) return json_read_file(a, ctx);
  if (p.ends_with(".toml")) return toml_read_file(a, ctx);
  return Value();
}

// Variables in environment order; names or values that are not valid
// UTF-8 are skipped.
Value config_env(Args a, const Context&) {
  std::string_view prefix = text_view_arg(a, 0);
  Object o;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry = *e;
    // Splitting at the first equals sign keeps later ones in the value: A=b=c is name A, value
    // b=c.
    std::size_t eq = entry.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view name = entry.substr(0, eq), value = entry.substr(eq + 1);
    if (!name.starts_with(prefix)) continue;
    if (!lib::is_valid_utf8(name) || !lib::is_valid_utf8(value)) continue;
    // The prefix is matched as written, cut off, and only the rest is lowered: with prefix APP_,
    // APP_PORT=80 becomes port with the text "80". Names that differ only in case share one key,
    // and the later entry replaces the earlier.
    o.set(lib::str_lower(name.substr(prefix.size())), Value(value));
  }
  return Value(std::move(o));
}

Value config_watch(Args a, const Context& ctx) {
  ctx.print_line("[config watch] " + text_arg(a, 0));
  return Value("watch:ok");
}

Value config_validate(Args, const Context&) { return Value(true); }

// Some handlers serve two ids: json_write answers 217 and 250, toml_write 221 and 223, so a change
// to either shows under both.
constexpr BuiltinCase kDataFormatCases[] = {
    {216, json_read},
    {217, json_write},
    {218, json_read_file},
    {219, json_write_file},
    {220, toml_read},
    {221, toml_write},
    {222, toml_read_file},
    {223, toml_write},
    {224, not_implemented<kYaml>},
    {225, not_implemented<kYaml>},
    {226, not_implemented<kYaml>},
    {227, not_implemented<kYaml>},
    {228, not_implemented<kXml>},
    {229, not_implemented<kXml>},
    {230, not_implemented<kXml>},
    {231, not_implemented<kXml>},
    {232, csv_read},
    {233, csv_write},
    {234, csv_read_file},
    {235, csv_write_file},
    {236, csv_append_file},
    {237, not_implemented<kIni>},
    {238, not_implemented<kIni>},
    {239, not_implemented<kIni>},
    {240, not_implemented<kIni>},
    {241, not_implemented<kBinary>},
    {242, not_implemented<kBinary>},
    {243, not_implemented<kBinary>},
    {244, not_implemented<kBinary>},
    {245, not_implemented<kPlist>},
    {246, not_implemented<kPlist>},
    {247, not_implemented<kPlist>},
    {248, not_implemented<kPlist>},
    {249, config_load},
    {250, json_write},
    {251, config_get},
    {252, config_set},
    {253, config_has},
    {254, config_merge},
    {255, config_clear},
    {256, config_file},
    {257, config_env},
    {258, config_watch},
    {259, config_validate},
};

}  // namespace

// The table has static storage, so the span stays valid for the whole run.
std::span<const BuiltinCase> data_format_cases() { return kDataFormatCases; }

}  // namespace qorv::vm::stdlib
