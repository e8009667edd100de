/*
 * Renders values as debug text: quoted strings and characters, shortest round-trip floats, and
 * nested records, tuples and lists, on one line or indented. Each item first passes through sep(),
 * which looks at the innermost open frame to choose the comma, space or line break due before it,
 * so the text grows in one pass. field() marks its frame so that the value after it gets no
 * separator, and close() writes the ending that suits what the frame held.
 */
#include "support/debug_writer.h"

#include <unicode/uchar.h>

#include <charconv>
#include <cmath>
#include <cstdio>

#include "support/utf8.h"

namespace qorv::support {
namespace {

bool needs_unicode_escape(char32_t c) {
  const auto cp = static_cast<UChar32>(c);
  switch (u_charType(cp)) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
      return true;
    case U_SPACE_SEPARATOR:
      return c != U' ';
    default:
      break;
  }
  // A combining mark such as U+0301 passes the switch, but written raw it would join the quote or
  // character before it.
  return u_hasBinaryProperty(cp, UCHAR_GRAPHEME_EXTEND);
}

void append_escaped(std::string& out, char32_t c, char32_t quote) {
  switch (c) {
    case U'\\': out += "\\\\"; return;
    case U'\n': out += "\\n"; return;
    case U'\r': out += "\\r"; return;
    case U'\t': out += "\\t"; return;
    case U'\0': out += "\\0"; return;
    default: break;
  }
  // Only the enclosing quote is escaped: an apostrophe stays bare inside a double-quoted text.
  if (c == quote) {
    out.push_back('\\');
    out.push_back(static_cast<char>(c));
    return;
  }
  if (c >= 0x20 && c < 0x7F) {
    out.push_back(static_cast<char>(c));
    return;
  }
  if (needs_unicode_escape(c)) {
    // Even eight hex digits make 12 characters and a terminator, which fits.
    char buf[16];
    int n = std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
    out.append(buf, static_cast<std::size_t>(n));
    return;
  }
  append_utf8(out, c);
}

}  // namespace

void append_quoted_text(std::string& out, std::string_view utf8) {
  out.push_back('"');
  for (std::size_t i = 0; i < utf8.size();) {
    const auto d = decode_utf8(utf8, i);
    append_escaped(out, d.cp, U'"');
    i += d.length;
  }
  out.push_back('"');
}

void append_quoted_char(std::string& out, char32_t c) {
  out.push_back('\'');
  append_escaped(out, c, U'\'');
  out.push_back('\'');
}

std::string quoted_text(std::string_view utf8) {
  std::string s;
  append_quoted_text(s, utf8);
  return s;
}

namespace {

// Shortest round-trip decimal digits of a finite a > 0 and the exponent of
// the first digit (a = 0.d1d2... * 10^(exp + 1)).
void shortest_digits(double a, std::string& digits, int& exp) {
  // 1250.0 prints as "1.25e+03", which gives the digits "125" and exp 3.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  const auto epos = sci.find('e');
  for (char ch : sci.substr(0, epos))
    if (ch != '.') digits.push_back(ch);
  // from_chars takes a minus sign but no plus, so a plus is stepped over.
  std::from_chars(sci.data() + epos + 1 + (sci[epos + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exp);
}

// With the digits "125", exp 3 gives "1250" (and ".0" if asked), exp 1 gives "12.5" and exp -2
// gives "0.0125".
void append_positional_digits(std::string& out, const std::string& digits, int exp, bool whole_fraction) {
  const int int_digits = exp + 1;  // digits before the point
  if (int_digits <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-int_digits), '0');
    out += digits;
  } else if (static_cast<std::size_t>(int_digits) >= digits.size()) {
    out += digits;
    out.append(static_cast<std::size_t>(int_digits) - digits.size(), '0');
    if (whole_fraction) out += ".0";
  } else {
    out.append(digits, 0, static_cast<std::size_t>(int_digits));
    out.push_back('.');
    out.append(digits, static_cast<std::size_t>(int_digits), std::string::npos);
  }
}

}  // namespace

void append_float(std::string& out, double v) {
  if (std::isnan(v)) {
    out += "NaN";
    return;
  }
  // signbit also sees the sign of negative zero, which a comparison with 0 would miss: it prints
  // "-0.0".
  if (std::signbit(v)) out.push_back('-');
  const double a = std::fabs(v);
  if (std::isinf(a)) {
    out += "inf";
    return;
  }
  if (a == 0) {
    out += "0.0";
    return;
  }
  std::string digits;
  int exp = 0;
  shortest_digits(a, digits, exp);
  if (a >= 1e16 || a < 1e-4) {
    out.push_back(digits[0]);
    if (digits.size() > 1) {
      out.push_back('.');
      out.append(digits, 1, std::string::npos);
    }
    out.push_back('e');
    out += std::to_string(exp);
    return;
  }
  append_positional_digits(out, digits, exp, true);
}

void append_float_positional(std::string& out, double v) {
  if (std::signbit(v)) out.push_back('-');
  const double a = std::fabs(v);
  if (a == 0) {
    out.push_back('0');
    return;
  }
  std::string digits;
  int exp = 0;
  shortest_digits(a, digits, exp);
  append_positional_digits(out, digits, exp, false);
}

void DebugWriter::indent(std::size_t depth) { out_.append(depth * 4, ' '); }

void DebugWriter::sep() {
  trim();
  if (stack_.empty()) return;
  Frame& f = stack_.back();
  // The comma was written before the field name; clearing the mark gives the next item its own.
  if (f.keyed) {
    f.keyed = false;
    return;
  }
  if (pretty_) {
    out_ += f.any ? ",\n" : "\n";
    indent(stack_.size());
  } else if (f.any) {
    out_ += ", ";
  } else if (f.kind == '{') {
    out_.push_back(' ');
  }
  f.any = true;
}

void DebugWriter::atom(std::string_view s) {
  sep();
  out_ += s;
}

void DebugWriter::integer(std::int64_t v) {
  sep();
  out_ += std::to_string(v);
}

void DebugWriter::unsigned_integer(std::uint64_t v) {
  sep();
  out_ += std::to_string(v);
}

void DebugWriter::open(std::string_view name, char kind) {
  // The new container is an item of its parent, so the separator comes before its frame is pushed.
  sep();
  out_ += name;
  if (kind == '{') out_ += " {";
  else out_.push_back(kind);
  stack_.push_back(Frame{kind});
}

void DebugWriter::open_record(std::string_view name) { open(name, '{'); }
void DebugWriter::open_tuple(std::string_view name) { open(name, '('); }
void DebugWriter::open_list() { open("", '['); }

void DebugWriter::field(std::string_view name) {
  sep();
  out_ += name;
  out_ += ": ";
  // Needs an open frame, as only a frame can carry the mark to the value.
  stack_.back().keyed = true;
}

void DebugWriter::close(char bracket) {
  const bool any = stack_.back().any;
  const char kind = stack_.back().kind;
  // Popped before indenting, so that the bracket lines up with the line that opened it; an empty
  // record closes at once as "Name {}".
  stack_.pop_back();
  if (any) {
    if (pretty_) {
      out_ += ",\n";
      indent(stack_.size());
    } else if (kind == '{') {
      out_.push_back(' ');
    }
  }
  out_.push_back(bracket);
  trim();
}

}  // namespace qorv::support
