#pragma once
// Phrase forms as data. Most phrase statements are a first word, a fixed
// second word (sometimes a third) and a domain action on a fixed module and
// verb; such forms are rows of a table, read by one arm. Only the irregular
// forms need code of their own.
#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "parser/phrase_stmt.h"

namespace qorv::parser::word_forms {

// How the word after the first word is read.
enum class Second : unsigned char {
  Required,  // must match; otherwise the expression fallback from that token
  Optional,  // skipped when it matches; the form never falls back
  None,      // no second word: the argument run starts after the first word
};

// What a matched form builds.
enum class Shape : unsigned char {
  Domain,  // Domain on Other(module) with the verb and the argument run
  Stop,    // Stop; nothing more is read
};

struct WordForm {
  std::string_view first;
  Second rule;
  std::string_view second;
  // Required after the second word when not empty; a mismatch falls back
  // from the token after the second word.
  std::string_view third;
  Shape shape;
  std::string_view module;
  std::string_view verb;
};

// Every row of one first word sits next to the others, so the rows of a word
// are one run of the table and a word gets one dispatch entry.
template <std::size_t N>
constexpr bool first_words_grouped(const std::array<WordForm, N>& forms) {
  for (std::size_t i = 1; i < N; ++i) {
    if (forms[i].first == forms[i - 1].first) continue;
    for (std::size_t j = 0; j + 1 < i; ++j)
      if (forms[j].first == forms[i].first) return false;
  }
  return true;
}

template <std::size_t N>
constexpr std::size_t count_first_words(const std::array<WordForm, N>& forms) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < N; ++i)
    if (i == 0 || forms[i].first != forms[i - 1].first) ++n;
  return n;
}

// Reads the form of the first word at the cursor from `forms` (the rows of
// that word are tried in table order).
inline PResult<ast::Statement> read_word_form(Parser& p, const ast::Span& s,
                                              std::span<const WordForm> forms) {
  const std::string_view first = p.cur().text;
  std::size_t i = 0;
  while (i < forms.size() && forms[i].first != first) ++i;
  p.advance();
  const std::string_view w = p.word();
  const WordForm* hit = nullptr;
  for (; i < forms.size() && forms[i].first == first && !hit; ++i) {
    const WordForm& f = forms[i];
    switch (f.rule) {
      case Second::None: hit = &f; break;
      case Second::Optional:
        if (w == f.second) p.advance();
        hit = &f;
        break;
      case Second::Required:
        if (!w.empty() && w == f.second) {
          p.advance();
          hit = &f;
        }
        break;
    }
  }
  if (!hit) return expression_fallback(p, s);
  if (!hit->third.empty()) {
    if (p.word() != hit->third) return expression_fallback(p, s);
    p.advance();
  }
  if (hit->shape == Shape::Stop) return ast::Statement{ast::StopStmt{}, s};
  auto args = p.parse_action_args_named();
  if (!args) return std::unexpected(std::move(args.error()));
  return domain_statement(ast::domain::Other{std::string(hit->module)}, std::string(hit->verb),
                          std::move(args->first), std::move(args->second), s);
}

template <const auto& Forms>
PResult<ast::Statement> word_form_arm(Parser& p, const ast::Span& s) {
  return read_word_form(p, s, Forms);
}

// One dispatch entry per first word of the table, in table order.
template <const auto& Forms>
constexpr auto word_form_entries() {
  static_assert(first_words_grouped(Forms), "rows of one first word must be adjacent");
  std::array<PhraseStmtEntry, count_first_words(Forms)> out{};
  std::size_t n = 0;
  for (std::size_t i = 0; i < Forms.size(); ++i)
    if (i == 0 || Forms[i].first != Forms[i - 1].first)
      out[n++] = PhraseStmtEntry{Forms[i].first, &word_form_arm<Forms>};
  return out;
}

// The table's entries followed by those of the irregular arms.
template <std::size_t A, std::size_t B>
constexpr std::array<PhraseStmtEntry, A + B> join_entries(const std::array<PhraseStmtEntry, A>& a,
                                                          const std::array<PhraseStmtEntry, B>& b) {
  std::array<PhraseStmtEntry, A + B> out{};
  for (std::size_t i = 0; i < A; ++i) out[i] = a[i];
  for (std::size_t i = 0; i < B; ++i) out[A + i] = b[i];
  return out;
}

}  // namespace qorv::parser::word_forms
