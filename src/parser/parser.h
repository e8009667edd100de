#pragma once
// Tokens to syntax tree: a recursive-descent parser over the lexer's output.
// One Parser per parse; nothing is kept between parses, so any thread may
// parse at any time.
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "ast/ast.h"
#include "lexer/lexer.h"
#include "lexer/token.h"
#include "support/short_copy.h"

namespace qorv::parser {

// The first error ends the parse. The found token's span is zeroed so that
// errors compare by content; `at` keeps where it stood (zero when the input
// ended), for front ends that point at the token.
struct UnexpectedToken {
  std::string expected;
  lexer::Token found;  // kind and payload of the token met; span zeroed
  source::Span at{};
};
struct UnexpectedEof {
  std::string what;
};

struct ParseError {
  std::variant<UnexpectedToken, UnexpectedEof, lexer::LexError> error;

  // "unexpected token {found}, expected {expected}",
  // "unexpected end of file while parsing {what}", "lex error: {lex message}".
  std::string message() const;
};

template <class T>
using PResult = std::expected<T, ParseError>;

// A statement of kind K made from `args`, built where the result lives: a
// finished node is never moved on its way out (each move of a statement
// walks its whole variant).
template <class K, class... A>
PResult<ast::Statement> make_statement(const ast::Span& s, A&&... args) {
  PResult<ast::Statement> r(std::in_place);
  r->kind.template emplace<K>(std::forward<A>(args)...);
  r->span = s;
  return r;
}

// Puts a node parsed the general way into the place it was to be read into:
// the less common forms still return theirs.
template <class T>
PResult<void> take(T& out, PResult<T>&& r) {
  if (!r) return std::unexpected(std::move(r.error()));
  out = std::move(*r);
  return {};
}

// The other way round: a node read into place by `into`, handed back whole
// to a caller that takes a result.
template <class T, class Into>
PResult<T> read_whole(Into&& into) {
  PResult<T> node(std::in_place);
  if (auto r = into(*node); !r) node = std::unexpected(std::move(r.error()));
  return node;
}

std::expected<ast::Program, ParseError> parse(std::vector<lexer::Token> tokens);
// lex() then parse(); a lexical error comes back wrapped as ParseError::Lex.
std::expected<ast::Program, ParseError> parse_source(std::string_view source);

// Canonical word of a token: a keyword's word ("when" for if, "set" for make,
// "Text" for text), an identifier's text; empty for every other token and
// for import and fs.
std::string_view word_of(const lexer::Token& t);
// Whether an identifier-led phrase expression may start with this word.
bool may_start_phrase(std::string_view first);

// Nested blocks and nested expressions are each bounded, so hostile input
// ends in a parse error instead of exhausting the stack.
inline constexpr std::size_t kMaxNestingDepth = 256;

class Parser {
 public:
  // Over a whole token list (no final Eof).
  explicit Parser(std::vector<lexer::Token> tokens, std::size_t expr_depth = 0);
  // Over the lexer's tokens, read as parsing goes; the source must outlive
  // the parser. A lexical error reads as the end of the input: lex_error()
  // tells it (see finish_lexing()).
  explicit Parser(lexer::TokenStream stream);
  ~Parser();
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  // Reads the rest of the source (after a parse error), so a lexical error
  // anywhere in it can take precedence as it does for a whole token list.
  void finish_lexing();
  const lexer::LexError* lex_error() const { return store_.stream ? store_.stream->error() : nullptr; }

  PResult<ast::Program> parse_program();
  // The next top-level item, nullopt at the end of the input: what
  // parse_program() reads, one item at a time, for callers that are done
  // with each item before the next.
  PResult<std::optional<ast::TopLevelItem>> parse_item();

  // ---- frame -------------------------------------------------------------
  // Past the end of the list the current token reads as Eof with a zero span.
  const lexer::Token& cur() const { return *cur_; }
  // The token `ahead` places after the current one (at most kLookahead),
  // Eof past the end.
  const lexer::Token& peek(std::size_t ahead = 1) const {
    // Up to fast_end_ the tokens ahead are read and in the current chunk.
    if (pos_ + ahead <= fast_end_) return cur_[ahead];
    return pos_ + ahead < count_ ? token_at(pos_ + ahead) : eof_;
  }
  lexer::TokenKind kind() const { return cur().kind; }
  bool at(lexer::TokenKind k) const { return kind() == k; }
  bool at_end() const { return kind() == lexer::TokenKind::Eof; }
  const ast::Span& span() const { return cur().span; }
  [[gnu::always_inline]] void advance() {
    // Fast path: the next token is read already and in the same chunk.
    if (pos_ < fast_end_) {
      ++pos_;
      ++cur_;
      return;
    }
    advance_slow();
  }
  // A position to come back to with rewind(), a few tokens later at most
  // (and within the same top-level item).
  std::size_t pos() const { return pos_; }
  void rewind(std::size_t pos);
  std::string_view word() const { return word_of(cur()); }
  // The current token begins on a later line than the previous one ended:
  // the lexer keeps no line-break tokens, so constructs that end at a line
  // end test this.
  bool at_line_start() const {
    // Within a chunk the previous token lies right before the current one.
    if ((pos_ & kChunkMask) != 0 && pos_ < count_) return cur_->span.line > cur_[-1].span.line;
    return at_chunk_line_start();
  }

  ParseError unexpected(std::string expected) const;
  // Inline: called after most constructs, and most often the token is there.
  PResult<ast::Span> expect(lexer::TokenKind wanted) {
    if (kind() != wanted) return expect_failed(wanted);
    const ast::Span s = span();
    advance();
    return s;
  }
  PResult<std::pair<std::string, ast::Span>> expect_word();
  // The current word (a keyword's or an identifier's text, which outlives
  // the step past it), stepped past.
  PResult<std::string_view> take_word() {
    const std::string_view w = word();
    if (w.empty()) return not_a_word();
    advance();
    return w;
  }
  PResult<std::pair<std::string, ast::Span>> expect_ident();
  // expect_ident into a node's own name field, with no pair in between.
  PResult<void> ident_into(std::string& name) {
    if (kind() != lexer::TokenKind::Identifier) return not_identifier();
    support::set_text(name, cur().text);
    advance();
    return {};
  }
  // Inline: called around every statement and argument, and there is
  // seldom anything to skip.
  [[gnu::always_inline]] void skip_newlines() {
    while (kind() == lexer::TokenKind::Newline) advance();
  }
  void skip_emoji() {
    while (lexer::is_emoji(kind())) advance();
  }
  void skip_newlines_and_emoji() {
    while (kind() == lexer::TokenKind::Newline || lexer::is_emoji(kind())) advance();
  }

  PResult<std::vector<std::pair<std::string, ast::Expr>>> parse_kv_block();
  PResult<std::vector<std::string>> parse_string_list();
  PResult<ast::DurationLit> parse_duration_lit();
  // Argument run: full expressions side by side up to a stop kind or a line end.
  PResult<std::pair<std::vector<ast::Expr>, std::vector<ast::NamedArg>>> parse_action_args_named();
  // The same run read into a list in place.
  PResult<void> action_args_into(std::vector<ast::Expr>& args);

  // ---- statements --------------------------------------------------------
  PResult<std::vector<ast::Statement>> parse_body();
  // parse_body into a node's own empty list (see expr_into).
  PResult<void> body_into(std::vector<ast::Statement>& body);
  PResult<ast::Statement> parse_statement();
  PResult<ast::StatementKind> parse_each_loop();
  PResult<ast::StatementKind> parse_while_loop();
  // Keyword-led action statements (actions.cpp).
  PResult<ast::Statement> parse_response_action(const ast::Span& stmt_span);
  // An alert into a default statement (see expr_into).
  PResult<void> alert_into(ast::Statement& out, const ast::Span& stmt_span);
  PResult<ast::Statement> parse_evidence_statement(const ast::Span& stmt_span);
  PResult<ast::Statement> parse_domain_action(const ast::Span& stmt_span);
  // parse_domain_action into a default statement (see expr_into).
  PResult<void> domain_action_into(ast::Statement& out, const ast::Span& stmt_span);
  PResult<ast::Statement> parse_kinetic_statement(const ast::Span& stmt_span);
  PResult<ast::Statement> parse_agent_action(const ast::Span& stmt_span);

  // ---- expressions and types ---------------------------------------------
  PResult<ast::Expr> parse_expr();
  // parse_expr into `out`, a default expression placed where the result is
  // to live (a box, a list, a statement's field): a finished node is never
  // moved on its way up the levels, as each move, and the destruction of
  // each moved-from shell, walks the node's variants.
  PResult<void> expr_into(ast::Expr& out);
  PResult<ast::Expr> parse_primary_expr();
  PResult<ast::QorvType> parse_type();
  // parse_type into a node's own type field.
  PResult<void> type_into(ast::QorvType& out);

 private:
  // Reading into place: each *_into reads into `out`, a default node placed
  // where the result is to live (see expr_into).
  // Operator levels: or 1, and 2, not and comparisons 3, + - 4, * / 5.
  static constexpr int kOrLevel = 1;
  static constexpr int kNotLevel = 3;
  PResult<ast::Expr> parse_binary(int min_level);
  PResult<void> binary_into(ast::Expr& out, int min_level);
  // The right operand of an operator at `level` when it is one literal or
  // name that nothing goes on from, built whole and stepped past (height_
  // 1); otherwise a default node, nothing read (height_ 0).
  ast::Box<ast::Expr> lone_operand_box(int level);
  // The current token is a literal that no operator, `.field` or `not`
  // goes on from: the expression is its primary alone.
  bool lone_literal() const;
  // A lone number or truth value read into `out` as primary_into reads it,
  // without the frames in between; false, reading nothing, for any other.
  bool plain_literal_into(ast::Expr& out);
  // A lone text literal read into `out` as primary_into reads it.
  PResult<void> lone_text_into(ast::Expr& out);
  // The current token is a name that no call, operator, `.field` or phrase
  // goes on from.
  bool lone_identifier() const;
  PResult<void> not_into(ast::Expr& out);
  PResult<void> unary_into(ast::Expr& out);
  // unary_into for an operand whose primary `Read` reads: no sign to read.
  template <PResult<void> (Parser::*Read)(ast::Expr&)>
  PResult<void> operand_into(ast::Expr& out);
  // A primary read by `Read`, with the height bookkeeping every primary
  // passes (see height_).
  template <PResult<void> (Parser::*Read)(ast::Expr&)>
  PResult<void> measured_primary_into(ast::Expr& out);
  PResult<void> fields_into(ast::Expr& out);
  PResult<void> negation_into(ast::Expr& out);
  PResult<void> primary_into(ast::Expr& out);
  PResult<void> primary_node_into(ast::Expr& out);
  PResult<void> parenthesized_into(ast::Expr& out);
  PResult<void> list_into(ast::Expr& out);
  // `e` becomes the operand of a new unary node spanned `at`.
  static void wrap_unary(ast::Expr& e, ast::UnOp op, const ast::Span& at);
  PResult<void> string_literal_into(ast::Expr& out);
  PResult<void> identifier_into(ast::Expr& out);
  PResult<void> call_args_into(std::vector<ast::Expr>& args);
  PResult<ast::Expr> parse_set_phrase();
  PResult<ast::Expr> parse_change_phrase();
  // Identifier-led phrase expressions (phrase_expr.cpp); nullopt: no phrase.
  PResult<std::optional<ast::Expr>> parse_phrase_expr(std::string_view first,
                                                      const ast::Span& lead);
  friend class PhraseMatcher;

  PResult<void> check_into(ast::CheckBlock& check);
  PResult<std::optional<ast::TopLevelItem>> parse_other_item();  // any item but a check or function
  PResult<void> function_into(ast::FunctionDef& fn);
  PResult<std::optional<ast::TopLevelItem>> intent_item(ast::Span start);
  PResult<std::optional<ast::TopLevelItem>> record_item(ast::Span start);
  // Statements read into `out`, a default statement (see expr_into).
  PResult<void> statement_into(ast::Statement& out);
  PResult<void> set_into(ast::Statement& out, const ast::Span& s);
  // name [: type] = value, the shared tail of `set` and `keep`.
  PResult<void> binding_into(std::string& name, std::optional<ast::QorvType>& type,
                             ast::Expr& value);
  PResult<void> when_into(ast::Statement& out, const ast::Span& s);
  PResult<void> do_into(ast::Statement& out, const ast::Span& s);
  PResult<void> each_into(ast::StatementKind& out);
  PResult<void> while_into(ast::StatementKind& out);
  PResult<ast::Statement> parse_try(const ast::Span& s);
  PResult<void> return_into(ast::Statement& out);
  ParseError too_deep() const;
  // The errors of the inline expectations, kept out of their callers.
  [[gnu::cold]] PResult<ast::Span> expect_failed(lexer::TokenKind wanted) const;
  [[gnu::cold]] PResult<void> not_identifier() const;
  [[gnu::cold]] PResult<std::string_view> not_a_word() const;
  // Height of a binary node over a left operand of height h and the right
  // operand just parsed; false past the bound.
  bool grow(std::size_t& h) const {
    h = (h > height_ ? h : height_) + 1;
    return h <= kMaxNestingDepth;
  }

  // Tokens sit in fixed chunks of kChunk by absolute index: a token never
  // moves while it may be referenced. Read from a stream, chunks wholly
  // behind the parse are recycled between top-level items, where no
  // reference into them is held; a whole token list is borrowed in place.
  // A chunk is 64 tokens, 3.5 KB: an item of a playbook holds a few, so the
  // stream's chunks take a few fresh pages rather than a few dozen.
  static constexpr std::size_t kChunkBits = 6;
  static constexpr std::size_t kChunk = std::size_t{1} << kChunkBits;
  static constexpr std::size_t kChunkMask = kChunk - 1;
  static constexpr std::size_t kLookahead = 2;  // peek(2) is the farthest look
  const lexer::Token& token_at(std::size_t i) const {
    return store_.chunks[(i >> kChunkBits) - store_.released][i & kChunkMask];
  }
  void advance_slow();
  // at_line_start() where the previous token may lie in another chunk.
  bool at_chunk_line_start() const;
  // Sets cur_ and fast_end_ for the position pos_.
  void settle();
  void fill(std::size_t want);  // read tokens until count_ > want or the end
  void release_read_chunks();

  // Where the tokens are kept; only count_ (read on every look) stays beside pos_.
  struct Store {
    std::vector<lexer::Token> list;            // a whole token list, borrowed by chunks
    std::optional<lexer::TokenStream> stream;  // or the lexer, read as we go
    // By chunk number less `released`: the table holds only the chunks in
    // use, not a place for every chunk the source ever filled.
    std::vector<lexer::Token*> chunks;
    std::vector<lexer::Token*> spare;  // recycled chunks (stream only)
    std::size_t released = 0;          // chunks before this one are recycled
  };
  Store store_;
  std::size_t count_ = 0;  // tokens read so far
  std::size_t pos_ = 0;    // absolute index of the current token
  // advance() may just step while pos_ is below this: the token after the
  // next kLookahead is read, and the next one is in the same chunk.
  std::size_t fast_end_ = 0;
  const lexer::Token* cur_ = &eof_;
  std::size_t block_depth_ = 0;
  // Statements in the last body read at each depth, the first guess for
  // the next one's length; past kBodySlack unused places a body is trimmed.
  std::vector<std::size_t> body_sizes_;
  static constexpr std::size_t kBodySlack = 2;
  // The same for the lists of expressions (list items, object fields, call
  // arguments), by kind and expression depth: the length of the last one
  // read there, so a long list is not grown step by step (each growth moves
  // every item read so far). Kept by index: a nested list may grow the table.
  enum class ListKind : std::uint8_t { Items, Fields, Args };
  std::size_t list_hint_slot(ListKind kind) {
    const std::size_t i = expr_depth_ * 3 + static_cast<std::size_t>(kind);
    if (list_sizes_.size() <= i) list_sizes_.resize(i + 1, 0);
    return i;
  }
  // Reserves the guessed length, up to kMaxListHint (a long list before a
  // short one must not make the short one take its room: memory is metered
  // while parsing); once read, records the length and gives back the room
  // the guess left unused (a list that outgrew it grew as any vector does).
  static constexpr std::size_t kMaxListHint = 64;
  template <class V>
  class ListHint {
   public:
    ListHint(Parser& p, V& list, ListKind kind) : p_(p), list_(list), slot_(p.list_hint_slot(kind)) {
      const std::size_t want = p_.list_sizes_[slot_];
      reserved_ = want < kMaxListHint ? want : kMaxListHint;
      list_.reserve(reserved_);
    }
    ~ListHint() {
      p_.list_sizes_[slot_] = list_.size();
      if (list_.size() + kBodySlack < reserved_) list_.shrink_to_fit();
    }
    ListHint(const ListHint&) = delete;
    ListHint& operator=(const ListHint&) = delete;

   private:
    Parser& p_;
    V& list_;
    std::size_t slot_;
    std::size_t reserved_ = 0;
  };
  std::vector<std::size_t> list_sizes_;
  // Short texts found to be lone names inside `{}` (see string_literal_into):
  // an interpolation names the same few variables over and over. A slot
  // holds the text's bytes with its length in the top byte; zero is empty.
  bool known_lone_name(std::string_view s);
  std::array<std::uint64_t, 32> lone_names_{};
  std::size_t expr_depth_ = 0;
  // Height of the expression tree last built, and the tallest child of the
  // primary being built: trees stay as shallow as the nesting bound, so
  // every later stage may walk them recursively.
  std::size_t height_ = 0;
  std::size_t child_height_ = 0;
  lexer::Token eof_{};
};

}  // namespace qorv::parser
