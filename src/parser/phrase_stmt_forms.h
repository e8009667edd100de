#pragma once
// Phrase statements as data: one row per form, read by one matcher.
//
// A row is the first word, the words after it written as the phrase is
// written, the shape of the statement built and its fixed texts:
//
//   word       a word that must follow (compared with the token's word, so
//              the type keywords read "Text" and "Number", crash reads "stop")
//   a|b|c      one of these words
//   [word]     an optional word: taken when it is there, skipped otherwise
//   [a [b]]    b is tried only when a was taken
//   +word      the word written becomes an identifier argument in front
//
// The words before a row's first optional word are its key. The keys of one
// first word's rows form a little trie: the matcher consumes each word that
// continues some key and stops at the first word that continues none; the
// first row whose key ends exactly there is the form, and none is the
// expression fallback from the cursor. The form's remaining words are then
// read in order; a missing required word falls back from the cursor too.
// A row with an empty key therefore catches every other continuation.
#include <array>
#include <cstddef>
#include <span>
#include <string_view>
#include <utility>

#include "parser/phrase_stmt.h"

namespace qorv::parser::forms {

enum class Shape : unsigned char {
  Domain,     // Domain on Other(module), verb; the argument run
  Agent,      // Nerith, verb Custom(verb); the argument run
  Summarize,  // Nerith, verb Summarize; the argument run
  CallExpr,   // call verb(one full expression)
  CallValue,  // call verb(one primary expression)
  Break,      // Break; nothing more read
  Stop,       // Stop; nothing more read
};

enum class VerbFrom : unsigned char {
  Fixed,   // the row's text
  First,   // the first word
  Second,  // the word matched right after the first word
};

struct Verb {
  VerbFrom from = VerbFrom::Fixed;
  std::string_view text{};
  // Implicit, so that rows write a fixed verb as a plain text.
  constexpr Verb(const char* fixed) : text(fixed) {}
  constexpr explicit Verb(VerbFrom f) : from(f) {}
};
inline constexpr Verb first_word{VerbFrom::First};
inline constexpr Verb second_word{VerbFrom::Second};

// Where a word the phrase can do without may stand: anywhere, or only on the
// phrase's line (on the next line it starts the next statement).
enum class SpareWords : unsigned char { Anywhere, PhraseLine };

struct Step {
  std::string_view words{};  // alternatives separated by '|'
  unsigned char level = 0;   // 0 required, 1 optional, 2 optional inside the one before
  bool insert = false;
};

inline constexpr std::size_t kMaxSteps = 4;

struct Steps {
  std::array<Step, kMaxSteps> step{};
  unsigned char count = 0;
  unsigned char key = 0;  // leading required words
  bool ok = true;         // the form text is well written
};

constexpr Steps parse_steps(std::string_view text) {
  Steps out;
  int level = 0;
  std::size_t i = 0;
  auto bad = [&out] {
    out.ok = false;
    return out;
  };
  while (i < text.size()) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < text.size() && text[j] != ' ') ++j;
    std::string_view tok = text.substr(i, j - i);
    i = j;
    int opens = 0;
    for (; !tok.empty() && tok.front() == '['; tok.remove_prefix(1)) ++opens;
    int closes = 0;
    for (; !tok.empty() && tok.back() == ']'; tok.remove_suffix(1)) ++closes;
    // A bracket holds one word, and at most one nested bracket after it.
    if (level > 0 && opens == 0) return bad();
    level += opens;
    Step st{};
    if (!tok.empty() && tok.front() == '+') {
      st.insert = true;
      tok.remove_prefix(1);
    }
    if (tok.empty() || tok.front() == '|' || tok.back() == '|' ||
        tok.find("||") != std::string_view::npos || tok.find_first_of("[]+") != std::string_view::npos)
      return bad();
    if (level > 2 || out.count == kMaxSteps) return bad();
    if (level == 2 && (out.count == 0 || out.step[out.count - 1].level == 0)) return bad();
    st.words = tok;
    st.level = static_cast<unsigned char>(level);
    out.step[out.count++] = st;
    level -= closes;
    if (level < 0) return bad();
  }
  if (level != 0) return bad();
  while (out.key < out.count && out.step[out.key].level == 0) ++out.key;
  return out;
}

struct Form {
  std::string_view first;
  Steps steps;
  Shape shape;
  std::string_view module;  // module text of a Domain row
  Verb verb;                // verb, agent verb text or builtin name
  std::string_view front;   // fixed identifier put in front of the run's arguments

  constexpr Form(std::string_view first_word, std::string_view form, Shape s,
                 std::string_view module_text, Verb v, std::string_view front_word = {})
      : first(first_word),
        steps(parse_steps(form)),
        shape(s),
        module(module_text),
        verb(v),
        front(front_word) {}
};

// With the cursor on the first word: consume it, match `rows` (the rows of
// that word), build the form or fall back to the expression from the cursor.
PResult<ast::Statement> run_forms(Parser& p, const ast::Span& s, std::span<const Form> rows,
                                  SpareWords spare);
// The same with the first word already consumed.
PResult<ast::Statement> continue_forms(Parser& p, const ast::Span& s, std::span<const Form> rows,
                                       SpareWords spare);

// Compile-time checks of a table.

constexpr bool among(std::string_view alternatives, std::string_view w) {
  if (w.empty()) return false;
  for (;;) {
    const std::size_t bar = alternatives.find('|');
    if (alternatives.substr(0, bar) == w) return true;
    if (bar == std::string_view::npos) return false;
    alternatives.remove_prefix(bar + 1);
  }
}

constexpr bool overlap(std::string_view a, std::string_view b) {
  for (;;) {
    const std::size_t bar = a.find('|');
    if (among(b, a.substr(0, bar))) return true;
    if (bar == std::string_view::npos) return false;
    a.remove_prefix(bar + 1);
  }
}

// Every form text is well written; first words are 2 to 12 bytes long but
// not 11 (the dispatch relies on it).
template <std::size_t N>
constexpr bool forms_written_well(const std::array<Form, N>& t) {
  for (const Form& f : t) {
    if (!f.steps.ok) return false;
    if (f.first.size() < 2 || f.first.size() > 12 || f.first.size() == 11) return false;
  }
  return true;
}

// The rows of one first word stand together, so each word is one group.
template <std::size_t N>
constexpr bool first_words_grouped(const std::array<Form, N>& t) {
  for (std::size_t i = 1; i < N; ++i) {
    if (t[i].first == t[i - 1].first) continue;
    for (std::size_t j = 0; j + 1 < i; ++j)
      if (t[j].first == t[i].first) return false;
  }
  return true;
}

// A verb taken from the second word needs a word that must be written; a
// call, Break or Stop puts no identifier in front.
template <std::size_t N>
constexpr bool shapes_consistent(const std::array<Form, N>& t) {
  for (const Form& f : t) {
    if (f.verb.from == VerbFrom::Second && f.steps.key == 0) return false;
    const bool run = f.shape == Shape::Domain || f.shape == Shape::Agent ||
                     f.shape == Shape::Summarize;
    if (run) continue;
    if (!f.front.empty()) return false;
    for (std::size_t k = 0; k < f.steps.count; ++k)
      if (f.steps.step[k].insert) return false;
  }
  return true;
}

// No row is shadowed by an earlier row of its word with the same key.
template <std::size_t N>
constexpr bool rows_reachable(const std::array<Form, N>& t) {
  for (std::size_t j = 0; j < N; ++j) {
    for (std::size_t i = 0; i < j; ++i) {
      if (t[i].first != t[j].first || t[i].steps.key != t[j].steps.key) continue;
      bool same = true;
      for (std::size_t k = 0; k < t[i].steps.key && same; ++k)
        same = overlap(t[i].steps.step[k].words, t[j].steps.step[k].words);
      if (same) return false;
    }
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

// The rows of each family, for writers that spell a statement back as the
// phrase it was read from.
#define QORV_PHRASE_STMTS(fn) std::span<const Form> fn##_forms();
#include "parser/phrase_stmt_tables.def"
#undef QORV_PHRASE_STMTS

inline constexpr std::array<PhraseStmtEntry, 0> kNoIrregular{};

// A table of rows and its dispatch entries: one arm per first word (a plain
// function instance that runs that word's rows), or the irregular arm given
// for the word.
template <const auto& Table, SpareWords Spare = SpareWords::Anywhere>
struct FormTable {
  static_assert(forms_written_well(Table), "a form text or first word is not well written");
  static_assert(first_words_grouped(Table), "rows of one first word must stand together");
  static_assert(shapes_consistent(Table), "a row's verb or inserted words do not fit its shape");
  static_assert(rows_reachable(Table), "a row is shadowed by an earlier row with the same words");

  static constexpr std::size_t kGroups = group_count(Table);
  static constexpr std::array<std::size_t, kGroups + 1> kStart = [] {
    std::array<std::size_t, kGroups + 1> s{};
    std::size_t g = 0;
    for (std::size_t i = 0; i < Table.size(); ++i)
      if (i == 0 || Table[i].first != Table[i - 1].first) s[g++] = i;
    s[kGroups] = Table.size();
    return s;
  }();

  static constexpr std::span<const Form> group(std::size_t g) {
    return {Table.data() + kStart[g], kStart[g + 1] - kStart[g]};
  }
  static constexpr std::span<const Form> rows_of(std::string_view first) {
    for (std::size_t g = 0; g < kGroups; ++g)
      if (Table[kStart[g]].first == first) return group(g);
    return {};
  }

  static PResult<ast::Statement> run(Parser& p, const ast::Span& s, std::span<const Form> rows) {
    return run_forms(p, s, rows, Spare);
  }
  static PResult<ast::Statement> resume(Parser& p, const ast::Span& s, std::span<const Form> rows) {
    return continue_forms(p, s, rows, Spare);
  }

  template <std::size_t G>
  static PResult<ast::Statement> run_group(Parser& p, const ast::Span& s) {
    return run_forms(p, s, group(G), Spare);
  }

  template <std::size_t M>
  static constexpr bool irregular(const std::array<PhraseStmtEntry, M>& arms, std::string_view w) {
    for (const PhraseStmtEntry& e : arms)
      if (e.first_word == w) return true;
    return false;
  }

  template <const auto& Irregular, std::size_t... G>
  static constexpr auto make(std::index_sequence<G...>) {
    constexpr std::size_t own = ((irregular(Irregular, Table[kStart[G]].first) ? 0 : 1) + ... + 0);
    constexpr std::array<PhraseStmtEntry, kGroups> table_arms{
        PhraseStmtEntry{Table[kStart[G]].first, &arm_of<&run_group<G>>}...};
    std::array<PhraseStmtEntry, own + Irregular.size()> out{};
    std::size_t n = 0;
    for (const PhraseStmtEntry& e : table_arms)
      if (!irregular(Irregular, e.first_word)) out[n++] = e;
    for (const PhraseStmtEntry& e : Irregular) out[n++] = e;
    return out;
  }

  // The dispatch entries, with the irregular arms of `Irregular` (an array
  // of PhraseStmtEntry) in place of the table's for their words.
  template <const auto& Irregular>
  static constexpr auto entries() {
    return make<Irregular>(std::make_index_sequence<kGroups>{});
  }
  static constexpr auto entries() {
    return make<kNoIrregular>(std::make_index_sequence<kGroups>{});
  }
};

}  // namespace qorv::parser::forms
