#include "lsp/wire.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace qorv::lsp {

namespace {

using support::JsonReader;
using support::JsonValue;

// A string kept in a block much larger than itself gets a block of its own
// size: what a document holds is counted by its length.
void fit(std::string& s) {
  if (s.capacity() - s.size() > s.size() / 4) s.shrink_to_fit();
}

// Strings past this size are large: the first of them (a document's text)
// stays where the reader unescaped it in the body.
constexpr std::size_t kLargeString = 4096;

// Every string is unescaped in place by the reader. The first large one
// stands as a NaN, which no JSON text can give, until the body itself
// becomes that string; the others are copied out at their own size.
struct TakeText final : support::JsonStrings {
  const char* body = nullptr;
  std::size_t at = 0, length = 0;
  bool taken = false;

  void take(std::string_view text, JsonValue& out) override {
    if (text.size() > kLargeString && !taken) {
      taken = true;
      at = static_cast<std::size_t>(text.data() - body);
      length = text.size();
      out.v = std::numeric_limits<double>::quiet_NaN();
      return;
    }
    out.v = std::string(text);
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
  TakeText text;
  text.body = body.data();
  JsonReader r(body, text);
  JsonValue v;
  if (!r.read_value(v) || !r.finish()) return std::unexpected(r.error());
  if (text.taken) {
    // The body becomes the text: moved to its front, within pages already
    // touched, and cut to its length.
    JsonValue* stand_in = find_stand_in(v);
    if (stand_in) {
      std::memmove(body.data(), body.data() + text.at, text.length);
      body.resize(text.length);
      fit(body);
      stand_in->v = std::move(body);
    }
    body = std::string();
  }
  return v;
}

}  // namespace qorv::lsp
