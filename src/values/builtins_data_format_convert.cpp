#include "values/builtins_data_format_convert.h"

#include <cmath>
#include <iterator>
#include <span>

#include "support/json.h"
#include "support/overload.h"
#include "support/toml_reader.h"

namespace qorv::vm::stdlib {
namespace {

using support::JsonReader;
using support::JsonValue;

// Reads a document straight into values, with no tree of its own: a tree is
// freed by a walk that allocates, which a run at its memory bound cannot do
// (the refusal would end the process, not the run). The members and items
// of the open containers wait on one stack, each container's above its
// parent's, and are moved into their object or list once it closes: an
// object is then built at its size, sorted once.
class ValueReader {
 public:
  explicit ValueReader(std::string_view text) : text_(text), in_(text, kMaxDocumentDepth + 2) {}

  std::optional<Value> read() {
    for (;;) {
      if (!open_.empty()) {
        bool done = false;
        if (!next(done)) return std::nullopt;
        if (done) {
          close();
          if (open_.empty()) break;
          continue;
        }
      }
      // A value at this depth (0: the document itself) is too deep.
      if (open_.size() > kMaxDocumentDepth) return std::nullopt;
      const int c = in_.peek();
      if (c == '[' || c == '{') {
        if (!in_.enter()) return std::nullopt;
        open_.push_back(Open{c == '{', true, waiting_.size()});
        continue;
      }
      if (!read_scalar(c)) return std::nullopt;
      if (open_.empty()) break;
    }
    if (!in_.finish()) return std::nullopt;
    return std::move(root_);
  }

 private:
  struct Open {
    bool object;
    bool first;
    std::size_t from;  // where its members or items start in waiting_
  };

  // Moves to the next member or element of the innermost open value (a
  // member's key waits on the stack before its value); `done` at its end,
  // which is then consumed.
  bool next(bool& done) {
    Open& o = open_.back();
    if (!o.object) return in_.next_element(o.first, done) && (!done || in_.end_array());
    if (!in_.next_key(o.first, key_, done)) return false;
    if (done) return in_.end_object();
    waiting_.emplace_back(std::move(key_));
    return in_.colon();
  }

  void close() {
    const Open o = open_.back();
    open_.pop_back();
    const std::span<Value> mine(waiting_.data() + o.from, waiting_.size() - o.from);
    Value v = o.object ? Value(Object::from_members(mine))
                       : Value(List::of(std::make_move_iterator(mine.begin()), std::make_move_iterator(mine.end())));
    waiting_.erase(waiting_.begin() + static_cast<std::ptrdiff_t>(o.from), waiting_.end());
    put(std::move(v));
  }

  bool read_scalar(int c) {
    if (c == '"') {  // the text read where it will stay
      std::string s;
      if (!in_.read_string(s)) return false;
      put(Value(std::move(s)));
      return true;
    }
    const std::uint64_t at = in_.offset();
    JsonValue v;
    if (!in_.read_value(v)) return false;
    put(std::visit(support::Overload{
                       [](std::string& s) { return Value(std::move(s)); },
                       [](bool b) { return Value(b); },
                       [](std::int64_t i) { return Value(static_cast<double>(i)); },
                       [](std::uint64_t u) { return Value(static_cast<double>(u)); },
                       [&](double d) {
                         // An integer is read as one, so "-0" is zero without a sign.
                         const std::string_view token = text_.substr(at, in_.offset() - at);
                         const bool integer = token.find_first_of(".eE") == std::string_view::npos;
                         return Value(integer && d == 0 ? 0.0 : d);
                       },
                       [](auto&) { return Value(); },  // null; never a list or an object here
                   },
                   v.v));
    return true;
  }

  void put(Value&& v) {
    if (open_.empty())
      root_ = std::move(v);
    else
      waiting_.push_back(std::move(v));
  }

  std::string_view text_;
  JsonReader in_;
  std::vector<Open> open_;
  std::vector<Value> waiting_;
  std::string key_;
  Value root_;
};

// Compact JSON, written straight from the values. The text is paid for as it
// grows, so a list that holds itself many times over ends when the run
// cannot pay for more, not when its text has filled memory.
class DocumentWriter {
 public:
  DocumentWriter(std::string& out, const Context* ctx) : w_(out), ctx_(ctx) {}

  // False when the run cannot pay for more (the text is then unfinished).
  bool write(const Value& v, std::size_t depth) {
    if (depth > kMaxDocumentDepth || nodes_left_ == 0) {
      w_.null();
      return paid();
    }
    --nodes_left_;
    switch (v.kind()) {
      case Kind::Bool: w_.boolean(*v.get_if<bool>()); break;
      case Kind::Number: {
        const double d = *v.get_if<double>();
        if (std::isfinite(d))
          w_.with([d](std::string& out) { support::append_json_float(out, d, support::kJsonFloatFormPlaybook); });
        else
          w_.raw("0");
        break;
      }
      case Kind::Text: w_.text(*v.text()); break;
      case Kind::List: {
        w_.array();
        for (const Value& e : *v.get_if<List>())
          if (!write(e, depth + 1)) return false;
        w_.end();
        break;
      }
      case Kind::Object: {
        w_.object();
        for (const auto& [k, e] : v.get_if<Object>()->entries()) {
          w_.key(k);
          if (!write(e, depth + 1)) return false;
        }
        w_.end();
        break;
      }
      case Kind::Null:
      case Kind::Duration:
      case Kind::Ip: w_.null(); break;
    }
    return paid();
  }

 private:
  // Units per KiB written, as the data-format writers' row charges.
  static constexpr std::uint64_t kUnitsPerKiB = 128;
  static constexpr std::size_t kPayEvery = std::size_t{64} << 10;

  bool paid() {
    const std::size_t size = w_.out().size();
    if (!ctx_ || size < paid_up_to_ + kPayEvery) return true;
    const std::uint64_t bytes = size - paid_up_to_;
    paid_up_to_ = size;
    return ctx_->pay(bytes * kUnitsPerKiB / 1024);
  }

  support::JsonWriter w_;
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
      for (const auto& e : t.entries) obj.set(std::string(e.key), from_toml(e.value));
      return Value(std::move(obj));
    }
  }
  return Value();
}

}  // namespace

std::optional<Value> value_from_json_text(std::string_view text) {
  // A raw NUL byte is never JSON, wherever it stands.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  // A byte order mark that an editor put at the very start is passed over.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  return ValueReader(text).read();
}

std::optional<std::string> json_text_of(const Value* v, const Context* ctx) {
  if (!v) return std::string("null");
  std::string out;
  if (!DocumentWriter(out, ctx).write(*v, 0)) return std::nullopt;
  return out;
}

std::optional<Value> value_from_toml_text(std::string_view text) {
  auto doc = support::parse_toml(text);
  if (!doc) return std::nullopt;
  return from_toml(*doc);
}

}  // namespace qorv::vm::stdlib
