// Phrase statements of foreign interfaces and service calls: calls across
// language boundaries (ffi, rust, wasm) and into outside services (chain
// contracts, database statements, screen, back-off, rollback).
#include <array>

#include "parser/phrase_stmt_forms.h"
#include "support/ascii.h"

namespace qorv::parser {
namespace {

using namespace forms;
using enum Shape;

constexpr auto kForeignForms = std::to_array<Form>({
    {"call", "foreign code", Domain, "ffi", "call"},
    {"call", "rust", Domain, "rust", "wrapped_api"},
    {"call", "wasm", Domain, "wasm", "call"},
    {"call", "chain", Domain, "chain", "contract_call"},
    {"bridge", "cargo", Domain, "rust", "cargo_integration_bridge"},
    {"wasm", "memory", Domain, "wasm", "memory"},
    {"deploy", "chain", Domain, "chain", "deploy_contract"},
    {"migrate", "database", Domain, "db", "migrate"},
    {"prepare", "query", Domain, "db", "prepare"},
    {"bind", "query", Domain, "db", "bind"},
    {"main", "screen", Domain, "screen", "primary"},
    {"back", "off", Domain, "helper", "backoff"},
    {"roll", "back", Domain, "workflow", "rollback"},
});

struct WordVerb {
  std::string_view word;
  std::string_view verb;
};

// Platform interfaces after `use`, by the lower-case word.
constexpr WordVerb kFfiVerbs[] = {
    {"c", "C"},          {"cpp", "C++"},         {"winapi", "WinAPI"},
    {"posix", "POSIX"},  {"objc", "Objective-C"}, {"com", "COM"},
};
// Words after `use rust`, compared exactly; any other word gives "use".
constexpr WordVerb kRustVerbs[] = {
    {"macro", "macro_hook"},
    {"unsafe", "unsafe_escape_hatch"},
};

// The word in lower case equals `lower`. Only ASCII letters can lower-case
// to the ASCII letters of these targets (the Kelvin sign's k is in none of
// them), so a byte-wise ASCII fold decides exactly as full case mapping.
constexpr auto equals_lowered = support::ascii_iequal;

PResult<ast::Statement> domain_with_args(Parser& p, std::string_view module, std::string_view verb,
                                         const ast::Span& s) {
  auto args = p.parse_action_args_named();
  if (!args) return std::unexpected(std::move(args.error()));
  return domain_statement(ast::domain::Other{std::string(module)}, std::string(verb),
                          std::move(args->first), std::move(args->second), s);
}

// use W (a platform interface, any case) or use rust [word]: the word after
// rust is consumed whatever it is, `end` included.
PResult<ast::Statement> use_arm(Parser& p, const ast::Span& s) {
  p.advance();
  const std::string_view w = p.word();
  if (w.empty()) return expression_fallback(p, s);
  for (const WordVerb& f : kFfiVerbs) {
    if (equals_lowered(w, f.word)) {
      p.advance();
      return domain_with_args(p, "ffi", f.verb, s);
    }
  }
  if (!equals_lowered(w, "rust")) return expression_fallback(p, s);
  p.advance();
  const std::string_view w2 = p.word();
  if (w2.empty()) return expression_fallback(p, s);
  std::string_view verb = "use";
  for (const WordVerb& f : kRustVerbs)
    if (w2 == f.word) verb = f.verb;
  p.advance();
  return domain_with_args(p, "rust", verb, s);
}

// MODULE VERB args for the module names the lexer has no word of: the
// vulnerability scanner's actions (kavlo scan, report, track) and apache,
// the one name of apache2. Only a name right after it on the same line
// makes the action, so the word as a variable (`kavlo + 1`, `kavlo(x)`,
// `kavlo and y`) reads as before.
template <const char* Module>
PResult<ast::Statement> module_word_arm(Parser& p, const ast::Span& s) {
  const std::size_t at = p.pos();
  p.advance();
  if (p.kind() != lexer::TokenKind::Identifier || p.at_line_start()) {
    p.rewind(at);
    return expression_fallback(p, s);
  }
  std::string verb(p.word());
  p.advance();
  return domain_with_args(p, Module, verb, s);
}
constexpr char kKavlo[] = "kavlo";
constexpr char kApache[] = "apache";

constexpr std::array kForeignIrregular = {PhraseStmtEntry{"use", &arm_of<&use_arm>},
                                          PhraseStmtEntry{"kavlo", &arm_of<&module_word_arm<kKavlo>>},
                                          PhraseStmtEntry{"apache", &arm_of<&module_word_arm<kApache>>}};
constexpr auto kForeignEntries = FormTable<kForeignForms>::entries<kForeignIrregular>();

}  // namespace

std::span<const PhraseStmtEntry> foreign_phrase_stmts() { return kForeignEntries; }
std::span<const forms::Form> forms::foreign_phrase_stmts_forms() { return kForeignForms; }

}  // namespace qorv::parser
