// Expression translation: every kind into one Rust expression of a known
// type, so that what comes out compiles whatever the operands are.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "facts/builtins.h"
#include "rustgen/internal.h"
#include "rustgen/rustgen.h"
#include "rustgen/templates.h"
#include "support/overload.h"

namespace qorv::rustgen {
namespace {

using support::Overload;

// emit_binary indexes this table with the numeric value of ast::BinOp, so the order here must be
// the order of the enumerators; a new operator needs its row at the matching place.
constexpr std::array<std::string_view, 12> kBinOps = {"+",  "-",  "*",  "/",  ">",  "<",
                                                      ">=", "<=", "==", "!=", "&&", "||"};

// Every number of the language is an f64: written with a fraction so Rust
// reads it as one, never with an exponent.
std::string number_text(double v) {
  // Rust has no literal for NaN or the infinities, so these two tests come before the digits are
  // written and name the f64 constants instead.
  if (std::isnan(v)) return "f64::NAN";
  if (std::isinf(v)) return v > 0 ? "f64::INFINITY" : "f64::NEG_INFINITY";
  // The fixed form gets long at the ends of the range: 309 digits for the largest double, about
  // 330 characters for the smallest ones. 400 holds them all, which is why the error code of
  // to_chars is not looked at.
  std::array<char, 400> buf{};
  auto res = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed);
  std::string out(buf.data(), res.ptr);
  // A whole number comes out without a point, and Rust would read it as an integer: 3 is written
  // "3.0", while 0.5 stays as it is.
  if (out.find('.') == std::string::npos) out += ".0";
  return out;
}

// A value lent to an `impl QArg` parameter.
std::string lend(const Typed& t) { return t.var ? "&" + t.code : t.code; }

// For code that computes a fresh value: neither a variable (which users must borrow or clone) nor
// a string literal (which is a &str and not yet a String). convert, lend and pass choose by these
// two flags.
Typed typed(std::string code, Ty ty) { return Typed{std::move(code), ty, false, false}; }

// Reads the result letter of a template row or prelude function. A letter without a case here
// counts as a QValue; result_of deals with its own special letters before it asks.
Ty from_code(char c) {
  switch (c) {
    case 'T': return Ty::Text;
    case 'N': return Ty::Num;
    case 'B': return Ty::Bool;
    case 'V': return Ty::Val;
    case 'L': return Ty::List;
    case 'D': return Ty::Dur;
    case '0': return Ty::Unit;
    default: return Ty::Val;
  }
}

// The call's result as a language value.
Typed result_of(std::string call, char ret) {
  // The letters a to h are the Rust integer types, in the order of the table in pass; the language
  // has only f64, so "s.len()" with 'g' becomes "(s.len() as f64)". 'S' turns a list of strings
  // into a list of values, 'X' runs the call for its effect and gives null, and 'H' wraps the
  // result with handle_new.
  if (ret >= 'a' && ret <= 'h') return typed("(" + call + " as f64)", Ty::Num);
  if (ret == 'S') return typed("strings(" + call + ")", Ty::List);
  if (ret == 'X') return typed("{ let _ = " + call + "; QValue::Null }", Ty::Val);
  if (ret == 'H') return typed("handle_new(" + call + ")", Ty::Val);
  return typed(std::move(call), from_code(ret));
}

// Warns at generation time and leaves a call that carries the same message in the program. The
// type is Val so that the surrounding expression still gets its conversions. emit_call recognises
// the case by the text "untranslated(" at the start of the code, so nothing may be put before it.
Typed untranslated(const std::string& what, std::uint32_t line, const Ctx& ctx) {
  ctx.warn(line, what);
  std::string out = "untranslated(\"";
  append_escaped(out, what);
  return typed(out + "\")", Ty::Val);
}

// Puts argument n where the text says {n}: "{0}.push({1})" with a and b gives "a.push(b)". The
// text put in is not scanned again, so braces inside an argument stay as they are.
std::string fill_slots(std::string_view text, const std::vector<std::string>& args) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '{') {
      std::size_t j = i + 1;
      std::size_t n = 0;
      while (j < text.size() && text[j] >= '0' && text[j] <= '9') n = n * 10 + static_cast<std::size_t>(text[j++] - '0');
      // At least one digit, a closing brace and an existing argument are needed; otherwise the
      // brace is copied as plain text. That keeps a bare "{}" of a format string in the template
      // whole.
      if (j > i + 1 && j < text.size() && text[j] == '}' && n < args.size()) {
        out += args[n];
        i = j;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// The language's builtins that mean the same in a stand-alone program: a
// call goes to the prelude function that gives the run's answer, whatever
// template row its name has. As in the run, a missing argument reads as
// null and an extra one is not read.
struct RunBuiltin {
  std::string_view name;
  std::string_view rust;  // the prelude function
};
// Rows must stay in byte order of the name, because find_run_builtin searches by halves. Several
// names may share one prelude function: ini_read and ini_write both go to q_ini, path_join and
// path_push to q_path_join.
constexpr RunBuiltin kRunBuiltins[] = {
    {"abs", "q_abs"}, {"acos", "acos"}, {"append", "append"}, {"ascii_decode", "ascii_decode"},
    {"ascii_encode", "ascii_encode"}, {"asin", "asin"}, {"ast", "q_ast"}, {"atan", "atan"}, {"atan2", "atan2"},
    {"base32_decode", "base32_decode"}, {"base32_encode", "base32_encode"}, {"base58_decode", "base58_decode"},
    {"base58_encode", "base58_encode"}, {"base64_decode", "base64_decode"}, {"base64_encode", "base64_encode"},
    {"bincode_decode", "q_binary_codec"}, {"bincode_encode", "q_binary_codec"}, {"bool", "bool"},
    {"buf_reader", "q_buf_reader"}, {"buf_writer", "q_buf_writer"}, {"build", "q_build"}, {"bytes", "bytes"},
    {"cargo_check", "q_cargo_check"}, {"cbrt", "cbrt"}, {"ceil", "q_ceil"}, {"choose", "choose"},
    {"clamp", "clamp"}, {"compiler_hint", "q_compiler_hint"}, {"compiler_note", "q_compiler_note"},
    {"config_clear", "q_config_clear"}, {"config_env", "q_config_env"}, {"config_file", "q_config_file"},
    {"config_get", "q_config_get"}, {"config_has", "q_config_has"}, {"config_load", "q_config_load"},
    {"config_merge", "q_config_merge"}, {"config_save", "q_json_write"}, {"config_set", "q_config_set"},
    {"contains", "contains"}, {"cos", "cos"}, {"cosh", "cosh"}, {"csv_append_file", "q_csv_append_file"},
    {"csv_read", "q_csv_read"}, {"csv_read_file", "q_csv_read_file"}, {"csv_write", "q_csv_write"},
    {"csv_write_file", "q_csv_write_file"}, {"diagnostic_span", "q_diagnostic_span"}, {"elapsed", "elapsed"},
    {"emit", "q_emit"}, {"ends_with", "ends_with"}, {"entropy", "entropy"}, {"exp", "exp"}, {"filter", "filter"},
    {"first", "first"}, {"fix_lint", "q_fix_lint"}, {"float", "float"}, {"floor", "q_floor"},
    {"format_time", "format_time"}, {"fract", "fract"}, {"fs_append_bytes", "q_fs_append_bytes"},
    {"fs_hash", "q_fs_hash"}, {"fs_list", "q_fs_list"}, {"fs_metadata", "q_fs_metadata"}, {"fs_read", "q_fs_read"},
    {"fs_read_bytes", "q_fs_read_bytes"},
    {"fs_write_bytes", "q_fs_write_bytes"}, {"glob_is_match", "glob_is_match"}, {"hex_decode", "hex_decode"},
    {"hex_encode", "hex_encode"}, {"html_escape", "html_escape"}, {"html_unescape", "html_unescape"},
    {"hypot", "hypot"}, {"ini_read", "q_ini"}, {"ini_read_file", "q_ini"}, {"ini_write", "q_ini"},
    {"ini_write_file", "q_ini"}, {"int", "int"}, {"ir", "q_ir"}, {"is_err", "is_err"},
    {"is_infinite", "is_infinite"}, {"is_internal_ip", "q_is_internal_ip"}, {"is_nan", "is_nan"},
    {"is_none", "is_none"}, {"is_ok", "is_ok"}, {"is_some", "is_some"}, {"is_valid_cidr", "q_is_valid_cidr"},
    {"is_valid_email", "q_is_valid_email"}, {"is_valid_ip", "q_is_valid_ip"}, {"join", "join"},
    {"json_read", "q_json_read"}, {"json_read_file", "q_json_read_file"}, {"json_write", "q_json_write"},
    {"last", "last"},
    {"len", "len"}, {"lerp", "lerp"}, {"levenshtein", "levenshtein"}, {"lint", "q_lint"}, {"ln", "ln"},
    {"log10", "log10"}, {"log2", "log2"}, {"log_error", "q_log_error"}, {"log_info", "q_log_info"},
    {"log_trace", "q_log_trace"}, {"log_warn", "q_log_warn"}, {"lower", "lower"}, {"map", "map"},
    {"map_clear", "map_clear"}, {"map_contains_key", "map_contains_key"}, {"map_extend", "map_extend"},
    {"map_get", "map_get"}, {"map_items", "map_items"}, {"map_keys", "map_keys"}, {"map_len", "map_len"},
    {"map_new", "map_new"}, {"map_put", "q_map_put"}, {"map_remove", "q_map_remove"}, {"map_values", "map_values"},
    {"mask_secret", "mask_secret"}, {"max", "q_max"}, {"min", "q_min"}, {"msgpack_decode", "q_binary_codec"},
    {"msgpack_encode", "q_binary_codec"}, {"option_none", "option_none"}, {"option_some", "option_some"},
    {"path_join", "q_path_join"}, {"path_new", "q_path_new"}, {"path_pop", "q_path_pop"},
    {"path_push", "q_path_join"}, {"path_relative", "q_path_relative"},
    {"plist_read", "q_plist"}, {"plist_read_file", "q_plist"},
    {"plist_write", "q_plist"}, {"plist_write_file", "q_plist"}, {"pow", "q_pow"}, {"powi", "powi"},
    {"range", "range"}, {"regex_captures", "regex_captures"}, {"regex_captures_all", "regex_captures_all"},
    {"regex_escape", "regex_escape"}, {"regex_find", "regex_find"}, {"regex_find_all", "regex_find_all"},
    {"regex_is_match", "regex_is_match"}, {"regex_replace", "regex_replace"},
    {"regex_replace_all", "regex_replace_all"}, {"regex_split", "regex_split"}, {"repeat", "q_repeat"},
    {"replace", "q_replace"}, {"result_err", "result_err"}, {"result_ok", "result_ok"}, {"round", "q_round"},
    {"rustfmt", "q_rustfmt"}, {"rustfmt_check", "q_rustfmt_check"}, {"seed", "seed"}, {"sha256", "sha256"},
    {"shuffle", "shuffle"}, {"signum", "signum"}, {"sin", "sin"}, {"sinh", "sinh"}, {"slug", "slug"},
    {"snowflake", "snowflake"}, {"sort", "sort"}, {"split", "split"}, {"sqrt", "q_sqrt"},
    {"starts_with", "starts_with"}, {"stderr", "q_stderr"}, {"stdin", "q_stdin"}, {"stdout", "q_stdout"},
    {"stream_copy", "q_stream_copy"}, {"stream_flush", "q_stream_flush"}, {"stream_pipe", "q_stream_pipe"},
    {"stream_read", "q_stream_read"}, {"stream_read_all", "q_stream_read_all"},
    {"stream_read_exact", "q_stream_read_exact"}, {"stream_read_line", "q_stream_read_line"},
    {"stream_seek", "q_stream_seek"}, {"stream_tell", "q_stream_tell"}, {"stream_write", "q_stream_write"},
    {"stream_write_all", "q_stream_write"}, {"tan", "tan"}, {"tanh", "tanh"}, {"time_parse", "time_parse"},
    {"titlecase", "titlecase"}, {"today", "today"}, {"tokens", "q_tokens"}, {"toml_read", "q_toml_read"},
    {"toml_read_file", "q_toml_read_file"}, {"toml_write", "q_toml_write"}, {"toml_write_file", "q_toml_write"},
    {"trim", "trim"}, {"trunc", "q_trunc"}, {"unique", "unique"}, {"unwrap_or", "unwrap_or"}, {"upper", "upper"},
    {"url_decode", "url_decode"}, {"url_encode", "url_encode"}, {"utf16_decode", "utf16_decode"},
    {"utf16_encode", "utf16_encode"}, {"utf8_decode", "utf8_decode"}, {"utf8_encode", "utf8_encode"},
    {"uuid", "uuid"}, {"uuid_v7", "uuid_v7"}, {"xml_read", "q_xml"}, {"xml_read_file", "q_xml"},
    {"xml_write", "q_xml"}, {"xml_write_file", "q_xml"}, {"yaml_read", "q_yaml"}, {"yaml_read_file", "q_yaml"},
    {"yaml_write", "q_yaml"}, {"yaml_write_file", "q_yaml"},
};

// The comparison is strict, so a name listed twice fails as well as one out of order.
constexpr bool run_builtins_sorted() {
  for (std::size_t i = 1; i < std::size(kRunBuiltins); ++i)
    if (!(kRunBuiltins[i - 1].name < kRunBuiltins[i].name)) return false;
  return true;
}
// A row put in the wrong place stops the build; without this the binary search could miss names
// that are in the table.
static_assert(run_builtins_sorted());

// Each row names a builtin of the language: a renamed or removed builtin
// fails the build here instead of leaving a row nothing calls.
constexpr bool run_builtins_are_builtins() {
  for (const RunBuiltin& b : kRunBuiltins)
    if (facts::id_named(b.name) == facts::kNoBuiltin) return false;
  return true;
}
static_assert(run_builtins_are_builtins());

// lower_bound gives the first row not less than the name, which need not be the name itself:
// "absx" lands on "acos". Hence the equality test, and null for a name that has no row.
const RunBuiltin* find_run_builtin(std::string_view name) {
  const auto* end = std::end(kRunBuiltins);
  const auto* it = std::lower_bound(std::begin(kRunBuiltins), end, name,
                                    [](const RunBuiltin& b, std::string_view n) { return b.name < n; });
  return it != end && it->name == name ? it : nullptr;
}

// The builtin a name calls, when it changes files (the facts table's effect).
const facts::Builtin* file_changer(std::string_view name) {
  // Read once from the table: every call of a playbook asks.
  static const auto changers = [] {
    std::unordered_map<std::string_view, std::uint16_t> ids;
    for (const auto& b : facts::kBuiltins) ids.insert_or_assign(b.name, b.id);
    // Aliases go in after the builtins and overwrite, so where both tables have a name the alias
    // decides which builtin it means.
    for (const auto& a : facts::kAliases) ids.insert_or_assign(a.name, a.id);
    std::unordered_map<std::string_view, const facts::Builtin*> out;
    for (const auto& [n, id] : ids)
      if (const facts::Builtin* b = facts::builtin(id); b && facts::changes_files(b->effect)) out.emplace(n, b);
    return out;
  }();
  const auto it = changers.find(name);
  return it == changers.end() ? nullptr : it->second;
}

Typed emit_plain_call(const ast::FunctionCall& call, std::uint32_t line, Ctx& ctx);

// A builtin that changes files: each path it changes is worked out once,
// judged by the gate (guard rails, excluded paths) and only then handed to
// the call, so the file changed is the file judged.
Typed emit_call(const ast::FunctionCall& call, std::uint32_t line, Ctx& ctx) {
  const facts::Builtin* b = file_changer(call.name);
  if (!b) return emit_plain_call(call, line, ctx);
  using E = facts::Effect;
  // The verb is passed to gate_file as text. Every effect without a branch of its own, the
  // temporary file among them, is judged as "write".
  const std::string_view verb = b->effect == E::Move     ? "move"
                                : b->effect == E::Delete ? "delete"
                                : b->effect == E::Link   ? "link"
                                : b->effect == E::Chmod  ? "chmod"
                                                         : "write";
  const bool holder = b->effect == E::Move || b->effect == E::Delete;
  // A temporary file's prefix may name any directory.
  const unsigned paths = b->effect == E::TempFile ? 1u : b->path_args;
  // A copy, because the path arguments are replaced below by names of locals while the playbook's
  // own tree stays unchanged.
  ast::FunctionCall judged = call;
  std::string pre = "{ ";
  // This scope holds the locals of the generated block, so that the call emitted further down
  // finds them by lookup like variables of the playbook.
  ctx.scopes.emplace_back();
  std::vector<std::string> hidden;
  std::string shown;  // the paths judged, as the action shows them
  for (std::size_t i = 0; i < call.args.size() && i < 8; ++i) {
    // Bit i of the mask marks argument i as a path: a mask of 3 means the first two arguments. The
    // others stay in the call and are generated there.
    if (!((paths >> i) & 1u)) continue;
    const Typed t = emit_typed(call.args[i], ctx);
    const std::string local = "qorv_path" + std::to_string(i);
    // A name no playbook can write stands for the judged value.
    const std::string name = "\x01" + local;
    // Converting a value to its own type makes it owned: a variable is cloned and a literal
    // becomes a String. So a literal "a.txt" as first argument gives `let qorv_path0: String =
    // "a.txt".to_string();`, followed by the gate_file line on that local.
    pre += "let " + local + ": " + std::string(rust_type_name(t.ty)) + " = " + convert(t, t.ty) + "; ";
    pre += "gate_file(\"" + std::string(verb) + "\", &q_text(&" + local + "), " + (holder ? "true" : "false") + "); ";
    ctx.scopes.back().emplace(name, Var{local, t.ty});
    ctx.seen.insert(name);
    hidden.push_back(name);
    // From here the call reads the local instead of the expression. Left in place, the expression
    // would be worked out a second time and could give another path than the one judged.
    judged.args[i] = ast::Expr::identifier(name, call.args[i].span);
    shown += (shown.empty() ? "" : ", ") + ("q_text(&" + local + ")");
  }
  // Generated before the block is complete, because only its code tells whether the call could be
  // translated; an untranslated one is not shown as an action. Its code is still appended last,
  // after the gate and the line that shows it.
  Typed r = emit_plain_call(judged, line, ctx);
  // Shown as `run` shows the action, once judged and before it is done.
  if (!shown.empty() && !r.code.starts_with("untranslated("))
    pre += "gate_file_shown(\"" + std::string(b->name) + "\", &[" + shown + "]); ";
  // The locals end with the block's brace, so their names leave both the scopes and the seen set;
  // later code must not find them.
  ctx.scopes.pop_back();
  for (const auto& n : hidden) ctx.seen.erase(n);
  return typed(pre + r.code + " }", r.ty);
}

// Tries the meanings of a name in a fixed order: run builtin, define of the file, template,
// prelude function, and last a call that gives null. The first two look up the name as written,
// the others its sanitized form. Changing the order changes which function a shared name calls.
Typed emit_plain_call(const ast::FunctionCall& call, std::uint32_t line, Ctx& ctx) {
  const std::string name = sanitize_ident(call.name);
  const std::size_t n = call.args.size();
  // A builtin's name calls the builtin even where a define has the same name, as in a run.
  if (const RunBuiltin* b = find_run_builtin(call.name)) {
    // A row whose Rust function is not found in the prelude does not end the search: the name goes
    // on to the defines and templates below.
    if (const PreludeFn* f = find_prelude_fn(b->rust)) {
      // `append` of a lone list adds nothing, not a null.
      if (b->name == "append" && n == 1) return typed(convert(emit_typed(call.args[0], ctx), Ty::List), Ty::List);
      // The configuration builtins read a key not given as "", where an
      // explicit null key is "null" (its display), as in a run.
      const bool empty_key = b->name == "config_get" || b->name == "config_has" || b->name == "config_set";
      std::string out = std::string(b->rust) + "(";
      // The prelude function's parameters set the count, not the call's arguments. An extra
      // argument is not generated at all, so a call written inside it does not happen either.
      for (std::size_t i = 0; i < f->params.size(); ++i) {
        if (i) out += ", ";
        const Typed arg = i < n             ? emit_typed(call.args[i], ctx)
                          : empty_key && i == 1 ? emit_typed(ast::Expr::string("", {}), ctx)
                                                : typed("QValue::Null", Ty::Val);
        out += pass(arg, f->params[i]);
      }
      return result_of(out + ")", f->ret);
    }
  }
  if (ctx.defines) {
    if (auto it = ctx.defines->find(call.name); it != ctx.defines->end()) {
      const FnSig& sig = it->second;
      std::string out = sig.rust_name + "(";
      // Each argument is converted to the type worked out for its parameter. For a missing one
      // Rust picks the default from the parameter's type: 0.0 for a number, an empty String for a
      // text, false for a bool.
      for (std::size_t i = 0; i < sig.params.size(); ++i) {
        if (i) out += ", ";
        out += i < n ? convert(emit_typed(call.args[i], ctx), sig.params[i]) : "Default::default()";
      }
      return typed(out + ")", sig.ret);
    }
  }
  if (has_template(name)) {
    // Rows are chosen by name and argument count. A name that has templates but none for this
    // count ends as untranslated, with the count in the warning; it does not fall through to a
    // prelude function of the same name.
    const TemplateRow* row = find_template(name, n);
    if (!row)
      return untranslated("call '" + name + "' with " + std::to_string(n) + " argument" + (n == 1 ? "" : "s"), line, ctx);
    if (row && row->slots.empty()) return untranslated("call '" + name + "'", line, ctx);
    // A template's text may borrow or change its argument: it gets the variable.
    const auto movable = std::exchange(ctx.movable, {});
    // Gives the set of movable names back on every way out, including the early returns for a
    // place that is no variable. It refers to the local `movable`, which is declared before it and
    // so is still alive when the destructor runs.
    struct Restore {
      const Ctx& ctx;
      const std::set<std::string, std::less<>>& saved;
      ~Restore() { ctx.movable = saved; }
    } restore{ctx, movable};
    std::vector<std::string> args;
    std::string held;  // the handles lent to the call, each borrowed once
    const Var* place = nullptr;  // a variable changed in place
    // Slot i describes argument i. A row whose slots are "_" puts no argument into its text, so
    // none is generated for it.
    for (std::size_t i = 0; i < n && i < row->slots.size() && row->slots != "_"; ++i) {
      const char code = row->slots[i];
      const Typed arg = emit_typed(call.args[i], ctx);
      if (code == 'P') {
        // Changed in place: only a variable of the playbook can be.
        // Two places at once are two variables of one type.
        const auto* id = std::get_if<ast::Identifier>(&call.args[i].kind);
        // Only a plain name that is in reach gives a variable here; a field, a literal or a
        // computed value leaves this null and the call is untranslated. The same variable given
        // twice in a row is refused too, since Rust does not allow two mutable borrows of one
        // place at once.
        const Var* var = id && ctx.in_reach(id->name) ? ctx.lookup(id->name) : nullptr;
        if (!var || (place && (place->rust_name == var->rust_name || place->ty != var->ty)))
          return untranslated("call '" + name + "' of no variable", line, ctx);
        place = var;
        args.push_back(var->rust_name);
        ctx.assign_count[id->name] += 2;  // declared mut
        continue;
      }
      if (code != 'H' && code != 'K' && code != 'O') {
        args.push_back(pass(arg, code));
        continue;
      }
      std::string_view type = row->handles;
      // Cuts one type off the '|' list for each earlier slot: of "A|B|C", slot 1 gets "B". When no
      // '|' is left, find gives npos, npos + 1 wraps to 0 and nothing is cut, so the last type
      // serves all further slots. A single type thus stands for every handle of the row, and
      // positions count all slots, not just handles.
      for (std::size_t k = 0; k < i; ++k) type = type.substr(std::min(type.size(), type.find('|') + 1));
      type = type.substr(0, type.find('|'));
      // 'O' hands the value itself over to the call, so it needs no local. 'H' and 'K' only borrow
      // it and go through the held locals below.
      if (code == 'O') {
        args.push_back("handle_take::<" + std::string(type) + ">(" + pass(arg, 'V') + ")");
        continue;
      }
      const std::string k = std::to_string(i);
      // The cell gets a let of its own because the borrow taken from it must not outlive it. The
      // slot number in both names keeps two handles of one call apart.
      held += "let qorv_cell" + k + " = handle_cell(" + pass(arg, 'V') + "); let mut qorv_held" + k +
              " = handle_mut::<" + std::string(type) + ">(&qorv_cell" + k + "); ";
      // 'H' puts the borrowed value itself into the text, so the template can call methods on it
      // or change it; 'K' puts in a shared reference.
      args.push_back(code == 'H' ? "(*qorv_held" + k + ")" : "&*qorv_held" + k);
    }
    std::string text = fill_slots(row->text, args);
    // The result is bound before the block ends so that temporaries of the call are dropped at the
    // semicolon. As the block's last expression they could live longer than the held locals they
    // borrow from, and Rust would reject the program.
    if (!held.empty()) text = "{ " + held + "let qorv_result = " + text + "; qorv_result }";
    return result_of(text, row->ret);
  }
  // The prelude's own stop is the generator's marker, not a function of the language.
  if (const PreludeFn* f = find_prelude_fn(name); f && f->params.size() == n && name != "untranslated") {
    // Unlike the table of run builtins, a prelude function reached by its own name needs the exact
    // number of arguments; with another count the call falls to the null case below.
    std::string out = name + "(";
    for (std::size_t i = 0; i < n; ++i) {
      if (i) out += ", ";
      out += pass(emit_typed(call.args[i], ctx), f->params[i]);
    }
    return result_of(out + ")", f->ret);
  }
  // No builtin and no define of this file (a function of an imported file:
  // imports are not read, by `run` either): as in a run, the arguments are
  // worked out in order for what they do, and the call gives null.
  if (ctx.warnings)
    ctx.warnings->push_back(fmt::format("line {}: call '{}' names no builtin or define of this file: it gives null, "
                                        "as in a run", line, name));
  // f(a, g(b)) becomes "{ let _ = a; let _ = g(b); QValue::Null }" when f is unknown and g is a
  // function that was found. `let _` on a bare variable neither moves nor copies it, so the
  // variable can still be used afterwards.
  std::string out = "{ ";
  for (std::size_t i = 0; i < n; ++i) out += "let _ = " + emit_typed(call.args[i], ctx).code + "; ";
  return typed(out + "QValue::Null }", Ty::Val);
}

Typed emit_name(std::string_view name, const Ctx& ctx) {
  // Names for which reads_kept holds go to the store even when a local of that name exists. The
  // is_kept test further down is reached only when no local is in reach.
  if (ctx.reads_kept(name)) {
    std::string out = "keep_get(\"";
    append_escaped(out, name);
    return typed(out + "\")", Ty::Val);
  }
  if (const Var* v = ctx.in_reach(name) ? ctx.lookup(name) : nullptr) {
    // The last read of a list, map or text takes the value: nothing reads
    // the variable again before it is given a new one.
    if (const auto m = ctx.movable.find(name);
        m != ctx.movable.end() && (v->ty == Ty::Val || v->ty == Ty::List || v->ty == Ty::Text)) {
      // Taken off the set at once, so a further read of the name generated after this one does not
      // take the value again and find it empty.
      ctx.movable.erase(m);
      // take leaves an empty value behind, so the Rust variable remains usable for a later
      // assignment. The result is not marked as a variable, so convert adds no clone to it and
      // lend no "&"; that spares the copy.
      return typed("std::mem::take(&mut " + v->rust_name + ")", v->ty);
    }
    return Typed{v->rust_name, v->ty, true, false};
  }
  if (ctx.is_kept(name)) {
    std::string out = "keep_get(\"";
    append_escaped(out, name);
    return typed(out + "\")", Ty::Val);
  }
  // Tested after the variables, so a playbook's own variable named args hides the program's
  // arguments.
  if (name == "args") return typed("qorv_args()", Ty::List);
  return typed("QValue::Null", Ty::Val);  // an unknown name is null, as when the playbook runs
}

// Uses a native Rust operator only where both operand types are known to allow it; other pairs go
// to a prelude function that looks at the values at run time. The left operand is generated first,
// which matters because generating a name can use up its movable entry.
Typed emit_binary(const ast::BinaryOp& b, Ctx& ctx) {
  const Typed l = emit_typed(*b.lhs, ctx);
  const Typed r = emit_typed(*b.rhs, ctx);
  const bool nums = l.ty == Ty::Num && r.ty == Ty::Num;
  const std::string_view op = kBinOps[static_cast<std::size_t>(b.op)];
  // The parentheses keep the playbook's grouping whatever Rust's own precedence is: (a + b) * c
  // comes out as "((a + b) * c)".
  auto native = [&](Ty ty) { return typed("(" + l.code + " " + std::string(op) + " " + r.code + ")", ty); };
  auto as_bool = [](const Typed& t) { return t.ty == Ty::Bool ? t.code : "q_truthy(" + lend(t) + ")"; };
  switch (b.op) {
    // Only two numbers are sure to give a number. For other operands the kind of the result is not
    // known here, so it is typed as a QValue; minus, times and divide are typed as numbers in
    // either case.
    case ast::BinOp::Add:
      if (nums) return native(Ty::Num);
      return typed("op_add(" + lend(l) + ", " + lend(r) + ")", Ty::Val);
    case ast::BinOp::Sub:
    case ast::BinOp::Mul:
      // Other operands fail as in a run, naming the operator and the kinds.
      if (nums) return native(Ty::Num);
      return typed(std::string(b.op == ast::BinOp::Sub ? "op_sub(" : "op_mul(") + lend(l) + ", " + lend(r) + ")", Ty::Num);
    case ast::BinOp::Div:
      // Even two numbers do not get the bare "/": a / b becomes "op_div(a, b)". Writing "/" here
      // would let Rust's f64 rules decide a division by zero.
      if (nums) return typed("op_div(" + l.code + ", " + r.code + ")", Ty::Num);
      return typed("op_div_any(" + lend(l) + ", " + lend(r) + ")", Ty::Num);
    case ast::BinOp::Gt:
    case ast::BinOp::Lt:
    case ast::BinOp::GtEq:
    case ast::BinOp::LtEq: {
      if (nums) return native(Ty::Bool);
      // Each text closes the op_cmp call and adds the test on its Ordering, so the quotes and the
      // bracket belong here. For text variables, a >= b gives `(op_cmp(&a, &b, "gte") !=
      // std::cmp::Ordering::Less)`; "not less" lets equal values pass.
      const std::string_view test = b.op == ast::BinOp::Gt     ? "\"gt\") == std::cmp::Ordering::Greater"
                                    : b.op == ast::BinOp::Lt   ? "\"lt\") == std::cmp::Ordering::Less"
                                    : b.op == ast::BinOp::GtEq ? "\"gte\") != std::cmp::Ordering::Less"
                                                               : "\"lte\") != std::cmp::Ordering::Greater";
      return typed("(op_cmp(" + lend(l) + ", " + lend(r) + ", " + std::string(test) + ")", Ty::Bool);
    }
    case ast::BinOp::Eq:
    case ast::BinOp::NotEq:
      if (nums || (l.ty == Ty::Bool && r.ty == Ty::Bool)) return native(Ty::Bool);
      return typed(std::string(b.op == ast::BinOp::Eq ? "" : "!") + "op_eq(" + lend(l) + ", " + lend(r) + ")",
                   Ty::Bool);
    case ast::BinOp::And:
    case ast::BinOp::Or:
      // Rust's && and || keep the short cut: the right side is worked out only when the left one
      // does not decide. The result is a bool, not one of the operands.
      return typed("(" + as_bool(l) + " " + std::string(op) + " " + as_bool(r) + ")", Ty::Bool);
  }
  return native(Ty::Val);
}

}  // namespace

std::uint64_t duration_seconds(const ast::DurationLit& d) {
  static constexpr std::array<std::uint64_t, 4> kFactor = {1, 60, 3600, 86400};
  const std::uint64_t f = kFactor[static_cast<std::size_t>(d.unit)];
  // The division tests for overflow before the product is formed; a value too large gives the
  // highest count instead of wrapping round to a short time. The factors follow the order of the
  // unit enumerators: 2 with the third unit gives 7200.
  if (d.value > std::numeric_limits<std::uint64_t>::max() / f) return std::numeric_limits<std::uint64_t>::max();
  return d.value * f;
}

// The owned type that convert yields for each kind. Locals are declared with it, so the two must
// agree or the generated program does not compile.
std::string_view rust_type_name(Ty ty) {
  switch (ty) {
    case Ty::Num: return "f64";
    case Ty::Text: return "String";
    case Ty::Bool: return "bool";
    case Ty::Dur: return "Duration";
    case Ty::List: return "Vec<QValue>";
    case Ty::Val: return "QValue";
    case Ty::Unit: return "()";
  }
  return "QValue";
}

// Gives an owned value of the wanted type. Numbers, bools and durations are Copy in Rust and pass
// as they are; texts, lists and values are cloned when they come from a variable, since moving
// them out would leave it unusable for later reads.
std::string convert(const Typed& t, Ty to) {
  const bool same = t.ty == to;
  switch (to) {
    case Ty::Num: return same ? t.code : "q_num(" + lend(t) + ")";
    case Ty::Bool: return same ? t.code : "q_truthy(" + lend(t) + ")";
    // from_secs_f64 panics on a negative number, so it is raised to zero first: -5 gives an empty
    // duration. f64::max also turns NaN into 0.0.
    case Ty::Dur: return same ? t.code : "Duration::from_secs_f64(q_num(" + lend(t) + ").max(0.0))";
    case Ty::Text:
      if (!same) return "q_text(" + lend(t) + ")";
      if (t.literal) return t.code + ".to_string()";
      return t.var ? t.code + ".clone()" : t.code;
    case Ty::List:
      if (!same) return "q_list(" + lend(t) + ")";
      return t.var ? t.code + ".clone()" : t.code;
    case Ty::Val:
      // A text literal goes through a macro of its own instead of q(), which the other kinds use.
      if (!same && t.literal) return "q_lit!(" + t.code + ")";
      if (!same) return "q(" + lend(t) + ")";
      return t.var ? t.code + ".clone()" : t.code;
    case Ty::Unit: return same ? t.code : "{ let _ = " + lend(t) + "; }";
  }
  return t.code;
}

// Fits a value to one parameter letter of a template or prelude function. 'T' takes a text
// borrowed or owned, 'R' needs a reference, 'W' an owned String, and 'V' a value of whatever type
// it has, lent if it is a variable.
std::string pass(const Typed& t, char code) {
  switch (code) {
    case 'T':  // impl Display / AsRef<str> / Debug / Into<String>
      if (t.ty == Ty::Text) return t.var ? "&" + t.code : t.code;
      return "q_text(" + lend(t) + ")";
    case 'R':
      // A literal is already a &str and goes as it is; a variable or a computed String needs the
      // "&".
      if (t.ty == Ty::Text) return t.var ? "&" + t.code : t.literal ? t.code : "&" + t.code;
      return "&q_text(" + lend(t) + ")";
    case 'W': return convert(t, Ty::Text);
    case 'N': return convert(t, Ty::Num);
    case 'B': return convert(t, Ty::Bool);
    case 'V': return lend(t);
    default:
      if (code >= 'a' && code <= 'h') {
        // The order must match the letters a to h: 'c' is index 2 and gives "(x as u8)". Rust's
        // cast from f64 cuts the fraction and stops at the type's limits, so 3.9 becomes 3, 300
        // becomes 255 and -1 becomes 0.
        static constexpr std::string_view kInts[] = {"i32", "i64", "u8", "u16", "u32", "u64", "usize", "isize"};
        return "(" + convert(t, Ty::Num) + " as " + std::string(kInts[code - 'a']) + ")";
      }
      return t.code;
  }
}

// Translates one expression by its kind and calls itself for the parts. The type returned with the
// code is what callers convert from, so a branch must name the type its Rust text really has; a
// wrong one shows up only when the generated program is compiled.
Typed emit_typed(const ast::Expr& expr, Ctx& ctx) {
  // Inside "{…}" the spans count from the text's own start: the text's line is the one to name.
  const std::uint32_t line = ctx.text_line ? ctx.text_line : expr.span.line;
  return std::visit(
      Overload{
          [](const ast::Literal& lit) {
            return std::visit(Overload{
                                  [](const ast::lit::Str& s) {
                                    std::string out = "\"";
                                    append_escaped(out, s.value);
                                    // Marked as a literal because in Rust it is a &str, not a
                                    // String; convert adds the step to an owned text only where
                                    // one is needed.
                                    return Typed{out + '"', Ty::Text, false, true};
                                  },
                                  [](const ast::lit::Number& n) { return typed(number_text(n.value), Ty::Num); },
                                  [](const ast::lit::Bool& b) { return typed(b.value ? "true" : "false", Ty::Bool); },
                                  [](const ast::lit::Duration& d) {
                                    return typed("Duration::from_secs(" + std::to_string(duration_seconds(d.value)) + ")",
                                                 Ty::Dur);
                                  },
                              },
                              lit);
          },
          [&](const ast::Identifier& id) { return emit_name(id.name, ctx); },
          [&](const ast::DottedAccess& d) {
            if (d.parts.empty()) return typed("QValue::Null", Ty::Val);
            // Only the first part is a name; each further one wraps the code so far. a.b.c with a
            // variable a gives `field(field(&a, "b"), "c")`: the variable is borrowed, the inner
            // results are passed on as they are.
            Typed base = emit_name(d.parts.front(), ctx);
            for (std::size_t i = 1; i < d.parts.size(); ++i) {
              std::string key;
              append_escaped(key, d.parts[i]);
              base = typed("field(" + lend(base) + ", \"" + key + "\")", Ty::Val);
            }
            return base;
          },
          [&](const ast::BinaryOp& b) { return emit_binary(b, ctx); },
          [&](const ast::UnaryOp& u) {
            const Typed v = emit_typed(*u.operand, ctx);
            if (u.op == ast::UnOp::Not) return typed("!" + convert(v, Ty::Bool), Ty::Bool);
            return typed("-" + convert(v, Ty::Num), Ty::Num);
          },
          [&](const ast::FunctionCall& c) { return emit_call(c, line, ctx); },
          [&](const ast::ObjectLiteral& o) {
            if (o.fields.empty()) return typed("obj(vec![])", Ty::Val);
            // The names are known here: sorted once now, not per object. The
            // values are still worked out in the playbook's order; of two
            // fields with one name the first holds, as in a run.
            std::vector<std::size_t> order(o.fields.size());
            for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
            std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
              const int c = o.fields[a].key.compare(o.fields[b].key);
              return c < 0 || (c == 0 && a < b);  // a name's fields keep their order
            });
            // The field numbers in name order, one for each name. For the names b, a, b the order
            // is 1, 0, 2 and this keeps 1, 0.
            std::vector<std::size_t> kept;
            for (std::size_t i : order) {
              if (kept.empty() || o.fields[kept.back()].key != o.fields[i].key) kept.push_back(i);
            }
            // True only when no name occurs twice and the fields are already written in name
            // order; then the list of positions can be left out.
            bool in_place = kept.size() == o.fields.size();
            for (std::size_t i = 0; in_place && i < kept.size(); ++i) in_place = kept[i] == i;
            std::string out = in_place ? "obj_sorted([" : "obj_ordered([";
            for (std::size_t i = 0; i < o.fields.size(); ++i) {
              if (i) out += ", ";
              out += "(\"";
              append_escaped(out, o.fields[i].key);
              out += "\", " + convert(emit_typed(o.fields[i].value, ctx), Ty::Val) + ")";
            }
            if (in_place) return typed(out + "])", Ty::Val);
            // The fields stay in the playbook's order, dropped duplicates included, so that every
            // value is still worked out; the second list names the ones kept. Names b, a, b thus
            // end in "&[1, 0]".
            out += "], &[";
            for (std::size_t i = 0; i < kept.size(); ++i) out += (i ? ", " : "") + std::to_string(kept[i]);
            return typed(out + "])", Ty::Val);
          },
          [&](const ast::ListLiteral& l) {
            // The element type is written out because Rust could not always infer it from an empty
            // vec![].
            if (l.items.empty()) return typed("Vec::<QValue>::new()", Ty::List);
            std::string out = "vec![";
            for (std::size_t i = 0; i < l.items.size(); ++i) {
              if (i) out += ", ";
              out += convert(emit_typed(l.items[i], ctx), Ty::Val);
            }
            return typed(out + "]", Ty::List);
          },
          [&](const ast::StringInterpolation& s) {
            // format! reads braces: literal ones are doubled, each value is one {}.
            std::string out = "format!(\"";
            std::string values;
            // Saved and put back because a text can stand inside another text's braces. `line` is
            // already the outer text's line in that case, so warnings from any depth name the
            // outermost text.
            const std::uint32_t outer = ctx.text_line;
            ctx.text_line = line;
            for (const auto& part : s.parts) {
              if (const auto* lit = std::get_if<ast::part::Literal>(&part)) {
                std::string escaped;
                append_escaped(escaped, lit->text);
                for (char c : escaped) {
                  out += c;
                  if (c == '{' || c == '}') out += c;
                }
              } else {
                out += "{}";
                const Typed v = emit_typed(*std::get<ast::part::Interpolated>(part).expr, ctx);
                // One value for each "{}", in the same order. A number goes through QORV_Num
                // instead of f64's own display: "n={x}" with a number x gives `format!("n={}",
                // QORV_Num(x))`.
                values += ", " + (v.ty == Ty::Num ? "QORV_Num(" + v.code + ")" : text_of(v));
              }
            }
            ctx.text_line = outer;
            return typed(out + "\"" + values + ")", Ty::Text);
          },
      },
      expr.kind);
}

}  // namespace qorv::rustgen
