// The phrase-matching frame: rows found by their lower-cased first word and
// compiled when first needed, and the matcher that walks a row.
#include "parser/phrase_expr.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "parser/parser.h"
#include "support/ascii.h"

namespace qorv::parser {
namespace {

using lexer::TokenKind;

enum class Op : std::uint8_t {
  Word,
  Group,
  Arg,
  ArgUnlessClose,
  ArgUnlessLineEnd,
  ArgBeforeOr,
  Discard,
  CanStart,
  HasWord
};

struct Step {
  Op op;
  bool exact = false;
  std::uint8_t arg = 0;
  std::uint16_t end = 0;  // Group: index of the step after the group
  std::string_view word;

  bool operator==(const Step&) const = default;
};

enum class ArgFill : std::uint8_t { Slot, Text, Null };

struct ArgRef {
  ArgFill fill = ArgFill::Slot;
  std::uint8_t slot = 0;
  std::optional<ArgFill> fallback;  // when the slot is absent
  std::string_view text;            // the inserted text of a Text fill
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

constexpr auto lower = support::ascii_lower;
constexpr auto equal_ignoring_case = support::ascii_iequal;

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

// Hands each word, bracket and argument mark of a form to `fn`, in order:
// no list of parts is built per row.
template <class Fn>
void for_each_part(std::string_view form, Fn&& fn) {
  std::size_t i = 0;
  while (i < form.size()) {
    char c = form[i];
    if (c == ' ') {
      ++i;
    } else if (c == '[' || c == ']') {
      fn(form.substr(i, 1));
      ++i;
    } else {
      std::size_t j = i;
      while (j < form.size() && form[j] != ' ' && form[j] != '[' && form[j] != ']') ++j;
      fn(form.substr(i, j - i));
      i = j;
    }
  }
}

std::size_t count_parts(std::string_view form) {
  std::size_t n = 0;
  for_each_part(form, [&n](std::string_view) { ++n; });
  return n;
}

CompiledRow compile(const PhraseRow& row) {
  CompiledRow c;
  c.always = row.always;
  c.rank = row.rank;
  c.result = row.result;
  c.build = row.build;
  c.steps.reserve(count_parts(row.form));
  std::array<std::size_t, 8> open{};  // groups nest a level or two
  std::size_t depth = 0;
  bool first = true;
  for_each_part(row.form, [&](std::string_view p) {
    if (first) {
      c.first = p;
      c.first_exact = listed(row.exact, p);
      first = false;
      return;
    }
    Step s{Op::Word, false, 0, 0, {}};
    if (p == "[") {
      s.op = Op::Group;
      open.at(depth++) = c.steps.size();
    } else if (p == "]") {
      c.steps[open.at(--depth)].end = static_cast<std::uint16_t>(c.steps.size());
      return;
    } else if (p == "?") {
      s.op = Op::CanStart;
    } else if (p == "?w") {
      s.op = Op::HasWord;
    } else if (p.size() >= 2 && p[0] == '~') {
      s.op = Op::Discard;
      s.arg = slot_of(p[1]);
    } else if (p.size() == 1 && p[0] >= 'A' && p[0] <= 'D') {
      s.op = Op::Arg;
      s.arg = slot_of(p[0]);
    } else if (p.size() > 2 && p[1] == '@' && p[0] >= 'A' && p[0] <= 'D') {
      std::string_view mark = p.substr(2);
      s.op = mark == "close" ? Op::ArgUnlessClose
             : mark == "or"  ? Op::ArgBeforeOr
                             : Op::ArgUnlessLineEnd;
      s.arg = slot_of(p[0]);
    } else {
      s.word = p;
      s.exact = listed(row.exact, p);
    }
    c.steps.push_back(s);
  });
  // `null`, or a quoted text whose quotes are dropped.
  auto fill = [](ArgRef& r, std::string_view v, bool fallback) {
    ArgFill f = v == "null" ? ArgFill::Null : ArgFill::Text;
    if (f == ArgFill::Text && v.size() >= 2) r.text = v.substr(1, v.size() - 2);
    if (fallback) r.fallback = f;
    else r.fill = f;
  };
  c.args.reserve(count_parts(row.args));
  for_each_part(row.args, [&](std::string_view a) {
    ArgRef r;
    if (a.front() == '"' || a == "null") {
      fill(r, a, false);
    } else {
      r.slot = slot_of(a[0]);
      if (a.size() > 2 && a[1] == '|') fill(r, a.substr(2), true);
    }
    c.args.push_back(r);
  });
  return c;
}

// Where a form's first word stands in it: the first of its parts.
struct FirstWord {
  std::size_t at = 0, size = 0;
};
FirstWord first_word_of(std::string_view form) {
  std::size_t i = 0;
  while (i < form.size() && form[i] == ' ') ++i;
  if (i == form.size()) return {i, 0};
  if (form[i] == '[' || form[i] == ']') return {i, 1};
  std::size_t j = i;
  while (j < form.size() && form[j] != ' ' && form[j] != '[' && form[j] != ']') ++j;
  return {i, j - i};
}

// The rows by lower-cased first word, made at the first name a parse asks
// about and never changed afterwards. Most names start no phrase and most
// playbooks hold few phrases: the index only points at the rows where they
// lie, and a first word's rows are compiled the first time a phrase starts
// with it. Built whole, the table took some 30 fresh pages of the heap at
// every start, about as long as the rest of a small playbook's parse.
class PhraseTable {
 public:
  PhraseTable() {
    std::size_t count = 0;
#define QORV_PHRASE_ROWS(fn) count += fn().size();
#include "parser/phrase_tables.def"
#undef QORV_PHRASE_ROWS
    rows_.reserve(count);
    auto add = [this](std::span<const PhraseRow> rows) {
      for (const PhraseRow& row : rows) {
        const FirstWord w = first_word_of(row.form);
        // A first word this long would never be asked for.
        if (w.size == 0 || w.size >= 64) continue;
        rows_.push_back(RowRef{&row, static_cast<std::uint32_t>(rows_.size()), static_cast<std::uint16_t>(w.at),
                               static_cast<std::uint8_t>(w.size)});
      }
    };
#define QORV_PHRASE_ROWS(fn) add(fn());
#include "parser/phrase_tables.def"
#undef QORV_PHRASE_ROWS
    // A first word's rows side by side, by rank, equal ranks in table order.
    std::sort(rows_.begin(), rows_.end(), [](const RowRef& a, const RowRef& b) {
      if (const int c = lowered_compare(a.first(), b.first()); c != 0) return c < 0;
      if (a.row->rank != b.row->rank) return a.row->rank < b.row->rank;
      return a.order < b.order;
    });
    std::size_t groups = 0;
    for (std::size_t i = 0; i < rows_.size(); ++i)
      groups += i == 0 || lowered_compare(rows_[i - 1].first(), rows_[i].first()) != 0;
    groups_ = std::make_unique<Group[]>(groups);
    std::size_t cap = 16;
    while (cap < groups * 2) cap *= 2;
    slots_.assign(cap, 0);
    mask_ = cap - 1;
    std::size_t g = 0;
    for (std::size_t i = 0; i < rows_.size();) {
      std::size_t j = i + 1;
      while (j < rows_.size() && lowered_compare(rows_[i].first(), rows_[j].first()) == 0) ++j;
      Group& group = groups_[g];
      group.first = rows_[i].first();
      group.begin = i;
      group.end = j;
      char key[64];
      const std::string_view lowered = lower_into(group.first, key);
      max_first_ = std::max(max_first_, lowered.size());
      lengths_[static_cast<unsigned char>(lowered.front())] |= std::uint64_t{1} << lowered.size();
      const std::uint32_t b = shape_bit(static_cast<unsigned char>(lowered.front()),
                                        static_cast<unsigned char>(lowered.back()), lowered.size());
      shapes_[b >> 6] |= std::uint64_t{1} << (b & 63);
      std::size_t s = hash(lowered) & mask_;
      while (slots_[s] != 0) s = (s + 1) & mask_;
      slots_[s] = static_cast<std::uint16_t>(g + 1);
      ++g;
      i = j;
    }
  }
  PhraseTable(const PhraseTable&) = delete;
  PhraseTable& operator=(const PhraseTable&) = delete;

  // The rows a phrase may take when it starts with `first`; empty when none.
  std::span<const CompiledRow> rows_starting(std::string_view first) const {
    const Group* g = find(first);
    return g ? compiled(*g) : std::span<const CompiledRow>();
  }
  bool may_start(std::string_view first) const { return find(first) != nullptr; }

 private:
  struct RowRef {
    const PhraseRow* row;
    std::uint32_t order;  // place in the tables, for equal ranks
    std::uint16_t first_at;
    std::uint8_t first_size;
    std::string_view first() const { return row->form.substr(first_at, first_size); }
  };
  struct Group {
    std::string_view first;  // as the first of its rows spells it
    std::size_t begin = 0, end = 0;  // in rows_
    // Compiled once, by whichever parse comes first; a parse that loses the
    // race throws its own copy away.
    mutable std::atomic<const std::vector<CompiledRow>*> compiled{nullptr};
    ~Group() { delete compiled.load(); }
  };

  static int lowered_compare(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
      const auto x = static_cast<unsigned char>(lower(a[i])), y = static_cast<unsigned char>(lower(b[i]));
      if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
  }
  // `s` (at most 64 bytes) lower-cased into `buf`.
  static std::string_view lower_into(std::string_view s, char (&buf)[64]) {
    for (std::size_t i = 0; i < s.size(); ++i) buf[i] = lower(s[i]);
    return {buf, s.size()};
  }
  // Of the word lower-cased, lowered as it is read: a name looked up is
  // not copied first.
  static std::size_t hash(std::string_view s) {
    std::uint64_t h = 14695981039346656037ull;  // FNV-1a
    for (char c : s) {
      h ^= static_cast<unsigned char>(lower(c));
      h *= 1099511628211ull;
    }
    return static_cast<std::size_t>(h ^ (h >> 29));
  }
  // Bit of `shapes_` for a lowered first word.
  static std::uint32_t shape_bit(unsigned char first, unsigned char last, std::size_t size) {
    const std::uint32_t k = std::uint32_t{first} << 16 | std::uint32_t{last} << 8 | static_cast<std::uint32_t>(size);
    return (k * 0x9E3779B1u) >> 20;
  }

  const Group* find(std::string_view first) const {
    if (first.empty() || first.size() > max_first_ || first.size() >= 64) return nullptr;
    const auto head = static_cast<unsigned char>(lower(first.front()));
    if (!(lengths_[head] >> first.size() & 1)) return nullptr;
    const std::uint32_t b = shape_bit(head, static_cast<unsigned char>(lower(first.back())), first.size());
    if (!(shapes_[b >> 6] >> (b & 63) & 1)) return nullptr;
    for (std::size_t s = hash(first) & mask_;; s = (s + 1) & mask_) {
      if (slots_[s] == 0) return nullptr;
      const Group& g = groups_[slots_[s] - 1];
      if (equal_ignoring_case(g.first, first)) return &g;
    }
  }

  std::span<const CompiledRow> compiled(const Group& g) const {
    const std::vector<CompiledRow>* rows = g.compiled.load(std::memory_order_acquire);
    if (rows) return *rows;
    auto made = std::make_unique<std::vector<CompiledRow>>();
    made->reserve(g.end - g.begin);
    for (std::size_t i = g.begin; i < g.end; ++i) made->push_back(compile(*rows_[i].row));
    if (g.compiled.compare_exchange_strong(rows, made.get(), std::memory_order_acq_rel, std::memory_order_acquire))
      return *made.release();
    return *rows;  // another parse compiled them first
  }

  std::vector<RowRef> rows_;
  std::unique_ptr<Group[]> groups_;
  std::vector<std::uint16_t> slots_;  // group + 1 by hash of the lowered first word; 0 empty
  std::size_t mask_ = 0;
  std::size_t max_first_ = 0;
  // Bit n of lengths_[c]: some first word starts with byte c and is n bytes
  // long. Most names in expressions start no phrase; this turns them away
  // before any hashing.
  std::array<std::uint64_t, 256> lengths_{};
  // One bit a (first byte, last byte, length) of a first word, hashed into
  // 4,096: names that pass the test above by a common letter are mostly
  // turned away here, still before any hashing of the whole word.
  std::array<std::uint64_t, 64> shapes_{};
};

const PhraseTable& phrase_table() {
  static const PhraseTable table;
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

bool reads_argument(Op op) {
  return op == Op::Arg || op == Op::ArgUnlessClose || op == Op::ArgUnlessLineEnd ||
         op == Op::ArgBeforeOr || op == Op::Discard;
}

// Leading steps of `row` equal to the first `passed` steps of `prev`.
std::size_t shared_steps(const CompiledRow& prev, std::size_t passed, const CompiledRow& row) {
  std::size_t n = std::min({passed, prev.steps.size(), row.steps.size()});
  std::size_t i = 0;
  while (i < n && prev.steps[i] == row.steps[i]) ++i;
  return i;
}

}  // namespace

bool may_start_phrase(std::string_view first) { return phrase_table().may_start(first); }

PResult<std::optional<ast::Expr>> Parser::parse_phrase_expr(std::string_view first,
                                                            const ast::Span& lead) {
  const std::span<const CompiledRow> rows = phrase_table().rows_starting(first);
  if (rows.empty()) return std::nullopt;
  // Most names that may start a phrase start none where they stand (`path`
  // as an action's word before its target): when every row opens with a
  // word that is not the next one, none is taken, and the walk below, with
  // its argument slots, is not set up at all.
  const bool none_opens = std::ranges::all_of(rows, [&](const CompiledRow& row) {
    if (row.first_exact && first != row.first) return true;
    return !row.steps.empty() && row.steps.front().op == Op::Word && !word_matches(row.steps.front(), word());
  });
  if (none_opens) return std::nullopt;

  // An argument parsed below the `or` level, so a row can use `or` as a word.
  auto parse_before_or = [this]() -> PResult<ast::Expr> {
    if (expr_depth_ >= kMaxNestingDepth) return std::unexpected(too_deep());
    ++expr_depth_;
    auto e = parse_binary(kOrLevel + 1);
    --expr_depth_;
    if (e) child_height_ = std::max(child_height_, height_);
    return e;
  };

  PhraseArgs args;
  const CompiledRow* prev = nullptr;
  std::size_t passed = 0;  // steps of `prev` passed before it failed
  for (const CompiledRow& row : rows) {
    if (row.first_exact && first != row.first) continue;
    // Resume after the steps this row shares with the row that just failed:
    // what that one consumed stays consumed and is not read twice.
    std::size_t i = prev ? shared_steps(*prev, passed, row) : 0;
    std::array<bool, 4> kept{};
    for (std::size_t k = 0; k < i; ++k)
      if (reads_argument(row.steps[k].op)) kept[row.steps[k].arg] = true;
    for (std::size_t a = 0; a < args.size(); ++a)
      if (!kept[a]) args[a].reset();
    Outcome outcome = Outcome::Taken;
    while (i < row.steps.size() && outcome == Outcome::Taken) {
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
        case Op::HasWord:
          if (s.op == Op::CanStart ? !can_start_expression(kind()) : word().empty()) {
            outcome = Outcome::GateFailed;
            break;
          }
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
        case Op::Arg:
        case Op::ArgBeforeOr: {
          auto e = s.op == Op::ArgBeforeOr ? parse_before_or() : parse_expr();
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
        if (fill == ArgFill::Text) call_args.push_back(ast::Expr::string(std::string(a.text), lead));
        else if (fill == ArgFill::Null) call_args.push_back(ast::Expr::identifier("null", lead));
      }
      return ast::Expr::call(std::string(row.result), std::move(call_args), lead);
    }
    if (row.always && outcome != Outcome::GateFailed) break;
    prev = &row;
    passed = i;
  }
  return std::nullopt;
}

}  // namespace qorv::parser
