// The matcher and builder behind the phrase-statement form tables.
#include "parser/phrase_stmt_forms.h"

#include <string>
#include <vector>

namespace qorv::parser::forms {
namespace {

// The words matched so far, by position after the first word. Views into the
// parser's own tokens (or the keyword word table), which outlive the
// statement being built.
using Said = std::array<std::string_view, kMaxSteps>;

// Whether the row's key starts with the words consumed so far.
bool follows(const Form& r, const Said& said, std::size_t depth) {
  if (r.steps.key < depth) return false;
  for (std::size_t i = 0; i < depth; ++i)
    if (!among(r.steps.step[i].words, said[i])) return false;
  return true;
}

// Walks the keys: consumes each word that continues one and returns the
// first row whose key ends where the walk stopped, or null. A word after
// which some row could already end is a word the phrase can do without.
const Form* match_key(Parser& p, std::span<const Form> rows, SpareWords spare, Said& said,
                      std::size_t& depth) {
  for (;;) {
    const std::string_view w = p.word();
    const Form* ends = nullptr;
    bool goes_on = false;
    for (const Form& r : rows) {
      if (!follows(r, said, depth)) continue;
      if (r.steps.key == depth) {
        if (!ends) ends = &r;
      } else if (!goes_on && among(r.steps.step[depth].words, w)) {
        goes_on = true;
      }
    }
    if (!goes_on || (ends && spare == SpareWords::PhraseLine && p.at_line_start())) return ends;
    said[depth++] = w;
    p.advance();
  }
}

// No required word after step i: the phrase could end without it.
bool could_end_before(const Steps& st, std::size_t i) {
  for (std::size_t k = i; k < st.count; ++k)
    if (st.step[k].level == 0) return false;
  return true;
}

PResult<ast::Statement> build(Parser& p, const Form& f, const ast::Span& s,
                              std::vector<ast::Expr> front, const Said& said) {
  std::string verb;
  switch (f.verb.from) {
    case VerbFrom::Fixed: verb = f.verb.text; break;
    case VerbFrom::First: verb = f.first; break;
    case VerbFrom::Second: verb = said[0]; break;
  }
  switch (f.shape) {
    case Shape::Break: return ast::Statement{ast::BreakStmt{}, s};
    case Shape::Stop: return ast::Statement{ast::StopStmt{}, s};
    case Shape::CallExpr:
    case Shape::CallValue: {
      auto e = f.shape == Shape::CallExpr ? p.parse_expr() : p.parse_primary_expr();
      if (!e) return std::unexpected(std::move(e.error()));
      std::vector<ast::Expr> args;
      args.push_back(std::move(*e));
      return call_statement(std::move(verb), std::move(args), s);
    }
    case Shape::Domain:
    case Shape::Agent:
    case Shape::Summarize: break;
  }
  auto run = p.parse_action_args_named();
  if (!run) return std::unexpected(std::move(run.error()));
  std::vector<ast::Expr> positional;
  if (front.empty()) {
    positional = std::move(run->first);
  } else {
    positional = std::move(front);
    positional.reserve(positional.size() + run->first.size());
    for (ast::Expr& e : run->first) positional.push_back(std::move(e));
  }
  if (f.shape == Shape::Domain)
    return domain_statement(ast::domain::Other{std::string(f.module)}, std::move(verb),
                            std::move(positional), std::move(run->second), s);
  ast::NerithVerb nv = f.shape == Shape::Summarize ? ast::NerithVerb{ast::nerith::Summarize{}}
                                                   : ast::NerithVerb{ast::nerith::Custom{std::move(verb)}};
  return nerith_statement(std::move(nv), std::move(positional), std::move(run->second), s);
}

}  // namespace

PResult<ast::Statement> continue_forms(Parser& p, const ast::Span& s, std::span<const Form> rows,
                                       SpareWords spare) {
  Said said{};
  std::size_t depth = 0;
  const Form* f = match_key(p, rows, spare, said, depth);
  if (!f) return expression_fallback(p, s);

  std::vector<ast::Expr> front;
  if (!f->front.empty()) front.push_back(word_identifier(std::string(f->front), s));
  for (std::size_t i = 0; i < f->steps.key; ++i)
    if (f->steps.step[i].insert) front.push_back(word_identifier(std::string(said[i]), s));

  bool took = true;  // the last optional word of level 1 was there
  for (std::size_t i = f->steps.key; i < f->steps.count; ++i) {
    const Step& st = f->steps.step[i];
    const std::string_view w = p.word();
    bool here = among(st.words, w);
    if (st.level == 0) {
      if (!here) return expression_fallback(p, s);
    } else {
      if (st.level == 2 && !took) continue;
      if (here && spare == SpareWords::PhraseLine && could_end_before(f->steps, i + 1) &&
          p.at_line_start())
        here = false;
      if (st.level == 1) took = here;
      if (!here) continue;
    }
    said[i] = w;
    if (st.insert) front.push_back(word_identifier(std::string(w), s));
    p.advance();
  }
  return build(p, *f, s, std::move(front), said);
}

PResult<ast::Statement> run_forms(Parser& p, const ast::Span& s, std::span<const Form> rows,
                                  SpareWords spare) {
  p.advance();
  return continue_forms(p, s, rows, spare);
}

}  // namespace qorv::parser::forms
