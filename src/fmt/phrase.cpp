#include "fmt/phrase.h"

#include <string>
#include <vector>

#include "ast/same.h"
#include "lexer/lexer.h"
#include "parser/parser.h"
#include "parser/phrase_stmt.h"
#include "parser/phrase_stmt_forms.h"

namespace qorv::fmt::detail {
namespace {

struct Spelling {
  std::string_view module;
  std::string_view verb;
  std::string_view phrase;
};

// Phrases read by the parser's own arms rather than its phrase tables.
constexpr Spelling kSpellings[] = {
    {"locale", "set", "set locale"},
    {"cloud", "region", "set cloud region"},
    {"logger", "rolling_file", "rotate log"},
    {"ffi", "C", "use c"},
    {"ffi", "C++", "use cpp"},
    {"ffi", "WinAPI", "use winapi"},
    {"ffi", "POSIX", "use posix"},
    {"ffi", "Objective-C", "use objc"},
    {"ffi", "COM", "use com"},
    {"rust", "macro_hook", "use rust macro"},
    {"rust", "unsafe_escape_hatch", "use rust unsafe"},
    {"rust", "use", "use rust crate"},  // any other word after `use rust`
};

namespace forms = parser::forms;

std::string_view first_alternative(std::string_view words) { return words.substr(0, words.find('|')); }

const std::string* identifier_text(const ast::Expr& e) {
  const auto* id = std::get_if<ast::Identifier>(&e.kind);
  return id ? &id->name : nullptr;
}

// The words of a table row that reads back as `d`, the arguments the row puts
// in front taken from d's own, or false when the row cannot make it. With
// `optional_words` the row's optional words are written too, for arguments
// that would otherwise be read as one of them.
bool spell_row(const forms::Form& f, const ast::DomainAction& d, std::string& words,
               std::size_t& used, bool optional_words) {
  const auto& args = d.positional_args;
  used = 0;
  words = f.first;
  if (!f.front.empty()) {
    const std::string* id = args.empty() ? nullptr : identifier_text(args[0]);
    if (!id || *id != f.front) return false;
    used = 1;
  }
  for (std::size_t i = 0; i < f.steps.count; ++i) {
    const forms::Step& st = f.steps.step[i];
    std::string_view w;
    if (st.insert) {
      const std::string* id = used < args.size() ? identifier_text(args[used]) : nullptr;
      if (id && forms::among(st.words, *id)) {
        w = *id;
        ++used;
      } else if (st.level == 0) {
        return false;
      }
    } else if (i == 0 && f.verb.from == forms::VerbFrom::Second) {
      if (!forms::among(st.words, d.verb)) return false;
      w = d.verb;
    } else if (st.level == 0 || optional_words) {
      w = first_alternative(st.words);
    }
    if (w.empty()) continue;
    words += ' ';
    words += w;
  }
  switch (f.verb.from) {
    case forms::VerbFrom::Fixed: return f.verb.text == d.verb;
    case forms::VerbFrom::First: return f.first == d.verb;
    case forms::VerbFrom::Second: return true;
  }
  return false;
}

// Every row of the phrase tables.
template <class F>
void for_each_row(F&& f) {
#define QORV_PHRASE_STMTS(fn) \
  for (const forms::Form& row : forms::fn##_forms()) f(row);
#include "parser/phrase_stmt_tables.def"
#undef QORV_PHRASE_STMTS
}

}  // namespace

bool reads_back(std::string_view text, const ast::Statement& st) {
  auto tokens = lexer::lex(text);
  if (!tokens || tokens->empty()) return false;
  parser::Parser p(std::move(*tokens));
  auto got = p.parse_statement();
  return got && p.at_end() && ast::same_statement(*got, st);
}

bool write_phrase_domain(Writer& w, const ast::DomainAction& d) {
  const auto* other = std::get_if<ast::domain::Other>(&d.module);
  if (!other) return false;
  std::string& out = w.out();
  const std::size_t at = out.size();
  const ast::Statement as_statement{d, {}};
  for (const Spelling& s : kSpellings) {
    if (s.module != other->text || s.verb != d.verb) continue;
    out += s.phrase;
    w.argument_run(d.positional_args, true);
    if (d.named_args.empty() && reads_back(std::string_view(out).substr(at), as_statement)) {
      out += '\n';
      return true;
    }
    out.resize(at);
  }
  if (!d.named_args.empty()) return false;
  bool done = false;
  for_each_row([&](const forms::Form& row) {
    if (done || row.shape != forms::Shape::Domain || row.module != other->text) return;
    for (bool optional_words : {false, true}) {
      std::string words;
      std::size_t used = 0;
      if (!spell_row(row, d, words, used, optional_words)) return;
      out += words;
      const std::vector<ast::Expr> rest(d.positional_args.begin() + static_cast<std::ptrdiff_t>(used),
                                        d.positional_args.end());
      w.argument_run(rest, true);
      if (reads_back(std::string_view(out).substr(at), as_statement)) {
        out += '\n';
        done = true;
        return;
      }
      out.resize(at);
    }
  });
  return done;
}

void write_expression_statement(Writer& w, const ast::Expr& e) {
  std::string& out = w.out();
  const std::size_t at = out.size();
  w.expr(e);
  const std::string_view text = std::string_view(out).substr(at);
  bool lead = false;
  // A minus would subtract from the statement before, and a parenthesis
  // after a name on the line before would call it.
  if (text.front() == '-' || text.front() == '(') lead = true;
  const std::string_view word = first_word(text);
  if (!lead && !word.empty() && (word.front() < '0' || word.front() > '9')) {
    if (auto k = lexer::keyword(word)) {
      lead = *k != lexer::TokenKind::True && *k != lexer::TokenKind::False &&
             *k != lexer::TokenKind::Not;
      if (*k == lexer::TokenKind::Each) {
        // `for each` would start a loop: the word goes in parentheses too.
        out.insert(at, "for (");
        out += ')';
        return;
      }
    } else if (parser::find_phrase_stmt_arm(word)) {
      // print(x) reads back through its phrase as the same call.
      const auto* call = std::get_if<ast::FunctionCall>(&e.kind);
      const bool plain_print = call && call->name == "print" && call->args.size() <= 1 &&
                               text.size() > 5 && text[5] == '(';
      lead = !plain_print;
    }
  }
  if (lead) out.insert(at, "for ");
}

}  // namespace qorv::fmt::detail
