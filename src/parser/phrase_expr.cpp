// The phrase-matching frame: rows compiled once into an immutable table
// keyed by the lower-cased first word, and the matcher that walks a row.
#include "parser/phrase_expr.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "parser/parser.h"

namespace qorv::parser {
namespace {

using lexer::TokenKind;

enum class Op : std::uint8_t { Word, Group, Arg, ArgUnlessClose, ArgUnlessLineEnd, Discard, CanStart };

struct Step {
  Op op;
  bool exact = false;
  std::uint8_t arg = 0;
  std::uint16_t end = 0;  // Group: index of the step after the group
  std::string_view word;
};

enum class ArgFill : std::uint8_t { Slot, EmptyText, Null };

struct ArgRef {
  ArgFill fill = ArgFill::Slot;
  std::uint8_t slot = 0;
  std::optional<ArgFill> fallback;  // when the slot is absent
};

struct CompiledRow {
  std::string_view first;
  bool first_exact = false;
  bool always = false;
  int rank = 0;
  std::string_view result;
  PhraseBuilder build = nullptr;
  std::vector<Step> steps;
  std::vector<ArgRef> args;
};

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

bool listed(std::string_view list, std::string_view w) {
  std::size_t i = 0;
  while (i < list.size()) {
    while (i < list.size() && list[i] == ' ') ++i;
    std::size_t j = list.find(' ', i);
    if (j == std::string_view::npos) j = list.size();
    if (j > i && list.substr(i, j - i) == w) return true;
    i = j;
  }
  return false;
}

std::uint8_t slot_of(char c) { return static_cast<std::uint8_t>(c - 'A'); }

// Splits a form into words, brackets and argument marks.
std::vector<std::string_view> split_form(std::string_view form) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < form.size()) {
    char c = form[i];
    if (c == ' ') {
      ++i;
    } else if (c == '[' || c == ']') {
      out.push_back(form.substr(i, 1));
      ++i;
    } else {
      std::size_t j = i;
      while (j < form.size() && form[j] != ' ' && form[j] != '[' && form[j] != ']') ++j;
      out.push_back(form.substr(i, j - i));
      i = j;
    }
  }
  return out;
}

CompiledRow compile(const PhraseRow& row) {
  CompiledRow c;
  c.always = row.always;
  c.rank = row.rank;
  c.result = row.result;
  c.build = row.build;
  auto parts = split_form(row.form);
  c.first = parts.front();
  c.first_exact = listed(row.exact, c.first);
  std::vector<std::size_t> open;
  for (std::size_t i = 1; i < parts.size(); ++i) {
    std::string_view p = parts[i];
    Step s{Op::Word, false, 0, 0, {}};
    if (p == "[") {
      s.op = Op::Group;
      open.push_back(c.steps.size());
    } else if (p == "]") {
      c.steps[open.back()].end = static_cast<std::uint16_t>(c.steps.size());
      open.pop_back();
      continue;
    } else if (p == "?") {
      s.op = Op::CanStart;
    } else if (p.size() >= 2 && p[0] == '~') {
      s.op = Op::Discard;
      s.arg = slot_of(p[1]);
    } else if (p.size() == 1 && p[0] >= 'A' && p[0] <= 'D') {
      s.op = Op::Arg;
      s.arg = slot_of(p[0]);
    } else if (p.size() > 2 && p[1] == '@' && p[0] >= 'A' && p[0] <= 'D') {
      s.op = p.substr(2) == "close" ? Op::ArgUnlessClose : Op::ArgUnlessLineEnd;
      s.arg = slot_of(p[0]);
    } else {
      s.word = p;
      s.exact = listed(row.exact, p);
    }
    c.steps.push_back(s);
  }
  auto fill_of = [](std::string_view v) { return v == "null" ? ArgFill::Null : ArgFill::EmptyText; };
  for (std::string_view a : split_form(row.args)) {
    ArgRef r;
    if (a == "\"\"" || a == "null") {
      r.fill = fill_of(a);
    } else {
      r.slot = slot_of(a[0]);
      if (a.size() > 2 && a[1] == '|') r.fallback = fill_of(a.substr(2));
    }
    c.args.push_back(r);
  }
  return c;
}

struct StringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

struct PhraseTable {
  std::unordered_map<std::string, std::vector<CompiledRow>, StringHash, std::equal_to<>> by_first;
  std::size_t max_first = 0;
};

PhraseTable build_table() {
  PhraseTable t;
  auto add = [&t](std::span<const PhraseRow> rows) {
    for (const PhraseRow& row : rows) {
      CompiledRow c = compile(row);
      std::string key;
      for (char ch : c.first) key += lower(ch);
      t.max_first = std::max(t.max_first, key.size());
      t.by_first[key].push_back(std::move(c));
    }
  };
#define QORV_PHRASE_ROWS(fn) add(fn());
#include "parser/phrase_tables.def"
#undef QORV_PHRASE_ROWS
  for (auto& [key, rows] : t.by_first)
    std::stable_sort(rows.begin(), rows.end(),
                     [](const CompiledRow& a, const CompiledRow& b) { return a.rank < b.rank; });
  return t;
}

// Built on first use and never changed afterwards.
const PhraseTable& phrase_table() {
  static const PhraseTable table = build_table();
  return table;
}

bool can_start_expression(TokenKind k) {
  switch (k) {
    case TokenKind::StringLit:
    case TokenKind::IntLit:
    case TokenKind::FloatLit:
    case TokenKind::DurationLit:
    case TokenKind::LParen:
    case TokenKind::LBrace:
    case TokenKind::LBracket:
    case TokenKind::Identifier:
    case TokenKind::True:
    case TokenKind::False: return true;
    default: return false;
  }
}

bool closes(TokenKind k) {
  switch (k) {
    case TokenKind::Comma:
    case TokenKind::RParen:
    case TokenKind::RBrace:
    case TokenKind::RBracket:
    case TokenKind::Newline:
    case TokenKind::Eof:
    case TokenKind::End: return true;
    default: return false;
  }
}

bool ends_line(TokenKind k) {
  return k == TokenKind::Newline || k == TokenKind::Eof || k == TokenKind::End;
}

bool word_matches(const Step& s, std::string_view w) {
  return s.exact ? w == s.word : equal_ignoring_case(w, s.word);
}

enum class Outcome { Taken, Untaken, GateFailed };

}  // namespace

PResult<std::optional<ast::Expr>> Parser::parse_phrase_expr(std::string_view first,
                                                            const ast::Span& lead) {
  const PhraseTable& table = phrase_table();
  if (first.size() > table.max_first) return std::nullopt;
  char buf[64];
  for (std::size_t i = 0; i < first.size(); ++i) buf[i] = lower(first[i]);
  auto it = table.by_first.find(std::string_view(buf, first.size()));
  if (it == table.by_first.end()) return std::nullopt;

  for (const CompiledRow& row : it->second) {
    if (row.first_exact && first != row.first) continue;
    PhraseArgs args;
    Outcome outcome = Outcome::Taken;
    for (std::size_t i = 0; i < row.steps.size() && outcome == Outcome::Taken;) {
      const Step& s = row.steps[i];
      switch (s.op) {
        case Op::Word:
          if (!word_matches(s, word())) {
            outcome = Outcome::Untaken;
            break;
          }
          advance();
          ++i;
          break;
        case Op::Group:
          // Entered when its first word is the current word.
          i = (i + 1 < s.end && row.steps[i + 1].op == Op::Word &&
               word_matches(row.steps[i + 1], word()))
                  ? i + 1
                  : s.end;
          break;
        case Op::CanStart:
          if (!can_start_expression(kind())) outcome = Outcome::GateFailed;
          ++i;
          break;
        case Op::Discard: {
          (void)parse_expr();
          ++i;
          break;
        }
        case Op::ArgUnlessClose:
        case Op::ArgUnlessLineEnd:
          if (s.op == Op::ArgUnlessClose ? closes(kind()) : ends_line(kind())) {
            ++i;
            break;
          }
          [[fallthrough]];
        case Op::Arg: {
          auto e = parse_expr();
          if (!e) return std::unexpected(std::move(e.error()));
          args[s.arg] = std::move(*e);
          ++i;
          break;
        }
      }
    }
    if (outcome == Outcome::Taken) {
      if (row.build) return row.build(lead, args);
      std::vector<ast::Expr> call_args;
      call_args.reserve(row.args.size());
      for (const ArgRef& a : row.args) {
        std::optional<ArgFill> fill = a.fill;
        if (a.fill == ArgFill::Slot) {
          if (args[a.slot]) {
            call_args.push_back(std::move(*args[a.slot]));
            continue;
          }
          fill = a.fallback;
        }
        if (fill == ArgFill::EmptyText) call_args.push_back(ast::Expr::string("", lead));
        else if (fill == ArgFill::Null) call_args.push_back(ast::Expr::identifier("null", lead));
      }
      return ast::Expr::call(std::string(row.result), std::move(call_args), lead);
    }
    if (row.always && outcome != Outcome::GateFailed) break;
  }
  return std::nullopt;
}

}  // namespace qorv::parser
