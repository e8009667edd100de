// Phrase statements on values, text and collections: copy x into y, sort
// table t, find face img, ... Regular forms are rows of one table; copy,
// swap, replace and find have arms of their own.
#include <array>
#include <utility>
#include <vector>

#include "parser/actions_common.h"
#include "parser/phrase_stmt_forms.h"

namespace qorv::parser {
namespace {

using namespace forms;

using ast::Expr;
using ast::Span;
using ast::Statement;
using enum Shape;

// "Text" and "Number" are the words of the type keywords that text and
// number always lex as.
constexpr auto kValuesForms = std::to_array<Form>({
    {"add", "row", Domain, "table", "row add"},
    {"add", "column", Domain, "table", "column add"},
    {"add", "sheet", Domain, "workbook", "add sheet"},
    {"clear", "[value]", CallValue, "", "clear_value"},
    {"drop", "[value]", CallValue, "", "drop_value"},
    {"filter", "table", Domain, "table", "filter"},
    {"find", "Text [in [scan]]", Domain, "ocr", "detect"},
    {"find", "object", Domain, "vision", "object"},
    {"find", "face", Domain, "vision", "face"},
    {"format", "local date", Domain, "locale", "format_date"},
    {"format", "local money", Domain, "locale", "currency"},
    {"format", "local Number", Domain, "locale", "format_number"},
    {"get", "locale", Domain, "locale", "get"},
    {"json", "log", Domain, "logger", "json"},
    {"key", "exists", Domain, "kv", "exists"},
    {"last", "inserted id", Domain, "db", "last_id"},
    {"list", "keys", Domain, "kv", "keys"},
    {"local", "time zone", Domain, "locale", "timezone"},
    {"merge", "pdf", Domain, "pdf", "merge"},
    {"plural", "[Text]", Domain, "locale", "pluralize"},
    {"remove", "row", Domain, "table", "row remove"},
    {"remove", "column", Domain, "table", "column remove"},
    {"remove", "sheet", Domain, "workbook", "remove sheet"},
    {"remove", "docker", Domain, "docker", "rm"},
    {"rows", "affected", Domain, "db", "rows_affected"},
    {"skip", "[step]", Break, "", ""},
    {"slug", "Text", CallExpr, "", "slug"},
    {"sort", "table", Domain, "table", "sort"},
    {"split", "pdf", Domain, "pdf", "split"},
    {"take", "[value]", CallValue, "", "take_value"},
    {"translate", "[with] [ai]", Agent, "", "translate"},
});
using Values = FormTable<kValuesForms>;

using actions::fail;
using actions::skip_word;

PResult<Statement> call2(const char* name, Expr a, Expr b, const Span& s) {
  std::vector<Expr> args;
  args.reserve(2);
  args.push_back(std::move(a));
  args.push_back(std::move(b));
  return call_statement(name, std::move(args), s);
}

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
    static constexpr std::span<const forms::Form> kFindRows = Values::rows_of("find");
    return Values::resume(p, s, kFindRows);
  }
  return expression_fallback(p, s);
}

constexpr std::array kValuesIrregular = {
    PhraseStmtEntry{"copy", &arm_of<&copy_arm>},
    PhraseStmtEntry{"swap", &arm_of<&swap_arm>},
    PhraseStmtEntry{"replace", &arm_of<&replace_arm>},
    PhraseStmtEntry{"find", &arm_of<&find_arm>},
};

constexpr auto kValuesEntries = Values::entries<kValuesIrregular>();
static_assert(kValuesEntries.size() == 25);

}  // namespace

std::span<const PhraseStmtEntry> values_phrase_stmts() { return kValuesEntries; }
std::span<const forms::Form> forms::values_phrase_stmts_forms() { return kValuesForms; }

}  // namespace qorv::parser
