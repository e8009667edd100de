#pragma once
// Phrase statements as data: one row per form, read by one small matcher.
// A row is the first word, the literal words after it, the optional words
// that may follow those, the shape of the statement built and its fixed texts.
// Rows of one first word form a little trie: the matcher consumes each word
// that continues some row and stops at the first word that continues none;
// the row that ends exactly there is built, or, when none ends there, the
// statement is the expression read from the cursor on.
#include <algorithm>
#include <array>
#include <cstddef>
#include <span>
#include <string_view>

#include "parser/phrase_stmt.h"

namespace qorv::parser::value_forms {

enum class FormShape : unsigned char {
  Domain,     // module Other(module), verb; the argument run
  Agent,      // Nerith, verb Custom(verb); the argument run
  Summarize,  // Nerith, verb Summarize; the argument run
  CallExpr,   // call verb(one full expression)
  CallValue,  // call verb(one primary expression)
  Break,      // Break, nothing more read
};

// Up to three words, written space-separated in the table.
using FormWords = std::array<std::string_view, 3>;

constexpr FormWords split_words(std::string_view s) {
  FormWords w{};
  std::size_t n = 0;
  std::size_t i = 0;
  while (i < s.size() && n < w.size()) {
    while (i < s.size() && s[i] == ' ') ++i;
    std::size_t j = i;
    while (j < s.size() && s[j] != ' ') ++j;
    if (j > i) w[n++] = s.substr(i, j - i);
    i = j;
  }
  return w;
}

constexpr std::size_t word_count(const FormWords& w) {
  std::size_t n = 0;
  while (n < w.size() && !w[n].empty()) ++n;
  return n;
}

// Words are compared with the word of the token (token_as_word): the type
// keywords read "Text" and "Number", crash reads "stop".
struct PhraseForm {
  std::string_view first;
  FormWords words;
  FormWords optional;
  bool nested;  // an optional word is tried only when the one before it was there
  FormShape shape;
  std::string_view module;
  std::string_view verb;      // verb, agent verb text or builtin name
  std::string_view inserted;  // identifier put in front of the run's arguments

  constexpr PhraseForm(std::string_view first_word, std::string_view words_text,
                       std::string_view optional_text, FormShape s, std::string_view module_text,
                       std::string_view verb_text, std::string_view inserted_word = {},
                       bool nested_optional = false)
      : first(first_word),
        words(split_words(words_text)),
        optional(split_words(optional_text)),
        nested(nested_optional),
        shape(s),
        module(module_text),
        verb(verb_text),
        inserted(inserted_word) {}
};

// The rows of one first word in a table sorted by first word.
std::span<const PhraseForm> forms_of(std::span<const PhraseForm> table, std::string_view first);

// With the cursor after the first word: consumes the words of the longest
// row prefix present and returns the row that ends there, or null (the
// consumed words stay consumed).
const PhraseForm* match_form(Parser& p, std::span<const PhraseForm> rows);

// Reads the optional words and the slots of a matched row.
PResult<ast::Statement> build_form(Parser& p, const PhraseForm& form, const ast::Span& s);

// The whole arm of a regular first word: consume it, match, build or fall
// back to the expression from the cursor.
PResult<ast::Statement> run_forms(Parser& p, const ast::Span& s, std::span<const PhraseForm> table);

constexpr bool sorted_by_first(std::span<const PhraseForm> t) {
  for (std::size_t i = 1; i < t.size(); ++i)
    if (t[i].first < t[i - 1].first) return false;
  return true;
}

// Dispatch entries: the irregular arms, then every other first word of the
// table with the table's own arm.
template <std::size_t N, std::size_t M>
constexpr std::size_t entry_count(const std::array<PhraseForm, N>& table,
                                  const std::array<PhraseStmtEntry, M>& irregular) {
  std::size_t n = M;
  for (std::size_t i = 0; i < N; ++i) {
    if (i > 0 && table[i].first == table[i - 1].first) continue;
    bool own = std::any_of(irregular.begin(), irregular.end(),
                           [&](const PhraseStmtEntry& e) { return e.first_word == table[i].first; });
    if (!own) ++n;
  }
  return n;
}

template <std::size_t K, std::size_t N, std::size_t M>
constexpr std::array<PhraseStmtEntry, K> make_entries(const std::array<PhraseForm, N>& table,
                                                      const std::array<PhraseStmtEntry, M>& irregular,
                                                      PhraseStmtArm table_arm) {
  std::array<PhraseStmtEntry, K> out{};
  std::size_t n = 0;
  for (const PhraseStmtEntry& e : irregular) out[n++] = e;
  for (std::size_t i = 0; i < N; ++i) {
    if (i > 0 && table[i].first == table[i - 1].first) continue;
    bool own = std::any_of(irregular.begin(), irregular.end(),
                           [&](const PhraseStmtEntry& e) { return e.first_word == table[i].first; });
    if (!own) out[n++] = PhraseStmtEntry{table[i].first, table_arm};
  }
  return out;
}

}  // namespace qorv::parser::value_forms
