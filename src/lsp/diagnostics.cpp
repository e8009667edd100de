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
};

// Places the semantic findings: those the tree locates in ascending order
// with one cursor (each line walked once), the others by a text search
// made once per distinct needle.
class SemaPlacer {
 public:
  explicit SemaPlacer(const Lines& lines) : lines_(lines) {}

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
    searched_.emplace_back(index, r);
  }

  void place(std::vector<Diagnostic>& out) {
    std::sort(spans_.begin(), spans_.end(), [](const Pending& a, const Pending& b) {
      return a.line != b.line ? a.line < b.line : a.col < b.col;
    });
    ColumnCursor cursor(lines_);
    for (const auto& p : spans_) {
      const auto spot = cursor.at(p.line, p.col);
      out[p.index].range = one_char_at(lines_, spot.position, spot.byte);
    }
    for (const auto& [index, r] : searched_) out[index].range = r;
  }

 private:
  struct Pending {
    std::size_t line, col, index;
  };
  const Lines& lines_;
  std::vector<Pending> spans_;
  std::vector<std::pair<std::size_t, Range>> searched_;
  std::unordered_map<std::string, std::optional<std::pair<std::size_t, std::size_t>>> found_;
};

}  // namespace

Diagnostic from_lex_error(const lexer::LexError& e, const Lines& lines) {
  return {front_end_range(lines, e.line, e.col), Severity::Error, "qorv-lex", e.message(), std::nullopt};
}

std::optional<std::pair<std::size_t, std::size_t>> find_in_source(std::string_view text,
                                                                  std::string_view needle) {
  return find_in_source(Lines(text), needle);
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

std::vector<Diagnostic> get_diagnostics(std::string_view text) { return get_diagnostics(Lines(text)); }

std::vector<Diagnostic> get_diagnostics(const Lines& lines) {
  auto program = parser::parse_source(lines.text());
  if (!program) return {from_parse_error(program.error(), lines)};

  const auto report = sema::SemanticAnalyzer{}.analyze(*program);
  std::vector<Diagnostic> out;
  out.reserve(report.errors.size() + report.warnings.size());
  SemaPlacer placer(lines);
  for (const auto& e : report.errors) {
    SemaPlace p = std::visit(PlaceOf{}, e.kind);
    placer.add(out.size(), e.span, p.needle);
    out.push_back({{}, Severity::Error, "qorv-sema", e.message(), std::move(p.hint)});
  }
  for (const auto& w : report.warnings) {
    placer.add(out.size(), w.span, w.value);
    out.push_back({{}, Severity::Warning, "qorv-sema", w.message(), std::nullopt});
  }
  placer.place(out);
  return out;
}

}  // namespace qorv::lsp
