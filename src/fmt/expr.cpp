// Expressions and types on one line.
#include <algorithm>
#include <array>
#include <charconv>
#include <span>
#include <cmath>
#include <variant>

#include "fmt/writer.h"
#include "lexer/lexer.h"
#include "parser/parser.h"
#include "parser/phrase_expr.h"
#include "support/ascii.h"
#include "support/utf8.h"

namespace qorv::fmt {
namespace detail {
namespace {

using ast::BinOp;

// Binding strength as the parser reads it: or 1, and 2, comparisons 3,
// + - 4, * / 5. Prefix `not` sits at the comparison level and takes a
// comparison as its operand.
constexpr int kNotLevel = 3;

int level(BinOp op) {
  switch (op) {
    case BinOp::Or: return 1;
    case BinOp::And: return 2;
    case BinOp::Add:
    case BinOp::Sub: return 4;
    case BinOp::Mul:
    case BinOp::Div: return 5;
    default: return 3;
  }
}

constexpr std::string_view kOpText[] = {"+", "-", "*", "/", ">", "<", ">=", "<=", "==", "!=", "and", "or"};

const ast::BinaryOp* as_binary(const ast::Expr& e) { return std::get_if<ast::BinaryOp>(&e.kind); }
bool is_not(const ast::Expr& e) {
  const auto* u = std::get_if<ast::UnaryOp>(&e.kind);
  return u && u->op == ast::UnOp::Not;
}

// Literal text of a text value without its quotes: quotes, backslashes,
// braces and line breaks escaped.
void append_escaped(std::string& out, std::string_view value) {
  const std::string q = lexer::quote_text_literal(value);
  out.append(q, 1, q.size() - 2);
}

bool is_ident_byte(unsigned char c) {
  return c >= 0x80 || c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
         (c >= 'A' && c <= 'Z');
}

bool is_unit_word(std::string_view w) {
  return w == "second" || w == "seconds" || w == "minute" || w == "minutes" || w == "hour" ||
         w == "hours" || w == "day" || w == "days";
}

// The text ends in a number token (digits not part of a name).
bool ends_with_number(std::string_view text) {
  std::size_t k = text.size();
  while (k > 0 && ((text[k - 1] >= '0' && text[k - 1] <= '9') || text[k - 1] == '.' ||
                   text[k - 1] == '_'))
    --k;
  if (k == text.size()) return false;
  return k == 0 || !is_ident_byte(static_cast<unsigned char>(text[k - 1]));
}

// The name the text ends in when its last token is an identifier (not a
// keyword, a number or a field after a dot), else empty.
std::string_view last_name(std::string_view text) {
  std::size_t k = text.size();
  while (k > 0 && is_ident_byte(static_cast<unsigned char>(text[k - 1]))) --k;
  const std::string_view w = text.substr(k);
  if (w.empty() || (w.front() >= '0' && w.front() <= '9')) return {};
  if (k > 0 && text[k - 1] == '.') return {};
  if (lexer::keyword(w)) return {};
  return w;
}

// First words of the phrase expressions, in lower case (the parser compares
// them ignoring case), built on first use.
const std::vector<std::string>& phrase_expr_words() {
  static const std::vector<std::string> words = [] {
    std::vector<std::string> w;
    auto add = [&](std::span<const parser::PhraseRow> rows) {
      for (const parser::PhraseRow& r : rows) {
        w.push_back(support::ascii_lowered(r.form.substr(0, r.form.find(' '))));
      }
    };
#define QORV_PHRASE_ROWS(fn) add(parser::fn());
#include "parser/phrase_tables.def"
#undef QORV_PHRASE_ROWS
    std::sort(w.begin(), w.end());
    w.erase(std::unique(w.begin(), w.end()), w.end());
    return w;
  }();
  return words;
}

bool is_phrase_expr_word(std::string_view name) {
  if (name.size() > 64) return false;
  char buf[64];
  for (std::size_t i = 0; i < name.size(); ++i) buf[i] = support::ascii_lower(name[i]);
  const auto& w = phrase_expr_words();
  return std::binary_search(w.begin(), w.end(), std::string_view(buf, name.size()));
}

bool is_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// The text starts or ends with white space, which the parser trims from
// between braces.
bool trimmed_apart(std::string_view s) {
  if (s.empty()) return false;
  auto first = support::decode_utf8(s, 0);
  if (!first.valid || is_space(first.cp)) return true;
  auto last = support::decode_utf8(s, support::utf8_char_start(s, s.size() - 1));
  return !last.valid || is_space(last.cp);
}

// The text part `t`, written between raw braces, reads back as this same
// text: "{inner}" whose inner text the parser keeps rather than reading an
// expression from it.
bool keeps_braced(std::string_view t) {
  if (t.size() < 2 || t.front() != '{' || t.back() != '}') return false;
  const std::string_view inner = t.substr(1, t.size() - 2);
  if (trimmed_apart(inner)) return false;
  auto tokens = lexer::lex(inner);
  if (!tokens || tokens->empty()) return true;
  parser::Parser p(std::move(*tokens));
  return !p.parse_expr();
}

// For the text parts [from, to) side by side: which to write with raw
// braces. Escaped where the rest of the run can still be written, braced
// otherwise; the last part of the text may also be left open.
void choose_braces(const std::vector<ast::StringPart>& parts, std::size_t from, std::size_t to,
                   std::vector<bool>& braced) {
  const std::size_t k = to - from;
  auto can_brace = [&](std::size_t i) {
    const std::string& t = std::get<ast::part::Literal>(parts[i]).text;
    return (i + 1 == parts.size() && !t.empty() && t.front() == '{') || keeps_braced(t);
  };
  std::vector<bool> brace_ok(k);
  for (std::size_t j = 0; j < k; ++j) brace_ok[j] = can_brace(from + j);
  // rest[j][p]: parts j.. can be written when part j-1 was escaped (p = 1) or not.
  std::vector<std::array<bool, 2>> rest(k + 1, {true, true});
  for (std::size_t j = k; j-- > 0;)
    for (int p = 0; p < 2; ++p)
      rest[j][p] = (!p && rest[j + 1][1]) || (brace_ok[j] && rest[j + 1][0]);
  bool prev_escaped = false;
  for (std::size_t j = 0; j < k; ++j) {
    const bool escape = !prev_escaped && rest[j + 1][1];
    braced[from + j] = !escape && brace_ok[j];
    prev_escaped = !braced[from + j];
  }
}

}  // namespace

std::string_view first_word(std::string_view text) {
  std::size_t n = 0;
  while (n < text.size() && is_ident_byte(static_cast<unsigned char>(text[n]))) ++n;
  return text.substr(0, n);
}

void Writer::expr(const ast::Expr& e, bool paren) {
  if (!paren) return expr(e);
  out_ += '(';
  expr(e);
  out_ += ')';
}

void Writer::operand_after(const ast::Expr& e, std::string_view filler) {
  const std::size_t at = out_.size();
  expr(e);
  if (first_word(std::string_view(out_).substr(at)) == filler) {
    out_.insert(at, 1, '(');
    out_ += ')';
  }
}

void Writer::expr(const ast::Expr& e) {
  if (expr_depth_++ == 0) last_expr_at_ = out_.size();
  expr_node(e);
  --expr_depth_;
}

void Writer::guard_trailing_name(std::size_t from, std::size_t to) {
  const std::string_view name = last_name(std::string_view(out_).substr(from, to - from));
  if (name.empty() || !is_phrase_expr_word(name)) return;
  out_.insert(to, 1, ')');
  out_.insert(to - name.size(), 1, '(');
}

void Writer::guarded_expr(const ast::Expr& e) {
  const std::size_t from = out_.size();
  expr(e);
  guard_trailing_name(from, out_.size());
}

void Writer::expr_node(const ast::Expr& e) {
  std::visit(
      [&](const auto& k) {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, ast::Literal>) {
          std::visit(
              [&](const auto& l) {
                using L = std::decay_t<decltype(l)>;
                if constexpr (std::is_same_v<L, ast::lit::Str>) {
                  text_literal(l.value);
                } else if constexpr (std::is_same_v<L, ast::lit::Number>) {
                  number(l.value);
                } else if constexpr (std::is_same_v<L, ast::lit::Bool>) {
                  out_ += l.value ? "true" : "false";
                } else {
                  duration(l.value);
                }
              },
              k);
        } else if constexpr (std::is_same_v<K, ast::Identifier>) {
          out_ += k.name;
        } else if constexpr (std::is_same_v<K, ast::DottedAccess>) {
          for (std::size_t i = 0; i < k.parts.size(); ++i) {
            if (i) out_ += '.';
            out_ += k.parts[i];
          }
        } else if constexpr (std::is_same_v<K, ast::BinaryOp>) {
          binary(k);
        } else if constexpr (std::is_same_v<K, ast::UnaryOp>) {
          unary(k);
        } else if constexpr (std::is_same_v<K, ast::FunctionCall>) {
          // `bool` is a type word, so its call has no name(...) form: only
          // the phrase that makes it reads back.
          if (k.name == "bool" && k.args.empty()) {
            out_ += "(random true or false)";
            return;
          }
          out_ += k.name;
          out_ += '(';
          for (std::size_t i = 0; i < k.args.size(); ++i) {
            if (i) out_ += ", ";
            expr(k.args[i]);
          }
          out_ += ')';
        } else if constexpr (std::is_same_v<K, ast::ObjectLiteral>) {
          if (k.fields.empty()) {
            out_ += "{}";
            return;
          }
          out_ += "{ ";
          for (std::size_t i = 0; i < k.fields.size(); ++i) {
            if (i) out_ += ", ";
            out_ += k.fields[i].key;
            out_ += ": ";
            expr(k.fields[i].value);
          }
          out_ += " }";
        } else if constexpr (std::is_same_v<K, ast::ListLiteral>) {
          out_ += '[';
          for (std::size_t i = 0; i < k.items.size(); ++i) {
            if (i) out_ += ", ";
            expr(k.items[i]);
          }
          out_ += ']';
        } else {
          interpolation(k);
        }
      },
      e.kind);
}

void Writer::binary(const ast::BinaryOp& b) {
  const int lv = level(b.op);
  // Operators are left-associative: a right operand at the same level, and
  // any operand at a looser one, needs its parentheses back. After `not`
  // the parser reads a whole comparison, and a `not` right of a comparison
  // or tighter would read as a name.
  const auto* l = as_binary(*b.lhs);
  const auto* r = as_binary(*b.rhs);
  expr(*b.lhs, (l && level(l->op) < lv) || (is_not(*b.lhs) && lv >= kNotLevel));
  out_ += ' ';
  out_ += kOpText[static_cast<std::size_t>(b.op)];
  out_ += ' ';
  expr(*b.rhs, (r && level(r->op) <= lv) || (is_not(*b.rhs) && lv >= kNotLevel));
}

void Writer::unary(const ast::UnaryOp& u) {
  const ast::Expr& x = *u.operand;
  if (u.op == ast::UnOp::Not) {
    const auto* b = as_binary(x);
    out_ += "not ";
    expr(x, b && level(b->op) < kNotLevel);
    return;
  }
  // Minus takes a primary: anything looser goes in parentheses, and so does
  // an operand starting with a minus, since two dashes begin a comment.
  out_ += '-';
  const std::size_t at = out_.size();
  expr(x, as_binary(x) || is_not(x));
  if (out_.size() > at && out_[at] == '-') {
    out_.insert(at, 1, '(');
    out_ += ')';
  }
}

// An interpolated text reads back part by part: an expression part between
// raw braces (its text escaped, so its own quotes and braces stay inside),
// a text part escaped. Two text parts side by side read back apart only when
// the second starts at a raw brace: written "{...}" (the parser keeps a
// braced text it cannot read as an expression as it stands) or, as the last
// part, "{..." left open (the parser keeps the rest). In a run of text parts
// no two may then be written escaped one after the other; each is written
// escaped where the run allows it, braced where it must be.
void Writer::interpolation(const ast::StringInterpolation& s) {
  const auto& parts = s.parts;
  const std::size_t n = parts.size();
  auto literal_at = [&](std::size_t i) -> const std::string* {
    if (i >= n) return nullptr;
    const auto* l = std::get_if<ast::part::Literal>(&parts[i]);
    return l ? &l->text : nullptr;
  };
  // braced[i]: part i is written with raw braces.
  std::vector<bool> braced(n, false);
  for (std::size_t i = 0; i < n;) {
    std::size_t k = i;
    while (literal_at(k)) ++k;
    if (k - i >= 2) choose_braces(parts, i, k, braced);
    i = k == i ? i + 1 : k;
  }
  out_ += '"';
  for (std::size_t i = 0; i < n; ++i) {
    if (const auto* p = std::get_if<ast::part::Interpolated>(&parts[i])) {
      std::string inner;
      Writer w(inner);
      w.expr(*p->expr);
      out_ += '{';
      append_escaped(out_, inner);
      out_ += '}';
      continue;
    }
    const std::string& t = *literal_at(i);
    if (!braced[i]) {
      append_escaped(out_, t);
      continue;
    }
    out_ += '{';
    if (i + 1 == n && !keeps_braced(t)) {
      // Left open: the parser keeps the rest of the text as it stands.
      append_escaped(out_, std::string_view(t).substr(1));
    } else {
      append_escaped(out_, std::string_view(t).substr(1, t.size() - 2));
      out_ += '}';
    }
  }
  out_ += '"';
}

// The offsets of each argument's text are kept, so that a later argument can
// still put parentheses around an earlier one: a name right before a
// parenthesis would call it, and a name that leads a phrase expression would
// take the arguments after it as the phrase's words. Parentheses go in from
// the last argument back, since each one can make the one before it need its
// own.
void Writer::argument_run(const std::vector<ast::Expr>& args, bool leading_blank) {
  std::vector<std::pair<std::size_t, std::size_t>> at;
  at.reserve(args.size());
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i || leading_blank) out_ += ' ';
    const std::size_t from = out_.size();
    expr(args[i]);
    const std::string_view text = std::string_view(out_).substr(from);
    const std::string_view word = first_word(text);
    bool paren = false;
    if (i > 0) {
      // A leading minus would subtract from the argument before, a unit word
      // after a number would make a duration of it.
      paren = text.front() == '-' ||
              (is_unit_word(word) && ends_with_number(std::string_view(out_).substr(0, from - 1)));
    }
    // A word that ends the run (a statement or module keyword) or joins two
    // expressions must not start an argument; `not` starts one only as the
    // negation it is.
    if (!paren && !word.empty() && (word.front() < '0' || word.front() > '9')) {
      if (auto k = lexer::keyword(word)) {
        const auto kk = static_cast<unsigned>(*k);
        if (*k == lexer::TokenKind::Not) {
          paren = !is_not(args[i]);
        } else {
          paren = !(*k == lexer::TokenKind::True || *k == lexer::TokenKind::False) &&
                  (kk < static_cast<unsigned>(lexer::TokenKind::Block) ||
                   (kk >= static_cast<unsigned>(lexer::TokenKind::Alert) &&
                    kk <= static_cast<unsigned>(lexer::TokenKind::Fs)));
        }
      }
    }
    if (paren) {
      out_.insert(from, 1, '(');
      out_ += ')';
    }
    at.emplace_back(from, out_.size());
  }
  // The run ends its line, and a phrase's words may go on over the line end.
  if (!at.empty()) {
    guard_trailing_name(at.back().first, at.back().second);
    at.back().second = out_.size();
  }
  for (std::size_t i = args.size(); i-- > 1;) {
    const std::string_view prev = std::string_view(out_).substr(at[i - 1].first, at[i - 1].second - at[i - 1].first);
    const std::string_view name = last_name(prev);
    if (name.empty()) continue;
    if (out_[at[i].first] != '(' && !is_phrase_expr_word(name)) continue;
    out_.insert(at[i - 1].second, 1, ')');
    out_.insert(at[i - 1].first, 1, '(');
  }
}

void Writer::duration(const ast::DurationLit& d) {
  out_ += std::to_string(d.value);
  out_ += ' ';
  out_ += ast::display(d.unit);
}

void Writer::text_literal(std::string_view value) { out_ += lexer::quote_text_literal(value); }

// Whole numbers below 10^15 as integers; any other number as the shortest
// positional digits that read back as it. A whole number past the lexer's
// integer range keeps a ".0" so it reads as a float; infinity (what a float
// literal too large becomes) is written as such a literal.
void Writer::number(double v) {
  if (std::isnan(v)) {
    out_ += "NaN";
    return;
  }
  if (std::isinf(v)) {
    if (v < 0) out_ += '-';
    out_ += '1';
    out_.append(309, '0');
    out_ += ".0";
    return;
  }
  if (v == std::trunc(v) && std::fabs(v) < 1e15) {
    if (v == 0) v = 0;  // no "-0"
    out_ += std::to_string(static_cast<long long>(v));
    return;
  }
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  out_.append(buf, r.ptr);
  if (v == std::trunc(v) && std::fabs(v) >= 9223372036854775808.0) out_ += ".0";
}

void Writer::source_type(const ast::QorvType& t) {
  std::visit(
      [&](const auto& k) {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, ast::ty::List>) {
          out_ += "List[";
          source_type(*k.element);
          out_ += ']';
        } else if constexpr (std::is_same_v<K, ast::ty::Option>) {
          out_ += "Option[";
          source_type(*k.inner);
          out_ += ']';
        } else if constexpr (std::is_same_v<K, ast::ty::Tainted>) {
          out_ += "Tainted[";  // no source form: the parser never makes one
          source_type(*k.inner);
          out_ += ']';
        } else if constexpr (std::is_same_v<K, ast::ty::Result>) {
          out_ += "Result[";
          source_type(*k.ok);
          out_ += ", ";
          source_type(*k.err);
          out_ += ']';
        } else if constexpr (std::is_same_v<K, ast::ty::Record>) {
          out_ += k.name;
        } else {
          out_ += ast::kQorvTypeNames[t.index()];
        }
      },
      t.base());
}

}  // namespace detail

std::string fmt_type(const ast::QorvType& t) {
  return std::visit(
      [&](const auto& k) -> std::string {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, ast::ty::List>) {
          return "List<" + fmt_type(*k.element) + ">";
        } else if constexpr (std::is_same_v<K, ast::ty::Option>) {
          return "Option<" + fmt_type(*k.inner) + ">";
        } else if constexpr (std::is_same_v<K, ast::ty::Tainted>) {
          return "Tainted<" + fmt_type(*k.inner) + ">";
        } else if constexpr (std::is_same_v<K, ast::ty::Result>) {
          return "Result<" + fmt_type(*k.ok) + "," + fmt_type(*k.err) + ">";
        } else if constexpr (std::is_same_v<K, ast::ty::Record>) {
          return k.name;
        } else {
          return std::string(ast::kQorvTypeNames[t.index()]);
        }
      },
      t.base());
}


}  // namespace qorv::fmt
