#include "lsp/diagnostics.h"

#include <algorithm>
#include <unordered_map>
#include <variant>

#include "lexer/token.h"
#include "parser/parser.h"
#include "sema/checker.h"
#include "support/utf8.h"

namespace qorv::lsp {

namespace {

constexpr bool is_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// One character wide from `start` (at byte `byte` of its line): both halves
// of a surrogate pair, one unit at a line's end.
Range one_char_at(const Lines& lines, Position start, std::size_t byte) {
  Range r{start, {start.line, start.character + 1}};
  const std::string_view l = lines.line(start.line);
  if (byte < l.size()) {
    const auto d = support::decode_utf8(l, byte);
    if (d.valid && d.cp >= 0x10000) r.end.character = start.character + 2;
  }
  return r;
}

Range one_char(const Lines& lines, Position start) {
  const auto at = lines.byte_in_line(start.line, start.character);
  return one_char_at(lines, start, at.value_or(SIZE_MAX));
}

std::size_t dec(std::size_t v) { return v > 0 ? v - 1 : 0; }

// A front-end position (1-based line, column in characters). The end of
// input after a final line break keeps its own place, the start of the line
// after the last: editors show it there, below the text it ends.
Range front_end_range(const Lines& lines, std::size_t line, std::size_t col) {
  ColumnCursor cursor(lines);
  const auto spot = cursor.at(dec(line), dec(col));
  return one_char_at(lines, spot.position, spot.byte);
}

// Walks every token of the text (comments and the final Eof included) a
// batch at a time, until `stop` returns true. The whole list would be about
// ten times the text.
template <class Stop>
void each_token(std::string_view text, Stop stop) {
  lexer::TokenStream stream(text, lexer::TokenStream::Mode::All);
  std::vector<lexer::Token> batch(512);
  while (!stream.done()) {
    const std::size_t n = stream.read(batch.data(), batch.size());
    for (std::size_t i = 0; i < n; ++i)
      if (stop(batch[i])) return;
  }
}

Diagnostic from_parse_error(const parser::ParseError& e, const Lines& lines) {
  if (const auto* lex = std::get_if<lexer::LexError>(&e.error)) return from_lex_error(*lex, lines);
  const std::string_view text = lines.text();
  std::optional<std::pair<std::size_t, std::size_t>> at;  // 1-based line, column
  if (std::holds_alternative<parser::UnexpectedEof>(e.error)) {
    // The last token that is not the end of input, a comment included.
    each_token(text, [&](const lexer::Token& t) {
      if (t.kind != lexer::TokenKind::Eof) at = {t.span.line, t.span.col};
      return false;
    });
    if (!at) at = {0, 0};
  } else {
    const auto& u = std::get<parser::UnexpectedToken>(e.error);
    if (u.at.line != 0) {
      at = {u.at.line, u.at.col};
    } else {
      // The first token of the kind met (the end of input is the last).
      each_token(text, [&](const lexer::Token& t) {
        if (t.kind != u.found.kind) return false;
        at = {t.span.line, t.span.col};
        return true;
      });
    }
  }
  Range r;
  if (at) {
    r = front_end_range(lines, at->first, at->second);
  } else if (lines.count() > 0) {
    const auto last = lines.count() - 1;
    r = one_char(lines, {static_cast<std::uint32_t>(last), static_cast<std::uint32_t>(utf16_length(lines.line(last)))});
  } else {
    r = one_char(lines, {});
  }
  return {r, Severity::Error, "qorv-parse", e.message(), std::nullopt};
}

// Where a semantic finding is shown and the hint it carries.
struct SemaPlace {
  std::string needle;
  std::string hint;
};

struct PlaceOf {
  SemaPlace operator()(const sema::UndefinedName& e) const {
    return {e.name, "Declare '" + e.name + "' with `set` or `keep` before using it"};
  }
  SemaPlace operator()(const sema::TypeMismatch&) const { return {"", "Check that operand types match"}; }
  SemaPlace operator()(const sema::ImmutableAssign& e) const {
    return {e.name, "'" + e.name + "' was declared with `keep` \u2014 use `set` to allow mutation"};
  }
  SemaPlace operator()(const sema::DuplicateDefinition& e) const {
    return {e.name, "Remove the duplicate definition of '" + e.name + "'"};
  }
  SemaPlace operator()(const sema::MissingReturn& e) const {
    return {e.function, "Add `return` at the end of function '" + e.function + "'"};
  }
  SemaPlace operator()(const sema::KineticOutsideDo& e) const {
    return {e.action, "Wrap this action in a `do ... end` block"};
  }
  SemaPlace operator()(const sema::NoEffect&) const {
    return {"", "Test the value with `when`, keep it with `set`, or remove it"};
  }
};

// Places the semantic findings: those the tree locates in ascending order
// with one cursor (each line walked once), the others by a text search
// made once per distinct needle. Sixteen bytes a finding.
class SemaPlacer {
 public:
  explicit SemaPlacer(const Lines& lines, std::size_t count) : lines_(lines), ranges_(count) {}

  void add(std::size_t index, const ast::Span& span, std::string_view needle) {
    if (span.line != 0) {
      spans_.push_back({dec(span.line), dec(span.col), index});
      return;
    }
    auto [it, fresh] = found_.try_emplace(std::string(needle));
    if (fresh) it->second = find_in_source(lines_, needle);
    Range r = one_char(lines_, {});
    if (const auto& hit = it->second)
      r = one_char_at(lines_, lines_.position_of(lines_.start(hit->first) + hit->second), hit->second);
    ranges_[index] = r;
  }

  // The ranges of all findings, by index.
  std::vector<Range> place() {
    std::sort(spans_.begin(), spans_.end(), [](const Pending& a, const Pending& b) {
      return a.line != b.line ? a.line < b.line : a.col < b.col;
    });
    ColumnCursor cursor(lines_);
    for (const auto& p : spans_) {
      const auto spot = cursor.at(p.line, p.col);
      ranges_[p.index] = one_char_at(lines_, spot.position, spot.byte);
    }
    spans_ = {};
    return std::move(ranges_);
  }

 private:
  struct Pending {
    std::size_t line, col, index;
  };
  const Lines& lines_;
  std::vector<Range> ranges_;
  std::vector<Pending> spans_;
  std::unordered_map<std::string, std::optional<std::pair<std::size_t, std::size_t>>> found_;
};

}  // namespace

Diagnostic from_lex_error(const lexer::LexError& e, const Lines& lines) {
  return {front_end_range(lines, e.line, e.col), Severity::Error, "qorv-lex", e.message(), std::nullopt};
}

std::optional<std::pair<std::size_t, std::size_t>> find_in_source(const Lines& lines, std::string_view needle) {
  if (needle.empty()) return std::nullopt;
  for (std::size_t li = 0; li < lines.count(); ++li) {
    const std::string_view l = lines.line(li);
    std::size_t from = 0;
    while (true) {
      const auto at = l.find(needle, from);
      if (at == std::string_view::npos) break;
      const std::size_t after = at + needle.size();
      const bool left_ok = at == 0 || !is_alnum(l[at - 1]);
      const bool right_ok = after >= l.size() || !is_alnum(l[after]);
      if (left_ok && right_ok) return std::pair{li, at};
      // Resume one character on: a multi-byte character is never split.
      from = at + support::decode_utf8(l, at).length;
    }
  }
  return std::nullopt;
}

Findings::Findings(const Lines& lines) : lines_(lines) {
  // One top-level item at a time, each let go once analysed: the tree of a
  // large document never exists whole, so the work stays a small multiple
  // of the text. The answer is parse_source()'s: a lexical error anywhere
  // wins, and a parse error alone is reported.
  parser::Parser p{lexer::TokenStream(lines.text())};
  sema::ItemAnalysis analysis(sema::AnalysisOptions{lines.text(), {}});
  for (;;) {
    auto item = p.parse_item();
    if (!item) {
      p.finish_lexing();
      if (const lexer::LexError* e = p.lex_error())
        front_end_ = from_lex_error(*e, lines);
      else
        front_end_ = from_parse_error(item.error(), lines);
      return;
    }
    if (!*item) break;
    analysis.add(**item);
  }
  if (const lexer::LexError* e = p.lex_error()) {
    front_end_ = from_lex_error(*e, lines);
    return;
  }
  report_ = analysis.finish();
  // The places are found out of order: all of them first.
  SemaPlacer placer(lines, report_.errors.size() + report_.warnings.size());
  std::size_t index = 0;
  for (const auto& e : report_.errors) placer.add(index++, e.span, std::visit(PlaceOf{}, e.kind).needle);
  for (const auto& w : report_.warnings) placer.add(index++, w.span, w.value);
  ranges_ = placer.place();
}

void Findings::each(const std::function<void(const Diagnostic&)>& take) const {
  if (front_end_) return take(*front_end_);
  std::size_t index = 0;
  Diagnostic d;
  d.source = "qorv-sema";
  for (const auto& e : report_.errors) {
    d.range = ranges_[index++];
    d.severity = Severity::Error;
    d.message = e.message();
    d.data = std::visit(PlaceOf{}, e.kind).hint;
    take(d);
  }
  d.data.reset();
  for (const auto& w : report_.warnings) {
    d.range = ranges_[index++];
    d.severity = Severity::Warning;
    d.message = w.message();
    take(d);
  }
}

}  // namespace qorv::lsp
