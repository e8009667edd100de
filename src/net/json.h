#pragma once
// JSON for the HTTP services: a value tree, a strict pull reader that knows
// where it stopped (for refusals that quote a line and a column), and a
// compact writer with minimal escaping.
//
// The reader is streaming: the first failure in reading order stops it, as
// a record's fields are read one by one. Errors are values.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace qorv::net {

struct JsonValue;
using JsonArray = std::vector<JsonValue>;
// Members in ascending byte order of their keys, each key once.
using JsonObject = std::vector<std::pair<std::string, JsonValue>>;

struct JsonValue {
  std::variant<std::nullptr_t, bool, std::int64_t, std::uint64_t, double, std::string, JsonArray, JsonObject> v;

  // The special members are defined where JsonValue is complete: a value
  // holds lists of itself, and clang refuses to look into them before.
  JsonValue();
  template <class T>
    requires(!std::is_same_v<std::remove_cvref_t<T>, JsonValue>)
  JsonValue(T&& x) : v(std::forward<T>(x)) {}
  JsonValue(const JsonValue&);
  JsonValue(JsonValue&&) noexcept;
  JsonValue& operator=(const JsonValue&);
  JsonValue& operator=(JsonValue&&) noexcept;
  ~JsonValue();
  bool operator==(const JsonValue&) const;
};

// Looks a key up in an object value; nullptr when absent or not an object.
const JsonValue* find_member(const JsonValue& value, std::string_view key);

// A refusal of the reader: malformed JSON (Syntax) or well-formed JSON of
// the wrong shape (Data). `path` names the failing value ("payload.a[2]").
struct JsonError {
  enum class Kind : std::uint8_t { Syntax, Data } kind = Kind::Syntax;
  std::string path;
  std::string message;
  std::size_t line = 1;
  std::size_t column = 0;

  // "{path}: {message} at line {line} column {column}", without the path
  // (and its colon) when the failure is at the top level.
  std::string detail() const;
};

// Arrays and objects nested this deep or deeper are refused.
inline constexpr std::size_t kJsonDepthLimit = 128;

// The pull reader over one complete text. Every method that can fail
// returns false and leaves the error in error(); after a failure the reader
// must not be used further.
class JsonReader {
 public:
  explicit JsonReader(std::string_view text) : s_(text) {}

  // Skips white space; the next byte, or -1 at the end.
  int peek();
  // Consumes the byte just peeked.
  void bump() { ++i_; }

  // The value starting at the next non-blank byte, kept as a tree.
  bool read_value(JsonValue& out);
  // The value starting at the next non-blank byte, checked and dropped.
  bool skip_value();
  // A string (the next byte must be '"'), unescaped into `out`.
  bool read_string(std::string& out);

  // A JSON string for a record field; any other value is refused with
  // "invalid type: {found}, expected {expected}".
  bool read_text(std::string& out, std::string_view expected);

  // Opening an array or object at the next byte (checked against the depth
  // limit) and leaving it.
  bool enter();
  void leave() { --depth_; }

  // Members and elements: after enter() on '{', next_key() gives each key
  // in turn (false with no error at the closing brace, which it consumes
  // through end_object()); colon() reads the ':' that follows a key.
  // `first` is true before the first member.
  bool next_key(bool& first, std::string& key, bool& done);
  bool colon();
  bool end_object();
  bool next_element(bool& first, bool& done);
  bool end_array();

  // Nothing but white space may follow the value.
  bool finish();

  // The path of the value being read: keys and indices, pushed by the caller.
  void push_key(std::string key) { path_.emplace_back(std::move(key)); }
  void push_index(std::size_t i) { path_.emplace_back(i); }
  void pop() { path_.pop_back(); }

  // Raises an error at the last consumed byte (after = true) or at the next
  // byte (after = false), with the current path. Always returns false.
  bool fail(JsonError::Kind kind, std::string message, bool after = true);
  // "invalid type: {what the next value is}, expected {expected}"; scalars
  // are consumed to describe them.
  bool fail_invalid_type(std::string_view expected);
  const JsonError& error() const { return error_; }
  std::size_t offset() const { return i_; }

 private:
  bool read_number(JsonValue& out);
  bool read_literal(std::string_view rest);
  bool read_hex4(unsigned& out);
  bool error_at(JsonError::Kind kind, std::string message, std::size_t at);

  std::string_view s_;
  std::size_t i_ = 0;
  std::size_t depth_ = 0;
  std::vector<std::variant<std::string, std::size_t>> path_;
  JsonError error_;
};

// Writing, compact: strings with minimal escaping (quote, reverse solidus,
// the five short control escapes, other control characters as \u00xx;
// everything else as itself), integers in decimal, floats in their shortest
// form that reads back the same, objects in their stored order.
void append_json_string(std::string& out, std::string_view s);
void append_json(std::string& out, const JsonValue& v);
void append_json_float(std::string& out, double d);
std::string to_json(const JsonValue& v);

}  // namespace qorv::net
