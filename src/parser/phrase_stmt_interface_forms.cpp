// The matcher of the phrase form tables.
#include "parser/phrase_stmt_interface_forms.h"

#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace qorv::parser::interface_forms {
namespace {

bool among(std::string_view alternatives, std::string_view w) {
  if (w.empty()) return false;
  for (;;) {
    const std::size_t blank = alternatives.find(' ');
    if (alternatives.substr(0, blank) == w) return true;
    if (blank == std::string_view::npos) return false;
    alternatives.remove_prefix(blank + 1);
  }
}

// Whether the row's second step takes the word at the cursor. A word the
// phrase can do without must stand on the phrase's line: on the next line
// it starts the next statement.
bool selects(const Step& step, const Parser& p) {
  switch (step.need) {
    case Need::None:
    case Need::Optional: return true;
    case Need::Required: return among(step.words, p.word());
    case Need::Choice: return !p.at_line_start() && among(step.words, p.word());
  }
  return false;
}

// Reads one step at the cursor. False: a required word is missing. An
// optional word after which the phrase could end must stand on its line.
bool take(Parser& p, const Step& step, bool could_end, const ast::Span& s,
          std::vector<ast::Expr>& front, std::string_view& matched) {
  if (step.need == Need::None) return true;
  const std::string_view w = p.word();
  const bool on_line = step.need == Need::Required || !could_end || !p.at_line_start();
  if (!on_line || !among(step.words, w)) return step.need != Need::Required;
  matched = w;
  if (step.insert) front.push_back(word_identifier(std::string(w), s));
  p.advance();
  return true;
}

}  // namespace

PResult<ast::Statement> run_forms(Parser& p, const ast::Span& s, std::span<const Form> rows) {
  // Views into the parser's own tokens (or the keyword word table), which
  // outlive the statement being built.
  const std::string_view first = p.word();
  p.advance();
  const Form* form = nullptr;
  for (const Form& f : rows) {
    if (selects(f.second, p)) {
      form = &f;
      break;
    }
  }
  if (!form) return expression_fallback(p, s);

  std::vector<ast::Expr> front;
  std::string_view second;
  std::string_view third;
  if (!take(p, form->second, form->third.need != Need::Required, s, front, second))
    return expression_fallback(p, s);
  if (!take(p, form->third, true, s, front, third)) return expression_fallback(p, s);

  std::string_view verb = form->verb;
  if (form->verb_from == VerbFrom::Second) verb = second;
  if (form->verb_from == VerbFrom::First) verb = first;

  if (form->shape == Shape::Call) {
    auto e = p.parse_expr();
    if (!e) return std::unexpected(std::move(e.error()));
    std::vector<ast::Expr> args;
    args.push_back(std::move(*e));
    return call_statement(std::string(form->module), std::move(args), s);
  }

  auto run = p.parse_action_args_named();
  if (!run) return std::unexpected(std::move(run.error()));
  std::vector<ast::Expr> positional = std::move(run->first);
  if (!front.empty())
    positional.insert(positional.begin(), std::make_move_iterator(front.begin()),
                      std::make_move_iterator(front.end()));
  if (form->shape == Shape::Nerith)
    return nerith_statement(ast::nerith::Custom{std::string(verb)}, std::move(positional),
                            std::move(run->second), s);
  return domain_statement(ast::domain::Other{std::string(form->module)}, std::string(verb),
                          std::move(positional), std::move(run->second), s);
}

}  // namespace qorv::parser::interface_forms
