/*
 * Turns the JSON body of a posted event into an OstrelEvent, or into an error that says what was
 * wrong with it. read_event hands the body to net::bind_record with a table that pairs every key
 * with a reader; each reader takes one value from the shared JsonReader and writes one member of
 * the event, returning false to refuse. The event type has the most involved path, since it comes
 * as an object or an array and its content can only be judged once its kind is known. Addresses
 * and ids pass through parse_ip and id_refusal, which work on plain text and need no reader.
 */
#include "daemon/event.h"

#include "support/address_range.h"

#include <arpa/inet.h>

#include <limits>

#include "net/bind.h"
#include "support/utf8.h"

namespace qorv::daemon {

namespace {

using support::JsonError;
using support::JsonReader;
using support::JsonValue;

// Positions here are EventKind values: read_kind casts an index to the enum and kind_name indexes
// back, so the order must follow the enum. CustomSignal has to stay last, because from_str leaves
// the last entry out of its search.
constexpr std::array<std::string_view, kEventKinds> kKindNames{
    "BruteForce",      "RansomwareDetected", "MalwareDetected",    "DataExfiltration", "PrivilegeEscalation",
    "LateralMovement", "AccessKeyLeak",      "SecretLeak",         "PhishingDetected", "SuspiciousLogin",
    "ImpossibleTravel", "DDoS",              "ConfigChange",       "ComplianceDrift",  "VulnerabilityFound",
    "SupplyChainAlert", "CustomSignal",
};

constexpr std::string_view kText = "a string";
constexpr std::string_view kDateTime = "an RFC 3339 formatted date and time string";
constexpr std::string_view kEventTypeEnum = "adjacently tagged enum EventType";

// Lists the accepted names for a refusal, each in backquotes and separated by a comma; the
// separator goes before every name but the first, so none trails.
template <std::size_t N>
std::string one_of(const std::array<std::string_view, N>& names) {
  std::string out = "one of ";
  for (std::size_t k = 0; k < N; ++k) {
    if (k) out += ", ";
    out += '`';
    out += names[k];
    out += '`';
  }
  return out;
}

// A unit variant's name: a string, or an object holding only the name with a
// null value. Any other JSON type is malformed here. `index` is the name's
// position in `names`.
template <std::size_t N>
bool read_variant(JsonReader& r, const std::array<std::string_view, N>& names, std::size_t& index) {
  // Sets index only on a match, so the caller's value is untouched when the name is unknown.
  auto lookup = [&](const std::string& name) {
    for (std::size_t k = 0; k < N; ++k)
      if (names[k] == name) {
        index = k;
        return true;
      }
    return r.fail(JsonError::Kind::Data, "unknown variant `" + name + "`, expected " + one_of(names));
  };
  std::string name;
  const int c = r.peek();
  if (c == '"') return r.read_string(name) && lookup(name);
  if (c != '{') return r.fail(JsonError::Kind::Syntax, c == -1 ? "EOF while parsing a value" : "expected value", false);
  if (!r.enter()) return false;
  if (r.peek() != '"') return r.fail(JsonError::Kind::Syntax, "expected value", false);
  if (!r.read_string(name) || !lookup(name)) return false;
  // The key pushed here is popped only after its null was read; a refusal in between returns with
  // it still pushed.
  r.push_key(name);
  if (!r.colon()) return false;
  if (r.peek() != 'n') return r.fail_invalid_type("unit");
  JsonValue null;
  if (!r.read_value(null)) return false;
  r.pop();
  const int end = r.peek();
  // Only the closing brace may follow the null, so an object with a second key is refused here:
  // after {"DDoS": null, the next character is a comma.
  if (end != '}')
    return r.fail(JsonError::Kind::Syntax, end == -1 ? "EOF while parsing an object" : "expected value");
  r.bump();
  r.leave();
  return true;
}

// What a refusal calls a value that was read whole before its type mattered.
std::string describe(const JsonValue& v) {
  // The integer case comes last and untested: it is what remains once null, boolean, string,
  // double, array and object are ruled out. A new JsonValue alternative would need its own test
  // above it.
  if (std::holds_alternative<std::nullptr_t>(v.v)) return "null";
  if (const bool* b = std::get_if<bool>(&v.v)) return *b ? "boolean `true`" : "boolean `false`";
  if (const auto* s = std::get_if<std::string>(&v.v)) {
    std::string out = "string ";
    support::append_json_string(out, *s);
    return out;
  }
  if (const auto* d = std::get_if<double>(&v.v)) {
    std::string out = "floating point `";
    support::append_json_float(out, *d);
    return out + "`";
  }
  if (std::holds_alternative<support::JsonArray>(v.v)) return "sequence";
  if (std::holds_alternative<support::JsonObject>(v.v)) return "map";
  return "integer `" + support::json_text(v) + "`";
}

// The content of a kind: null for a fixed kind, a string for CustomSignal.
bool apply_content(JsonReader& r, const JsonValue& content, EventType& out) {
  // Reads out.kind, so the kind must be set before this is called. A fixed kind accepts null and
  // leaves out.custom as it was.
  if (out.kind != EventKind::CustomSignal) {
    if (std::holds_alternative<std::nullptr_t>(content.v)) return true;
    return r.fail(JsonError::Kind::Data, "invalid type: " + describe(content) + ", expected unit variant EventType::" +
                                             std::string(kind_name(out.kind)));
  }
  if (const auto* s = std::get_if<std::string>(&content.v)) {
    out.custom = *s;
    return true;
  }
  return r.fail(JsonError::Kind::Data, "invalid type: " + describe(content) + ", expected " + std::string(kText));
}

bool read_kind(JsonReader& r, EventType& out) {
  std::size_t k = 0;
  if (!read_variant(r, kKindNames, k)) return false;
  out.kind = static_cast<EventKind>(k);
  return true;
}

// For content that follows its kind: it can be checked as soon as it is read.
bool read_content(JsonReader& r, EventType& out) {
  JsonValue content;
  return r.read_value(content) && apply_content(r, content, out);
}

bool read_event_type_object(JsonReader& r, EventType& out) {
  if (!r.enter()) return false;
  bool first = true, done = false, have_type = false, have_value = false;
  // Keys may come in either order, but whether a value fits depends on the kind, so an early value
  // waits here. With {"value": "x", "type": "CustomSignal"}, "x" is parked first and applied when
  // the type arrives.
  JsonValue pending;  // "value" read before "type"
  std::string key;
  for (;;) {
    if (!r.next_key(first, key, done)) return false;
    if (done) break;
    const bool is_type = key == "type", is_value = key == "value";
    // A repeated key is refused instead of overwriting the first; keys other than these two are
    // skipped by the last branch below.
    if ((is_type && have_type) || (is_value && have_value)) {
      r.peek();
      return r.fail(JsonError::Kind::Data, "duplicate field `" + key + "`");
    }
    r.push_key(key);
    if (!r.colon()) return false;
    if (is_type) {
      have_type = true;
      if (!read_kind(r, out)) return false;
      if (have_value && !apply_content(r, pending, out)) return false;
    } else if (is_value) {
      have_value = true;
      if (have_type ? !read_content(r, out) : !r.read_value(pending)) return false;
    } else if (!r.skip_value()) {
      return false;
    }
    r.pop();
  }
  if (!r.end_object()) return false;
  if (!have_type) return r.fail(JsonError::Kind::Data, "missing field `type`");
  // Only CustomSignal needs its value: {"type": "DDoS"} passes, {"type": "CustomSignal"} does not.
  if (!have_value && out.kind == EventKind::CustomSignal) return r.fail(JsonError::Kind::Data, "missing field `value`");
  return true;
}

// The array form is the kind, then its content, and both must be there even for a fixed kind:
// ["DDoS", null] is read, while ["DDoS"] fails with invalid length 1.
bool read_event_type_array(JsonReader& r, EventType& out) {
  if (!r.enter()) return false;
  bool first = true, done = false;
  for (std::size_t k = 0; k < 2; ++k) {
    if (!r.next_element(first, done)) return false;
    if (done) {
      if (!r.end_array()) return false;
      return r.fail(JsonError::Kind::Data,
                    "invalid length " + std::to_string(k) + ", expected " + std::string(kEventTypeEnum));
    }
    r.push_index(k);
    if (k == 0 ? !read_kind(r, out) : !read_content(r, out)) return false;
    r.pop();
  }
  return r.end_array();
}

bool read_event_type(JsonReader& r, OstrelEvent& ev) {
  switch (r.peek()) {
    case '{': return read_event_type_object(r, ev.event_type);
    case '[': return read_event_type_array(r, ev.event_type);
    default: return r.fail_invalid_type(kEventTypeEnum);
  }
}

// Null leaves the member without a value, while an empty string gives it an empty text;
// context_values later turns both into the empty text.
bool read_optional_text(JsonReader& r, std::optional<std::string>& out) {
  if (r.peek() == 'n') {
    JsonValue null;
    if (!r.read_value(null)) return false;
    if (std::holds_alternative<std::nullptr_t>(null.v)) return true;
  }
  out.emplace();
  return r.read_text(*out, kText);
}

// The text goes through parse_ip, so a string that is no address refuses the event instead of
// leaving the field unset.
bool read_optional_ip(JsonReader& r, std::optional<IpAddress>& out) {
  const int c = r.peek();
  if (c == 'n') {
    JsonValue null;
    if (!r.read_value(null)) return false;
    if (std::holds_alternative<std::nullptr_t>(null.v)) return true;
  }
  if (c != '"') return r.fail_invalid_type("IP address");
  std::string text;
  if (!r.read_string(text)) return false;
  out = parse_ip(text);
  if (!out) return r.fail(JsonError::Kind::Data, "invalid IP address syntax");
  return true;
}

bool read_id(JsonReader& r, OstrelEvent& ev) {
  if (!r.read_text(ev.id, kText)) return false;
  // Checked while reading, so an event with a refused id never reaches the engine, which builds
  // its handled-event keys from the id and the playbook name.
  if (auto why = id_refusal(ev.id)) return r.fail(JsonError::Kind::Data, std::move(*why));
  return true;
}
bool read_source(JsonReader& r, OstrelEvent& ev) { return r.read_text(ev.source, kText); }

bool read_timestamp(JsonReader& r, OstrelEvent& ev) {
  if (r.peek() != '"') return r.fail_invalid_type(kDateTime);
  std::string text;
  if (!r.read_string(text)) return false;
  auto t = support::parse_rfc3339(text);
  if (!t) return r.fail(JsonError::Kind::Data, t.error());
  ev.timestamp = *t;
  return true;
}

// The cast relies on ast::kSeverityNames listing the names in the order of the Severity values.
bool read_severity(JsonReader& r, OstrelEvent& ev) {
  std::size_t k = 0;
  if (!read_variant(r, ast::kSeverityNames, k)) return false;
  ev.severity = static_cast<Severity>(k);
  return true;
}

bool read_hostname(JsonReader& r, OstrelEvent& ev) { return read_optional_text(r, ev.hostname); }
bool read_source_ip(JsonReader& r, OstrelEvent& ev) { return read_optional_ip(r, ev.source_ip); }
bool read_dest_ip(JsonReader& r, OstrelEvent& ev) { return read_optional_ip(r, ev.dest_ip); }
bool read_username(JsonReader& r, OstrelEvent& ev) { return read_optional_text(r, ev.username); }
bool read_file_path(JsonReader& r, OstrelEvent& ev) { return read_optional_text(r, ev.file_path); }
bool read_file_hash(JsonReader& r, OstrelEvent& ev) { return read_optional_text(r, ev.file_hash); }
bool read_process_name(JsonReader& r, OstrelEvent& ev) { return read_optional_text(r, ev.process_name); }

bool read_process_pid(JsonReader& r, OstrelEvent& ev) {
  const int c = r.peek();
  // The first character settles the type: a string, boolean, array or object is refused before its
  // value is read.
  if (c != 'n' && c != '-' && !(c >= '0' && c <= '9')) return r.fail_invalid_type("u32");
  JsonValue v;
  if (!r.read_value(v)) return false;
  if (std::holds_alternative<std::nullptr_t>(v.v)) return true;
  if (const auto* u = std::get_if<std::uint64_t>(&v.v)) {
    // 4294967295 is the largest pid taken; 4294967296 is refused here instead of being cut down to
    // 0 by the cast.
    if (*u <= std::numeric_limits<std::uint32_t>::max()) {
      ev.process_pid = static_cast<std::uint32_t>(*u);
      return true;
    }
    return r.fail(JsonError::Kind::Data, "invalid value: integer `" + std::to_string(*u) + "`, expected u32");
  }
  if (const auto* i = std::get_if<std::int64_t>(&v.v))
    return r.fail(JsonError::Kind::Data, "invalid value: integer `" + std::to_string(*i) + "`, expected u32");
  // What is left is a number that is no integer, such as 1.5, which describe calls a floating
  // point.
  return r.fail(JsonError::Kind::Data, "invalid type: " + describe(v) + ", expected u32");
}

bool read_raw_payload(JsonReader& r, OstrelEvent& ev) { return r.read_value(ev.raw_payload); }

// The rows marked true are those whose reader fills a std::optional member. A new event field
// needs its reader and a row here, and the array's size raised with it.
constexpr std::array<net::FieldSpec<OstrelEvent>, 14> kEventFields{{
    {"id", read_id},
    {"timestamp", read_timestamp},
    {"event_type", read_event_type},
    {"source", read_source},
    {"severity", read_severity},
    {"hostname", read_hostname, true},
    {"source_ip", read_source_ip, true},
    {"dest_ip", read_dest_ip, true},
    {"username", read_username, true},
    {"file_path", read_file_path, true},
    {"file_hash", read_file_hash, true},
    {"process_name", read_process_name, true},
    {"process_pid", read_process_pid, true},
    {"raw_payload", read_raw_payload},
}};

}  // namespace

std::string_view kind_name(EventKind k) { return kKindNames[static_cast<std::size_t>(k)]; }

// Never fails: a text that matches no fixed kind becomes a CustomSignal carrying it. The literal
// text CustomSignal does so too, as the loop stops before that entry.
EventType EventType::from_str(std::string_view text) {
  for (std::size_t k = 0; k + 1 < kEventKinds; ++k)
    if (kKindNames[k] == text) return EventType{static_cast<EventKind>(k), {}};
  return EventType{EventKind::CustomSignal, std::string(text)};
}

// For a CustomSignal the view points into this object's own text, so it must not outlive the
// object; the fixed names last as long as the program.
std::string_view EventType::name() const { return kind == EventKind::CustomSignal ? custom : kind_name(kind); }

std::optional<IpAddress> parse_ip(std::string_view text) {
  // The one address reader, as the guard reads the same field later.
  if (text.size() > 64) return std::nullopt;
  const auto a = support::single_address(text);
  if (!a) return std::nullopt;
  // The stored text is written from the parsed address, not copied from the input.
  return IpAddress{support::address_text(*a)};
}

std::optional<std::string> id_refusal(std::string_view id) {
  if (id.empty()) return "invalid event id: an id must not be empty";
  if (id.size() > kMaxEventIdBytes)
    return "invalid event id: " + std::to_string(id.size()) + " bytes, longer than the " +
           std::to_string(kMaxEventIdBytes) + " an id may have";
  // Walks code points, not bytes, so that U+0085, two bytes in UTF-8, is caught as a control
  // character while the same byte inside a printable character is not. The position reported is
  // where the character starts: 1 for an "a" followed by U+0085.
  for (std::size_t i = 0; i < id.size();) {
    const auto d = support::decode_utf8(id, i);
    if (!d.valid) return "invalid event id: not UTF-8 text at byte " + std::to_string(i);
    // Control characters (line feeds, NUL, escapes) name nothing a reader
    // can see, and make one id print as another.
    if (d.cp < 0x20 || (d.cp >= 0x7f && d.cp < 0xa0))
      return "invalid event id: a control character at byte " + std::to_string(i);
    i += d.length;
  }
  return std::nullopt;
}

// Readers fill the event member by member, so a refusal halfway yields the error alone and no
// partly filled event.
std::expected<OstrelEvent, support::JsonError> read_event(std::string_view body) {
  return net::bind_record<OstrelEvent>(body, "OstrelEvent", kEventFields);
}

}  // namespace qorv::daemon
