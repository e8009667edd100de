// Expressions: the precedence levels, primary expressions, text
// interpolation and the phrases led by the set and change keywords.
#include <algorithm>
#include <optional>
#include <utility>

#include "parser/parser.h"
#include "support/utf8.h"
#include "support/ascii.h"

namespace qorv::parser {
namespace {

using ast::BinOp;
using ast::Expr;
using ast::Span;
using lexer::TokenKind;

// Counts one level of expression nesting for as long as it lives.
class DepthGuard {
 public:
  explicit DepthGuard(std::size_t& depth) : depth_(depth) { ++depth_; }
  ~DepthGuard() { --depth_; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;

 private:
  std::size_t& depth_;
};

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

std::string_view trim_unicode(std::string_view s) {
  std::size_t b = 0;
  while (b < s.size()) {
    auto d = support::decode_utf8(s, b);
    if (!d.valid || !is_unicode_space(d.cp)) break;
    b += d.length;
  }
  std::size_t e = s.size();
  while (e > b) {
    // Step back to the start of the last character.
    const std::size_t k = support::utf8_char_start(s, e - 1, b);
    auto d = support::decode_utf8(s, k);
    if (!d.valid || k + d.length != e || !is_unicode_space(d.cp)) break;
    e = k;
  }
  return s.substr(b, e - b);
}

std::string braced(std::string_view inner) {
  std::string s;
  s.reserve(inner.size() + 2);
  s += '{';
  s += inner;
  s += '}';
  return s;
}

}  // namespace

// The expression functions below return one named result on every path so
// the compiler builds it in place: an expression passes through four levels.
PResult<Expr> Parser::parse_expr() {
  const bool deep = expr_depth_ >= kMaxNestingDepth;
  DepthGuard g(expr_depth_);  // past the bound nothing is parsed under it
  PResult<Expr> e = deep ? PResult<Expr>(std::unexpected(too_deep())) : parse_binary(kOrLevel);
  if (e) child_height_ = std::max(child_height_, height_);
  return e;
}

namespace {

// Binary operators by level, loosest first: or 1, and 2, comparisons 3,
// + - 4, * / 5. All are left-associative.
struct BinaryOperator {
  int level;
  BinOp op;
};

std::optional<BinaryOperator> binary_operator(TokenKind k) {
  switch (k) {
    case TokenKind::Or: return BinaryOperator{1, BinOp::Or};
    case TokenKind::And: return BinaryOperator{2, BinOp::And};
    case TokenKind::Is:
    case TokenKind::EqEq: return BinaryOperator{3, BinOp::Eq};
    case TokenKind::NotEq: return BinaryOperator{3, BinOp::NotEq};
    case TokenKind::Gt: return BinaryOperator{3, BinOp::Gt};
    case TokenKind::Lt: return BinaryOperator{3, BinOp::Lt};
    case TokenKind::GtEq: return BinaryOperator{3, BinOp::GtEq};
    case TokenKind::LtEq: return BinaryOperator{3, BinOp::LtEq};
    case TokenKind::Plus: return BinaryOperator{4, BinOp::Add};
    case TokenKind::Minus: return BinaryOperator{4, BinOp::Sub};
    case TokenKind::Star: return BinaryOperator{5, BinOp::Mul};
    case TokenKind::Slash: return BinaryOperator{5, BinOp::Div};
    default: return std::nullopt;
  }
}

}  // namespace

// One loop for the five binary levels (precedence climbing), so a nested
// expression costs a few stack frames rather than one per level.
PResult<Expr> Parser::parse_binary(int min_level) {
  PResult<Expr> lhs = min_level <= kNotLevel && at(TokenKind::Not) ? parse_not() : parse_unary();
  if (!lhs) return lhs;
  std::size_t h = height_;
  for (;;) {
    const auto bin = binary_operator(kind());
    if (!bin || bin->level < min_level) break;
    const Span op_span = span();
    advance();
    skip_newlines();
    auto rhs = parse_binary(bin->level + 1);
    if (!rhs) {
      lhs = std::unexpected(std::move(rhs.error()));
      return lhs;
    }
    if (!grow(h)) {
      lhs = std::unexpected(too_deep());
      return lhs;
    }
    // The operands go straight into their boxes, and the node in place.
    const Span s = Span::merge(lhs->span, op_span);
    ast::BinaryOp node{bin->op, std::move(*lhs), std::move(*rhs)};
    lhs->kind = std::move(node);
    lhs->span = s;
  }
  height_ = h;
  return lhs;
}

// Prefix `not` binds looser than comparisons: `not a == b` is `not (a == b)`,
// and `not a and b` is `(not a) and b`.
PResult<Expr> Parser::parse_not() {
  const Span op = span();
  const bool deep = expr_depth_ >= kMaxNestingDepth;
  DepthGuard g(expr_depth_);
  if (!deep) advance();
  PResult<Expr> e = deep ? PResult<Expr>(std::unexpected(too_deep())) : parse_binary(kNotLevel);
  if (!e) return e;
  if (++height_ > kMaxNestingDepth) {
    e = std::unexpected(too_deep());
    return e;
  }
  wrap_unary(*e, ast::UnOp::Not, op);
  return e;
}

void Parser::wrap_unary(Expr& e, ast::UnOp op, const Span& at) {
  ast::UnaryOp node{op, std::move(e)};
  e.span = at;
  e.kind = std::move(node);
}

PResult<Expr> Parser::parse_unary() {
  PResult<Expr> e = at(TokenKind::Minus) ? parse_negation() : parse_primary_expr();
  if (!e) return e;
  while (at(TokenKind::Dot)) {
    advance();
    auto w = expect_word();
    if (!w) {
      e = std::unexpected(std::move(w.error()));
      return e;
    }
    if (auto* id = std::get_if<ast::Identifier>(&e->kind)) {
      ast::DottedAccess d;
      d.parts.reserve(2);
      d.parts.push_back(std::move(id->name));
      d.parts.push_back(std::move(w->first));
      e->kind = std::move(d);
    } else if (auto* d = std::get_if<ast::DottedAccess>(&e->kind)) {
      d->parts.push_back(std::move(w->first));
    }
    // Any other expression keeps its shape; the field word is dropped.
  }
  return e;
}

PResult<Expr> Parser::parse_negation() {
  const Span op = span();
  const bool deep = expr_depth_ >= kMaxNestingDepth;
  DepthGuard g(expr_depth_);
  if (!deep) advance();
  PResult<Expr> e = deep ? PResult<Expr>(std::unexpected(too_deep())) : parse_unary();
  if (!e) return e;
  if (++height_ > kMaxNestingDepth) {
    e = std::unexpected(too_deep());
    return e;
  }
  wrap_unary(*e, ast::UnOp::Neg, op);
  return e;
}

PResult<Expr> Parser::parse_primary_expr() {
  // Children parsed through parse_expr raise child_height_; the primary is
  // one level above the tallest of them.
  struct Restore {
    std::size_t& slot;
    std::size_t saved;
    ~Restore() { slot = saved; }
  } restore{child_height_, child_height_};
  child_height_ = 0;
  auto e = parse_primary_node();
  if (!e) return e;
  height_ = child_height_ + 1;
  if (height_ > kMaxNestingDepth) e = std::unexpected(too_deep());
  return e;
}

PResult<Expr> Parser::parse_primary_node() {
  const lexer::Token& t = cur();
  const Span lead = t.span;
  switch (t.kind) {
    case TokenKind::StringLit: return parse_string_literal();
    case TokenKind::IntLit: {
      double v = static_cast<double>(t.int_value);
      advance();
      return make_expr<ast::Literal>(lead, ast::lit::Number{v});
    }
    case TokenKind::FloatLit: {
      double v = t.float_value;
      advance();
      return make_expr<ast::Literal>(lead, ast::lit::Number{v});
    }
    case TokenKind::DurationLit: {
      ast::DurationLit d{t.duration_value, static_cast<ast::DurationUnit>(t.unit)};
      advance();
      return make_expr<ast::Literal>(lead, ast::lit::Duration{d});
    }
    case TokenKind::True:
    case TokenKind::False: {
      bool v = t.kind == TokenKind::True;
      advance();
      return make_expr<ast::Literal>(lead, ast::lit::Bool{v});
    }
    case TokenKind::LParen: return parse_parenthesized();
    case TokenKind::LBracket: {
      advance();
      skip_newlines();
      ast::ListLiteral list;
      while (!at(TokenKind::RBracket) && !at_end()) {
        auto item = parse_expr();
        if (!item) return item;
        list.items.push_back(std::move(*item));
        if (!at(TokenKind::Comma)) break;
        advance();
        skip_newlines();
      }
      if (auto r = expect(TokenKind::RBracket); !r) return std::unexpected(std::move(r.error()));
      return Expr{std::move(list), lead};
    }
    case TokenKind::LBrace: {
      advance();
      skip_newlines();
      ast::ObjectLiteral obj;
      while (!at(TokenKind::RBrace) && !at_end()) {
        skip_emoji();
        auto key = expect_word();
        if (!key) return std::unexpected(std::move(key.error()));
        if (at(TokenKind::Colon)) advance();
        skip_newlines();
        auto value = parse_expr();
        if (!value) return value;
        obj.fields.push_back(ast::ObjectField{std::move(key->first), std::move(*value)});
        if (at(TokenKind::Comma)) advance();
        skip_newlines();
      }
      if (auto r = expect(TokenKind::RBrace); !r) return std::unexpected(std::move(r.error()));
      return Expr{std::move(obj), lead};
    }
    case TokenKind::Identifier: return parse_identifier_expr();
    case TokenKind::Set: return parse_set_phrase();
    case TokenKind::Change: return parse_change_phrase();
    default: break;
  }
  // Any other keyword with a word reads as a plain name: `block`, `check`,
  // `high`, `if` ("when"). End, otherwise, catch, import and fs start nothing.
  if (t.kind != TokenKind::End && t.kind != TokenKind::Otherwise && t.kind != TokenKind::Catch) {
    std::string_view w = word_of(t);
    if (!w.empty()) {
      Expr e = Expr::identifier(std::string(w), lead);
      advance();
      return e;
    }
  }
  return std::unexpected(unexpected("expression"));
}

PResult<Expr> Parser::parse_parenthesized() {
  advance();
  skip_newlines();
  // One named result on every path: the inner node is returned in place.
  PResult<Expr> inner = parse_expr();
  if (!inner) return inner;
  skip_newlines();
  if (auto r = expect(TokenKind::RParen); !r) inner = std::unexpected(std::move(r.error()));
  return inner;
}

PResult<std::vector<Expr>> Parser::parse_call_args() {
  advance();  // (
  skip_newlines();
  std::vector<Expr> args;
  while (!at(TokenKind::RParen) && !at_end()) {
    auto a = parse_expr();
    if (!a) return std::unexpected(std::move(a.error()));
    args.push_back(std::move(*a));
    if (!at(TokenKind::Comma)) break;
    advance();
    skip_newlines();
  }
  if (auto r = expect(TokenKind::RParen); !r) return std::unexpected(std::move(r.error()));
  return args;
}

PResult<Expr> Parser::parse_identifier_expr() {
  // The token list is never modified during a parse, so the name can be
  // viewed in place and copied only into the node.
  const std::string_view name = cur().text;
  const Span lead = span();
  advance();
  if (!at(TokenKind::LParen)) {
    auto phrase = parse_phrase_expr(name, lead);
    if (!phrase) return std::unexpected(std::move(phrase.error()));
    if (*phrase) return std::move(**phrase);
    if (!at(TokenKind::LParen)) return make_expr<ast::Identifier>(lead, std::string(name));
  }
  auto args = parse_call_args();
  if (!args) return std::unexpected(std::move(args.error()));
  return make_expr<ast::FunctionCall>(lead, std::string(name), std::move(*args));
}

PResult<Expr> Parser::parse_string_literal() {
  const lexer::Token& tok = cur();
  const std::string_view s = tok.text;
  const Span lead = span();
  // Braces written \{ or \} are text; only the others open and close an
  // interpolation. Both searches walk forward, so one cursor over the
  // ascending escaped offsets serves them.
  const lexer::EscapedBraces& escaped = tok.escaped_braces;
  std::size_t next_escaped = 0;
  auto find_brace = [&](char brace, std::size_t from) {
    for (std::size_t at = s.find(brace, from); at != std::string_view::npos;
         at = s.find(brace, at + 1)) {
      while (next_escaped < escaped.size() && escaped[next_escaped] < at) ++next_escaped;
      if (next_escaped == escaped.size() || escaped[next_escaped] != at) return at;
    }
    return std::string_view::npos;
  };
  std::size_t open = find_brace('{', 0);
  if (open == std::string_view::npos) {
    auto e = make_expr<ast::Literal>(lead, std::in_place_type<ast::lit::Str>, std::string(s));
    advance();
    return e;
  }

  std::vector<ast::StringPart> parts;
  std::size_t rest = 0;  // offset in s of the text not yet split
  for (;;) {
    if (open == std::string_view::npos) {
      if (rest < s.size()) parts.emplace_back(ast::part::Literal{std::string(s.substr(rest))});
      break;
    }
    if (open > rest) parts.emplace_back(ast::part::Literal{std::string(s.substr(rest, open - rest))});
    const std::size_t close = find_brace('}', open + 1);
    if (close == std::string_view::npos) {
      parts.emplace_back(ast::part::Literal{std::string(s.substr(open))});
      break;
    }
    std::string_view inner = trim_unicode(s.substr(open + 1, close - open - 1));
    // The inner text never makes the literal fail: whatever does not lex or
    // parse stays as text in braces.
    bool done = false;
    if (auto tokens = lexer::lex(inner); tokens && !tokens->empty()) {
      Parser nested(std::move(*tokens), expr_depth_);
      if (auto e = nested.parse_expr()) {
        child_height_ = std::max(child_height_, nested.height_);
        parts.emplace_back(ast::part::Interpolated{std::move(*e)});
        done = true;
      }
    }
    if (!done) parts.emplace_back(ast::part::Literal{braced(inner)});
    rest = close + 1;
    open = find_brace('{', rest);
  }
  advance();
  if (parts.size() == 1) {
    if (auto* l = std::get_if<ast::part::Literal>(&parts.front()))
      return Expr::string(std::move(l->text), lead);
  }
  return Expr{ast::StringInterpolation{std::move(parts)}, lead};
}

// `make list [with [room A]]`, `make map`, `make random seed A`; anything else
// is the empty text. All spanned by the keyword.
PResult<Expr> Parser::parse_set_phrase() {
  const Span lead = span();
  advance();
  auto is = [this](std::string_view w) { return support::ascii_iequal(word(), w); };
  if (is("list")) {
    advance();
    if (is("with")) {
      advance();
      if (is("room")) {
        advance();
        (void)parse_expr();  // the room hint is read and thrown away, errors too
      }
    }
    return Expr{ast::ListLiteral{}, lead};
  }
  if (is("map")) {
    advance();
    return Expr::call("map_new", {}, lead);
  }
  if (is("random")) {
    advance();
    if (is("seed")) {
      advance();
      auto a = parse_expr();
      if (!a) return a;
      std::vector<Expr> args;
      args.push_back(std::move(*a));
      return Expr::call("seed", std::move(args), lead);
    }
  }
  return Expr::string("", lead);
}

// `change owner A B`, `change group A B`, `change mode A B` and
// `change mode A in B` (arguments swapped); otherwise the name "change".
PResult<Expr> Parser::parse_change_phrase() {
  const Span lead = span();
  advance();
  const std::string_view w = word();
  const char* name = w == "owner" ? "chown" : w == "group" ? "chgrp" : w == "mode" ? "chmod" : nullptr;
  if (!name) return Expr::identifier("change", lead);
  const bool mode = w == "mode";
  advance();
  auto a = parse_expr();
  if (!a) return a;
  bool swapped = false;
  if (mode && word() == "in") {
    advance();
    swapped = true;
  }
  auto b = parse_expr();
  if (!b) return b;
  std::vector<Expr> args;
  args.reserve(2);
  if (swapped) {
    args.push_back(std::move(*b));
    args.push_back(std::move(*a));
  } else {
    args.push_back(std::move(*a));
    args.push_back(std::move(*b));
  }
  return Expr::call(name, std::move(args), lead);
}

}  // namespace qorv::parser
