// The matcher and builder behind the phrase-statement form tables.
#include "parser/phrase_stmt_values_forms.h"

#include <utility>
#include <vector>

namespace qorv::parser::value_forms {
namespace {

// Needs depth to be at most 3, the size of words; at depth 0 every pair of rows agrees.
bool same_prefix(const PhraseForm& a, const PhraseForm& b, std::size_t depth) {
  for (std::size_t i = 0; i < depth; ++i)
    if (a.words[i] != b.words[i]) return false;
  return true;
}

}  // namespace

// Both bounds are binary searches, so the table must be sorted by first word. Rows of one word
// come back in table order, and an unknown word gives an empty span.
std::span<const PhraseForm> forms_of(std::span<const PhraseForm> table, std::string_view first) {
  auto lo = std::lower_bound(table.begin(), table.end(), first,
                             [](const PhraseForm& f, std::string_view w) { return f.first < w; });
  auto hi = std::upper_bound(lo, table.end(), first,
                             [](std::string_view w, const PhraseForm& f) { return w < f.first; });
  return {lo, hi};
}

const PhraseForm* match_form(Parser& p, std::span<const PhraseForm> rows) {
  const PhraseForm* path = nullptr;  // a row sharing the words consumed so far
  std::size_t depth = 0;
  for (;;) {
    const std::string_view w = p.word();
    const PhraseForm* next = nullptr;
    const PhraseForm* ends_here = nullptr;
    for (const PhraseForm& r : rows) {
      if (path && !same_prefix(r, *path, depth)) continue;
      // Testing for a finished row first keeps words[depth] in range: a three-word row ends at
      // depth 3 and is never indexed there.
      if (word_count(r.words) == depth) {
        if (!ends_here) ends_here = &r;
      } else if (!next && !w.empty() && r.words[depth] == w) {
        next = &r;
      }
    }
    // A longer row wins over one that ended earlier, and there is no way back. With the rows ""
    // and "b c", the input "b x" consumes b, finds no row ending at depth 1 and returns null,
    // although "" ended at depth 0.
    if (!next) return ends_here;
    p.advance();
    // Any row with the consumed words will do as path, since only its first depth words are
    // compared.
    path = next;
    ++depth;
  }
}

PResult<ast::Statement> build_form(Parser& p, const PhraseForm& f, const ast::Span& s) {
  // Starts true so that a nested row still tries its first optional word.
  bool took = true;
  for (std::string_view opt : f.optional) {
    // With the optional words "with ai", a nested row leaves a lone "ai" unread, while a row that
    // isn't nested consumes it.
    if (opt.empty() || (f.nested && !took)) break;
    took = p.word() == opt;
    if (took) p.advance();
  }
  switch (f.shape) {
    case FormShape::Break: return ast::Statement{ast::BreakStmt{}, s};
    case FormShape::CallExpr:
    case FormShape::CallValue: {
      // `print()` prints an empty line: empty parentheses start no
      // expression, so they are read as the call's (empty) argument list.
      if (f.verb == "print" && p.at(lexer::TokenKind::LParen) &&
          p.peek().kind == lexer::TokenKind::RParen) {
        p.advance();
        p.advance();
        return call_statement(std::string(f.verb), {}, s);
      }
      auto e = f.shape == FormShape::CallExpr ? p.parse_expr() : p.parse_primary_expr();
      if (!e) return std::unexpected(std::move(e.error()));
      std::vector<ast::Expr> args;
      args.push_back(std::move(*e));
      return call_statement(std::string(f.verb), std::move(args), s);
    }
    case FormShape::Domain:
    case FormShape::Agent:
    case FormShape::Summarize: break;
  }
  auto run = p.parse_action_args_named();
  if (!run) return std::unexpected(std::move(run.error()));
  std::vector<ast::Expr> positional;
  if (!f.inserted.empty()) {
    positional.reserve(run->first.size() + 1);
    // The inserted word has no token of its own, so it carries the span of the statement.
    positional.push_back(word_identifier(std::string(f.inserted), s));
    for (ast::Expr& e : run->first) positional.push_back(std::move(e));
  } else {
    positional = std::move(run->first);
  }
  if (f.shape == FormShape::Domain)
    return domain_statement(ast::domain::Other{std::string(f.module)}, std::string(f.verb),
                            std::move(positional), std::move(run->second), s);
  // Only Agent and Summarize get this far; Summarize ignores the row's verb text.
  ast::NerithVerb verb = f.shape == FormShape::Summarize
                             ? ast::NerithVerb{ast::nerith::Summarize{}}
                             : ast::NerithVerb{ast::nerith::Custom{std::string(f.verb)}};
  return nerith_statement(std::move(verb), std::move(positional), std::move(run->second), s);
}

PResult<ast::Statement> run_forms(Parser& p, const ast::Span& s, std::span<const PhraseForm> table) {
  // The lookup key is the word at the cursor, so the rows must be fetched before advancing.
  const auto rows = forms_of(table, p.word());
  p.advance();
  if (const PhraseForm* f = match_form(p, rows)) return build_form(p, *f, s);
  return expression_fallback(p, s);
}

}  // namespace qorv::parser::value_forms
