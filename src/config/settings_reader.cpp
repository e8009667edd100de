/*
 * Fills a record from a parsed TOML value through the record's field table, writing through
 * untyped slots so that one engine serves differing record types. Text is parsed into a document,
 * read_record picks the keyed or positional form by the value's kind, and read_field stores a leaf
 * or calls read_record again for a nested record. Errors gain detail on the way out: the innermost
 * known position stays, keyed levels put their key in front, and the text readers add the source.
 * Fields that may be absent are left untouched, so the record must be default-constructed
 * beforehand.
 */
#include "config/settings_reader.h"

#include <algorithm>
#include <bitset>
#include <charconv>
#include <cmath>
#include <cstring>

#include "config/enforcement_level.h"
#include "config/strip_comments.h"
#include "support/debug_writer.h"

namespace qorv::config {
namespace {

std::unexpected<SettingsReadError> error(std::string message) {
  return std::unexpected(SettingsReadError{std::move(message), std::nullopt, {}, std::nullopt});
}

std::unexpected<SettingsReadError> invalid_type(const TomlValue& v, std::string_view expected) {
  return error("invalid type: " + unexpected_wording(v) + ", expected " + std::string(expected));
}

// Field names mostly differ in length or first byte: the library compare
// is called only past both.
bool same_key(std::string_view a, std::string_view b) {
  // The empty test comes first because a[0] may not be read in an empty key; two empty keys are
  // equal.
  return a.size() == b.size() && (a.empty() || (a[0] == b[0] && std::memcmp(a.data(), b.data(), a.size()) == 0));
}

// An error without a position yet takes that of the value it came from.
void locate(SettingsReadError& e, const TomlValue& v) {
  // Callers run this from the inside out, and a position already set is kept, so the error points
  // at the innermost value that has one.
  if (!e.position && v.pos) e.position = v.pos;
}

// Plain decimal, never an exponent, and ".0" when there is no fraction.
std::string plain_float(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
  // Fixed notation needs some 310 characters for the largest doubles and under 330 for the
  // smallest, so 512 hold any finite value and the result's error code needs no test.
  char buf[512];
  const auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
  std::string s(buf, r.ptr);
  if (s.find('.') == std::string::npos) s += ".0";
  return s;
}

std::string length_text(const RecordType& type) {
  // Fields read by key only have no place in an array, so they are left out of the length the user
  // is told to supply.
  const std::size_t n = static_cast<std::size_t>(
      std::ranges::count_if(type.fields, [](const FieldDesc& f) { return !f.keyed_only; }));
  return "struct " + std::string(type.name) + " with " + std::to_string(n) + (n == 1 ? " element" : " elements");
}

// The slot's type is erased, so T without its reference and const must be exactly the type the
// slot points at. A field's kind in the table therefore has to agree with the member its slot
// function returns.
template <class T>
void store(void* slot, T&& value) {
  *static_cast<std::remove_cvref_t<T>*>(slot) = std::forward<T>(value);
}

// Reads one value into its field. For leaf kinds the slot function is called after the value has
// been read well, because calling it already makes an optional field hold something.
ReadResult read_field(const FieldDesc& f, const TomlValue& v, void* rec) {
  ReadResult r;
  auto put = [&](auto&& got) {
    if (got)
      store(f.slot(rec), std::move(*got));
    else
      r = std::unexpected(std::move(got.error()));
  };
  switch (f.kind) {
    // Texts are copied straight into the record's string, not through one
    // made on the way.
    case FieldKind::Text:
      if (auto t = text_of(v))
        static_cast<std::string*>(f.slot(rec))->assign(*t);
      else
        r = std::unexpected(std::move(t.error()));
      break;
    case FieldKind::Boolean: put(read_boolean(v)); break;
    case FieldKind::U64: put(read_u64(v)); break;
    case FieldKind::U32: put(read_u32(v)); break;
    case FieldKind::TextList: {
      // The slot is taken on success only: taking it fills an optional.
      std::vector<std::string> list;
      r = read_text_list(v, list);
      if (r) store(f.slot(rec), std::move(list));
      break;
    }
    case FieldKind::Level: put(read_enforcement_level(v)); break;
    // Here the slot is taken before the nested read, which needs somewhere to write. A failed read
    // can thus leave an optional filled, which is why the record is of no use after an error.
    case FieldKind::Record: r = read_record(v, *f.record, f.slot(rec)); break;
  }
  if (!r) locate(r.error(), v);
  return r;
}

}  // namespace

std::string unexpected_wording(const TomlValue& v) {
  switch (v.kind) {
    case TomlKind::String: return "string " + support::quoted_text(v.text);
    case TomlKind::Integer: return "integer `" + std::to_string(v.integer) + "`";
    case TomlKind::Float: return "floating point `" + plain_float(v.floating) + "`";
    case TomlKind::Boolean: return v.boolean ? "boolean `true`" : "boolean `false`";
    case TomlKind::Array:
    case TomlKind::ArrayOfTables: return "sequence";
    // Tables, inline tables and date-times end up here; a date-time counts as a map because
    // read_record treats it as one too.
    default: return "map";
  }
}

std::expected<std::string_view, SettingsReadError> text_of(const TomlValue& v) {
  if (v.kind != TomlKind::String) return invalid_type(v, "a string");
  return v.text;
}

// Copies the text, where text_of gives a view that must not outlive the document.
std::expected<std::string, SettingsReadError> read_text(const TomlValue& v) {
  auto t = text_of(v);
  if (!t) return std::unexpected(std::move(t.error()));
  return std::string(*t);
}

std::expected<bool, SettingsReadError> read_boolean(const TomlValue& v) {
  if (v.kind != TomlKind::Boolean) return invalid_type(v, "a boolean");
  return v.boolean;
}

std::expected<std::uint64_t, SettingsReadError> read_u64(const TomlValue& v) {
  if (v.kind != TomlKind::Integer) return invalid_type(v, "u64");
  // A negative integer has the right type but not the right range, hence "invalid value" and not
  // "invalid type".
  if (v.integer < 0) return error("invalid value: " + unexpected_wording(v) + ", expected u64");
  return static_cast<std::uint64_t>(v.integer);
}

std::expected<std::uint32_t, SettingsReadError> read_u32(const TomlValue& v) {
  if (v.kind != TomlKind::Integer) return invalid_type(v, "u32");
  // 4294967295 is the largest 32-bit value and still passes; 4294967296 is refused instead of
  // wrapping to 0.
  if (v.integer < 0 || v.integer > 4294967295)
    return error("invalid value: " + unexpected_wording(v) + ", expected u32");
  return static_cast<std::uint32_t>(v.integer);
}

std::expected<std::vector<std::string>, SettingsReadError> read_text_list(const TomlValue& v) {
  std::vector<std::string> out;
  if (auto r = read_text_list(v, out); !r) return std::unexpected(std::move(r.error()));
  return out;
}

ReadResult read_text_list(const TomlValue& v, std::vector<std::string>& out) {
  if (!v.is_array()) return invalid_type(v, "a sequence");
  // Whatever the list held is replaced, not added to.
  out.clear();
  out.reserve(v.elements.size());
  for (const auto& el : v.elements) {
    auto text = text_of(el);
    if (!text) {
      // Located at the element before returning, so that read_field's own call does not put the
      // error on the whole array.
      locate(text.error(), el);
      return std::unexpected(std::move(text.error()));
    }
    out.emplace_back(*text);
  }
  return {};
}

void skip_value(const TomlValue&) {
  // Nothing inside an unknown key's value is examined or kept.
}

ReadResult read_record(const TomlValue& v, const RecordType& type, void* out) {
  ReadResult r;
  switch (v.kind) {
    case TomlKind::Table:
    case TomlKind::InlineTable: r = read_record_keyed(v.entries, type, out); break;
    case TomlKind::Array:
    case TomlKind::ArrayOfTables: r = read_record_positional(v.elements, type, out); break;
    // A date-time reads as one entry under a key no field has: skipped,
    // so only the absent-key rules decide.
    case TomlKind::DateTime: r = read_record_keyed({}, type, out); break;
    default: r = invalid_type(v, "struct " + std::string(type.name)); break;
  }
  // A missing field or a wrong length has no value of its own to point at, so it takes the
  // position of the whole record.
  if (!r) locate(r.error(), v);
  return r;
}

ReadResult read_record_keyed(std::span<const TomlEntry> entries, const RecordType& type, void* out) {
  // One bit per field, indexed without a range check: a record's field table may hold at most 64
  // fields.
  std::bitset<64> seen;
  const auto fields = type.fields;
  for (const TomlEntry& entry : entries) {
    std::size_t idx = 0;
    while (idx < fields.size() && !same_key(fields[idx].key, entry.key)) ++idx;
    if (idx == fields.size()) {
      skip_value(entry.value);
      continue;
    }
    // A repeat is refused before it is read, so the second value never overwrites the first.
    if (seen[idx]) return error("duplicate field `" + std::string(entry.key) + "`");
    if (auto r = read_field(fields[idx], entry.value, out); !r) {
      SettingsReadError& e = r.error();
      if (!e.position) e.position = entry.key_pos;
      // Each level inserts its key in front while the error travels outward: a failure at `port`
      // inside `server` is first [port], then [server, port].
      e.key_path.insert(e.key_path.begin(), std::string(entry.key));
      return r;
    }
    seen[idx] = true;
  }
  // Absence can be judged only once the entries are all read. The first required field in table
  // order is reported; fields with another rule keep their default-constructed value.
  for (std::size_t idx = 0; idx < fields.size(); ++idx)
    if (!seen[idx] && fields[idx].absent == Rule::Required)
      return error("missing field `" + std::string(fields[idx].key) + "`");
  return {};
}

ReadResult read_record_positional(std::span<const TomlValue> elements, const RecordType& type, void* out) {
  // Elements fill the fields that have a place, in order; surplus ones are ignored.
  std::size_t at = 0;
  for (const FieldDesc& f : type.fields) {
    if (f.keyed_only) continue;
    // Only fields with a place advance the count: with fields a, b (by key only) and c, the second
    // element goes to c.
    const std::size_t idx = at++;
    if (idx < elements.size()) {
      // No key is added to the path here, since an element has none; the enclosing keyed levels
      // still add theirs.
      if (auto r = read_field(f, elements[idx], out); !r) return r;
    } else if (f.missing == Rule::Required) {
      return error("invalid length " + std::to_string(elements.size()) + ", expected " + length_text(type));
    }
  }
  return {};
}

ReadResult read_record_text(std::string_view text, const RecordType& type, void* out) {
  auto doc = parse_toml(text);
  if (!doc)
    return std::unexpected(
        SettingsReadError{std::move(doc.error().message), doc.error().pos, {}, std::string(text)});
  auto r = read_record(*doc, type, out);
  // The source is copied on failure only, and at the outermost level, where the whole text is at
  // hand.
  if (!r) r.error().source = std::string(text);
  return r;
}

namespace {

// Shared end of both read_settings_text overloads, which differ only in how the text reaches the
// parser. The text must be the one doc was parsed from, or the positions would quote the wrong
// lines.
ReadResult read_settings(std::string_view text, const std::expected<TomlDocument, TomlError>& doc, const RecordType& type,
                         void* out) {
  ReadResult r;
  if (!doc)
    r = std::unexpected(SettingsReadError{doc.error().message, doc.error().pos, {}, std::nullopt});
  else
    r = read_record(*doc, type, out);
  if (r) return r;
  // Positions are read in the text as written (comments included), so the
  // error quotes the line and column the user sees in the file.
  r.error().source = std::string(text);
  return r;
}

}  // namespace

ReadResult read_settings_text(std::string_view text, const RecordType& type, void* out) {
  return read_settings(text, parse_toml(text, support::TomlFlavour::Settings), type, out);
}

ReadResult read_settings_text(support::CheckedUtf8 text, const RecordType& type, void* out) {
  return read_settings(text.text(), parse_toml(text, support::TomlFlavour::Settings), type, out);
}

}  // namespace qorv::config
