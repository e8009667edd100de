#pragma once
// Tokens to syntax tree: a recursive-descent parser over the lexer's output.
// One Parser per parse; nothing is kept between parses, so any thread may
// parse at any time.
#include <cstddef>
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

namespace qorv::parser {

// The first error ends the parse; errors carry no source position.
struct UnexpectedToken {
  std::string expected;
  lexer::Token found;  // kind and payload of the token met; span zeroed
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

std::expected<ast::Program, ParseError> parse(std::vector<lexer::Token> tokens);
// lex() then parse(); a lexical error comes back wrapped as ParseError::Lex.
std::expected<ast::Program, ParseError> parse_source(std::string_view source);

// Canonical word of a token: a keyword's word ("when" for if, "set" for make,
// "Text" for text), an identifier's text; empty for every other token and
// for import and fs.
std::string_view word_of(const lexer::Token& t);
std::optional<std::string> token_as_word(const lexer::Token& t);

// Nested blocks and nested expressions are each bounded, so hostile input
// ends in a parse error instead of exhausting the stack.
inline constexpr std::size_t kMaxNestingDepth = 256;

class Parser {
 public:
  explicit Parser(std::vector<lexer::Token> tokens, std::size_t expr_depth = 0)
      : tokens_(std::move(tokens)), expr_depth_(expr_depth) {}

  PResult<ast::Program> parse_program();

  // ---- frame -------------------------------------------------------------
  // Past the end of the list the current token reads as Eof with a zero span.
  const lexer::Token& cur() const { return pos_ < tokens_.size() ? tokens_[pos_] : eof_; }
  // The token `ahead` places after the current one, Eof past the end.
  const lexer::Token& peek(std::size_t ahead = 1) const {
    return pos_ + ahead < tokens_.size() ? tokens_[pos_ + ahead] : eof_;
  }
  lexer::TokenKind kind() const { return cur().kind; }
  bool at(lexer::TokenKind k) const { return kind() == k; }
  bool at_end() const { return kind() == lexer::TokenKind::Eof; }
  const ast::Span& span() const { return cur().span; }
  void advance() {
    if (pos_ < tokens_.size()) ++pos_;
  }
  std::size_t pos() const { return pos_; }
  std::string_view word() const { return word_of(cur()); }
  // The current token begins on a later line than the previous one ended:
  // the lexer keeps no line-break tokens, so constructs that end at a line
  // end test this.
  bool at_line_start() const;

  ParseError unexpected(std::string expected) const;
  PResult<ast::Span> expect(lexer::TokenKind wanted);
  PResult<std::pair<std::string, ast::Span>> expect_word();
  PResult<std::pair<std::string, ast::Span>> expect_ident();
  void skip_newlines();
  void skip_emoji();
  void skip_newlines_and_emoji();

  PResult<std::vector<std::pair<std::string, ast::Expr>>> parse_kv_block();
  PResult<std::vector<std::string>> parse_string_list();
  PResult<ast::DurationLit> parse_duration_lit();
  // Argument run: full expressions side by side up to a stop kind or a line end.
  PResult<std::pair<std::vector<ast::Expr>, std::vector<ast::NamedArg>>> parse_action_args_named();

  // ---- statements --------------------------------------------------------
  PResult<std::vector<ast::Statement>> parse_body();
  PResult<ast::Statement> parse_statement();
  PResult<ast::StatementKind> parse_set_var();
  PResult<ast::StatementKind> parse_each_loop();
  PResult<ast::StatementKind> parse_while_loop();
  // Identifier-led phrase statements; nullopt when the identifier is no
  // first word (the statement is then an expression statement).
  PResult<std::optional<ast::Statement>> parse_phrase_statement(const ast::Span& stmt_span);
  // Keyword-led action statements (actions.cpp).
  PResult<ast::Statement> parse_response_action(const ast::Span& stmt_span);
  PResult<ast::Statement> parse_evidence_statement(const ast::Span& stmt_span);
  PResult<ast::Statement> parse_domain_action(const ast::Span& stmt_span);
  PResult<ast::Statement> parse_kinetic_statement(const ast::Span& stmt_span);
  PResult<ast::Statement> parse_agent_action(const ast::Span& stmt_span);

  // ---- expressions and types ---------------------------------------------
  PResult<ast::Expr> parse_expr();
  PResult<ast::Expr> parse_primary_expr();
  PResult<ast::QorvType> parse_type();

 private:
  PResult<ast::Expr> parse_primary_node();
  // Operator levels: or 1, and 2, not and comparisons 3, + - 4, * / 5.
  static constexpr int kOrLevel = 1;
  static constexpr int kNotLevel = 3;
  PResult<ast::Expr> parse_binary(int min_level);
  PResult<ast::Expr> parse_unary();
  PResult<ast::Expr> parse_string_literal();
  PResult<ast::Expr> parse_identifier_expr();
  PResult<std::vector<ast::Expr>> parse_call_args();
  PResult<ast::Expr> parse_set_phrase();
  PResult<ast::Expr> parse_change_phrase();
  // Identifier-led phrase expressions (phrase_expr.cpp); nullopt: no phrase.
  PResult<std::optional<ast::Expr>> parse_phrase_expr(std::string_view first,
                                                      const ast::Span& lead);
  friend class PhraseMatcher;

  // name [: type] = value, the shared tail of `set` and `keep`.
  struct Binding {
    std::string name;
    std::optional<ast::QorvType> type;
    ast::Expr value;
  };
  PResult<Binding> parse_binding();
  PResult<ast::Statement> parse_set_statement(const ast::Span& s);
  PResult<ast::Statement> parse_when(const ast::Span& s);
  PResult<ast::Statement> parse_do(const ast::Span& s);
  PResult<ast::Statement> parse_try(const ast::Span& s);
  PResult<ast::Statement> parse_return(const ast::Span& s);
  ParseError too_deep() const;
  // Height of a binary node over a left operand of height h and the right
  // operand just parsed; false past the bound.
  bool grow(std::size_t& h) const {
    h = (h > height_ ? h : height_) + 1;
    return h <= kMaxNestingDepth;
  }

  std::vector<lexer::Token> tokens_;
  std::size_t pos_ = 0;
  std::size_t block_depth_ = 0;
  std::size_t expr_depth_ = 0;
  // Height of the expression tree last built, and the tallest child of the
  // primary being built: trees stay as shallow as the nesting bound, so
  // every later stage may walk them recursively.
  std::size_t height_ = 0;
  std::size_t child_height_ = 0;
  lexer::Token eof_{};
};

}  // namespace qorv::parser
