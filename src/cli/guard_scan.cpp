#include "cli/guard_scan.h"

#include <fmt/format.h>

#include <iterator>
#include <utility>
#include <variant>

#include "intent/validator.h"
#include "lexer/lexer.h"
#include "parser/parser.h"
#include "sema/checker.h"

namespace qorv::cli {
namespace {

// Reads every item of the source in turn, handing each to `each`; the same
// reports as lex_and_parse, a lexical error anywhere taking precedence.
template <class F>
Result<> for_each_item(std::string_view source, F&& each) {
  parser::Parser p{lexer::TokenStream(source)};
  for (;;) {
    auto item = p.parse_item();
    if (!item) {
      p.finish_lexing();
      if (const lexer::LexError* e = p.lex_error()) return fail(fmt::format("lex error: {}", e->message()));
      return fail(fmt::format("parse error: {}", item.error().message()));
    }
    if (!*item) break;
    each(std::move(**item));
  }
  if (const lexer::LexError* e = p.lex_error()) return fail(fmt::format("lex error: {}", e->message()));
  return {};
}

}  // namespace

Result<GuardFindings> guard_scan(std::string_view source,
                                 const std::function<Result<std::uint64_t>()>& max_blast_radius) {
  // First reading: the analysis, item by item. Intents and functions are kept
  // (every check's validation may need any of them); checks are let go.
  sema::ItemAnalysis analysis;
  ast::Program kept;
  bool any_check = false, any_intent = false;
  auto read = for_each_item(source, [&](ast::TopLevelItem item) {
    analysis.add(item);
    if (const auto* c = std::get_if<ast::CheckBlock>(&item)) {
      any_check = true;
      any_intent = any_intent || c->intent.has_value();
    } else if (std::holds_alternative<ast::FunctionDef>(item) || std::holds_alternative<ast::IntentDecl>(item)) {
      kept.items.push_back(std::move(item));
    }
  });
  if (!read) return std::unexpected(read.error());
  GuardFindings found;
  found.report = analysis.finish();

  auto blast = max_blast_radius();
  if (!blast) return std::unexpected(blast.error());
  const intent::ProjectLimits limits{*blast};
  for (const auto& item : kept.items)
    if (const auto* decl = std::get_if<ast::IntentDecl>(&item))
      for (const auto& key : decl->unknown_keys)
        found.intent_errors.push_back(intent::IntentError{intent::UnknownKey{key.name, decl->name}});
  // A check under no intent and no project bound has nothing to validate;
  // when some check has, a second reading validates the checks one by one.
  if (!any_intent && !(any_check && limits.max_blast_radius != 0)) return found;
  const intent::ProgramIntents program(kept);
  const intent::IntentValidator validator;
  auto again = for_each_item(source, [&](ast::TopLevelItem item) {
    if (const auto* c = std::get_if<ast::CheckBlock>(&item)) {
      auto errors = validator.limit_findings(program, *c, limits);
      found.intent_errors.insert(found.intent_errors.end(), std::make_move_iterator(errors.begin()),
                                 std::make_move_iterator(errors.end()));
    }
  });
  if (!again) return std::unexpected(again.error());
  return found;
}

}  // namespace qorv::cli
