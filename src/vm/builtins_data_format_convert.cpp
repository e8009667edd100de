/*
 * Converts JSON and TOML text into script values, and values back into JSON text. Reading goes
 * through a parsed document tree, which a recursive walk turns into a value; text that does not
 * parse gives nothing. Writing walks the value the other way and has no failure result: whatever
 * JSON cannot hold, or lies past the depth or node limits, is replaced.
 */
#include "vm/builtins_data_format_convert.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "support/toml_reader.h"

namespace qorv::vm::stdlib {
namespace {

using Json = nlohmann::json;  // std::map members: key order, last repeated key wins

bool from_json(const Json& j, Value& out, std::size_t depth) {
  // The root is depth 0, so a value nested exactly kMaxDocumentDepth deep still passes; one level
  // more fails the whole document, as each caller passes the false upward.
  if (depth > kMaxDocumentDepth) return false;
  switch (j.type()) {
    case Json::value_t::null: out = Value(); return true;
    case Json::value_t::boolean: out = Value(j.get<bool>()); return true;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    // All numbers become doubles, so integers beyond 2^53 may lose their last digits.
    case Json::value_t::number_float: out = Value(j.get<double>()); return true;
    case Json::value_t::string: out = Value(j.get_ref<const std::string&>()); return true;
    case Json::value_t::array: {
      std::vector<Value> items(j.size());
      for (std::size_t i = 0; i < j.size(); ++i)
        if (!from_json(j[i], items[i], depth + 1)) return false;
      out = Value::list(std::move(items));
      return true;
    }
    case Json::value_t::object: {
      Object obj;
      for (const auto& [k, v] : j.items()) {
        Value item;
        if (!from_json(v, item, depth + 1)) return false;
        obj.insert(k, std::move(item));
      }
      out = Value(std::move(obj));
      return true;
    }
    default: out = Value(); return true;  // binary values never come from text
  }
}

Json to_json(const Value& v, std::size_t depth, std::size_t& nodes_left) {
  // Past either limit a null stands in and the rest is still written. The budget is shared by the
  // whole walk and a container pays before its children: with 2 nodes left, [1, 2] comes out as
  // [1.0,null].
  if (depth > kMaxDocumentDepth || nodes_left == 0) return nullptr;
  --nodes_left;
  switch (v.kind()) {
    case Kind::Bool: return *v.get_if<bool>();
    case Kind::Number: {
      double d = *v.get_if<double>();
      // JSON has no NaN or infinity, so both are written as 0.
      return std::isfinite(d) ? Json(d) : Json(0);
    }
    case Kind::Text: return *v.text();
    case Kind::List: {
      Json arr = Json::array();
      for (const Value& e : *v.get_if<List>()) arr.push_back(to_json(e, depth + 1, nodes_left));
      return arr;
    }
    case Kind::Object: {
      Json obj = Json::object();
      for (const auto& [k, e] : v.get_if<Object>()->entries()) obj[k] = to_json(e, depth + 1, nodes_left);
      return obj;
    }
    case Kind::Null:
    case Kind::Duration:
    case Kind::Ip: return nullptr;
  }
  return nullptr;
}

// The TOML text form of a date, a time or a date-time: "T" between date and
// time, seconds always present, "Z" upper case.
std::string datetime_text(std::string_view s) {
  std::string out;
  std::size_t i = 0;
  // A dash at index 4 tells a date from a long time: "07:32:00.5" has ten characters too, but a
  // '2' there.
  if (s.size() >= 10 && s[4] == '-') {
    out.append(s.substr(0, 10));
    i = 10;
    if (i < s.size()) {
      out.push_back('T');
      ++i;
    }
  }
  if (i + 5 <= s.size()) {
    out.append(s.substr(i, 5));  // hours and minutes
    i += 5;
    if (i < s.size() && s[i] == ':') {
      out.append(s.substr(i, 3));
      i += 3;
    } else {
      // Seconds were left out: "1979-05-27 07:32z" becomes "1979-05-27T07:32:00Z". A date alone
      // never gets here, as nothing follows its ten characters.
      out.append(":00");
    }
  }
  for (; i < s.size(); ++i) out.push_back(s[i] == 'z' ? 'Z' : s[i]);
  return out;
}

// Integers widen to double as in from_json, and both spellings of arrays and of tables give the
// same kind of value.
Value from_toml(const support::TomlValue& t) {
  using support::TomlKind;
  switch (t.kind) {
    case TomlKind::String: return Value(t.text);
    case TomlKind::Integer: return Value(static_cast<double>(t.integer));
    case TomlKind::Float: return Value(t.floating);
    case TomlKind::Boolean: return Value(t.boolean);
    case TomlKind::DateTime: return Value(datetime_text(t.text));
    case TomlKind::Array:
    case TomlKind::ArrayOfTables: {
      std::vector<Value> items;
      items.reserve(t.elements.size());
      for (const auto& e : t.elements) items.push_back(from_toml(e));
      return Value::list(std::move(items));
    }
    case TomlKind::Table:
    case TomlKind::InlineTable: {
      Object obj;
      for (const auto& e : t.entries) obj.set(e.key, from_toml(e.value));
      return Value(std::move(obj));
    }
  }
  return Value();
}

}  // namespace

std::optional<Value> value_from_json_text(std::string_view text) {
  // The library takes a NUL byte for the end of its input, so "[1]" then NUL
  // then garbage would read as [1]. A raw NUL is never valid JSON.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  // With exceptions off, a syntax error comes back as a discarded value, which has to be tested
  // before the walk.
  Json j = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded()) return std::nullopt;
  Value out;
  if (!from_json(j, out, 0)) return std::nullopt;
  return out;
}

std::string json_text_of(const Value* v) {
  if (!v) return "null";
  // Invalid UTF-8 in a text is replaced rather than failing the write.
  std::size_t nodes_left = kMaxDocumentNodes;
  // Indent -1 gives compact text on one line, and false leaves non-ASCII characters unescaped.
  return to_json(*v, 0, nodes_left).dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<Value> value_from_toml_text(std::string_view text) {
  auto doc = support::parse_toml(text);
  if (!doc) return std::nullopt;
  return from_toml(*doc);
}

}  // namespace qorv::vm::stdlib
