// Expressions: the precedence levels, primary expressions, text
// interpolation and the phrases led by the set and change keywords.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>

#include "parser/parser.h"
#include "support/short_copy.h"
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

// A text the lexer reads as one plain identifier that starts no phrase.
bool lone_name(std::string_view s) {
  const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  if (s.empty() || !letter(s[0])) return false;
  for (char c : s)
    if (!letter(c) && !support::ascii_digit(c)) return false;
  return !lexer::keyword(s) && !may_start_phrase(s);
}

std::string_view trim_unicode(std::string_view s) {
  // The usual inner text, `{name}`, starts and ends with ASCII that is not
  // white space: nothing to decode.
  const auto visible = [](char c) { return c > ' ' && c < '\x7f'; };
  if (!s.empty() && visible(s.front()) && visible(s.back())) return s;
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

[[gnu::always_inline]] inline void literal_part(std::vector<ast::StringPart>& parts, std::string_view text) {
  support::set_text(std::get<ast::part::Literal>(parts.emplace_back(std::in_place_type<ast::part::Literal>)).text, text);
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

namespace {

// Binary operators by level, loosest first: or 1, and 2, comparisons 3,
// + - 4, * / 5. All are left-associative.
struct BinaryOperator {
  int level;
  BinOp op;
};

constexpr std::optional<BinaryOperator> binary_operator(TokenKind k) {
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

// Literal kinds, and the kinds that go on from a primary (a binary
// operator or `.field`), as one table of bits.
constexpr std::uint8_t kLiteralKind = 1, kGoesOn = 2, kPlainKind = 4;
constexpr std::array<std::uint8_t, lexer::kTokenKindCount> kLoneBits = [] {
  std::array<std::uint8_t, lexer::kTokenKindCount> t{};
  for (TokenKind k : {TokenKind::StringLit, TokenKind::IntLit, TokenKind::FloatLit, TokenKind::DurationLit,
                      TokenKind::True, TokenKind::False})
    t[static_cast<std::size_t>(k)] |= kLiteralKind;
  // The literals plain_literal_into reads.
  for (TokenKind k : {TokenKind::IntLit, TokenKind::FloatLit, TokenKind::True, TokenKind::False})
    t[static_cast<std::size_t>(k)] |= kPlainKind;
  for (std::size_t k = 0; k < t.size(); ++k)
    if (binary_operator(static_cast<TokenKind>(k))) t[k] |= kGoesOn;
  t[static_cast<std::size_t>(TokenKind::Dot)] |= kGoesOn;
  return t;
}();

}  // namespace

// The expression functions below read into `out`, a default expression the
// caller placed where the node is to live (a result, a box, an argument
// list): a finished node is never moved on its way up the levels, and only a
// left operand moves, once, into the box of the operator node above it.
PResult<Expr> Parser::parse_expr() {
  return read_whole<Expr>([this](Expr& e) { return expr_into(e); });
}

PResult<void> Parser::expr_into(Expr& out) {
  const bool deep = expr_depth_ >= kMaxNestingDepth;
  DepthGuard g(expr_depth_);  // past the bound nothing is parsed under it
  if (deep) return std::unexpected(too_deep());
  // A lone literal (a list's items, a call's arguments, most values) is its
  // primary: the operator levels between would find nothing around it.
  // So is a lone name (an action's target, an argument), which is built
  // here as identifier_into would build it, without the levels' frames.
  if (lone_identifier()) {
    support::set_text(out.kind.emplace<ast::Identifier>().name, cur().text);
    out.span = span();
    advance();
    height_ = 1;
    child_height_ = std::max<std::size_t>(child_height_, 1);
    return {};
  }
  const bool lone = lone_literal();
  if (lone && (kLoneBits[static_cast<std::size_t>(kind())] & kPlainKind)) {
    plain_literal_into(out);
    child_height_ = std::max<std::size_t>(child_height_, 1);
    return {};
  }
  if (lone && kind() == TokenKind::StringLit) return lone_text_into(out);
  auto r = lone ? primary_into(out) : binary_into(out, kOrLevel);
  if (r) child_height_ = std::max(child_height_, height_);
  return r;
}

// A lone text literal: what primary_into does around string_literal_into,
// which is all a text can be, without the frames in between.
PResult<void> Parser::lone_text_into(Expr& out) {
  const std::size_t outer = child_height_;
  child_height_ = 0;  // raised by the text's interpolated parts
  auto r = string_literal_into(out);
  const std::size_t h = child_height_ + 1;
  child_height_ = outer;
  if (!r) return r;
  height_ = h;
  if (h > kMaxNestingDepth) return std::unexpected(too_deep());
  child_height_ = std::max(child_height_, h);
  return r;
}

bool Parser::lone_literal() const {
  return (kLoneBits[static_cast<std::size_t>(kind())] & kLiteralKind) &&
         !(kLoneBits[static_cast<std::size_t>(peek().kind)] & kGoesOn);
}

bool Parser::lone_identifier() const {
  if (kind() != TokenKind::Identifier) return false;
  const TokenKind next = peek().kind;
  return next != TokenKind::LParen && !(kLoneBits[static_cast<std::size_t>(next)] & kGoesOn) &&
         !may_start_phrase(cur().text);
}

PResult<Expr> Parser::parse_binary(int min_level) {
  return read_whole<Expr>([&](Expr& e) { return binary_into(e, min_level); });
}

// One loop for the five binary levels (precedence climbing), so a nested
// expression costs a few stack frames rather than one per level.
PResult<void> Parser::binary_into(Expr& out, int min_level) {
  // A lone literal, as the right operand in `n > 3` often is, is the whole
  // operand: no operator goes on from it.
  const TokenKind k = kind();
  const TokenKind next = peek().kind;
  const bool goes_on = kLoneBits[static_cast<std::size_t>(next)] & kGoesOn;
  if ((kLoneBits[static_cast<std::size_t>(k)] & kPlainKind) && !goes_on) {
    plain_literal_into(out);
    return {};
  }
  auto r = [&]() -> PResult<void> {
    if (k == TokenKind::Identifier && goes_on && next != TokenKind::Dot && !may_start_phrase(cur().text)) {
      // A name before an operator (`n` in `n > 3`): the name node
      // identifier_into would build, without the frames down to it.
      support::set_text(out.kind.emplace<ast::Identifier>().name, cur().text);
      out.span = span();
      advance();
      height_ = 1;
      return {};
    }
    // An operand that no sign can start (a call, a list, parentheses) goes
    // straight to the primary it leads, as unary_into would reach it.
    switch (k) {
      case TokenKind::Identifier: return operand_into<&Parser::identifier_into>(out);
      case TokenKind::LParen: return operand_into<&Parser::parenthesized_into>(out);
      case TokenKind::LBracket: return operand_into<&Parser::list_into>(out);
      default: break;
    }
    return min_level <= kNotLevel && k == TokenKind::Not ? not_into(out) : unary_into(out);
  }();
  if (!r) return r;
  std::size_t h = height_;
  for (;;) {
    const auto bin = binary_operator(kind());
    if (!bin || bin->level < min_level) break;
    const Span op_span = span();
    advance();
    skip_newlines();
    // The right operand is read straight into its node. Most often it is
    // one number, truth value or name that nothing tighter goes on from
    // (`n > 3`, `x * 2`): that node is built in its box at once, as the
    // level below would build it, with no default node to replace.
    ast::Box<Expr> rhs = lone_operand_box(bin->level);
    if (height_ != 1) {
      if (r = binary_into(*rhs, bin->level + 1); !r) return r;
    }
    if (!grow(h)) return std::unexpected(too_deep());
    const Span s = Span::merge(out.span, op_span);
    ast::Box<Expr> lhs(std::move(out));
    out.kind.emplace<ast::BinaryOp>(bin->op, std::move(lhs), std::move(rhs));
    out.span = s;
  }
  height_ = h;
  return r;
}

ast::Box<Expr> Parser::lone_operand_box(int level) {
  const lexer::Token& t = cur();
  const TokenKind next = peek().kind;
  const auto after = binary_operator(next);
  height_ = 0;  // nothing built yet
  if (next == TokenKind::Dot || (after && after->level > level)) return ast::Box<Expr>();
  const auto built = [this](ast::Box<Expr> box) {
    advance();
    height_ = 1;
    return box;
  };
  switch (t.kind) {
    case TokenKind::IntLit:
      return built(ast::Box<Expr>(std::in_place, ast::lit::Number{static_cast<double>(t.int_value)}, t.span));
    case TokenKind::FloatLit: return built(ast::Box<Expr>(std::in_place, ast::lit::Number{t.float_value}, t.span));
    case TokenKind::True:
    case TokenKind::False:
      return built(ast::Box<Expr>(std::in_place, ast::lit::Bool{t.kind == TokenKind::True}, t.span));
    case TokenKind::Identifier:
      if (next != TokenKind::LParen && !may_start_phrase(t.text)) {
        ast::Box<Expr> name(std::in_place, std::in_place_type<ast::Identifier>, t.span);
        support::set_text(std::get<ast::Identifier>(name->kind).name, t.text);
        return built(std::move(name));
      }
      return ast::Box<Expr>();
    default: return ast::Box<Expr>();
  }
}

// Prefix `not` binds looser than comparisons: `not a == b` is `not (a == b)`,
// and `not a and b` is `(not a) and b`.
PResult<void> Parser::not_into(Expr& out) {
  const Span op = span();
  const bool deep = expr_depth_ >= kMaxNestingDepth;
  DepthGuard g(expr_depth_);
  if (deep) return std::unexpected(too_deep());
  advance();
  auto r = binary_into(out, kNotLevel);
  if (!r) return r;
  if (++height_ > kMaxNestingDepth) return std::unexpected(too_deep());
  wrap_unary(out, ast::UnOp::Not, op);
  return r;
}

void Parser::wrap_unary(Expr& e, ast::UnOp op, const Span& at) {
  ast::Box<Expr> operand(std::move(e));
  e.kind.emplace<ast::UnaryOp>(op, std::move(operand));
  e.span = at;
}

PResult<void> Parser::unary_into(Expr& out) {
  auto r = at(TokenKind::Minus) ? negation_into(out) : primary_into(out);
  if (!r || !at(TokenKind::Dot)) return r;
  return fields_into(out);
}

template <PResult<void> (Parser::*Read)(Expr&)>
PResult<void> Parser::operand_into(Expr& out) {
  auto r = measured_primary_into<Read>(out);
  if (!r || !at(TokenKind::Dot)) return r;
  return fields_into(out);
}

// `.field` after a primary: kept apart from unary_into, which every operand
// passes through, so that its frame stays small.
PResult<void> Parser::fields_into(Expr& out) {
  while (at(TokenKind::Dot)) {
    advance();
    auto w = expect_word();
    if (!w) return std::unexpected(std::move(w.error()));
    if (auto* id = std::get_if<ast::Identifier>(&out.kind)) {
      ast::DottedAccess d;
      d.parts.reserve(2);
      d.parts.push_back(std::move(id->name));
      d.parts.push_back(std::move(w->first));
      out.kind = std::move(d);
    } else if (auto* d = std::get_if<ast::DottedAccess>(&out.kind)) {
      d->parts.push_back(std::move(w->first));
    }
    // Any other expression keeps its shape; the field word is dropped.
  }
  return {};
}

PResult<void> Parser::negation_into(Expr& out) {
  const Span op = span();
  const bool deep = expr_depth_ >= kMaxNestingDepth;
  DepthGuard g(expr_depth_);
  if (deep) return std::unexpected(too_deep());
  advance();
  auto r = unary_into(out);
  if (!r) return r;
  if (++height_ > kMaxNestingDepth) return std::unexpected(too_deep());
  wrap_unary(out, ast::UnOp::Neg, op);
  return r;
}

PResult<Expr> Parser::parse_primary_expr() {
  return read_whole<Expr>([this](Expr& e) { return primary_into(e); });
}

PResult<void> Parser::primary_into(Expr& out) { return measured_primary_into<&Parser::primary_node_into>(out); }

template <PResult<void> (Parser::*Read)(Expr&)>
PResult<void> Parser::measured_primary_into(Expr& out) {
  // Children parsed through parse_expr raise child_height_; the primary is
  // one level above the tallest of them.
  struct Restore {
    std::size_t& slot;
    std::size_t saved;
    ~Restore() { slot = saved; }
  } restore{child_height_, child_height_};
  child_height_ = 0;
  auto r = (this->*Read)(out);
  if (!r) return r;
  height_ = child_height_ + 1;
  if (height_ > kMaxNestingDepth) return std::unexpected(too_deep());
  return r;
}

namespace {
// `out` is most often a default expression, an empty text literal: then
// only the literal's own alternative changes (replacing the whole kind
// walks both variants).
template <class L>
void set_literal(Expr& out, L value) {
  if (auto* l = std::get_if<ast::Literal>(&out.kind))
    l->emplace<L>(value);
  else
    out.kind.emplace<ast::Literal>(value);
}
}  // namespace

bool Parser::plain_literal_into(Expr& out) {
  const lexer::Token& t = cur();
  switch (t.kind) {
    case TokenKind::IntLit: set_literal(out, ast::lit::Number{static_cast<double>(t.int_value)}); break;
    case TokenKind::FloatLit: set_literal(out, ast::lit::Number{t.float_value}); break;
    case TokenKind::True:
    case TokenKind::False: set_literal(out, ast::lit::Bool{t.kind == TokenKind::True}); break;
    default: return false;
  }
  out.span = t.span;
  advance();
  height_ = 1;
  return true;
}

PResult<void> Parser::primary_node_into(Expr& out) {
  const lexer::Token& t = cur();
  const Span lead = t.span;
  switch (t.kind) {
    case TokenKind::StringLit: return string_literal_into(out);
    case TokenKind::IntLit:
      set_literal(out, ast::lit::Number{static_cast<double>(t.int_value)});
      out.span = lead;
      advance();
      return {};
    case TokenKind::FloatLit:
      set_literal(out, ast::lit::Number{t.float_value});
      out.span = lead;
      advance();
      return {};
    case TokenKind::DurationLit:
      set_literal(out, ast::lit::Duration{ast::DurationLit{t.duration_value, static_cast<ast::DurationUnit>(t.unit)}});
      out.span = lead;
      advance();
      return {};
    case TokenKind::True:
    case TokenKind::False:
      set_literal(out, ast::lit::Bool{t.kind == TokenKind::True});
      out.span = lead;
      advance();
      return {};
    case TokenKind::LParen: return parenthesized_into(out);
    case TokenKind::LBracket: return list_into(out);
    case TokenKind::LBrace: {
      advance();
      skip_newlines();
      auto& obj = out.kind.emplace<ast::ObjectLiteral>();
      out.span = lead;
      ListHint<std::vector<ast::ObjectField>> room(*this, obj.fields, ListKind::Fields);
      while (!at(TokenKind::RBrace) && !at_end()) {
        skip_emoji();
        // The key's word goes straight into its field (expect_word's pair
        // would copy it once more).
        auto key = take_word();
        if (!key) return std::unexpected(std::move(key.error()));
        ast::ObjectField& field = obj.fields.emplace_back();
        support::set_text(field.key, *key);
        if (at(TokenKind::Colon)) advance();
        skip_newlines();
        if (auto r = expr_into(field.value); !r) return r;
        if (at(TokenKind::Comma)) advance();
        skip_newlines();
      }
      if (auto r = expect(TokenKind::RBrace); !r) return std::unexpected(std::move(r.error()));
      return {};
    }
    case TokenKind::Identifier: return identifier_into(out);
    case TokenKind::Set: return take(out, parse_set_phrase());
    case TokenKind::Change: return take(out, parse_change_phrase());
    default: break;
  }
  // Any other keyword with a word reads as a plain name: `block`, `check`,
  // `high`, `if` ("when"). End, otherwise, catch, import and fs start nothing.
  if (t.kind != TokenKind::End && t.kind != TokenKind::Otherwise && t.kind != TokenKind::Catch) {
    std::string_view w = word_of(t);
    if (!w.empty()) {
      out.kind.emplace<ast::Identifier>(std::string(w));
      out.span = lead;
      advance();
      return {};
    }
  }
  return std::unexpected(unexpected("expression"));
}

PResult<void> Parser::list_into(Expr& out) {
  const Span lead = span();
  advance();
  skip_newlines();
  auto& list = out.kind.emplace<ast::ListLiteral>();
  out.span = lead;
  // Room for as many items as the last list read at this depth: each
  // growth moves every item read so far.
  ListHint<std::vector<Expr>> room(*this, list.items, ListKind::Items);
  // A number or truth value that ends its item, built as expr_into would
  // build it but in one step (long lists of them are common): no default
  // node to change, no frames of the levels. The literal's value goes
  // straight into its place in the node (a Literal built apart would be
  // moved in, which walks its variant).
  const auto plain_item = [this](std::vector<Expr>& items) {
    const lexer::Token& t = cur();
    if (expr_depth_ >= kMaxNestingDepth) return false;
    const TokenKind next = peek().kind;
    if (next != TokenKind::Comma && next != TokenKind::RBracket) return false;
    switch (t.kind) {
      case TokenKind::IntLit:
        items.emplace_back(ast::lit::Number{static_cast<double>(t.int_value)}, t.span);
        break;
      case TokenKind::FloatLit:
        items.emplace_back(ast::lit::Number{t.float_value}, t.span);
        break;
      case TokenKind::True:
      case TokenKind::False:
        items.emplace_back(ast::lit::Bool{t.kind == TokenKind::True}, t.span);
        break;
      default: return false;
    }
    advance();
    height_ = 1;
    child_height_ = std::max<std::size_t>(child_height_, 1);
    return true;
  };
  while (!at(TokenKind::RBracket) && !at_end()) {
    if (!plain_item(list.items)) {
      if (auto r = expr_into(list.items.emplace_back()); !r) return r;
    }
    if (!at(TokenKind::Comma)) break;
    advance();
    skip_newlines();
  }
  if (auto r = expect(TokenKind::RBracket); !r) return std::unexpected(std::move(r.error()));
  return {};
}

PResult<void> Parser::parenthesized_into(Expr& out) {
  advance();
  skip_newlines();
  auto r = expr_into(out);
  if (!r) return r;
  skip_newlines();
  if (auto e = expect(TokenKind::RParen); !e) return std::unexpected(std::move(e.error()));
  return r;
}

PResult<void> Parser::call_args_into(std::vector<Expr>& args) {
  advance();  // (
  skip_newlines();
  ListHint<std::vector<Expr>> room(*this, args, ListKind::Args);
  while (!at(TokenKind::RParen) && !at_end()) {
    if (auto r = expr_into(args.emplace_back()); !r) return r;
    if (!at(TokenKind::Comma)) break;
    advance();
    skip_newlines();
  }
  if (auto r = expect(TokenKind::RParen); !r) return std::unexpected(std::move(r.error()));
  return {};
}

PResult<void> Parser::identifier_into(Expr& out) {
  // The token list is never modified during a parse, so the name can be
  // viewed in place and copied only into the node.
  const std::string_view name = cur().text;
  const Span lead = span();
  advance();
  if (!at(TokenKind::LParen)) {
    auto phrase = parse_phrase_expr(name, lead);
    if (!phrase) return std::unexpected(std::move(phrase.error()));
    if (*phrase) {
      out = std::move(**phrase);
      return {};
    }
    if (!at(TokenKind::LParen)) {
      support::set_text(out.kind.emplace<ast::Identifier>().name, name);
      out.span = lead;
      return {};
    }
  }
  auto& call = out.kind.emplace<ast::FunctionCall>();
  support::set_text(call.name, name);
  out.span = lead;
  return call_args_into(call.args);
}

bool Parser::known_lone_name(std::string_view s) {
  if (s.empty() || s.size() > 7) return lone_name(s);
  std::uint64_t key = 0;
  std::memcpy(&key, s.data(), s.size());
  key |= std::uint64_t{s.size()} << 56;
  std::uint64_t& slot = lone_names_[(key * 0x9E3779B97F4A7C15ull) >> 59];
  if (slot == key) return true;
  if (!lone_name(s)) return false;
  slot = key;
  return true;
}

PResult<void> Parser::string_literal_into(Expr& out) {
  const lexer::Token& tok = cur();
  const std::string_view s = tok.text;
  const Span lead = span();
  // Braces written \{ or \} are text; only the others open and close an
  // interpolation. Both searches walk forward, so one cursor over the
  // ascending escaped offsets serves them.
  const std::vector<std::uint32_t>& escaped = tok.escaped_braces();
  std::size_t next_escaped = 0;
  auto find_brace = [&](char brace, std::size_t from) {
    for (std::size_t at = s.find(brace, from); at != std::string_view::npos;
         at = s.find(brace, at + 1)) {
      while (next_escaped < escaped.size() && escaped[next_escaped] < at) ++next_escaped;
      if (next_escaped == escaped.size() || escaped[next_escaped] != at) return at;
    }
    return std::string_view::npos;
  };
  std::size_t open = escaped.empty() ? s.find('{') : find_brace('{', 0);
  out.span = lead;
  if (open == std::string_view::npos) {
    // `out` is a default expression, the empty text: fill that text in
    // rather than destroy it and build another.
    // The token's text never overlaps the node's.
    auto* lit = std::get_if<ast::Literal>(&out.kind);
    if (auto* str = lit ? std::get_if<ast::lit::Str>(lit) : nullptr) {
      support::set_text(str->value, s);
    } else {
      out.kind.emplace<ast::Literal>(std::in_place_type<ast::lit::Str>, std::string(s));
    }
    advance();
    return {};
  }

  // The parts are read into the node's own list (moving a finished list in
  // walked the node's variants once more).
  std::vector<ast::StringPart>& parts = out.kind.emplace<ast::StringInterpolation>().parts;
  // Each opening brace gives at most a text before it and the part it opens
  // (a text of many unmatched braces makes few parts: reserve for a few).
  // A plain loop: std::count's predicate wrapper cost a few more
  // instructions a byte.
  std::size_t braces = 0;
  for (std::size_t i = open; i < s.size(); ++i) braces += s[i] == '{';
  parts.reserve(2 * std::min<std::size_t>(braces, 16) + 1);
  std::size_t rest = 0;  // offset in s of the text not yet split
  for (;;) {
    if (open == std::string_view::npos) {
      if (rest < s.size()) literal_part(parts, s.substr(rest));
      break;
    }
    if (open > rest) literal_part(parts, s.substr(rest, open - rest));
    const std::size_t close = find_brace('}', open + 1);
    if (close == std::string_view::npos) {
      literal_part(parts, s.substr(open));
      break;
    }
    std::string_view inner = trim_unicode(s.substr(open + 1, close - open - 1));
    // The inner text never makes the literal fail: whatever does not lex or
    // parse stays as text in braces.
    bool done = false;
    if (known_lone_name(inner) && expr_depth_ < kMaxNestingDepth) {
      // The usual case, `{name}`: the node the nested parse below would
      // make (one token at the start of its own text, height 1).
      // Built in its box, not moved there.
      const auto end = static_cast<std::uint32_t>(inner.size());
      auto& part = std::get<ast::part::Interpolated>(parts.emplace_back(
          std::in_place_type<ast::part::Interpolated>,
          ast::Box<Expr>(std::in_place, std::in_place_type<ast::Identifier>, Span{0, end, 1, 1})));
      support::set_text(std::get<ast::Identifier>(part.expr->kind).name, inner);
      child_height_ = std::max<std::size_t>(child_height_, 1);
      done = true;
    } else if (auto tokens = lexer::lex(inner); tokens && !tokens->empty()) {
      Parser nested(std::move(*tokens), expr_depth_);
      if (auto e = nested.parse_expr()) {
        child_height_ = std::max(child_height_, nested.height_);
        parts.emplace_back(ast::part::Interpolated{std::move(*e)});
        done = true;
      }
    }
    if (!done)
      std::get<ast::part::Literal>(parts.emplace_back(std::in_place_type<ast::part::Literal>)).text = braced(inner);
    rest = close + 1;
    open = find_brace('{', rest);
  }
  advance();
  if (parts.size() == 1) {
    if (auto* l = std::get_if<ast::part::Literal>(&parts.front())) {
      std::string text = std::move(l->text);
      out.kind.emplace<ast::Literal>(std::in_place_type<ast::lit::Str>, std::move(text));
    }
  }
  return {};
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
