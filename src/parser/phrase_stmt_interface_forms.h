#pragma once
// Phrase statements written as data. Each row of a form table is one form:
// the first word, up to two words after it, the shape built, the module text
// and where the verb comes from. One matcher reads every table; the
// interface and build families keep their forms this way.
#include <array>
#include <cstddef>
#include <span>
#include <string_view>
#include <utility>

#include "parser/phrase_stmt.h"

namespace qorv::parser::interface_forms {

// What the phrase becomes.
enum class Shape : unsigned char {
  Domain,  // Domain on module Other(module); arguments: the argument run
  Nerith,  // agent phrase with verb Custom(verb); arguments: the argument run
  Call,    // expression statement: call module(expr) of one full expression
};

// Where the verb text comes from.
enum class VerbFrom : unsigned char {
  Fixed,   // the row's verb
  Second,  // the word matched after the first word
  First,   // the first word as written
};

// How a word after the first word is read.
enum class Need : unsigned char {
  None,      // no word here
  Required,  // must follow, else the expression fallback from where the cursor stands
  Choice,    // selects the row when written on the same line; else the next row is tried
  Optional,  // consumed when written (on the same line where the phrase could end
             // without it); the form goes on either way
};

struct Step {
  Need need = Need::None;
  std::string_view words{};  // alternatives, blank-separated, as token_as_word gives them
  bool insert = false;       // the word written becomes an identifier argument in front
};

struct Form {
  std::string_view first;
  Step second;
  Step third;
  Shape shape;
  std::string_view module;  // module text, or the builtin's name for Call
  VerbFrom verb_from;
  std::string_view verb;  // for VerbFrom::Fixed
};

constexpr Step req(std::string_view w) { return {Need::Required, w, false}; }
constexpr Step req_in(std::string_view w) { return {Need::Required, w, true}; }
constexpr Step choice(std::string_view w) { return {Need::Choice, w, false}; }
constexpr Step choice_in(std::string_view w) { return {Need::Choice, w, true}; }
constexpr Step opt(std::string_view w) { return {Need::Optional, w, false}; }
constexpr Step opt_in(std::string_view w) { return {Need::Optional, w, true}; }
inline constexpr Step none{};

// The rows of one first word, in table order: the first row whose second
// step accepts the word at the cursor is the form; no such row gives the
// expression fallback from the token after the first word.
PResult<ast::Statement> run_forms(Parser& p, const ast::Span& stmt_span, std::span<const Form> rows);

// A table is well formed when each first word's rows stand together, first
// words are 2 to 12 bytes long but not 11 (the dispatch relies on it), only
// a group's last row may match without a word written, a verb taken from
// the second word comes from a word that must be written, and a call
// inserts nothing.
template <std::size_t N>
constexpr bool well_formed(const std::array<Form, N>& t) {
  for (std::size_t i = 0; i < N; ++i) {
    const Form& f = t[i];
    const std::size_t len = f.first.size();
    if (len < 2 || len > 12 || len == 11) return false;
    const bool last_of_group = i + 1 == N || t[i + 1].first != f.first;
    for (std::size_t j = i + 1; j < N; ++j)
      if (t[j].first == f.first && t[j - 1].first != f.first) return false;
    const Need n = f.second.need;
    if ((n == Need::None || n == Need::Optional) && !last_of_group) return false;
    if (f.verb_from == VerbFrom::Second && (n == Need::None || n == Need::Optional)) return false;
    if (f.shape == Shape::Call && (f.second.insert || f.third.insert)) return false;
  }
  return true;
}

template <std::size_t N>
constexpr std::size_t group_count(const std::array<Form, N>& t) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < N; ++i)
    if (i == 0 || t[i].first != t[i - 1].first) ++n;
  return n;
}

// The dispatch entries of a table: one per first word, whose arm runs that
// word's rows. Arms are plain functions, one instance per first word.
template <const auto& Table>
struct FormTable {
  static_assert(well_formed(Table), "form table is not well formed");
  static constexpr std::size_t kGroups = group_count(Table);
  static constexpr std::array<std::size_t, kGroups + 1> kStart = [] {
    std::array<std::size_t, kGroups + 1> s{};
    std::size_t g = 0;
    for (std::size_t i = 0; i < Table.size(); ++i)
      if (i == 0 || Table[i].first != Table[i - 1].first) s[g++] = i;
    s[kGroups] = Table.size();
    return s;
  }();

  template <std::size_t G>
  static PResult<ast::Statement> arm(Parser& p, const ast::Span& s) {
    return run_forms(p, s, std::span<const Form>(Table.data() + kStart[G], kStart[G + 1] - kStart[G]));
  }

  template <std::size_t... G>
  static constexpr std::array<PhraseStmtEntry, kGroups> make(std::index_sequence<G...>) {
    return {PhraseStmtEntry{Table[kStart[G]].first, &arm<G>}...};
  }
  static constexpr std::array<PhraseStmtEntry, kGroups> kEntries =
      make(std::make_index_sequence<kGroups>{});
};

}  // namespace qorv::parser::interface_forms
