#include "lsp/diagnostics.h"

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

// One character wide from `start`: both halves of a surrogate pair, one unit
// at a line's end.
Range one_char(const Lines& lines, Position start) {
  Range r{start, {start.line, start.character + 1}};
  const auto at = lines.byte_in_line(start.line, start.character);
  const std::string_view l = lines.line(start.line);
  if (at && *at < l.size()) {
    const auto d = support::decode_utf8(l, *at);
    if (d.valid && d.cp >= 0x10000) r.end.character = start.character + 2;
  }
  return r;
}

std::size_t dec(std::size_t v) { return v > 0 ? v - 1 : 0; }

// A front-end position (1-based line, column in characters). The end of
// input after a final line break keeps its own place, the start of the line
// after the last: editors show it there, below the text it ends.
Position front_end_position(const Lines& lines, std::size_t line, std::size_t col) {
  return lines.position_of_column(dec(line), dec(col));
}

Position token_position(const Lines& lines, const lexer::Token& t) {
  return front_end_position(lines, t.span.line, t.span.col);
}

Diagnostic from_parse_error(const parser::ParseError& e, const Lines& lines,
                            const std::vector<lexer::Token>& all) {
  if (const auto* lex = std::get_if<lexer::LexError>(&e.error)) return from_lex_error(*lex, lines);
  Position start{};
  if (std::holds_alternative<parser::UnexpectedEof>(e.error)) {
    // At the last token before the end of input (a comment counts).
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
      if (it->kind != lexer::TokenKind::Eof) {
        start = token_position(lines, *it);
        break;
      }
    }
  } else {
    const auto& u = std::get<parser::UnexpectedToken>(e.error);
    if (u.at.line != 0) {
      start = front_end_position(lines, u.at.line, u.at.col);
    } else if (u.found.kind == lexer::TokenKind::Eof && !all.empty()) {
      start = token_position(lines, all.back());
    } else {
      // No position kept: the first token of the found kind.
      bool found = false;
      for (const auto& t : all) {
        if (t.kind == u.found.kind) {
          start = token_position(lines, t);
          found = true;
          break;
        }
      }
      if (!found && lines.count() > 0) {
        const auto last = lines.count() - 1;
        start = {static_cast<std::uint32_t>(last), static_cast<std::uint32_t>(utf16_length(lines.line(last)))};
      }
    }
  }
  return {one_char(lines, start), Severity::Error, "qorv-parse", e.message(), std::nullopt};
}

// Where a finding without a span is searched for, and its hint.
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

// The finding's own span when the analysis gave one, else the needle's
// first whole-word occurrence, else the document's start.
Range sema_range(std::string_view text, const Lines& lines, const ast::Span& span, std::string_view needle) {
  Position start{};
  if (span.line != 0) {
    start = front_end_position(lines, span.line, span.col);
  } else if (auto hit = find_in_source(text, needle)) {
    start = lines.position_of(lines.start(hit->first) + hit->second);
  }
  return one_char(lines, start);
}

}  // namespace

Diagnostic from_lex_error(const lexer::LexError& e, const Lines& lines) {
  const Position start = front_end_position(lines, e.line, e.col);
  return {one_char(lines, start), Severity::Error, "qorv-lex", e.message(), std::nullopt};
}

std::optional<std::pair<std::size_t, std::size_t>> find_in_source(std::string_view text,
                                                                  std::string_view needle) {
  if (needle.empty()) return std::nullopt;
  const Lines lines(text);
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
      // Resume one character after the rejected occurrence's start.
      from = at + support::decode_utf8(l, at).length;
    }
  }
  return std::nullopt;
}

std::vector<Diagnostic> get_diagnostics(std::string_view text) {
  const Lines lines(text);
  auto tokens = lexer::tokenize(text);
  if (!tokens) return {from_lex_error(tokens.error(), lines)};

  std::vector<lexer::Token> code;
  code.reserve(tokens->size());
  for (const auto& t : *tokens)
    if (t.kind != lexer::TokenKind::Comment && t.kind != lexer::TokenKind::Eof) code.push_back(t);
  auto program = parser::parse(std::move(code));
  if (!program) return {from_parse_error(program.error(), lines, *tokens)};

  const auto report = sema::SemanticAnalyzer{}.analyze(*program);
  std::vector<Diagnostic> out;
  out.reserve(report.errors.size() + report.warnings.size());
  for (const auto& e : report.errors) {
    SemaPlace p = std::visit(PlaceOf{}, e.kind);
    out.push_back({sema_range(text, lines, e.span, p.needle), Severity::Error, "qorv-sema", e.message(),
                   std::move(p.hint)});
  }
  for (const auto& w : report.warnings)
    out.push_back({sema_range(text, lines, w.span, w.value), Severity::Warning, "qorv-sema", w.message(),
                   std::nullopt});
  return out;
}

}  // namespace qorv::lsp
