#include "vm/values/builtins_data_format_convert.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "support/toml_reader.h"

namespace qorv::vm::stdlib {
namespace {

using Json = nlohmann::json;  // std::map members: key order, last repeated key wins

// Reads a document straight into values, without the library's own tree:
// its nodes are freed by a walk that allocates, which a run at its memory
// bound cannot do (the refusal would end the process, not the run).
class ValueBuilder {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  bool null() { return put(Value()); }
  bool boolean(bool b) { return put(Value(b)); }
  bool number_integer(number_integer_t n) { return put(Value(static_cast<double>(n))); }
  bool number_unsigned(number_unsigned_t n) { return put(Value(static_cast<double>(n))); }
  bool number_float(number_float_t d, const string_t&) { return put(Value(d)); }
  bool string(string_t& s) { return put(Value(std::move(s))); }
  bool binary(binary_t&) { return put(Value()); }  // never comes from text
  bool start_object(std::size_t) { return open(true); }
  bool key(string_t& k) {
    open_.back().key = std::move(k);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(false); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  Value take() { return std::move(root_); }

 private:
  struct Open {
    bool object;
    std::vector<Value> items;
    Object entries;
    std::string key;
  };
  // A value at this depth (0: the document itself) is too deep.
  bool too_deep() const { return open_.size() > kMaxDocumentDepth; }
  bool put(Value v) {
    if (too_deep()) return false;
    if (open_.empty()) {
      root_ = std::move(v);
    } else if (Open& o = open_.back(); o.object) {
      o.entries.set(std::move(o.key), std::move(v));  // a repeated key: the last wins
      o.key.clear();
    } else {
      o.items.push_back(std::move(v));
    }
    return true;
  }
  bool open(bool object) {
    if (too_deep()) return false;
    open_.push_back(Open{object, {}, {}, {}});
    return true;
  }
  bool close() {
    Open o = std::move(open_.back());
    open_.pop_back();
    return put(o.object ? Value(std::move(o.entries)) : Value::list(std::move(o.items)));
  }

  std::vector<Open> open_;
  Value root_;
};

// Compact JSON, written straight from the values in the library's own
// forms (the library writes each scalar). The text is paid for as it grows,
// so a list that holds itself many times over ends when the run cannot pay
// for more, not when its text has filled memory.
class JsonWriter {
 public:
  JsonWriter(std::string& out, const Context* ctx) : out_(out), ctx_(ctx) {}

  // False when the run cannot pay for more (the text is then unfinished).
  bool write(const Value& v, std::size_t depth) {
    if (depth > kMaxDocumentDepth || nodes_left_ == 0) {
      out_ += "null";
      return paid();
    }
    --nodes_left_;
    switch (v.kind()) {
      case Kind::Bool: out_ += *v.get_if<bool>() ? "true" : "false"; break;
      case Kind::Number: {
        const double d = *v.get_if<double>();
        out_ += std::isfinite(d) ? Json(d).dump() : std::string("0");
        break;
      }
      case Kind::Text: write_string(*v.text()); break;
      case Kind::List: {
        out_.push_back('[');
        bool first = true;
        for (const Value& e : *v.get_if<List>()) {
          if (!first) out_.push_back(',');
          first = false;
          if (!write(e, depth + 1)) return false;
        }
        out_.push_back(']');
        break;
      }
      case Kind::Object: {
        out_.push_back('{');
        bool first = true;
        for (const auto& [k, e] : v.get_if<Object>()->entries()) {
          if (!first) out_.push_back(',');
          first = false;
          write_string(k);
          out_.push_back(':');
          if (!write(e, depth + 1)) return false;
        }
        out_.push_back('}');
        break;
      }
      case Kind::Null:
      case Kind::Duration:
      case Kind::Ip: out_ += "null"; break;
    }
    return paid();
  }

 private:
  // Units per KiB written, as the data-format writers' row charges.
  static constexpr std::uint64_t kUnitsPerKiB = 128;
  static constexpr std::size_t kPayEvery = std::size_t{64} << 10;

  void write_string(std::string_view s) {
    bool plain = true;
    for (const char c : s) {
      const auto u = static_cast<unsigned char>(c);
      if (u < 0x20 || u >= 0x7F || c == '"' || c == '\\') {
        plain = false;
        break;
      }
    }
    if (plain) {
      out_.push_back('"');
      out_.append(s);
      out_.push_back('"');
      return;
    }
    // Escapes, and invalid UTF-8 replaced rather than failing the write.
    out_ += Json(std::string(s)).dump(-1, ' ', false, Json::error_handler_t::replace);
  }

  bool paid() {
    if (!ctx_ || out_.size() < paid_up_to_ + kPayEvery) return true;
    const std::uint64_t bytes = out_.size() - paid_up_to_;
    paid_up_to_ = out_.size();
    return ctx_->pay(bytes * kUnitsPerKiB / 1024);
  }

  std::string& out_;
  const Context* ctx_;
  std::size_t nodes_left_ = kMaxDocumentNodes;
  std::size_t paid_up_to_ = 0;
};

// The TOML text form of a date, a time or a date-time: "T" between date and
// time, seconds always present, "Z" upper case.
std::string datetime_text(std::string_view s) {
  std::string out;
  std::size_t i = 0;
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
      out.append(":00");
    }
  }
  for (; i < s.size(); ++i) out.push_back(s[i] == 'z' ? 'Z' : s[i]);
  return out;
}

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
  ValueBuilder builder;
  if (!Json::sax_parse(text.begin(), text.end(), &builder, Json::input_format_t::json, /*strict=*/true))
    return std::nullopt;
  return builder.take();
}

std::optional<std::string> json_text_of(const Value* v, const Context* ctx) {
  if (!v) return std::string("null");
  std::string out;
  if (!JsonWriter(out, ctx).write(*v, 0)) return std::nullopt;
  return out;
}

std::optional<Value> value_from_toml_text(std::string_view text) {
  auto doc = support::parse_toml(text);
  if (!doc) return std::nullopt;
  return from_toml(*doc);
}

}  // namespace qorv::vm::stdlib
