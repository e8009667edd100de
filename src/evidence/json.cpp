/*
 * Serialises a JSON value by visiting its variant: append_json wraps the caller's string in a
 * Writer, and arrays and objects visit their children with that same Writer, so the whole tree is
 * appended to one buffer without intermediate strings. Recursion goes as deep as the value is
 * nested.
 */
#include "evidence/json.h"

#include <charconv>
#include <cmath>

#include "support/debug_writer.h"
#include "support/json_text.h"

namespace qorv::evidence {

void append_json_string(std::string& out, std::string_view text) { support::append_json_utf8_string(out, text); }

namespace {

struct Writer {
  std::string& out;

  void operator()(std::nullptr_t) const { out += "null"; }
  void operator()(bool b) const { out += b ? "true" : "false"; }
  void operator()(std::int64_t i) const {
    // The longest value, -9223372036854775808, takes 20 characters, so the conversion always fits
    // and its error code needs no check.
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, i);
    out.append(buf, res.ptr);
  }
  void operator()(std::uint64_t u) const { append_decimal(out, u); }
  void operator()(double d) const {
    if (!std::isfinite(d)) {
      out += "null";
      return;
    }
    support::append_float(out, d);
  }
  void operator()(const std::string& s) const { append_json_string(out, s); }
  void operator()(const support::JsonArray& a) const {
    out.push_back('[');
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (i != 0) out.push_back(',');
      std::visit(*this, a[i].v);
    }
    out.push_back(']');
  }
  void operator()(const support::JsonObject& o) const {
    out.push_back('{');
    bool first = true;
    // Nothing is sorted here: members come out in the container's iteration order, which the
    // hashed bytes therefore depend on.
    for (const auto& [key, v] : o) {
      if (!first) out.push_back(',');
      first = false;
      append_json_string(out, key);
      out.push_back(':');
      std::visit(*this, v.v);
    }
    out.push_back('}');
  }
};

}  // namespace

void append_json(std::string& out, const support::JsonValue& value) { std::visit(Writer{out}, value.v); }

std::string to_json(const support::JsonValue& value) {
  std::string s;
  append_json(s, value);
  return s;
}

}  // namespace qorv::evidence
