// Expressions and types on one line.
#include <charconv>
#include <cmath>
#include <variant>

#include "fmt/writer.h"
#include "lexer/lexer.h"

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
// a text part escaped. A text part that the parser made from braces it could
// not read ("{}", an unclosed "{") must be written with those raw braces
// again, because two text parts never stand side by side otherwise.
void Writer::interpolation(const ast::StringInterpolation& s) {
  const auto& parts = s.parts;
  const std::size_t n = parts.size();
  auto literal_at = [&](std::size_t i) -> const std::string* {
    if (i >= n) return nullptr;
    const auto* l = std::get_if<ast::part::Literal>(&parts[i]);
    return l ? &l->text : nullptr;
  };
  auto can_brace = [&](std::size_t i) {
    const std::string* t = literal_at(i);
    return t && !t->empty() && t->front() == '{' &&
           (i + 1 == n || (t->size() >= 2 && t->back() == '}'));
  };
  out_ += '"';
  bool prev_plain = false;
  for (std::size_t i = 0; i < n; ++i) {
    if (const auto* p = std::get_if<ast::part::Interpolated>(&parts[i])) {
      std::string inner;
      Writer w(inner);
      w.expr(*p->expr);
      out_ += '{';
      append_escaped(out_, inner);
      out_ += '}';
      prev_plain = false;
      continue;
    }
    const std::string& t = *literal_at(i);
    bool brace = false;
    if (prev_plain) {
      brace = can_brace(i);
    } else if (literal_at(i + 1)) {
      brace = !can_brace(i + 1) && can_brace(i);
    }
    if (!brace) {
      append_escaped(out_, t);
      prev_plain = true;
      continue;
    }
    out_ += '{';
    if (i + 1 == n) {
      // Left open: the parser keeps the rest of the text as it stands.
      append_escaped(out_, std::string_view(t).substr(1));
    } else {
      append_escaped(out_, std::string_view(t).substr(1, t.size() - 2));
      out_ += '}';
    }
    prev_plain = false;
  }
  out_ += '"';
}

void Writer::argument_run(const std::vector<ast::Expr>& args, bool leading_blank) {
  std::size_t prev_at = 0;
  bool prev_ident = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const ast::Expr& a = args[i];
    if (i || leading_blank) out_ += ' ';
    const std::size_t at = out_.size();
    expr(a);
    const std::string_view text = std::string_view(out_).substr(at);
    const std::string_view word = first_word(text);
    bool paren = false;
    if (i > 0) {
      // A leading minus would subtract from the argument before, a unit word
      // after a number would make a duration of it.
      paren = text.front() == '-' ||
              (is_unit_word(word) && word.size() == text.size() && at >= 2 &&
               out_[at - 2] >= '0' && out_[at - 2] <= '9');
    }
    // A word that ends the run (a statement or module keyword) must not
    // start an argument.
    if (!paren && !word.empty() && (word.front() < '0' || word.front() > '9')) {
      if (auto k = lexer::keyword(word)) {
        const auto kk = static_cast<unsigned>(*k);
        paren = !(*k == lexer::TokenKind::True || *k == lexer::TokenKind::False ||
                  *k == lexer::TokenKind::Not) &&
                (kk < static_cast<unsigned>(lexer::TokenKind::Block) ||
                 (kk >= static_cast<unsigned>(lexer::TokenKind::Alert) &&
                  kk <= static_cast<unsigned>(lexer::TokenKind::Fs)));
      }
    }
    if (paren) {
      out_.insert(at, 1, '(');
      out_ += ')';
    }
    // A bare name right before a parenthesis would call it.
    if (prev_ident && out_[at] == '(') {
      out_.insert(prev_at, 1, '(');
      out_.insert(at, 1, ')');
    }
    prev_at = at;
    prev_ident = std::holds_alternative<ast::Identifier>(a.kind) && !paren;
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

std::string fmt_expr(const ast::Expr& e) {
  std::string out;
  detail::Writer(out).expr(e);
  return out;
}

}  // namespace qorv::fmt
