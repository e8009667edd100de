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
  PResult<std::vector<Statement>> body(std::in_place);
  if (auto r = body_into(*body); !r) body = std::unexpected(std::move(r.error()));
  return body;
}

PResult<void> Parser::body_into(std::vector<Statement>& body) {
  if (block_depth_ >= kMaxNestingDepth) return std::unexpected(too_deep());
  // Statements are read straight into the body's own list (a nested body
  // has a list of its own, so a place stays put while it is filled). The
  // list starts as long as the last body of the same depth: bodies of one
  // depth tend to be alike, so most are read without growing it, as each
  // growth moves every statement read so far.
  if (body_sizes_.size() <= block_depth_) body_sizes_.push_back(0);
  body.reserve(body_sizes_[block_depth_]);
  ++block_depth_;
  skip_newlines_and_emoji();
  for (;;) {
    skip_newlines_and_emoji();
    const TokenKind k = kind();
    if (k == TokenKind::End || k == TokenKind::Otherwise || k == TokenKind::Catch ||
        k == TokenKind::Eof)
      break;
    // A statement starts as the kind that costs nothing to build and to
    // replace, an empty stop; `set` starts as its own kind, filled in place.
    Statement& st = k == TokenKind::Set ? body.emplace_back() : body.emplace_back(std::in_place_type<ast::StopStmt>);
    if (auto r = statement_into(st); !r) {
      --block_depth_;
      return r;
    }
    skip_newlines();
  }
  --block_depth_;
  body_sizes_[block_depth_] = body.size();
  // A body longer or shorter than the one before gives its slack back: the
  // tree never holds more than a couple of unused places per body.
  if (body.capacity() - body.size() > kBodySlack) body.shrink_to_fit();
  return {};
}

PResult<Statement> Parser::parse_statement() {
  return read_whole<Statement>([this](Statement& st) { return statement_into(st); });
}

PResult<void> Parser::statement_into(Statement& out) {
  skip_emoji();
  const Span s = span();
  out.span = s;
  switch (kind()) {
    case TokenKind::Set: return set_into(out, s);
    case TokenKind::Change: {
      advance();
      auto& change = out.kind.emplace<ast::ChangeVar>();
      change.span = s;
      if (auto r = ident_into(change.name); !r) return r;
      if (auto r = expect(TokenKind::Eq); !r) return std::unexpected(std::move(r.error()));
      skip_newlines();
      return expr_into(change.value);
    }
    case TokenKind::Keep: {
      advance();
      auto& keep = out.kind.emplace<ast::KeepConst>();
      keep.span = s;
      return binding_into(keep.name, keep.type_annotation, keep.value);
    }
    case TokenKind::When: return when_into(out, s);
    case TokenKind::Do: return do_into(out, s);
    case TokenKind::Each: return each_into(out.kind);
    case TokenKind::For: {
      advance();
      // The loop keeps the span of `each`.
      if (at(TokenKind::Each)) return each_into(out.kind);
      break;  // `for` is dropped; the rest is an expression statement
    }
    case TokenKind::While: return while_into(out.kind);
    case TokenKind::Try: return take(out, parse_try(s));
    case TokenKind::Stop: {
      advance();
      skip_newlines();
      if (word() == "loop") {
        advance();
        out.kind.emplace<ast::BreakStmt>();
        return {};
      }
      out.kind.emplace<ast::StopStmt>();
      return {};
    }
    case TokenKind::Wait: {
      advance();
      auto d = parse_duration_lit();
      if (!d) return fail(d);
      out.kind.emplace<ast::WaitDuration>(*d, s);
      return {};
    }
    case TokenKind::Return: return return_into(out);
    case TokenKind::Break: advance(); out.kind.emplace<ast::BreakStmt>(); return {};
    case TokenKind::Alert: return alert_into(out, s);
    case TokenKind::Notify:
    case TokenKind::Pager:
    case TokenKind::Webhook:
    case TokenKind::Ticket: return take(out, parse_response_action(s));
    case TokenKind::Evidence:
    case TokenKind::Proof:
    case TokenKind::Audit:
    case TokenKind::Export:
    case TokenKind::Hash:
    case TokenKind::Sign:
    case TokenKind::Veltrix: return take(out, parse_evidence_statement(s));
    case TokenKind::Reset:
    case TokenKind::Rotate:
    case TokenKind::Move: return take(out, parse_kinetic_statement(s));
    case TokenKind::Nerith: return take(out, parse_agent_action(s));
    case TokenKind::Identifier:
      if (PhraseStmtArm arm = find_phrase_stmt_arm(cur().text)) return arm(*this, s, out);
      break;
    default:
      if (is_domain_module(kind())) return domain_action_into(out, s);
      break;
  }
  return expr_into(out.kind.emplace<ast::ExprStmt>().expr);
}

PResult<void> Parser::set_into(Statement& out, const Span& s) {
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
    out.kind.emplace<ast::DomainAction>(ast::domain::Other{module}, verb, std::move(args->first),
                                        std::move(args->second), s);
    return {};
  }
  // Not a domain form: the variable binding follows `set` (most often no
  // word was passed to find that out, and there is nothing to go back over).
  if (pos() != at_set + 1) rewind(at_set + 1);
  // A statement of a body holds an empty SetVar already: fill it as it stands.
  auto* set = std::get_if<ast::SetVar>(&out.kind);
  if (!set) set = &out.kind.emplace<ast::SetVar>();
  set->span = s;  // the statement's span is that of `set`
  return binding_into(set->name, set->type_annotation, set->value);
}

PResult<void> Parser::binding_into(std::string& name, std::optional<ast::QorvType>& type,
                                   ast::Expr& value) {
  if (auto r = ident_into(name); !r) return r;
  if (at(TokenKind::Colon)) {
    advance();
    if (auto r = type_into(type.emplace()); !r) return r;
  }
  if (auto r = expect(TokenKind::Eq); !r) return fail(r);
  skip_newlines();
  return expr_into(value);
}

PResult<ast::StatementKind> Parser::parse_each_loop() {
  return read_whole<ast::StatementKind>([this](ast::StatementKind& k) { return each_into(k); });
}

PResult<ast::StatementKind> Parser::parse_while_loop() {
  return read_whole<ast::StatementKind>([this](ast::StatementKind& k) { return while_into(k); });
}

// The loops and `do` are read into the statement's own place, their parts
// too: a loop built apart and then moved in walked its whole tree twice.
PResult<void> Parser::each_into(ast::StatementKind& out) {
  auto& each = out.emplace<ast::EachLoop>();
  each.span = span();
  advance();
  if (auto r = ident_into(each.item); !r) return r;
  if (auto r = expect(TokenKind::In); !r) return fail(r);
  if (auto r = expr_into(each.collection); !r) return r;
  skip_newlines();
  if (auto r = body_into(each.body); !r) return r;
  if (auto r = expect(TokenKind::End); !r) return fail(r);
  return {};
}

PResult<void> Parser::while_into(ast::StatementKind& out) {
  auto& loop = out.emplace<ast::WhileLoop>();
  loop.span = span();
  advance();
  if (auto r = expr_into(loop.condition); !r) return r;
  skip_newlines();
  if (auto r = body_into(loop.body); !r) return r;
  if (auto r = expect(TokenKind::End); !r) return fail(r);
  return {};
}

PResult<void> Parser::when_into(Statement& out, const Span& s) {
  advance();
  auto& when = out.kind.emplace<ast::WhenBlock>();
  when.span = s;
  if (auto r = expr_into(when.condition); !r) return r;
  skip_newlines();
  if (at(TokenKind::Then)) advance();
  if (auto r = body_into(when.body); !r) return r;
  if (at(TokenKind::Otherwise)) {
    advance();
    skip_newlines();
    if (auto r = body_into(when.otherwise.emplace()); !r) return r;
  }
  if (auto r = expect(TokenKind::End); !r) return fail(r);
  return {};
}

PResult<void> Parser::do_into(Statement& out, const Span& s) {
  advance();
  skip_newlines();
  auto& block = out.kind.emplace<ast::DoBlock>();
  block.span = s;
  if (auto r = body_into(block.body); !r) return r;
  if (auto r = expect(TokenKind::End); !r) return fail(r);
  return {};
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

PResult<void> Parser::return_into(Statement& out) {
  advance();
  auto& ret = out.kind.emplace<ast::ReturnStmt>();
  // The value is optional; it ends at the line end like at `end`.
  auto no_value = [this] {
    return at(TokenKind::End) || at(TokenKind::Newline) || at_end() || at_line_start();
  };
  if (no_value()) return {};
  if (word() == "value") advance();  // a filler word, never the value itself
  if (no_value()) return {};
  return expr_into(ret.value.emplace());
}

}  // namespace qorv::parser
