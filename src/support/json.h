#pragma once
// The one JSON value model: a value tree whose objects keep their members in
// ascending byte order of keys, each key once (the order the HTTP replies show
// and the evidence hashes need); a strict pull reader that knows where it
// stopped (for refusals that quote a line and a column); and a compact writer
// with minimal escaping.
//
// The reader is streaming: the first failure in reading order stops it, as
// a record's fields are read one by one. Errors are values.
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "support/json_text.h"

namespace qorv::support {

struct JsonValue;
using JsonArray = std::vector<JsonValue>;

// Members in ascending byte order of their keys (std::string compares bytes
// as unsigned char), each key once: a flat map, since objects are small and
// mostly read in order.
class JsonObject {
 public:
  using value_type = std::pair<std::string, JsonValue>;
  using Members = std::vector<value_type>;
  using iterator = Members::iterator;
  using const_iterator = Members::const_iterator;

  // Defined where JsonValue is complete: a value holds lists of itself, and
  // clang refuses to look into them before.
  JsonObject();
  // A repeated key keeps its first value, as insertion does.
  JsonObject(std::initializer_list<value_type> members);
  JsonObject(const JsonObject&);
  JsonObject(JsonObject&&) noexcept;
  JsonObject& operator=(const JsonObject&);
  JsonObject& operator=(JsonObject&&) noexcept;
  ~JsonObject();

  // Members as read, in any order; a repeated key keeps its last value.
  static JsonObject from_read(Members members);

  const_iterator begin() const;
  const_iterator end() const;
  iterator begin();
  iterator end();
  std::size_t size() const;
  bool empty() const;

  // The member with this key, or nullptr.
  const JsonValue* find(std::string_view key) const;
  JsonValue* find(std::string_view key);
  bool contains(std::string_view key) const { return find(key) != nullptr; }
  // The member with this key; std::out_of_range when absent.
  const JsonValue& at(std::string_view key) const;
  JsonValue& at(std::string_view key);

  // Adds the member unless the key is there already (then keeps the old
  // value); true when added.
  bool emplace(std::string key, JsonValue value);
  // Adds the member or replaces the value under its key.
  void set(std::string key, JsonValue value);

  bool operator==(const JsonObject&) const;

 private:
  // The first member whose key is not below `key`.
  const_iterator lower_bound(std::string_view key) const;

  Members members_;
};

struct JsonValue {
  std::variant<std::nullptr_t, bool, std::int64_t, std::uint64_t, double, std::string, JsonArray, JsonObject> v;

  JsonValue();
  JsonValue(std::nullptr_t) : v(nullptr) {}
  JsonValue(bool b) : v(b) {}
  template <std::signed_integral I>
    requires(!std::same_as<I, bool>)
  JsonValue(I i) : v(static_cast<std::int64_t>(i)) {}
  template <std::unsigned_integral U>
    requires(!std::same_as<U, bool>)
  JsonValue(U u) : v(static_cast<std::uint64_t>(u)) {}
  JsonValue(double d) : v(d) {}
  JsonValue(std::string s) : v(std::move(s)) {}
  JsonValue(std::string_view s) : v(std::string(s)) {}
  JsonValue(const char* s) : v(std::string(s)) {}
  JsonValue(JsonArray a);
  JsonValue(JsonObject o);
  JsonValue(const JsonValue&);
  JsonValue(JsonValue&&) noexcept;
  JsonValue& operator=(const JsonValue&);
  JsonValue& operator=(JsonValue&&) noexcept;
  ~JsonValue();
  bool operator==(const JsonValue&) const;
};

inline JsonObject::const_iterator JsonObject::begin() const { return members_.begin(); }
inline JsonObject::const_iterator JsonObject::end() const { return members_.end(); }
inline JsonObject::iterator JsonObject::begin() { return members_.begin(); }
inline JsonObject::iterator JsonObject::end() { return members_.end(); }
inline std::size_t JsonObject::size() const { return members_.size(); }
inline bool JsonObject::empty() const { return members_.empty(); }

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

// Arrays and objects nested this deep or deeper are refused, with this
// message.
inline constexpr std::size_t kJsonDepthLimit = 128;
inline constexpr std::string_view kJsonTooDeep = "recursion limit exceeded";

// Where a streaming reader's bytes come from.
class JsonSource {
 public:
  // Up to `n` bytes into `to`; 0 at the end.
  virtual std::size_t read(char* to, std::size_t n) = 0;

 protected:
  ~JsonSource() = default;
};

// What an in-place reader makes of each string value it reads: `text` lies
// in the body, unescaped over its own bytes, until the body changes again.
class JsonStrings {
 public:
  virtual void take(std::string_view text, JsonValue& out) = 0;

 protected:
  ~JsonStrings() = default;
};

// The pull reader over one text. Every method that can fail returns false
// and leaves the error in error(); after a failure the reader must not be
// used further. Three ways to feed it, one scanning loop:
// - a complete text;
// - a source pulled as the reading goes (a file): only the unread bytes of
//   one piece are held, and lines and columns still count from the start;
// - a body the reader may rewrite: string values are unescaped in place and
//   handed to a JsonStrings as views (a large text is never copied).
class JsonReader {
 public:
  explicit JsonReader(std::string_view text, std::size_t depth_limit = kJsonDepthLimit)
      : s_(text), depth_limit_(depth_limit) {}
  explicit JsonReader(JsonSource& source, std::size_t depth_limit = kJsonDepthLimit)
      : src_(&source), depth_limit_(depth_limit) {}
  JsonReader(std::string& body, JsonStrings& strings)
      : s_(body), w_(body.data()), strings_(&strings) {}
  JsonReader(const JsonReader&) = delete;
  JsonReader& operator=(const JsonReader&) = delete;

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
  // In place only: a string unescaped over its own bytes in the body.
  bool read_string_in_place(std::string_view& out);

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
  // Bytes consumed since the start of the text.
  std::uint64_t offset() const { return base_ + i_; }

 private:
  // A value kept as a tree into `out`, or only read when it is null.
  bool walk(JsonValue* out);
  bool read_number(JsonValue& out);
  bool read_literal(std::string_view rest);
  bool read_hex4(unsigned& out);
  // The one string scanner: `put` takes the unescaped text piece by piece.
  template <class Put>
  bool scan_string(Put&& put);
  bool error_at(JsonError::Kind kind, std::string message, std::size_t at);
  // Streaming: drops what is read (all but a number being read, from
  // `mark_`) and pulls the next piece; false at the end.
  bool more();
  // At least `n` bytes from i_ on, pulling if need be.
  bool have(std::size_t n) {
    while (s_.size() - i_ < n)
      if (!more()) return false;
    return true;
  }

  std::string_view s_;
  std::size_t i_ = 0;
  std::size_t depth_ = 0;
  // Streaming.
  JsonSource* src_ = nullptr;
  std::string buf_;
  std::uint64_t base_ = 0;       // offset of s_[0] in the whole text
  std::size_t mark_ = SIZE_MAX;  // kept from here on when pulling
  std::size_t dropped_lines_ = 0, dropped_column_ = 0;  // what was dropped held
  // In place.
  char* w_ = nullptr;
  JsonStrings* strings_ = nullptr;
  std::size_t depth_limit_ = kJsonDepthLimit;
  std::vector<std::variant<std::string, std::size_t>> path_;
  JsonError error_;
};

// How a float's shortest digits that read back the same are laid out:
// plainly (a whole number keeping its ".0") for decimal exponents from
// `lowest_plain` to `highest_plain`, otherwise as d.ddd, 'e' and the
// exponent.
struct JsonFloatForm {
  int lowest_plain;
  int highest_plain;
  bool signed_exponent;  // "e+20", "e-05": a sign and at least two digits
};
// The services': 0.00001, 1000000000000000.0, 1e16, 1e-6.
inline constexpr JsonFloatForm kJsonFloatForm{-5, 15, false};
// Playbooks' json_write, as generated Rust writes it too: 0.0001,
// 100000000000000.0, 1e+15, 1e-05.
inline constexpr JsonFloatForm kJsonFloatFormPlaybook{-4, 14, true};

// Writing, compact: strings as append_json_string writes them, integers in
// decimal, floats in kJsonFloatForm, non-finite floats as null, objects in
// their stored order. (The evidence records have a canonical writer of their
// own, whose floats differ.)
void write_json(std::string& out, const JsonValue& v);
void append_json_float(std::string& out, double d, JsonFloatForm form = kJsonFloatForm);
std::string json_text(const JsonValue& v);

// Writing a record as it goes, members in the order its readers are shown
// them (the replies of the HTTP services), with no tree built first: the
// same compact form as write_json, the commas and the nesting kept here.
//   JsonWriter w(out);
//   w.object().key("ok").boolean(true).key("items").array().text("a").end().end();
// Written to a sink instead, the text goes out in pieces of about kPiece
// bytes as it is made (and the rest at finish()), so a large reply is never
// held whole. A text or key that is not UTF-8 has each ill-formed sequence
// replaced by U+FFFD: what a reader gets is always JSON.
// Where a writer's pieces go.
class JsonSink {
 public:
  virtual void write(std::string_view piece) = 0;

 protected:
  ~JsonSink() = default;
};

class JsonWriter {
 public:
  static constexpr std::size_t kPiece = 64 * 1024;
  explicit JsonWriter(std::string& out) : out_(out) {}
  explicit JsonWriter(JsonSink& sink) : out_(buf_), sink_(&sink) {}
  JsonWriter(const JsonWriter&) = delete;
  JsonWriter& operator=(const JsonWriter&) = delete;

  JsonWriter& object();
  JsonWriter& array();
  // Closes the innermost object or array.
  JsonWriter& end();
  // A member's key; its value comes next.
  JsonWriter& key(std::string_view k);

  JsonWriter& text(std::string_view s);
  JsonWriter& boolean(bool b);
  JsonWriter& null();
  JsonWriter& number(std::int64_t n);
  JsonWriter& number(std::uint64_t n);
  template <std::integral I>
    requires(!std::same_as<I, bool>)
  JsonWriter& number(I n) {
    if constexpr (std::is_signed_v<I>)
      return number(static_cast<std::int64_t>(n));
    else
      return number(static_cast<std::uint64_t>(n));
  }
  JsonWriter& value(const JsonValue& v);
  // Text that is one JSON value already (a stored record), as it is.
  JsonWriter& raw(std::string_view json);
  // A value its own writer appends (a record with a canonical form of its own).
  template <class F>
  JsonWriter& with(F&& write) {
    separate();
    std::forward<F>(write)(out_);
    written();
    return *this;
  }

  std::string& out() { return out_; }
  // Hands what is held to the sink (none: nothing to do).
  void finish();

 private:
  // The comma before an element or member, none before a member's value.
  void separate();
  // A key or a text, made UTF-8 first when it is not.
  void append_text(std::string_view s);

  struct Open {
    char close;  // '}' or ']'
    bool first;  // nothing in it yet
  };
  // A value ended: with a sink, a full piece goes out.
  void written() {
    if (sink_ && buf_.size() >= kPiece) finish();
  }

  std::string buf_;
  std::string& out_;
  JsonSink* sink_ = nullptr;
  std::vector<Open> open_;
  bool after_key_ = false;
};

}  // namespace qorv::support
