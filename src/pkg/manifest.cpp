// Reading and writing the package manager's manifest record. The text goes
// through the same comment handling and TOML reader as the configuration
// loader, and each record through the loader's field-table engine.
#include "pkg/manifest.h"

#include <limits>

#include "config/field_table.h"
#include "config/settings_error.h"
#include "config/strip_comments.h"
#include "config/toml_reader.h"
#include "support/ascii.h"

namespace qorv::config {

// Field tables of the package records, named as errors show them.
#define QORV_PKG_RECORD(Type, ...)                                     \
  template <>                                                          \
  struct detail::RecordOf<pkg::Type> {                                 \
    using R = pkg::Type;                                               \
    static constexpr FieldDesc fields[] = {__VA_ARGS__};               \
    static constexpr RecordType type{#Type, detail::checked(fields)};  \
  };

// Of these fields only `name` is marked Required. ProjectConfig itself has no table here, which is
// why read_entry picks out its top-level keys by hand.
QORV_PKG_RECORD(ProjectMeta,
                QORV_FIELD(name, Required, Required),
                QORV_FIELD(version, Default, Default),
                QORV_FIELD(description, Default, Default),
                QORV_FIELD(authors, Default, Default),
                QORV_FIELD(license, Default, Default),
                QORV_FIELD(entry, Default, Default))

QORV_PKG_RECORD(EvidenceConfig,
                QORV_FIELD(output_dir, Default, Default),
                QORV_FIELD(chain_enabled, Default, Default),
                QORV_FIELD(formats, Default, Default))

QORV_PKG_RECORD(IntegrationsConfig,
                QORV_FIELD(enabled, Default, Default))

QORV_PKG_RECORD(SafetyConfig,
                QORV_FIELD(require_intent, Default, Default),
                QORV_FIELD(max_targets, None, None),
                QORV_FIELD(dry_run_default, Default, Default))

#undef QORV_PKG_RECORD

}  // namespace qorv::config

namespace qorv::pkg {

namespace {

using config::SettingsReadError;
using config::TomlKind;
using config::TomlValue;

// read_record takes the field table and the target object as separate arguments, so read_into
// deduces both from one R and they cannot get out of step.
template <class R>
const config::RecordType& type_of() {
  return config::detail::RecordOf<R>::type;
}

// Starts an error with an empty key path and no source text. The callers complete it on the way
// out: read_dependencies puts the dependency's name in front, then read_manifest adds the
// top-level key and the text before rendering.
std::unexpected<SettingsReadError> refusal(std::string message, std::optional<config::ByteRange> at) {
  return std::unexpected(SettingsReadError{std::move(message), at, {}, std::nullopt});
}

// The shape of the value alone picks the form: `"1.2"` becomes Plain, `{ version = "1.2" }`
// becomes Table with `optional` false. Other keys in the table are ignored, but a missing or
// non-string `version`, or an `optional` that is not a boolean, refuses the entry.
std::expected<DependencySpec, SettingsReadError> read_dependency(const TomlValue& v) {
  if (v.kind == TomlKind::String) return DependencySpec{DependencySpec::Plain{std::string(v.text)}};
  if (v.is_table()) {
    const TomlValue* version = v.find("version");
    const TomlValue* optional = v.find("optional");
    if (version && version->kind == TomlKind::String && (!optional || optional->kind == TomlKind::Boolean))
      return DependencySpec{DependencySpec::Table{std::string(version->text), optional && optional->boolean}};
  }
  // Neither form fits; which part failed is not told.
  return refusal("data did not match any variant of untagged enum DependencySpec", v.pos);
}

std::expected<void, SettingsReadError> read_dependencies(const TomlValue& v, ProjectConfig& out) {
  // A date-time reads as a table without entries, as records do.
  if (v.kind == TomlKind::DateTime) return {};
  if (!v.is_table()) return refusal("invalid type: " + config::unexpected_wording(v) + ", expected a map", v.pos);
  // The first bad entry ends the reading; the entries already stored do not matter then, because
  // read_manifest returns only the error.
  for (const config::TomlEntry& e : v.entries) {
    auto spec = read_dependency(e.value);
    if (!spec) {
      SettingsReadError& err = spec.error();
      // A value may carry no position of its own, so the error falls back to the key. The name
      // goes to the front because the path is built from the inside out: `foo` here, then
      // `dependencies` before it in read_manifest.
      if (!err.position) err.position = e.key_pos;
      err.key_path.insert(err.key_path.begin(), std::string(e.key));
      return std::unexpected(std::move(err));
    }
    out.dependencies.insert_or_assign(std::string(e.key), std::move(*spec));
  }
  return {};
}

template <class R>
std::expected<void, SettingsReadError> read_into(const TomlValue& v, R& out) {
  return config::read_record(v, type_of<R>(), &out);
}

// Reads one top-level entry into its part of `out`. The other tables are filled in place, while
// `project` goes through a local record that replaces `out.project` only after a successful read.
std::expected<void, SettingsReadError> read_entry(const config::TomlEntry& e, ProjectConfig& out) {
  if (e.key == "project") {
    ProjectMeta meta;
    // Preset before the read so that it stands when the table has no `version`. A manifest without
    // any `project` table never gets here and keeps an empty version.
    meta.version = "0.1.0";
    auto r = read_into(e.value, meta);
    if (r) out.project = std::move(meta);
    return r;
  }
  if (e.key == "dependencies") return read_dependencies(e.value, out);
  if (e.key == "evidence") return read_into(e.value, out.evidence);
  if (e.key == "integrations") return read_into(e.value, out.integrations);
  if (e.key == "safety") return read_into(e.value, out.safety);
  return {};  // a key the record has no field for: skipped unexamined
}

// ---- writing ----------------------------------------------------------------

void append_string(std::string& out, std::string_view s) {
  out += '"';
  for (const char c : s) {
    // The range test below needs the unsigned value: where char is signed, a UTF-8 byte such as
    // 0xC3 would be negative, count as less than 0x20 and be escaped.
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (u < 0x20 || u == 0x7F) {
          out += "\\u00";
          out += support::kHexUpper[u >> 4];
          out += support::kHexUpper[u & 0xF];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

void line(std::string& out, std::string_view key, std::string_view text) {
  out += toml_key(key);
  out += " = ";
  append_string(out, text);
  out += '\n';
}

// Pass text to `line` as std::string or std::string_view. A bare string literal converts to bool
// before it converts to a string_view, so it would pick this overload and write `true`.
void line(std::string& out, std::string_view key, bool b) {
  out += toml_key(key);
  out += b ? " = true\n" : " = false\n";
}

// The layout depends on the count: no element gives `[]`, one stays on the line as `["a"]`, and
// two or more get a line each with a trailing comma, which TOML permits in arrays.
void line(std::string& out, std::string_view key, const std::vector<std::string>& list) {
  out += toml_key(key);
  out += " = [";
  if (list.size() == 1) append_string(out, list.front());
  if (list.size() >= 2) {
    out += '\n';
    for (const auto& el : list) {
      out += "    ";
      append_string(out, el);
      out += ",\n";
    }
  }
  out += "]\n";
}

// `name` is written as it stands, so a caller that builds a dotted header must quote its parts
// with toml_key first. The empty line is left out only at the start of the output.
void header(std::string& out, std::string_view name) {
  if (!out.empty()) out += '\n';
  out += '[';
  out += name;
  out += "]\n";
}

}  // namespace

std::string toml_string(std::string_view text) {
  std::string out;
  append_string(out, text);
  return out;
}

// A dot makes a key quoted, since a bare `foo.bar` would read back as `bar` inside a table `foo`.
// An empty key is not bare either and comes out as `""`.
std::string toml_key(std::string_view key) {
  bool bare = !key.empty();
  for (const char c : key)
    bare = bare && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_');
  if (bare) return std::string(key);
  std::string out;
  append_string(out, key);
  return out;
}

std::expected<ProjectConfig, std::string> read_manifest(std::string_view text) {
  // Comments become blanks, so positions still point into `text`.
  const std::string blanked = config::blank_qor_comments(text);
  // The document views `blanked`, which must therefore live as long as `doc`. Errors are rendered
  // against `text` instead, so the quoted line still shows its comments.
  auto doc = config::parse_toml(blanked);
  if (!doc) return std::unexpected(config::render_positioned(doc.error().message, doc.error().pos, text));
  ProjectConfig out;
  for (const config::TomlEntry& e : doc->entries) {
    if (auto r = read_entry(e, out); !r) {
      SettingsReadError& err = r.error();
      // Last stop for an error from the readers: it gets a position if it still has none, the
      // outermost key and the source text, all of which must be set before render() is called.
      if (!err.position) err.position = e.key_pos;
      err.key_path.insert(err.key_path.begin(), std::string(e.key));
      err.source = std::string(text);
      return std::unexpected(err.render());
    }
  }
  return out;
}

std::expected<std::string, std::string> write_manifest(const ProjectConfig& c) {
  // Checked before anything is built: 9223372036854775807 is still written, one more is refused.
  if (c.safety.max_targets && *c.safety.max_targets > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return std::unexpected(std::string("out-of-range value for u64 type"));
  std::string out;
  header(out, "project");
  line(out, "name", c.project.name);
  line(out, "version", c.project.version);
  line(out, "description", c.project.description);
  line(out, "authors", c.project.authors);
  line(out, "license", c.project.license);
  line(out, "entry", c.project.entry);

  // Plain entries under the table's own header; each table-form entry under
  // a header of its own. The header is left out only when every entry has
  // the table form.
  bool any_plain = c.dependencies.empty();
  // With no dependencies the flag starts true and an empty `[dependencies]` is written. With only
  // table entries it stays false, and headers such as `[dependencies.foo]` define the parent table
  // by themselves.
  for (const auto& [name, spec] : c.dependencies) any_plain = any_plain || std::holds_alternative<DependencySpec::Plain>(spec.form);
  if (any_plain) header(out, "dependencies");
  // Plain entries need a pass of their own before the table forms: a `key = value` line that
  // followed `[dependencies.foo]` would belong to `foo`.
  for (const auto& [name, spec] : c.dependencies)
    if (const auto* plain = std::get_if<DependencySpec::Plain>(&spec.form)) line(out, name, plain->version);
  for (const auto& [name, spec] : c.dependencies) {
    if (const auto* table = std::get_if<DependencySpec::Table>(&spec.form)) {
      header(out, "dependencies." + toml_key(name));
      line(out, "version", table->version);
      line(out, "optional", table->optional);
    }
  }

  header(out, "evidence");
  line(out, "output_dir", c.evidence.output_dir);
  line(out, "chain_enabled", c.evidence.chain_enabled);
  line(out, "formats", c.evidence.formats);
  header(out, "integrations");
  line(out, "enabled", c.integrations.enabled);
  header(out, "safety");
  line(out, "require_intent", c.safety.require_intent);
  // TOML has no null, so an unset limit can only be shown by leaving the key out.
  if (c.safety.max_targets) out += "max_targets = " + std::to_string(*c.safety.max_targets) + "\n";
  line(out, "dry_run_default", c.safety.dry_run_default);
  return out;
}

}  // namespace qorv::pkg
