#pragma once
// One-pass writer of the debug rendering (plain and pretty forms) shared by
// tokens, syntax trees and later the IR and values.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qorv::support {

// Quoted forms: a text between double quotes, a character between single
// quotes, with the escapes users see in error messages and tree dumps.
void append_quoted_text(std::string& out, std::string_view utf8);
void append_quoted_char(std::string& out, char32_t c);
std::string quoted_text(std::string_view utf8);

// Shortest text that reads back to the same double, always with a fraction
// ("5.0"); exponent form at magnitudes >= 1e16 or < 1e-4 ("1e16", "1e-5").
void append_float(std::string& out, double v);
// Shortest round-trip digits of a finite number laid out without exponent and
// without a forced fraction ("100000000000000000000", "0.00001", "2.5").
void append_float_positional(std::string& out, double v);

class DebugWriter {
 public:
  explicit DebugWriter(bool pretty) : pretty_(pretty) {}

  // Leaves.
  void atom(std::string_view s);  // a variant name, None, true, ...
  void text(std::string_view utf8) { sep(); append_quoted_text(out_, utf8); }
  void character(char32_t c) { sep(); append_quoted_char(out_, c); }
  void integer(std::int64_t v);
  void unsigned_integer(std::uint64_t v);
  void floating(double v) { sep(); append_float(out_, v); }
  void boolean(bool v) { atom(v ? "true" : "false"); }

  // Name { a: .., b: .. }: open, then field() before each value, then close.
  void open_record(std::string_view name);
  void field(std::string_view name);
  void close_record() { close('}'); }
  // Name(.., ..)
  void open_tuple(std::string_view name);
  void close_tuple() { close(')'); }
  // [.., ..]
  void open_list();
  void close_list() { close(']'); }
  // (key, value) pair of a key/value list
  void open_pair() { open_tuple(""); }
  void close_pair() { close_tuple(); }
  // Some(x) / None
  void open_some() { open_tuple("Some"); }
  void close_some() { close_tuple(); }
  void none() { atom("None"); }

  // Past `bytes` the writer keeps no more: the text is cut there and
  // over() turns true, so a dump that grows faster than its input stays bounded.
  void limit(std::size_t bytes) { limit_ = bytes; }
  bool over() const { return over_; }

  const std::string& str() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  struct Frame {
    char kind;        // '{', '(', '['
    bool any = false; // something written inside
    bool keyed = false;  // a field name was just written: the value follows it
  };
  void sep();  // separator / line break before a new item
  void open(std::string_view name, char kind);
  void close(char bracket);
  void indent(std::size_t depth);

  void trim() {
    if (out_.size() <= limit_) return;
    over_ = true;
    out_.resize(limit_);
  }

  bool pretty_;
  bool over_ = false;
  std::size_t limit_ = static_cast<std::size_t>(-1);
  std::string out_;
  std::vector<Frame> stack_;
};

}  // namespace qorv::support
