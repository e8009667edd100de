// Phrase statements on values, text and collections: copy x into y, sort
// table t, find face img, ... Regular forms are rows of one table; copy,
// swap, replace and find have arms of their own.
#include <array>
#include <utility>
#include <vector>

#include "parser/phrase_stmt_values_forms.h"

namespace qorv::parser {
namespace {

using namespace value_forms;

using ast::Expr;
using ast::Span;
using ast::Statement;
using F = PhraseForm;
using enum FormShape;

// Sorted by first word. "Text" and "Number" are the words of the type
// keywords that text and number always lex as.
constexpr std::array kForms = std::to_array<PhraseForm>({
    F{"add", "row", "", Domain, "table", "row add"},
    F{"add", "column", "", Domain, "table", "column add"},
    F{"add", "sheet", "", Domain, "workbook", "add sheet"},
    F{"clear", "", "value", CallValue, "", "clear_value"},
    F{"drop", "", "value", CallValue, "", "drop_value"},
    F{"filter", "table", "", Domain, "table", "filter"},
    F{"find", "Text", "in scan", Domain, "ocr", "detect", {}, true},
    F{"find", "object", "", Domain, "vision", "object"},
    F{"find", "face", "", Domain, "vision", "face"},
    F{"format", "local date", "", Domain, "locale", "format_date"},
    F{"format", "local money", "", Domain, "locale", "currency"},
    F{"format", "local Number", "", Domain, "locale", "format_number"},
    F{"get", "locale", "", Domain, "locale", "get"},
    F{"json", "log", "", Domain, "logger", "json"},
    F{"key", "exists", "", Domain, "kv", "exists"},
    F{"last", "inserted id", "", Domain, "db", "last_id"},
    F{"list", "keys", "", Domain, "kv", "keys"},
    F{"local", "time zone", "", Domain, "locale", "timezone"},
    F{"merge", "pdf", "", Domain, "pdf", "merge"},
    F{"plural", "", "Text", Domain, "locale", "pluralize"},
    F{"remove", "row", "", Domain, "table", "row remove"},
    F{"remove", "column", "", Domain, "table", "column remove"},
    F{"remove", "sheet", "", Domain, "workbook", "remove sheet"},
    F{"remove", "docker", "", Domain, "docker", "rm"},
    F{"rows", "affected", "", Domain, "db", "rows_affected"},
    F{"skip", "", "step", Break, "", ""},
    F{"slug", "Text", "", CallExpr, "", "slug"},
    F{"sort", "table", "", Domain, "table", "sort"},
    F{"split", "pdf", "", Domain, "pdf", "split"},
    F{"take", "", "value", CallValue, "", "take_value"},
    F{"translate", "", "with ai", Agent, "", "translate"},
});
static_assert(sorted_by_first(kForms));

template <class T>
std::unexpected<ParseError> fail(PResult<T>& r) {
  return std::unexpected(std::move(r.error()));
}

void skip_word(Parser& p, std::string_view w) {
  if (p.word() == w) p.advance();
}

Statement call2(const char* name, Expr a, Expr b, const Span& s) {
  std::vector<Expr> args;
  args.reserve(2);
  args.push_back(std::move(a));
  args.push_back(std::move(b));
  return call_statement(name, std::move(args), s);
}

PResult<Statement> table_arm(Parser& p, const Span& s) { return run_forms(p, s, kForms); }

// copy [value] expr [into x]
PResult<Statement> copy_arm(Parser& p, const Span& s) {
  p.advance();
  skip_word(p, "value");
  auto value = p.parse_expr();
  if (!value) return fail(value);
  if (p.word() != "into") {
    std::vector<Expr> args;
    args.push_back(std::move(*value));
    return call_statement("copy_value", std::move(args), s);
  }
  p.advance();
  auto place = p.parse_primary_expr();
  if (!place) return fail(place);
  return call2("copy_into", std::move(*value), std::move(*place), s);
}

// swap [values] x [and] y
PResult<Statement> swap_arm(Parser& p, const Span& s) {
  p.advance();
  skip_word(p, "values");
  auto x = p.parse_primary_expr();
  if (!x) return fail(x);
  skip_word(p, "and");
  auto y = p.parse_primary_expr();
  if (!y) return fail(y);
  return call2("swap_values", std::move(*x), std::move(*y), s);
}

// replace [value] x [with] expr
PResult<Statement> replace_arm(Parser& p, const Span& s) {
  p.advance();
  skip_word(p, "value");
  auto x = p.parse_primary_expr();
  if (!x) return fail(x);
  skip_word(p, "with");
  auto e = p.parse_expr();
  if (!e) return fail(e);
  return call2("replace_value", std::move(*x), std::move(*e), s);
}

// find text|object|face ...; anything else is the expression that starts at
// find itself (a call find(...), a phrase expression, an operator after it).
PResult<Statement> find_arm(Parser& p, const Span& s) {
  const std::string_view w = word_of(p.peek());
  if (w == "Text" || w == "object" || w == "face") {
    p.advance();
    const PhraseForm* f = match_form(p, forms_of(kForms, "find"));
    return build_form(p, *f, s);
  }
  return expression_fallback(p, s);
}

constexpr std::array kIrregular = {
    PhraseStmtEntry{"copy", &copy_arm},
    PhraseStmtEntry{"swap", &swap_arm},
    PhraseStmtEntry{"replace", &replace_arm},
    PhraseStmtEntry{"find", &find_arm},
};

constexpr auto kEntries =
    make_entries<entry_count(kForms, kIrregular)>(kForms, kIrregular, &table_arm);
static_assert(kEntries.size() == 25);

}  // namespace

std::span<const PhraseStmtEntry> values_phrase_stmts() { return kEntries; }

}  // namespace qorv::parser
