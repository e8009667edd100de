#include "lsp/wire.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "support/json_text.h"
#include "support/utf8.h"

namespace qorv::lsp {

namespace {

using support::JsonReader;
using support::JsonValue;

// Bytes from the opening quote at `at` to the closing one: at least what
// the string takes unescaped. A cut-short string gives the rest of the body.
std::size_t raw_length(std::string_view body, std::size_t at) {
  std::size_t i = at + 1;
  while (i < body.size()) {
    const char* p = static_cast<const char*>(std::memchr(body.data() + i, '"', body.size() - i));
    if (!p) return body.size() - at;
    const auto q = static_cast<std::size_t>(p - body.data());
    // An odd run of backslashes before it escapes the quote.
    std::size_t slashes = 0;
    while (q - slashes > at + 1 && body[q - slashes - 1] == '\\') ++slashes;
    if (slashes % 2 == 0) return q - at;
    i = q + 1;
  }
  return body.size() - at;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads the string whose opening quote is at body[at] as the reader's
// read_string would (the same escapes, the same refusals), writing what it
// stands for over its own bytes from body[at] on: the output never
// overtakes the input. `end` is the offset after the closing quote.
bool unescape_in_place(std::string& body, std::size_t at, std::size_t& end, std::size_t& length) {
  char* const d = body.data();
  const std::string_view s = body;
  std::size_t i = at + 1, o = at;
  auto hex4 = [&](unsigned& cp) {
    if (i + 4 > s.size()) return false;
    cp = 0;
    for (int k = 0; k < 4; ++k) {
      const int h = hex_digit(s[i++]);
      if (h < 0) return false;
      cp = cp * 16 + static_cast<unsigned>(h);
    }
    return true;
  };
  for (;;) {
    const std::size_t run = i;
    while (i < s.size()) {
      const auto b = static_cast<unsigned char>(s[i]);
      if (b == '"' || b == '\\' || b < 0x20) break;
      if (b < 0x80) {
        ++i;
        continue;
      }
      const auto dec = support::decode_utf8(s, i);
      if (!dec.valid) return false;
      i += dec.length;
    }
    if (o != run) std::memmove(d + o, d + run, i - run);
    o += i - run;
    if (i >= s.size()) return false;
    const char c = s[i++];
    if (c == '"') {
      end = i;
      length = o - at;
      return true;
    }
    if (c != '\\' || i >= s.size()) return false;
    char out = 0;
    switch (s[i++]) {
      case '"': out = '"'; break;
      case '\\': out = '\\'; break;
      case '/': out = '/'; break;
      case 'b': out = '\b'; break;
      case 'f': out = '\f'; break;
      case 'n': out = '\n'; break;
      case 'r': out = '\r'; break;
      case 't': out = '\t'; break;
      case 'u': {
        unsigned cp;
        if (!hex4(cp)) return false;
        if (cp >= 0xDC00 && cp <= 0xDFFF) return false;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (i + 1 >= s.size() || s[i] != '\\' || s[i + 1] != 'u') return false;
          i += 2;
          unsigned lo;
          if (!hex4(lo) || lo < 0xDC00 || lo > 0xDFFF) return false;
          cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
        }
        std::string utf8;
        support::append_utf8(utf8, static_cast<char32_t>(cp));
        std::memcpy(d + o, utf8.data(), utf8.size());  // 6 or 12 bytes in, at most 4 out
        o += utf8.size();
        continue;
      }
      default:
        return false;
    }
    d[o++] = out;
  }
}

// A string kept in a block much larger than itself (its JSON was mostly
// escapes) gets a block of its own size: what a document holds is counted
// by its length.
void fit(std::string& s) {
  if (s.capacity() - s.size() > s.size() / 4) s.shrink_to_fit();
}

// Strings past this size are read where they lie in the body (the first of
// them) or into a block of their final size (any others).
constexpr std::size_t kLargeString = 4096;

// Reads one message. The first large string (a document's text) is
// unescaped in place and stands as a NaN, which no JSON text can give, until
// the body itself becomes that string.
struct BodyReader {
  std::string& body;
  JsonReader r{body};
  std::size_t text_at = 0, text_length = 0;
  bool text_taken = false;

  bool string(JsonValue& out) {
    const std::size_t at = r.offset();
    const std::size_t raw = raw_length(body, at);
    if (raw > kLargeString && !text_taken) {
      std::size_t end = 0;
      if (!unescape_in_place(body, at, end, text_length))
        return r.fail(support::JsonError::Kind::Syntax, "invalid string");
      text_taken = true;
      text_at = at;
      while (r.offset() < end) r.bump();
      out.v = std::numeric_limits<double>::quiet_NaN();
      return true;
    }
    std::string s;
    if (raw > kLargeString) s.reserve(raw);
    if (!r.read_string(s)) return false;
    fit(s);
    out.v = std::move(s);
    return true;
  }

  bool value(JsonValue& out) {
    switch (r.peek()) {
      case '"':
        return string(out);
      case '[': {
        if (!r.enter()) return false;
        support::JsonArray items;
        bool first = true, done = false;
        for (;;) {
          if (!r.next_element(first, done)) return false;
          if (done) break;
          if (!value(items.emplace_back())) return false;
        }
        if (!r.end_array()) return false;
        out.v = std::move(items);
        return true;
      }
      case '{': {
        if (!r.enter()) return false;
        support::JsonObject::Members members;
        bool first = true, done = false;
        std::string key;
        for (;;) {
          if (!r.next_key(first, key, done)) return false;
          if (done) break;
          if (!r.colon()) return false;
          auto& m = members.emplace_back(std::move(key), JsonValue{});
          if (!value(m.second)) return false;
        }
        if (!r.end_object()) return false;
        out.v = support::JsonObject::from_read(std::move(members));
        return true;
      }
      default:
        return r.read_value(out);
    }
  }
};

// The NaN that stands for the text, if a repeated key has not replaced it.
JsonValue* find_stand_in(JsonValue& v) {
  if (const auto* d = std::get_if<double>(&v.v)) return std::isnan(*d) ? &v : nullptr;
  if (auto* a = std::get_if<support::JsonArray>(&v.v)) {
    for (auto& x : *a)
      if (JsonValue* f = find_stand_in(x)) return f;
  } else if (auto* o = std::get_if<support::JsonObject>(&v.v)) {
    for (auto& [k, x] : *o)
      if (JsonValue* f = find_stand_in(x)) return f;
  }
  return nullptr;
}

}  // namespace

std::expected<support::JsonValue, support::JsonError> read_body(std::string& body) {
  BodyReader reader{body};
  JsonValue v;
  if (!reader.value(v) || !reader.r.finish()) return std::unexpected(reader.r.error());
  if (reader.text_taken) {
    // The body becomes the text: moved to its front, within pages already
    // touched, and cut to its length.
    JsonValue* stand_in = find_stand_in(v);
    if (stand_in) {
      std::memmove(body.data(), body.data() + reader.text_at, reader.text_length);
      body.resize(reader.text_length);
      fit(body);
      stand_in->v = std::move(body);
    }
    body = std::string();
  }
  return v;
}

}  // namespace qorv::lsp
