/*
 * Reads and writes JSON, with objects kept as vectors sorted by key. The reader pulls bytes
 * through peek(), which skips blanks and has more() fetch the next piece of a streamed source;
 * walk() recurses over a value and either builds a tree or only checks it. A refusal goes through
 * fail() to error_at(), which records the message, position and path, and the false it returns is
 * passed up through the callers. For output, write_json() prints a whole tree, while JsonWriter
 * builds text call by call and keeps a stack of open brackets to place the commas.
 */
#include "support/json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "support/ascii.h"
#include "support/utf8.h"

namespace qorv::support {

// Objects hold values and values hold objects, so these members are defined here, where both types
// are complete.
JsonObject::JsonObject() = default;
JsonObject::JsonObject(const JsonObject&) = default;
JsonObject::JsonObject(JsonObject&&) noexcept = default;
JsonObject& JsonObject::operator=(const JsonObject&) = default;
JsonObject& JsonObject::operator=(JsonObject&&) noexcept = default;
JsonObject::~JsonObject() = default;
bool JsonObject::operator==(const JsonObject&) const = default;

namespace {

// Sorts members by key bytes, then by position, and keeps one member per
// key: the first (keep_last = false) or the last. (Position breaks ties:
// libstdc++'s stable_sort uses an API clang flags as deprecated.)
JsonObject::Members sorted_unique(JsonObject::Members members, bool keep_last) {
  // Strictly ascending keys need no work. Equal neighbours fail this test too, so duplicates take
  // the long way.
  bool ordered = true;
  for (std::size_t i = 1; i < members.size() && ordered; ++i) ordered = members[i - 1].first < members[i].first;
  if (ordered) return members;
  std::vector<std::size_t> order(members.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Indexes are sorted instead of members; the tie on position keeps repeated keys in the order
  // they were given.
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const int c = members[a].first.compare(members[b].first);
    return c < 0 || (c == 0 && a < b);
  });
  JsonObject::Members unique;
  unique.reserve(members.size());
  for (std::size_t i : order) {
    auto& m = members[i];
    // For a:1 then a:2, the first is pushed and the second finds its key at the back: keep_last
    // replaces the 1 with 2, otherwise the 2 is dropped.
    if (unique.empty() || unique.back().first != m.first) unique.push_back(std::move(m));
    else if (keep_last) unique.back().second = std::move(m.second);
  }
  return unique;
}

}  // namespace

// A repeated key keeps its first value here, as with emplace(); from_read() keeps the last, as
// set() does.
JsonObject::JsonObject(std::initializer_list<value_type> members)
    : members_(sorted_unique(Members(members), false)) {}

JsonObject JsonObject::from_read(Members members) {
  JsonObject o;
  o.members_ = sorted_unique(std::move(members), true);
  return o;
}

// The binary search relies on members_ being sorted by key bytes, which each way of adding a
// member must preserve.
JsonObject::const_iterator JsonObject::lower_bound(std::string_view key) const {
  return std::lower_bound(members_.begin(), members_.end(), key,
                          [](const value_type& m, std::string_view k) { return std::string_view(m.first) < k; });
}

// The pointer leads into the member vector, so inserting another key afterwards can leave it
// dangling.
const JsonValue* JsonObject::find(std::string_view key) const {
  auto it = lower_bound(key);
  return it != members_.end() && it->first == key ? &it->second : nullptr;
}

JsonValue* JsonObject::find(std::string_view key) { return const_cast<JsonValue*>(std::as_const(*this).find(key)); }

const JsonValue& JsonObject::at(std::string_view key) const {
  if (const JsonValue* v = find(key)) return *v;
  throw std::out_of_range("JSON object has no member with this key");
}

JsonValue& JsonObject::at(std::string_view key) { return const_cast<JsonValue&>(std::as_const(*this).at(key)); }

// Returns false and leaves the present value alone when the key exists. A new key goes in at its
// sorted place and shifts the members behind it, so large objects are better built through
// from_read(), which sorts once.
bool JsonObject::emplace(std::string key, JsonValue value) {
  auto it = lower_bound(key);
  if (it != members_.end() && it->first == key) return false;
  members_.emplace(it, std::move(key), std::move(value));
  return true;
}

void JsonObject::set(std::string key, JsonValue value) {
  auto it = lower_bound(key);
  if (it != members_.end() && it->first == key) {
    // lower_bound() yields a const iterator, so the member is reached again by index to be
    // changed.
    members_[static_cast<std::size_t>(it - members_.begin())].second = std::move(value);
    return;
  }
  members_.emplace(it, std::move(key), std::move(value));
}

JsonValue::JsonValue() = default;
JsonValue::JsonValue(JsonArray a) : v(std::move(a)) {}
JsonValue::JsonValue(JsonObject o) : v(std::move(o)) {}
JsonValue::JsonValue(const JsonValue&) = default;
JsonValue::JsonValue(JsonValue&&) noexcept = default;
JsonValue& JsonValue::operator=(const JsonValue&) = default;
JsonValue& JsonValue::operator=(JsonValue&&) noexcept = default;
JsonValue::~JsonValue() = default;
bool JsonValue::operator==(const JsonValue&) const = default;

namespace {

constexpr bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
// Takes an int so that the -1 that stands for the end of input can be passed and is simply no
// digit.
constexpr bool is_digit(int c) { return c >= '0' && c <= '9'; }

// Whether a well-formed JSON number is below 1 in magnitude: where its first
// significant digit stands, from the digits and the exponent together
// ("0.1e400" is large, "100e-400" small).
bool below_one(std::string_view number) {
  const auto e = number.find_first_of("eE");
  const std::string_view mantissa = number.substr(0, e);
  // The mantissa is below 10^place and at least a tenth of that.
  std::int64_t place = 0;
  bool significant = false, fraction = false;
  // For "0.001e2" the two zeros after the point bring place to -2, and the exponent 2 makes the
  // sum 0: the value 0.1 is below 1. For "100e-400" place is 3 and the sum -397.
  for (const char c : mantissa) {
    if (c == '.') {
      fraction = true;
    } else if (is_digit(c)) {
      significant = significant || c != '0';
      if (significant && !fraction) ++place;        // a whole digit
      else if (!significant && fraction) --place;   // a leading zero of the fraction
    }
  }
  if (!significant) return true;  // zero
  std::int64_t exponent = 0;
  if (e != std::string_view::npos) {
    std::string_view digits = number.substr(e + 1);
    const bool minus = !digits.empty() && digits.front() == '-';
    if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) digits.remove_prefix(1);
    // The cap keeps a very long exponent from overflowing: ten times a billion plus a digit still
    // fits 64 bits.
    for (const char c : digits) exponent = std::min<std::int64_t>(exponent * 10 + (c - '0'), 1'000'000'000);
    if (minus) exponent = -exponent;
  }
  return place + exponent <= 0;
}

}  // namespace

// Null means either that the value is no object or that the key is absent; a member holding JSON
// null gives a valid pointer.
const JsonValue* find_member(const JsonValue& value, std::string_view key) {
  const auto* obj = std::get_if<JsonObject>(&value.v);
  return obj ? obj->find(key) : nullptr;
}

std::string JsonError::detail() const {
  std::string out;
  if (!path.empty()) out = path + ": ";
  out += message;
  out += " at line ";
  append_decimal(out, line);
  out += " column ";
  append_decimal(out, column);
  return out;
}

// ---- reading ---------------------------------------------------------------

int JsonReader::peek() {
  // Skips blanks but does not consume the byte it returns. Bytes come back as 0 to 255, which
  // leaves -1 free for the end. After more() the loop starts over, since a new piece may begin
  // with blanks.
  for (;;) {
    while (i_ < s_.size() && is_blank(s_[i_])) ++i_;
    if (i_ < s_.size()) return static_cast<unsigned char>(s_[i_]);
    if (!more()) return -1;
  }
}

// Makes room by dropping the bytes already read, but none from mark_ on, and then appends the next
// piece. Positions are shifted to match, while any view into the old buffer is invalid afterwards.
bool JsonReader::more() {
  if (!src_) return false;
  // What is dropped still counts for the lines and columns of an error.
  const std::size_t drop = std::min(i_, mark_);
  for (std::size_t k = 0; k < drop; ++k) {
    const auto b = static_cast<unsigned char>(buf_[k]);
    // UTF-8 continuation bytes have the form 10xxxxxx and are not counted, so a column is a
    // character and not a byte.
    if (b == '\n') ++dropped_lines_, dropped_column_ = 0;
    else if ((b & 0xC0) != 0x80) ++dropped_column_;
  }
  buf_.erase(0, drop);
  base_ += drop;
  i_ -= drop;
  if (mark_ != SIZE_MAX) mark_ -= drop;
  constexpr std::size_t kPiece = 64 * 1024;
  const std::size_t kept = buf_.size();
  buf_.resize(kept + kPiece);
  const std::size_t n = src_->read(buf_.data() + kept, kPiece);
  buf_.resize(kept + n);
  // The buffer may have moved or changed its length, so the view is taken anew even when nothing
  // was read.
  s_ = buf_;
  if (n == 0) src_ = nullptr;  // the end: nothing more to ask for
  return n > 0;
}

bool JsonReader::error_at(JsonError::Kind kind, std::string message, std::size_t at) {
  at = std::min(at, s_.size());
  error_.kind = kind;
  error_.message = std::move(message);
  // Lines count line feeds; columns count the characters of the line up to
  // and including the last byte read (bytes a streaming reader dropped
  // included).
  std::size_t line = 1 + dropped_lines_, start = 0;
  bool new_line = false;
  for (std::size_t k = 0; k < at; ++k)
    if (s_[k] == '\n') ++line, start = k + 1, new_line = true;
  // Without a line feed in the kept bytes, the current line began among the dropped ones, so their
  // column count carries on.
  std::size_t column = new_line ? 0 : dropped_column_;
  for (std::size_t k = start; k < at; ++k)
    if ((static_cast<unsigned char>(s_[k]) & 0xC0) != 0x80) ++column;
  error_.line = line;
  error_.column = column;
  error_.path.clear();
  // The segments key "a", index 2, key "b" become "a[2].b".
  for (const auto& seg : path_) {
    if (const auto* key = std::get_if<std::string>(&seg)) {
      if (!error_.path.empty()) error_.path += '.';
      error_.path += *key;
    } else {
      error_.path += '[';
      append_decimal(error_.path, std::get<std::size_t>(seg));
      error_.path += ']';
    }
  }
  return false;
}

// With `after` the offending byte has been consumed and i_ already counts it; without it i_ still
// stands on that byte, hence the one more. At the end of the text error_at() cuts the excess.
bool JsonReader::fail(JsonError::Kind kind, std::string message, bool after) {
  return error_at(kind, std::move(message), after ? i_ : i_ + 1);
}

// The caller has matched the first letter by peek(). Nothing after the word is checked: in "nullx"
// the x is left for the next read to refuse.
bool JsonReader::read_literal(std::string_view word) {
  ++i_;  // the first letter, already peeked
  for (char c : word.substr(1)) {
    if (!have(1)) return fail(JsonError::Kind::Syntax, "EOF while parsing a value");
    if (s_[i_++] != c) return fail(JsonError::Kind::Syntax, "expected ident");
  }
  return true;
}

bool JsonReader::read_number(JsonValue& out) {
  // The number's bytes are kept whole while a streaming reader pulls more.
  mark_ = i_;
  // Clears the mark on every way out. Left set, it would make more() hold on to all later input.
  struct Unmark {
    std::size_t& mark;
    ~Unmark() { mark = SIZE_MAX; }
  } unmark{mark_};
  const bool negative = s_[i_] == '-';
  if (negative) ++i_;
  // Each call may pull another piece and so move the buffer, which is why the code below works by
  // position and keeps no view until the number is complete.
  auto at = [&]() -> int { return have(1) ? static_cast<unsigned char>(s_[i_]) : -1; };
  // A leading zero must stand alone before the point or exponent: "0.1" is read, "01" is refused.
  if (at() == '0') {
    ++i_;
    if (is_digit(at())) return fail(JsonError::Kind::Syntax, "invalid number", false);
  } else if (is_digit(at())) {
    while (is_digit(at())) ++i_;
  } else {
    if (at() == -1) return fail(JsonError::Kind::Syntax, "EOF while parsing a value", false);
    ++i_;
    return fail(JsonError::Kind::Syntax, "invalid number");
  }
  bool integral = true;
  if (at() == '.') {
    integral = false;
    ++i_;
    if (!is_digit(at()))
      return fail(JsonError::Kind::Syntax, at() == -1 ? "EOF while parsing a value" : "invalid number", false);
    while (is_digit(at())) ++i_;
  }
  if (at() == 'e' || at() == 'E') {
    integral = false;
    ++i_;
    if (at() == '+' || at() == '-') ++i_;
    if (!is_digit(at()))
      return fail(JsonError::Kind::Syntax, at() == -1 ? "EOF while parsing a value" : "invalid number", false);
    while (is_digit(at())) ++i_;
  }
  // Safe to view only now, after the last at(). The start is taken from mark_, which more() has
  // kept in step with the buffer.
  const std::string_view text = s_.substr(mark_, i_ - mark_);
  if (integral) {
    std::uint64_t mag = 0;
    const std::string_view digits = text.substr(negative ? 1 : 0);
    auto r = std::from_chars(digits.data(), digits.data() + digits.size(), mag);
    // A whole number above 2^64 - 1 fails here and falls through to be read as a double. Those
    // that fit are stored unsigned, unless they are negative.
    if (r.ec == std::errc{}) {
      if (!negative) {
        out.v = mag;
        return true;
      }
      // -0 is a float, as is a negative number beyond the signed range.
      if (mag != 0 && mag <= std::uint64_t{1} << 63) {
        // The magnitude 2^63 has no positive signed counterpart to negate, so the minimum is given
        // directly.
        out.v = mag == std::uint64_t{1} << 63 ? std::numeric_limits<std::int64_t>::min()
                                              : -static_cast<std::int64_t>(mag);
        return true;
      }
    }
  }
  double d = 0;
  auto r = std::from_chars(text.data(), text.data() + text.size(), d);
  if (r.ec == std::errc::result_out_of_range) {
    // Too small to tell from zero reads as zero; too large is refused.
    if (!below_one(text)) return fail(JsonError::Kind::Syntax, "number out of range");
    // The sign survives: "-1e-400" reads as -0.0, while "1e400" was refused above.
    d = negative ? -0.0 : 0.0;
  } else if (r.ec != std::errc{}) {
    return fail(JsonError::Kind::Syntax, "invalid number");
  }
  out.v = d;
  return true;
}

bool JsonReader::read_hex4(unsigned& out) {
  out = 0;
  for (int k = 0; k < 4; ++k) {
    if (!have(1)) return fail(JsonError::Kind::Syntax, "EOF while parsing a string");
    const char c = s_[i_++];
    const int d = support::hex_value(c);
    if (d < 0) return fail(JsonError::Kind::Syntax, "invalid escape");
    out = out * 16 + static_cast<unsigned>(d);
  }
  return true;
}

// Hands the string's content to `put` piece by piece: plain runs straight from the buffer, escapes
// from a small local. A piece is valid only during the call. On success i_ stands past the closing
// quote; on failure the receiver has already been given the part before the error.
template <class Put>
bool JsonReader::scan_string(Put&& put) {
  ++i_;  // the opening quote
  for (;;) {
    // The plain run up to the next quote, escape or control byte.
    std::size_t run = i_;
    for (;;) {
      if (i_ >= s_.size()) {
        if (!src_) break;
        // The run must be handed over before more() drops its bytes; a new run then starts at the
        // shifted position.
        put(s_.substr(run, i_ - run));
        const bool got = more();
        run = i_;
        if (got) continue;
        break;
      }
      const auto b = static_cast<unsigned char>(s_[i_]);
      if (b == '"' || b == '\\' || b < 0x20) break;
      if (b < 0x80) {
        ++i_;
        continue;
      }
      // UTF-8 characters take up to four bytes, so with fewer left the run is flushed and more is
      // loaded before decoding. At the end of the input have(4) may fall short, and the decoder
      // then judges what remains.
      if (src_ && s_.size() - i_ < 4) {  // a character may go on in the next piece
        put(s_.substr(run, i_ - run));
        have(4);
        run = i_;
      }
      const auto d = support::decode_utf8(s_, i_);
      if (!d.valid) {
        ++i_;
        return fail(JsonError::Kind::Syntax, "invalid unicode code point");
      }
      i_ += d.length;
    }
    put(s_.substr(run, i_ - run));
    if (i_ >= s_.size()) return fail(JsonError::Kind::Syntax, "EOF while parsing a string");
    const char c = s_[i_++];
    if (c == '"') return true;
    if (c != '\\') return fail(JsonError::Kind::Syntax, "control character (\\u0000-\\u001F) found while parsing a string");
    if (!have(1)) return fail(JsonError::Kind::Syntax, "EOF while parsing a string");
    char plain = 0;
    switch (s_[i_++]) {
      case '"': plain = '"'; break;
      case '\\': plain = '\\'; break;
      case '/': plain = '/'; break;
      case 'b': plain = '\b'; break;
      case 'f': plain = '\f'; break;
      case 'n': plain = '\n'; break;
      case 'r': plain = '\r'; break;
      case 't': plain = '\t'; break;
      case 'u': {
        unsigned cp;
        if (!read_hex4(cp)) return false;
        if (cp >= 0xDC00 && cp <= 0xDFFF) return fail(JsonError::Kind::Syntax, "lone leading surrogate in hex escape");
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          const bool two = have(2);
          if (!two || s_[i_] != '\\' || s_[i_ + 1] != 'u') {
            // Tells a text that ended, perhaps after the backslash, from one that goes on with
            // something other than an escape.
            if (!two && (i_ >= s_.size() || s_[i_] == '\\'))
              return fail(JsonError::Kind::Syntax, "EOF while parsing a string");
            return fail(JsonError::Kind::Syntax, "unexpected end of hex escape");
          }
          i_ += 2;
          unsigned lo;
          if (!read_hex4(lo)) return false;
          if (lo < 0xDC00 || lo > 0xDFFF) return fail(JsonError::Kind::Syntax, "lone leading surrogate in hex escape");
          cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
        }
        char utf8[4];
        put(std::string_view(utf8, support::encode_utf8(static_cast<char32_t>(cp), utf8)));
        // The bytes are already handed over, so the single-byte put() after the switch must be
        // skipped.
        continue;
      }
      default:
        return fail(JsonError::Kind::Syntax, "invalid escape");
    }
    put(std::string_view(&plain, 1));
  }
}

bool JsonReader::read_string(std::string& out) {
  out.clear();
  return scan_string([&](std::string_view piece) { out.append(piece); });
}

bool JsonReader::read_string_in_place(std::string_view& out) {
  // What a string stands for is never longer than its JSON: the text
  // written never overtakes the bytes still to read.
  const std::size_t at = i_;
  std::size_t o = at;
  // Writing starts over the opening quote. For a, an escaped line feed and b, the bytes read at
  // offsets 1, 2-3 and 4 land at 0, 1 and 2. Source and target can overlap, hence memmove. The
  // JSON text of the string is overwritten and cannot be read again.
  const bool ok = scan_string([&](std::string_view piece) {
    if (piece.data() != w_ + o) std::memmove(w_ + o, piece.data(), piece.size());
    o += piece.size();
  });
  if (ok) out = std::string_view(w_ + at, o - at);
  return ok;
}

// Called with i_ on the opening bracket. The limit bounds the recursion of walk(): a depth_limit_
// of 4 lets three containers be open at once and refuses the fourth.
bool JsonReader::enter() {
  if (depth_ + 1 >= depth_limit_) return fail(JsonError::Kind::Syntax, std::string(kJsonTooDeep), false);
  ++depth_;
  ++i_;
  return true;
}

// The caller sets `first` to true before the loop and passes the same variable each time. A
// closing brace sets `done` and stays unread for end_object(); otherwise the key is read and the
// colon is left for colon().
bool JsonReader::next_key(bool& first, std::string& key, bool& done) {
  done = false;
  int c = peek();
  if (c == -1) return fail(JsonError::Kind::Syntax, "EOF while parsing an object", false);
  if (c == '}') {
    done = true;
    return true;
  }
  if (first) {
    first = false;
    if (c != '"') return fail(JsonError::Kind::Syntax, "key must be a string", false);
  } else if (c == ',') {
    ++i_;
    c = peek();
    // Looking past the comma separates a trailing comma from a key that is merely not a string.
    if (c == '}') return fail(JsonError::Kind::Syntax, "trailing comma", false);
    if (c == -1) return fail(JsonError::Kind::Syntax, "EOF while parsing a value", false);
    if (c != '"') return fail(JsonError::Kind::Syntax, "key must be a string", false);
  } else {
    return fail(JsonError::Kind::Syntax, "expected `,` or `}`", false);
  }
  return read_string(key);
}

bool JsonReader::colon() {
  const int c = peek();
  if (c == ':') {
    ++i_;
    return true;
  }
  return fail(JsonError::Kind::Syntax, c == -1 ? "EOF while parsing an object" : "expected `:`", false);
}

// Consumes the brace that next_key() left and gives back the depth taken by enter(). A caller that
// stops before the last member gets an error here.
bool JsonReader::end_object() {
  const int c = peek();
  if (c == '}') {
    ++i_;
    leave();
    return true;
  }
  if (c == -1) return fail(JsonError::Kind::Syntax, "EOF while parsing an object", false);
  return fail(JsonError::Kind::Syntax, c == ',' ? "trailing comma" : "trailing characters", false);
}

// Works like next_key(): the closing bracket stays unread for end_array(). Otherwise the comma is
// consumed and i_ stands on the first byte of the element, whose kind is not checked yet.
bool JsonReader::next_element(bool& first, bool& done) {
  done = false;
  int c = peek();
  if (c == -1) return fail(JsonError::Kind::Syntax, "EOF while parsing a list", false);
  if (c == ']') {
    done = true;
    return true;
  }
  if (first) {
    first = false;
    return true;
  }
  if (c != ',') return fail(JsonError::Kind::Syntax, "expected `,` or `]`", false);
  ++i_;
  c = peek();
  if (c == ']') return fail(JsonError::Kind::Syntax, "trailing comma", false);
  if (c == -1) return fail(JsonError::Kind::Syntax, "EOF while parsing a value", false);
  return true;
}

bool JsonReader::end_array() {
  int c = peek();
  if (c == ']') {
    ++i_;
    leave();
    return true;
  }
  if (c == -1) return fail(JsonError::Kind::Syntax, "EOF while parsing a list", false);
  if (c == ',') {
    ++i_;
    c = peek();
    // If the caller stopped early in "[1,2]", the 2 after the comma makes this trailing
    // characters; in "[1,]" it is a trailing comma.
    return fail(JsonError::Kind::Syntax, c == ']' ? "trailing comma" : "trailing characters", false);
  }
  return fail(JsonError::Kind::Syntax, "trailing characters", false);
}

// To be called after the outermost value, as reading a value does not look at what follows it: in
// "1 2" the 2 is refused only here.
bool JsonReader::finish() {
  if (peek() == -1) return true;
  return fail(JsonError::Kind::Syntax, "trailing characters", false);
}

bool JsonReader::read_value(JsonValue& out) { return walk(&out); }

// Dropped values are still read whole (they must be well-formed) and
// refused alike, but no tree is kept: a large one costs nothing.
bool JsonReader::skip_value() { return walk(nullptr); }

// A null `out` checks the value and keeps nothing. On failure `out` may already have been changed,
// since literals are stored before their letters are checked.
bool JsonReader::walk(JsonValue* out) {
  switch (peek()) {
    case -1:
      return fail(JsonError::Kind::Syntax, "EOF while parsing a value", false);
    case 'n':
      if (out) out->v = nullptr;
      return read_literal("null");
    case 't':
      if (out) out->v = true;
      return read_literal("true");
    case 'f':
      if (out) out->v = false;
      return read_literal("false");
    case '"': {
      // With strings_ set, the string is decoded inside the input buffer and the view is given to
      // take(), which fills in the value; otherwise it is decoded into a string of its own.
      if (strings_) {
        std::string_view t;
        if (!read_string_in_place(t)) return false;
        if (out) strings_->take(t, *out);
        return true;
      }
      std::string s;
      if (!read_string(s)) return false;
      if (out) out->v = std::move(s);
      return true;
    }
    case '[': {
      if (!enter()) return false;
      JsonArray items;
      bool first = true, done = false;
      for (std::size_t k = 0;; ++k) {
        if (!next_element(first, done)) return false;
        if (done) break;
        // The index is pushed before the element is read and popped only on success, so an error
        // inside finds the full path in place.
        push_index(k);
        if (!walk(out ? &items.emplace_back() : nullptr)) return false;
        pop();
      }
      if (!end_array()) return false;
      if (out) out->v = std::move(items);
      return true;
    }
    case '{': {
      if (!enter()) return false;
      JsonObject::Members members;
      bool first = true, done = false;
      std::string key;
      for (;;) {
        if (!next_key(first, key, done)) return false;
        if (done) break;
        push_key(key);
        if (!colon()) return false;
        if (out) {
          // The path has had its key by now, so the string can be moved out; read_string() clears
          // it before its next use. The reference to the new member holds during the recursion,
          // because nested objects fill their own vectors.
          auto& m = members.emplace_back(std::move(key), JsonValue{});
          if (!walk(&m.second)) return false;
        } else if (!walk(nullptr)) {
          return false;
        }
        pop();
      }
      if (!end_object()) return false;
      // Ascending byte order of the keys; a repeated key keeps its last value.
      if (out) out->v = JsonObject::from_read(std::move(members));
      return true;
    }
    default: {
      if (peek() != '-' && !is_digit(peek())) return fail(JsonError::Kind::Syntax, "expected value", false);
      // read_number() needs somewhere to store its result, even when the value is being skipped.
      JsonValue number;
      return read_number(out ? *out : number);
    }
  }
}

// Anything but a string is refused with a message that names what was found instead.
bool JsonReader::read_text(std::string& out, std::string_view expected) {
  if (peek() == '"') return read_string(out);
  return fail_invalid_type(expected);
}

// Never returns true. Arrays and objects are named by their opening bracket alone, while a scalar
// is read so that the message can show it, as in "invalid type: integer `5`, expected ...". A
// malformed scalar thus reports its own syntax error first; the kind Data is kept for well-formed
// values of the wrong type.
bool JsonReader::fail_invalid_type(std::string_view expected) {
  std::string found;
  switch (peek()) {
    case -1:
      return fail(JsonError::Kind::Syntax, "EOF while parsing a value", false);
    case '[':
      found = "sequence";
      break;
    case '{':
      found = "map";
      break;
    default: {
      const int c = peek();
      if (c != 'n' && c != 't' && c != 'f' && c != '"' && c != '-' && !is_digit(c))
        return fail(JsonError::Kind::Syntax, "expected value", false);
      JsonValue v;
      if (!read_value(v)) return false;
      if (std::holds_alternative<std::nullptr_t>(v.v)) {
        found = "null";
      } else if (const bool* b = std::get_if<bool>(&v.v)) {
        found = *b ? "boolean `true`" : "boolean `false`";
      } else if (const auto* s = std::get_if<std::string>(&v.v)) {
        found = "string ";
        append_json_string(found, *s);
      } else if (const auto* d = std::get_if<double>(&v.v)) {
        found = "floating point `";
        append_json_float(found, *d);
        found += '`';
      } else {
        found = "integer `";
        write_json(found, v);
        found += '`';
      }
    }
  }
  std::string message = "invalid type: " + found + ", expected ";
  message += expected;
  return fail(JsonError::Kind::Data, std::move(message));
}

// ---- writing ---------------------------------------------------------------

void append_json_float(std::string& out, double d, JsonFloatForm form) {
  // JSON has no notation for NaN or infinity.
  if (!std::isfinite(d)) {
    out += "null";
    return;
  }
  // The shortest digits that read back the same, then laid out.
  char buf[40];
  auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string_view t(buf, static_cast<std::size_t>(r.ptr - buf));
  if (t.front() == '-') {
    out += '-';
    t.remove_prefix(1);
  }
  const auto e = t.find('e');
  std::string digits(t.substr(0, e));
  if (digits.size() > 1) digits.erase(1, 1);  // the decimal point
  int exp = 0;
  std::from_chars(t.data() + e + (t[e + 1] == '+' ? 2 : 1), t.data() + t.size(), exp);
  const int n = static_cast<int>(digits.size());
  // exp is the power of ten of the first digit. With the digits "125", exp 3 gives "1250.0" and
  // exp 1 gives "12.5"; where the form allows exp -3, that gives "0.00125". A fraction is always
  // written, so the number reads back as a double and not as an integer.
  if (exp >= 0 && exp <= form.highest_plain) {
    if (n <= exp + 1) {
      out += digits;
      out.append(static_cast<std::size_t>(exp + 1 - n), '0');
      out += ".0";
    } else {
      out.append(digits, 0, static_cast<std::size_t>(exp + 1));
      out += '.';
      out.append(digits, static_cast<std::size_t>(exp + 1));
    }
  } else if (exp < 0 && exp >= form.lowest_plain) {
    out += "0.";
    out.append(static_cast<std::size_t>(-exp - 1), '0');
    out += digits;
  } else {
    out += digits[0];
    if (n > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += 'e';
    // The signed form pads the exponent to two digits, "1e-07" and "1e+20"; the other writes
    // "1e-7" and "1e20".
    if (form.signed_exponent) {
      out += exp < 0 ? '-' : '+';
      if (exp > -10 && exp < 10) out += '0';
      append_decimal(out, exp < 0 ? -exp : exp);
    } else {
      append_decimal(out, exp);
    }
  }
}

// Writes compact text with no blanks. Keys come out in byte order because objects store them so,
// which makes equal objects print alike. Each nesting level of the tree costs a level of
// recursion.
void write_json(std::string& out, const JsonValue& v) {
  struct Writer {
    std::string& out;
    void operator()(std::nullptr_t) const { out += "null"; }
    void operator()(bool b) const { out += b ? "true" : "false"; }
    void operator()(std::int64_t n) const { append_decimal(out, n); }
    void operator()(std::uint64_t n) const { append_decimal(out, n); }
    void operator()(double d) const { append_json_float(out, d); }
    void operator()(const std::string& s) const { append_json_string(out, s); }
    void operator()(const JsonArray& a) const {
      out += '[';
      for (std::size_t k = 0; k < a.size(); ++k) {
        if (k) out += ',';
        write_json(out, a[k]);
      }
      out += ']';
    }
    void operator()(const JsonObject& o) const {
      out += '{';
      bool first = true;
      for (const auto& [key, value] : o) {
        if (!first) out += ',';
        first = false;
        append_json_string(out, key);
        out += ':';
        write_json(out, value);
      }
      out += '}';
    }
  };
  std::visit(Writer{out}, v.v);
}

std::string json_text(const JsonValue& v) {
  std::string out;
  write_json(out, v);
  return out;
}

// A value that follows its key takes no comma, as key() has already placed the one before the
// pair. Outside any bracket nothing is written.
void JsonWriter::separate() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (open_.empty()) return;
  if (!open_.back().first) out_ += ',';
  open_.back().first = false;
}

JsonWriter& JsonWriter::object() {
  // The comma belongs to the enclosing container, so it is settled before the new bracket is
  // pushed.
  separate();
  out_ += '{';
  open_.push_back({'}', true});
  return *this;
}

JsonWriter& JsonWriter::array() {
  separate();
  out_ += '[';
  open_.push_back({']', true});
  return *this;
}

JsonWriter& JsonWriter::end() {
  // Closes the innermost container with the bracket stored when it was opened; one must be open.
  out_ += open_.back().close;
  open_.pop_back();
  written();
  return *this;
}

void JsonWriter::append_text(std::string_view s) {
  // Text that is not valid UTF-8 is replaced by its lossy form, so keys and texts can take
  // arbitrary bytes; valid text needs no copy.
  if (is_valid_utf8(s))
    append_json_string(out_, s);
  else
    append_json_string(out_, lossy_utf8(s));
}

JsonWriter& JsonWriter::key(std::string_view k) {
  separate();
  append_text(k);
  out_ += ':';
  after_key_ = true;
  return *this;
}

JsonWriter& JsonWriter::text(std::string_view s) {
  separate();
  append_text(s);
  written();
  return *this;
}

JsonWriter& JsonWriter::boolean(bool b) {
  separate();
  out_ += b ? "true" : "false";
  written();
  return *this;
}

JsonWriter& JsonWriter::null() {
  separate();
  out_ += "null";
  written();
  return *this;
}

JsonWriter& JsonWriter::number(std::int64_t n) {
  separate();
  append_decimal(out_, n);
  written();
  return *this;
}

JsonWriter& JsonWriter::number(std::uint64_t n) {
  separate();
  append_decimal(out_, n);
  written();
  return *this;
}

JsonWriter& JsonWriter::value(const JsonValue& v) {
  // A plain string goes through text() for its UTF-8 check.
  if (const auto* s = std::get_if<std::string>(&v.v)) return text(*s);
  separate();
  write_json(out_, v);
  written();
  return *this;
}

// The text is inserted unchecked and counts as one item for the commas, so it must be exactly one
// complete JSON value.
JsonWriter& JsonWriter::raw(std::string_view json) {
  separate();
  out_ += json;
  written();
  return *this;
}

// Hands the sink what is still buffered, so it belongs after the last item; without a sink it does
// nothing.
void JsonWriter::finish() {
  if (!sink_ || buf_.empty()) return;
  sink_->write(buf_);
  buf_.clear();
}

}  // namespace qorv::support
