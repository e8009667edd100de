// Response actions: alert, notify, pager, webhook and ticket.
#include <iterator>
#include <optional>
#include <string_view>
#include <utility>

#include "parser/actions_common.h"
#include "parser/parser.h"

namespace qorv::parser {
namespace {

using namespace actions;

// The bare word of a `severity` item.
std::optional<ast::Severity> severity_named(std::string_view name) {
  // Walks the enum by value, so it relies on the severities being contiguous from 0 with Warning
  // last. The match is exact, with the spelling ast::display gives.
  for (int i = 0; i <= static_cast<int>(ast::Severity::Warning); ++i)
    if (name == ast::display(static_cast<ast::Severity>(i))) return static_cast<ast::Severity>(i);
  return std::nullopt;
}

// Only inspects the token, and the caller advances past it. An identifier becomes a Custom
// platform holding a copy of its text; any other kind not listed gives none.
std::optional<ast::NotifyPlatform> platform_of(const lexer::Token& t) {
  switch (t.kind) {
    case TokenKind::Slack: return ast::platform::Slack{};
    case TokenKind::Teams: return ast::platform::Teams{};
    case TokenKind::EmailKw: return ast::platform::Email{};
    case TokenKind::Pager: return ast::platform::Pager{};
    case TokenKind::Webhook: return ast::platform::Webhook{};
    case TokenKind::Identifier: return ast::platform::Custom{std::string(t.text)};
    default: return std::nullopt;
  }
}

}  // namespace

// The common response, read into the statement's own place (see
// domain_action_into).
PResult<void> Parser::alert_into(Statement& out, const Span& s) {
  advance();
  // Looks at the severity without consuming it, so on a mismatch the offending token is still the
  // current one when the error is built.
  auto sev = severity_of(kind());
  if (!sev) return std::unexpected(unexpected("severity level"));
  advance();
  if (at(TokenKind::Message)) advance();
  // The node is built inside out.kind and the message is read straight into it, so out.kind must
  // not be replaced while `alert` is in use.
  auto& alert = out.kind.emplace<ast::AlertAction>();
  alert.severity = *sev;
  alert.span = s;
  return expr_into(alert.message);
}

PResult<Statement> Parser::parse_response_action(const Span& s) {
  const TokenKind k = kind();
  // Branches off before the advance() below because alert_into consumes the keyword itself.
  if (k == TokenKind::Alert)
    return read_whole<Statement>([&](Statement& st) {
      // alert_into sets only the action's span; the statement's own is set here.
      st.span = s;
      return alert_into(st, s);
    });
  advance();
  switch (k) {
    case TokenKind::Notify: {
      auto platform = platform_of(cur());
      if (!platform) return std::unexpected(unexpected("notify platform"));
      advance();
      // To stands both for a written `to` and for no word at all; only the channel keyword changes
      // it.
      ast::TargetKind target_kind = ast::TargetKind::To;
      if (at(TokenKind::Channel)) {
        advance();
        target_kind = ast::TargetKind::Channel;
      } else if (at(TokenKind::Identifier) && cur().text == "to") {
        advance();
      }
      auto target = parse_expr();
      if (!target) return fail(target);
      if (at(TokenKind::Message)) advance();
      auto msg = parse_expr();
      if (!msg) return fail(msg);
      return Statement{
          ast::NotifyAction{std::move(*platform), target_kind, std::move(*target), std::move(*msg), s},
          s};
    }
    case TokenKind::Pager: {
      skip_word(*this, "trigger");
      if (at(TokenKind::Message)) advance();
      auto msg = parse_expr();
      if (!msg) return fail(msg);
      return Statement{ast::PagerAction{std::move(*msg), s}, s};
    }
    case TokenKind::Webhook: {
      skip_word(*this, "to");
      auto url = parse_expr();
      if (!url) return fail(url);
      // Stays empty when there is no `body` word, so the node does not distinguish that from an
      // empty list of pairs.
      ast::KeyValueList body;
      if (skip_word(*this, "body")) {
        auto pairs = parse_kv_block();
        if (!pairs) return fail(pairs);
        body = std::move(*pairs);
      }
      return Statement{ast::WebhookAction{std::move(*url), std::move(body), s}, s};
    }
    default: break;  // ticket
  }
  skip_word(*this, "open");
  skip_word(*this, "title");
  auto title = parse_expr();
  if (!title) return fail(title);
  std::optional<ast::Severity> severity;
  std::vector<ast::NamedArg> extra;
  // Items run to the end of the line: a statement on the next line is not
  // a ticket field.
  while (!at_line_start()) {
    // A bare severity keyword needs no key in front. A later severity item overwrites an earlier
    // one.
    if (auto sev = severity_of(kind())) {
      severity = sev;
      advance();
      continue;
    }
    // The stopping token is left unconsumed for the caller.
    if (at(TokenKind::End) || at(TokenKind::Newline) || at_end()) break;
    std::string_view key = word();
    // A token without a word cannot be a key, so it ends the ticket without an error.
    if (key.empty()) break;
    std::string name(key);
    advance();
    auto value = parse_expr();
    if (!value) return fail(value);
    // Other keys are kept in written order, duplicates included.
    if (name != "severity") {
      // In `severity high` the value comes back from parse_expr as an Identifier, whose name is
      // then looked up. A value of another shape, such as a number, is dropped and leaves the
      // severity as it was.
      extra.push_back(ast::NamedArg{std::move(name), std::move(*value)});
    } else if (auto* id = std::get_if<ast::Identifier>(&value->kind)) {
      severity = severity_named(id->name);  // any other bare word clears it
    }
  }
  return Statement{ast::TicketAction{std::move(*title), severity, std::move(extra), s}, s};
}

}  // namespace qorv::parser
