#pragma once
// The JSON values that evidence metadata holds, and the compact writer whose
// bytes enter record and link hashes: no whitespace, object keys ascending
// byte-wise, and only '"', '\\' and bytes below 0x20 escaped.
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qorv::evidence {

struct JsonValue;
using JsonArray = std::vector<JsonValue>;
// std::string's ordering compares bytes as unsigned char, which is the
// order hashing needs.
using JsonObject = std::map<std::string, JsonValue, std::less<>>;

struct JsonValue {
  using Variant =
      std::variant<std::nullptr_t, bool, std::int64_t, std::uint64_t, double, std::string, JsonArray, JsonObject>;
  Variant value;

  JsonValue() : value(nullptr) {}
  JsonValue(std::nullptr_t) : value(nullptr) {}
  JsonValue(bool b) : value(b) {}
  template <std::signed_integral I>
    requires(!std::same_as<I, bool>)
  JsonValue(I i) : value(static_cast<std::int64_t>(i)) {}
  template <std::unsigned_integral U>
    requires(!std::same_as<U, bool>)
  JsonValue(U u) : value(static_cast<std::uint64_t>(u)) {}
  JsonValue(double d) : value(d) {}
  JsonValue(std::string s) : value(std::move(s)) {}
  JsonValue(std::string_view s) : value(std::string(s)) {}
  JsonValue(const char* s) : value(std::string(s)) {}
  JsonValue(JsonArray a) : value(std::move(a)) {}
  JsonValue(JsonObject o) : value(std::move(o)) {}

  friend bool operator==(const JsonValue&, const JsonValue&) = default;
};

// Free-form record details; the map keeps keys in hashing order.
using Metadata = JsonObject;

// A JSON string: '"' and '\\' escaped with a backslash, 8/9/10/12/13 as
// \b \t \n \f \r, other bytes below 0x20 as \u00xx; everything else as is.
void append_json_string(std::string& out, std::string_view text);

// Compact JSON text. Doubles take the shortest form that reads back;
// non-finite doubles, which JSON cannot hold, are written as null.
void append_json(std::string& out, const JsonValue& value);
std::string to_json(const JsonValue& value);

// Decimal digits of an unsigned number.
void append_decimal(std::string& out, std::uint64_t n);

}  // namespace qorv::evidence
