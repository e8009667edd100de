#pragma once
// The formatter's writer: one output buffer that expressions, types,
// statements and items are appended to, so no piece is built apart and
// copied in.
#include <cstddef>
#include <string>
#include <string_view>

#include "ast/item.h"
#include "fmt/formatter.h"

namespace qorv::fmt::detail {

class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}

  // ---- expressions and types (expr.cpp) ----
  void expr(const ast::Expr& e);
  // The expression in parentheses when `paren`.
  void expr(const ast::Expr& e, bool paren);
  // An operand that follows a filler word the parser skips: parenthesised
  // when its text would itself start with that word.
  void operand_after(const ast::Expr& e, std::string_view filler);
  void source_type(const ast::QorvType& t);
  void number(double v);
  void text_literal(std::string_view value);
  void duration(const ast::DurationLit& d);
  // Expressions side by side, each read back as one argument.
  void argument_run(const std::vector<ast::Expr>& args, bool leading_blank);
  // A name that leads a phrase expression, ending the text in [from, to),
  // goes in parentheses: the words after it would be read as its phrase's.
  void guard_trailing_name(std::size_t from, std::size_t to);
  // An expression that more words follow (on its line or the next), with
  // such a name guarded.
  void guarded_expr(const ast::Expr& e);

  // ---- statements and items (layout.cpp) ----
  void program(const ast::Program& p, const CommentMap& comments);
  // A program one item at a time: begin, top_item for each item in order
  // (returns where the item's own text starts, after the comments placed
  // above it), finish.
  void begin(const CommentMap& comments);
  std::size_t top_item(const ast::TopLevelItem& it);
  void finish();

  std::string& out() { return out_; }

 private:
  void expr_node(const ast::Expr& e);
  void binary(const ast::BinaryOp& b);
  void unary(const ast::UnaryOp& u);
  void interpolation(const ast::StringInterpolation& s);

  void item(const ast::TopLevelItem& item);
  void body(const std::vector<ast::Statement>& stmts);
  void statement(const ast::Statement& s);
  void block_end();
  void when_block(const ast::WhenBlock& s);
  void each_loop(const ast::EachLoop& s);
  void while_loop(const ast::WhileLoop& s);
  void try_catch(const ast::TryCatch& s);
  void notify(const ast::NotifyAction& s);
  void webhook(const ast::WebhookAction& s);
  void ticket(const ast::TicketAction& s);
  void nerith(const ast::NerithAction& s);
  void domain(const ast::DomainAction& d);
  void details(const std::optional<ast::KeyValueList>& kv);
  void line_start();
  void line_end() { out_ += '\n'; }
  void flush_comments_before(std::uint64_t line);
  void comment_line(std::string_view text);

  std::string& out_;
  std::size_t indent_ = 0;
  const CommentMap* comments_ = nullptr;
  std::size_t next_comment_ = 0;  // comment lines before it are written
  bool first_item_ = true;
  std::size_t expr_depth_ = 0;
  std::size_t last_expr_at_ = std::string::npos;  // where the last outermost expression began
};

// The first word of a source text (letters, digits, '_' and non-ASCII
// bytes), empty when it starts otherwise.
std::string_view first_word(std::string_view text);

}  // namespace qorv::fmt::detail
