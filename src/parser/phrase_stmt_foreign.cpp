// Phrase statements of foreign interfaces and service calls: calls across
// language boundaries (ffi, rust, wasm) and into outside services (chain
// contracts, database statements, screen, back-off, rollback).
#include "parser/phrase_stmt.h"
#include "parser/phrase_stmt_word_forms.h"

namespace qorv::parser {
namespace {

using word_forms::Second;
using word_forms::Shape;
using word_forms::WordForm;

constexpr auto R = Second::Required;
constexpr auto D = Shape::Domain;

// first, rule, second, third, shape, module, verb
constexpr std::array kForeignForms = {
    WordForm{"call", R, "foreign", "code", D, "ffi", "call"},
    WordForm{"call", R, "rust", "", D, "rust", "wrapped_api"},
    WordForm{"call", R, "wasm", "", D, "wasm", "call"},
    WordForm{"call", R, "chain", "", D, "chain", "contract_call"},
    WordForm{"bridge", R, "cargo", "", D, "rust", "cargo_integration_bridge"},
    WordForm{"wasm", R, "memory", "", D, "wasm", "memory"},
    WordForm{"deploy", R, "chain", "", D, "chain", "deploy_contract"},
    WordForm{"migrate", R, "database", "", D, "db", "migrate"},
    WordForm{"prepare", R, "query", "", D, "db", "prepare"},
    WordForm{"bind", R, "query", "", D, "db", "bind"},
    WordForm{"main", R, "screen", "", D, "screen", "primary"},
    WordForm{"back", R, "off", "", D, "helper", "backoff"},
    WordForm{"roll", R, "back", "", D, "workflow", "rollback"},
};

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
bool equals_lowered(std::string_view word, std::string_view lower) {
  if (word.size() != lower.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    char c = word[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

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

constexpr auto kEntries = word_forms::join_entries(
    word_forms::word_form_entries<kForeignForms>(),
    std::array{PhraseStmtEntry{"use", &use_arm}});

}  // namespace

std::span<const PhraseStmtEntry> foreign_phrase_stmts() { return kEntries; }

}  // namespace qorv::parser
