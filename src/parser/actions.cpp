// Keyword-led action statements: domain actions on a module keyword, the
// kinetic keyword statements (reset, rotate, move) and agent actions.
// Response and evidence statements live in actions_response.cpp and
// actions_evidence.cpp.
#include <utility>
#include <variant>

#include "parser/actions_common.h"
#include "parser/parser.h"
#include "support/short_copy.h"

namespace qorv::parser {
namespace {

using namespace actions;

// The agent verb of a word: one of the nine named verbs, compared exactly,
// else Custom holding the word as read.
template <std::size_t... I>
ast::NerithVerb nerith_verb_of(std::string word, std::index_sequence<I...>) {
  ast::NerithVerb v = ast::nerith::Custom{};
  const bool named = ((word == ast::kNerithVerbDisplay[I]
                           ? (v.emplace<I>(), true)
                           : false) ||
                      ...);
  if (!named) v = ast::nerith::Custom{std::move(word)};
  return v;
}

ast::NerithVerb nerith_verb_of(std::string word) {
  return nerith_verb_of(std::move(word),
                        std::make_index_sequence<ast::kNerithVerbDisplay.size()>{});
}

}  // namespace

// module word, verb, argument run: `firewall block ip addr`.
PResult<Statement> Parser::parse_domain_action(const Span& s) {
  return read_whole<Statement>([&](Statement& st) {
    st.span = s;
    return domain_action_into(st, s);
  });
}

// Read into the statement's own place: an action built apart and moved in
// walked its module, verb and arguments twice.
PResult<void> Parser::domain_action_into(Statement& out, const Span& s) {
  auto& action = out.kind.emplace<ast::DomainAction>();
  action.module = ast::domain_module_from_index(
      kind() == TokenKind::Fs ? ast::kDomainModuleWords - 1
                              : static_cast<std::size_t>(kind()) -
                                    static_cast<std::size_t>(TokenKind::Firewall));
  action.span = s;
  advance();
  auto verb = take_word();
  if (!verb) return fail(verb);
  support::set_text(action.verb, *verb);
  return action_args_into(action.positional_args);
}

// reset [value] x; rotate log named | rotate expr; move [value] expr [into x].
PResult<Statement> Parser::parse_kinetic_statement(const Span& s) {
  const TokenKind k = kind();
  advance();
  if (k == TokenKind::Reset) {
    skip_word(*this, "value");
    auto x = parse_primary_expr();
    if (!x) return fail(x);
    std::vector<ast::Expr> args;
    args.push_back(std::move(*x));
    return Statement{ast::ExprStmt{ast::Expr::call("reset_value", std::move(args), s)}, s};
  }
  if (k == TokenKind::Rotate) {
    if (skip_word(*this, "log")) {
      auto args = parse_action_args_named();
      if (!args) return fail(args);
      return Statement{ast::DomainAction{ast::domain::Other{"logger"}, "rolling_file",
                                         std::move(args->first), std::move(args->second), s},
                       s};
    }
    // Anything else: rotate is dropped and the rest is an expression.
    auto e = parse_expr();
    if (!e) return fail(e);
    return Statement{ast::ExprStmt{std::move(*e)}, s};
  }
  // move
  skip_word(*this, "value");
  auto value = parse_expr();
  if (!value) return fail(value);
  std::vector<ast::Expr> args;
  args.push_back(std::move(*value));
  if (!skip_word(*this, "into"))
    return Statement{ast::ExprStmt{ast::Expr::call("move_value", std::move(args), s)}, s};
  auto place = parse_primary_expr();
  if (!place) return fail(place);
  args.push_back(std::move(*place));
  return Statement{ast::ExprStmt{ast::Expr::call("move_into", std::move(args), s)}, s};
}

// nerith word named; also `ai word named`, routed here by the phrase dispatch.
PResult<Statement> Parser::parse_agent_action(const Span& s) {
  advance();
  auto verb = expect_word();
  if (!verb) return fail(verb);
  auto args = parse_action_args_named();
  if (!args) return fail(args);
  return Statement{ast::NerithAction{nerith_verb_of(std::move(verb->first)),
                                     std::move(args->first), std::move(args->second), s},
                   s};
}

}  // namespace qorv::parser
