// Statement lists, the statement dispatch and the control statements.
#include <utility>

#include "parser/actions_common.h"
#include "parser/parser.h"
#include "parser/phrase_stmt.h"

#include <iterator>

namespace qorv::parser {
namespace {

using actions::fail;
using ast::Span;
using ast::Statement;
using lexer::TokenKind;

bool is_domain_module(TokenKind k) {
  const auto i = static_cast<int>(k);
  return (i >= static_cast<int>(TokenKind::Firewall) && i <= static_cast<int>(TokenKind::Sbom) &&
          k != TokenKind::Veltrix && k != TokenKind::Nerith) ||
         k == TokenKind::Fs;
}

}  // namespace

PResult<std::vector<Statement>> Parser::parse_body() {
  if (block_depth_ >= kMaxNestingDepth) return std::unexpected(too_deep());
  ++block_depth_;
  // Statements gather on a stack shared by the nested bodies, so each body
  // is allocated once at its final size rather than grown step by step.
  const std::size_t first = stmt_stack_.size();
  skip_newlines_and_emoji();
  for (;;) {
    skip_newlines_and_emoji();
    const TokenKind k = kind();
    if (k == TokenKind::End || k == TokenKind::Otherwise || k == TokenKind::Catch ||
        k == TokenKind::Eof)
      break;
    auto st = parse_statement();
    if (!st) {
      --block_depth_;
      stmt_stack_.resize(first);
      return fail(st);
    }
    stmt_stack_.push_back(std::move(*st));
    skip_newlines();
  }
  --block_depth_;
  const auto from = stmt_stack_.begin() + static_cast<std::ptrdiff_t>(first);
  PResult<std::vector<Statement>> body(std::in_place, std::make_move_iterator(from),
                                       std::make_move_iterator(stmt_stack_.end()));
  stmt_stack_.erase(from, stmt_stack_.end());
  return body;
}

PResult<Statement> Parser::parse_statement() {
  skip_emoji();
  const Span s = span();
  switch (kind()) {
    case TokenKind::Set: return parse_set_statement(s);
    case TokenKind::Change: {
      advance();
      auto name = expect_ident();
      if (!name) return fail(name);
      if (auto r = expect(TokenKind::Eq); !r) return fail(r);
      skip_newlines();
      auto value = parse_expr();
      if (!value) return fail(value);
      return make_statement<ast::ChangeVar>(s, std::move(name->first), std::move(*value), s);
    }
    case TokenKind::Keep: {
      advance();
      auto b = parse_binding();
      if (!b) return fail(b);
      return make_statement<ast::KeepConst>(s, std::move(b->name), std::move(b->type), std::move(b->value), s);
    }
    case TokenKind::When: return parse_when(s);
    case TokenKind::Do: return parse_do(s);
    case TokenKind::Each: {
      auto k = parse_each_loop();
      if (!k) return fail(k);
      return Statement{std::move(*k), s};
    }
    case TokenKind::For: {
      advance();
      if (at(TokenKind::Each)) {
        auto k = parse_each_loop();  // the loop keeps the span of `each`
        if (!k) return fail(k);
        return Statement{std::move(*k), s};
      }
      break;  // `for` is dropped; the rest is an expression statement
    }
    case TokenKind::While: {
      auto k = parse_while_loop();
      if (!k) return fail(k);
      return Statement{std::move(*k), s};
    }
    case TokenKind::Try: return parse_try(s);
    case TokenKind::Stop: {
      advance();
      skip_newlines();
      if (word() == "loop") {
        advance();
        return Statement{ast::BreakStmt{}, s};
      }
      return Statement{ast::StopStmt{}, s};
    }
    case TokenKind::Wait: {
      advance();
      auto d = parse_duration_lit();
      if (!d) return fail(d);
      return Statement{ast::WaitDuration{*d, s}, s};
    }
    case TokenKind::Return: return parse_return(s);
    case TokenKind::Break: advance(); return Statement{ast::BreakStmt{}, s};
    case TokenKind::Alert:
    case TokenKind::Notify:
    case TokenKind::Pager:
    case TokenKind::Webhook:
    case TokenKind::Ticket: return parse_response_action(s);
    case TokenKind::Evidence:
    case TokenKind::Proof:
    case TokenKind::Audit:
    case TokenKind::Export:
    case TokenKind::Hash:
    case TokenKind::Sign:
    case TokenKind::Veltrix: return parse_evidence_statement(s);
    case TokenKind::Reset:
    case TokenKind::Rotate:
    case TokenKind::Move: return parse_kinetic_statement(s);
    case TokenKind::Nerith: return parse_agent_action(s);
    case TokenKind::Identifier:
      // The arm's statement is returned as built, not moved through an optional.
      if (PhraseStmtArm arm = find_phrase_stmt_arm(cur().text)) return arm(*this, s);
      break;
    default:
      if (is_domain_module(kind())) return parse_domain_action(s);
      break;
  }
  auto e = parse_expr();
  if (!e) return fail(e);
  return make_statement<ast::ExprStmt>(s, std::move(*e));
}

PResult<Statement> Parser::parse_set_statement(const Span& s) {
  const std::size_t at_set = pos();
  advance();
  std::string_view w = word();
  const char* module = nullptr;
  const char* verb = nullptr;
  if (w == "locale") {
    advance();
    module = "locale";
    verb = "set";
  } else if (w == "cloud") {
    advance();
    if (word() == "region") {
      advance();
      module = "cloud";
      verb = "region";
    }
  }
  if (module) {
    auto args = parse_action_args_named();
    if (!args) return fail(args);
    return Statement{ast::DomainAction{ast::domain::Other{module}, verb, std::move(args->first),
                                       std::move(args->second), s},
                     s};
  }
  rewind(at_set);  // not a domain form: read the variable binding from `set`
  const Span set_span = span();
  advance();
  auto b = parse_binding();
  if (!b) return fail(b);
  return make_statement<ast::SetVar>(s, std::move(b->name), std::move(b->type), std::move(b->value), set_span);
}

PResult<Parser::Binding> Parser::parse_binding() {
  // Filled in place and returned as one named result on every path.
  PResult<Binding> b(std::in_place);
  auto name = expect_ident();
  if (!name) {
    b = fail(name);
    return b;
  }
  b->name = std::move(name->first);
  if (at(TokenKind::Colon)) {
    advance();
    auto t = parse_type();
    if (!t) {
      b = fail(t);
      return b;
    }
    b->type = std::move(*t);
  }
  if (auto r = expect(TokenKind::Eq); !r) {
    b = fail(r);
    return b;
  }
  skip_newlines();
  auto value = parse_expr();
  if (!value) {
    b = fail(value);
    return b;
  }
  b->value = std::move(*value);
  return b;
}

PResult<ast::StatementKind> Parser::parse_each_loop() {
  const Span s = span();
  advance();
  auto item = expect_ident();
  if (!item) return fail(item);
  if (auto r = expect(TokenKind::In); !r) return fail(r);
  auto coll = parse_expr();
  if (!coll) return fail(coll);
  skip_newlines();
  auto body = parse_body();
  if (!body) return fail(body);
  if (auto r = expect(TokenKind::End); !r) return fail(r);
  return ast::EachLoop{std::move(item->first), std::move(*coll), std::move(*body), s};
}

PResult<ast::StatementKind> Parser::parse_while_loop() {
  const Span s = span();
  advance();
  auto cond = parse_expr();
  if (!cond) return fail(cond);
  skip_newlines();
  auto body = parse_body();
  if (!body) return fail(body);
  if (auto r = expect(TokenKind::End); !r) return fail(r);
  return ast::WhileLoop{std::move(*cond), std::move(*body), s};
}

PResult<Statement> Parser::parse_when(const Span& s) {
  advance();
  auto cond = parse_expr();
  if (!cond) return fail(cond);
  skip_newlines();
  if (at(TokenKind::Then)) advance();
  auto body = parse_body();
  if (!body) return fail(body);
  std::optional<std::vector<Statement>> otherwise;
  if (at(TokenKind::Otherwise)) {
    advance();
    skip_newlines();
    auto other = parse_body();
    if (!other) return fail(other);
    otherwise = std::move(*other);
  }
  if (auto r = expect(TokenKind::End); !r) return fail(r);
  return make_statement<ast::WhenBlock>(s, std::move(*cond), std::move(*body), std::move(otherwise), s);
}

PResult<Statement> Parser::parse_do(const Span& s) {
  advance();
  skip_newlines();
  auto body = parse_body();
  if (!body) return fail(body);
  if (auto r = expect(TokenKind::End); !r) return fail(r);
  return make_statement<ast::DoBlock>(s, std::move(*body), s);
}

PResult<Statement> Parser::parse_try(const Span& s) {
  advance();
  skip_newlines();
  auto try_body = parse_body();
  if (!try_body) return fail(try_body);
  if (auto r = expect(TokenKind::Catch); !r) return fail(r);
  std::optional<std::string> binding;
  // The error's name stands on the `catch` line; an identifier on the next
  // line starts the catch body.
  if (at(TokenKind::Identifier) && !at_line_start()) {
    binding = cur().text;
    advance();
  }
  skip_newlines();
  auto catch_body = parse_body();
  if (!catch_body) return fail(catch_body);
  if (auto r = expect(TokenKind::End); !r) return fail(r);
  return Statement{
      ast::TryCatch{std::move(*try_body), std::move(binding), std::move(*catch_body), s}, s};
}

PResult<Statement> Parser::parse_return(const Span& s) {
  advance();
  // The value is optional; it ends at the line end like at `end`.
  auto no_value = [this] {
    return at(TokenKind::End) || at(TokenKind::Newline) || at_end() || at_line_start();
  };
  if (no_value()) return Statement{ast::ReturnStmt{}, s};
  if (word() == "value") advance();  // a filler word, never the value itself
  if (no_value()) return Statement{ast::ReturnStmt{}, s};
  auto e = parse_expr();
  if (!e) return fail(e);
  return make_statement<ast::ReturnStmt>(s, std::move(*e));
}

}  // namespace qorv::parser
